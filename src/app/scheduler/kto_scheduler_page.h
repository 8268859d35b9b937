#pragma once

#include "scheduler/kto_scheduled_task.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace kto {

// "Korvel Scheduler": the application's scheduled runs with Add, Edit, Remove and Refresh. Listing and
// removing run off the UI thread; while one runs, every control that would start another is disabled.
class KtoSchedulerDialog : public QDialog {
    Q_OBJECT
public:
    explicit KtoSchedulerDialog(const QString &projectPath, QWidget *parent = nullptr);

    const QList<KtoScheduledTaskInfo> &tasks() const { return tasks_; }
    bool loading() const { return loading_; }
    void refresh();
    void editTask(const KtoScheduledTaskInfo &task);
    void deleteTask(const KtoScheduledTaskInfo &task);

    // Cell texts of one row, left to right without the actions column.
    static QStringList rowTexts(const KtoScheduledTaskInfo &task);
    static QString scheduleLabel(const KtoScheduledTaskInfo &task);
    static QString projectLabel(const std::optional<QString> &projectPath);
    static QString deleteQuestion(const KtoScheduledTaskInfo &task);

signals:
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void add();
    void setLoading(bool loading);
    void showBody();
    void fillTable();
    void fitColumns();
    void showError(const QString &message);

    QString projectPath_;
    QList<KtoScheduledTaskInfo> tasks_;
    std::optional<KtoScheduledTaskInfo> selected_;
    bool loading_ = true;
    QString errorText_;
    QPushButton *add_;
    QPushButton *refresh_;
    QStackedWidget *body_;
    QLabel *message_;
    QTableWidget *table_;
};

// Opens the scheduler for the open project (an empty path when none) and returns when it closes.
void showKtoSchedulerPage(QWidget *view, const QString &projectPath);
// Opens the schedule editor for one saved flow or script of the open project; a notice when the
// project is not a .kto file or no item is named.
void showKtoScheduleNewForItem(QWidget *view, const QString &itemName, KtoScheduleItemType itemType,
                               const QString &projectPath);

} // namespace kto
