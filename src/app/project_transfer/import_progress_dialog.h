#pragma once

#include "project_transfer/project_import_progress.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kto {

class DuckDbManager;

// The ring gauge of the progress view: the share done as an arc from twelve o'clock, clockwise, with the
// percentage in its centre.
class DonutProgressGauge : public QWidget {
    Q_OBJECT
public:
    explicit DonutProgressGauge(QWidget *parent = nullptr);
    void setValue(double fraction, const QString &centreText);
    double value() const { return value_; }
    QSize sizeHint() const override { return {140, 140}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double value_ = 0;
    QString text_;
};

// How the cancel question is worded: an import from a project keeps the tables already finished.
enum class ImportCancelWording { project, arbutus };

// The modal progress of an import: phase and detail lines over a spinner or the gauge, and Cancel,
// which asks first. Escape and the close button ask too; only the opener closes it (finish()).
class ImportProgressDialog : public QDialog {
    Q_OBJECT
public:
    ImportProgressDialog(const QString &title, ImportCancelWording wording, QWidget *parent = nullptr);
    void showProgress(const AclToKtoTableImportProgress &progress);
    void finish();
    // Called when the user confirmed the cancel.
    std::function<void()> onCancelConfirmed;
    // The cancel question; answered by "Yes, cancel import" (AcceptRole) or "No".
    static QMessageBox *cancelQuestion(QWidget *parent, ImportCancelWording wording);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void askCancel();

    ImportCancelWording wording_;
    QLabel *phase_;
    QLabel *detail_;
    QStackedWidget *indicator_;
    DonutProgressGauge *gauge_;
    bool finished_ = false;
    QPointer<QMessageBox> question_; // open while the user is asked
};

struct ImportRunOutcome {
    bool cancelled = false;
    QString error; // empty on success and on a cancel
};

// Runs `work` off the UI thread behind the progress dialog and returns when it has ended; the window
// stays live meanwhile. The work gets the cancel token and a progress callback it may call from its
// thread; a confirmed Cancel sets the token and interrupts the statement running on `manager`.
ImportRunOutcome
runImportWithProgress(QWidget *parent, const QString &title, ImportCancelWording wording, DuckDbManager &manager,
                      const std::function<void(const AclImportCancelToken &, const AclImportProgressCallback &)> &work);

// Tells how an import run of `dialog` ended: "Import canceled", or `failurePrefix` and the error. A completed
// run accepts the dialog and names the items passed over beside its parent, so a lower count is never a
// mystery, and the tables with values that could not be read; true then.
bool finishImportRun(QDialog *dialog, const ImportRunOutcome &outcome, const QString &failurePrefix,
                     const QStringList &problems, const QStringList &unreadableNotes = {});

// The Cancel and import buttons at the right of an import dialog's foot, the import one its default.
struct ImportDialogButtons {
    QPushButton *cancel = nullptr;
    QPushButton *import = nullptr;
};
ImportDialogButtons addImportDialogButtons(QVBoxLayout *layout, const QString &importText,
                                           const QString &importObjectName, const QString &cancelObjectName = {});

} // namespace kto
