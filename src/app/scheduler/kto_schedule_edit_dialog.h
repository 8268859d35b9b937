#pragma once

#include "scheduler/kto_schedule_edit_model.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace kto {

// "Add scheduled task" / "Edit scheduled task": one scheduled run of a saved flow or script. The flows
// and scripts of the chosen project load off the UI thread; Save writes through the scheduler service
// and closes with Accepted only when the entry was saved.
class KtoScheduleEditDialog : public QDialog {
    Q_OBJECT
public:
    KtoScheduleEditDialog(KtoScheduleEditModel model, QWidget *parent = nullptr);

    const KtoScheduleEditModel &model() const { return model_; }
    bool catalogLoading() const { return catalogLoading_; }
    bool saving() const { return saving_; }
    void loadCatalog();
    void save();

    // The running program, which the entry starts (tests point it elsewhere).
    static void setExecutableOverride(const QString &path);

signals:
    void catalogLoaded();
    void saveFinished(bool saved);

private:
    void pickProject();
    void readFields();
    void showModel();
    void showUnreviewedWarning();
    void showMessage(const QString &message);
    void updateVisibility();

    KtoScheduleEditModel model_;
    bool catalogLoading_ = false;
    bool saving_ = false;
    QLineEdit *taskName_;
    QLineEdit *project_;
    QToolButton *reload_;
    QComboBox *type_;
    QLabel *itemLabel_;
    QLabel *unreviewed_; // the chosen item's runs will be refused until it has been reviewed
    QComboBox *item_;
    QComboBox *schedule_;
    QDateEdit *startDate_;
    QTimeEdit *startTime_;
    QWidget *weekdayRow_;
    QList<QPushButton *> weekdayChips_;
    QWidget *monthlyRow_;
    QLineEdit *dayOfMonth_;
    QWidget *repeatRow_;
    QLineEdit *repeat_;
    QComboBox *repeatUnit_;
    QLineEdit *stopAfter_;
    QCheckBox *enabled_;
    QPushButton *cancel_;
    QPushButton *save_;
};

// Runs the editor modally; true when the entry was saved.
bool showKtoScheduleEditDialog(QWidget *view, KtoScheduleEditModel model);

} // namespace kto
