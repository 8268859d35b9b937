#include "scheduler/kto_scheduler_page.h"
#include "widgets/dialog_placement.h"

#include "scheduler/kto_schedule_edit_dialog.h"
#include "scheduler/kto_scheduler_service.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace kto {

namespace {

const QString kDash = QStringLiteral("\u2014");

enum BodyPage { loadingPage, messagePage, tablePage };

QString itemTypeText(const std::optional<KtoScheduleItemType> &type) {
    return type ? scheduleItemTypeLabel(*type) : kDash;
}

// At most two lines, cut with an ellipsis; the whole text is the tooltip.
QTableWidgetItem *cell(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    QString shown = text;
    if (lines.size() > 2)
        shown = lines.mid(0, 2).join(QLatin1Char('\n')) + QStringLiteral("\u2026");
    auto *item = new QTableWidgetItem(shown);
    item->setToolTip(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QSize dialogSize(QWidget *parent) {
    const QSize window = parent && parent->window() ? parent->window()->size() : QSize(1280, 800);
    return {std::clamp(int(window.width() * 0.92), 720, 1400), std::clamp(int(window.height() * 0.78), 420, 900)};
}

} // namespace

KtoSchedulerDialog::KtoSchedulerDialog(const QString &projectPath, QWidget *parent)
    : QDialog(parent), projectPath_(projectPath) {
    setWindowTitle(QStringLiteral("Korvel Scheduler"));
    resize(dialogSize(parent));
    // Over the builder's workspace, below its menu bar and ribbon, whose labels stay in view; elsewhere (the
    // welcome screen has no workspace) it keeps the size above.
    if (parent && parent->window()->findChild<QWidget *>(QStringLiteral("workspace")))
        keepDialogInRoom(*this, parent);
    const AppTheme &theme = AppTheme::current();

    auto *title = new QLabel(QStringLiteral("Korvel Scheduler"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    auto *note =
        new QLabel(QStringLiteral("Manage the scheduled tasks that run Korvel flows and scripts. Tasks are "
                                  "stored in your crontab, each between KTO-BEGIN and KTO-END comment lines."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.scheme.onSurfaceVariant)));
    auto *openNote = new QLabel(
        QStringLiteral("A project left open in a Korvel Zivavador window refuses its scheduled runs: close it there "
                       "before a run is due. A failed run shows its reason under its result."));
    openNote->setWordWrap(true);
    openNote->setStyleSheet(note->styleSheet());

    add_ = new QPushButton(MaterialIcons::icon(QStringLiteral("add"), theme.scheme.onPrimary), QStringLiteral("Add"));
    refresh_ = new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), theme.scheme.onPrimary),
                               QStringLiteral("Refresh"));
    connect(add_, &QPushButton::clicked, this, &KtoSchedulerDialog::add);
    connect(refresh_, &QPushButton::clicked, this, &KtoSchedulerDialog::refresh);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(refresh_);
    buttons->addStretch();

    body_ = new QStackedWidget;
    auto *progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setMaximumWidth(240);
    auto *progressPage = new QWidget;
    auto *progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addStretch();
    progressLayout->addWidget(progress, 0, Qt::AlignHCenter);
    progressLayout->addStretch();
    message_ = new QLabel;
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table_ = new QTableWidget(0, 10);
    table_->setHorizontalHeaderLabels({QStringLiteral("Task name"), QStringLiteral("Project"),
                                       QStringLiteral("Flow / Script"), QStringLiteral("Type"),
                                       QStringLiteral("Schedule"), QStringLiteral("Status"), QStringLiteral("Last run"),
                                       QStringLiteral("Next run"), QStringLiteral("Result"), QString()});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setWordWrap(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->horizontalHeader()->setMinimumSectionSize(80);
    table_->horizontalHeader()->setStretchLastSection(false);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (loading_ || column == 9 || row < 0 || row >= tasks_.size())
            return;
        selected_ = tasks_.at(row);
        editTask(tasks_.at(row));
    });
    body_->insertWidget(loadingPage, progressPage);
    body_->insertWidget(messagePage, message_);
    body_->insertWidget(tablePage, table_);

    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addWidget(openNote);
    layout->addLayout(buttons);
    layout->addWidget(body_, 1);
    layout->addLayout(bottom);
    refresh();
}

QString KtoSchedulerDialog::projectLabel(const std::optional<QString> &projectPath) {
    if (!projectPath || projectPath->isEmpty())
        return kDash;
    QString path = *projectPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.section(QLatin1Char('/'), -1);
}

namespace {

QString everyText(int count, const QString &unit) {
    return count == 1 ? unit : QStringLiteral("%1 %2s").arg(count).arg(unit);
}

// A run repeated within its day says so: the start alone reads as one run a day.
QString repetitionText(const KtoScheduledTaskInfo &task) {
    QString every;
    if (task.repeatEveryMinutes.value_or(0) > 0)
        every = everyText(*task.repeatEveryMinutes, QStringLiteral("minute"));
    else if (task.repeatEveryHours.value_or(0) > 0)
        every = everyText(*task.repeatEveryHours, QStringLiteral("hour"));
    if (every.isEmpty())
        return {};
    QString text = QStringLiteral(", every ") + every;
    if (task.repetitionDurationHours.value_or(0) > 0)
        text += QStringLiteral(" for ") + (*task.repetitionDurationHours == 1
                                               ? QStringLiteral("1 hour")
                                               : QStringLiteral("%1 hours").arg(*task.repetitionDurationHours));
    return text;
}

} // namespace

QString KtoSchedulerDialog::scheduleLabel(const KtoScheduledTaskInfo &task) {
    if (!task.scheduleType)
        return task.scheduleSummary;
    QString label = scheduleTypeLabel(*task.scheduleType);
    if (*task.scheduleType != KtoScheduleType::atStartup && *task.scheduleType != KtoScheduleType::atLogon)
        if (const auto at = SchedulerLocalTime::formatStoredForDisplay(task.startAtLocal))
            label += QStringLiteral(" at ") + *at;
    return label + repetitionText(task);
}

QStringList KtoSchedulerDialog::rowTexts(const KtoScheduledTaskInfo &task) {
    return {task.displayName(),
            projectLabel(task.projectPath),
            task.itemName.value_or(kDash),
            itemTypeText(task.itemType),
            scheduleLabel(task),
            task.enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
            SchedulerLocalTime::formatPcTimestamp(task.lastRunTime),
            SchedulerLocalTime::formatPcTimestamp(task.nextRunTime),
            task.lastRunResultLabel() +
                (task.lastRunReason ? QLatin1Char('\n') + task.lastRunReasonShown() : QString())};
}

QString KtoSchedulerDialog::deleteQuestion(const KtoScheduledTaskInfo &task) {
    return QStringLiteral("Delete \"") + task.displayName() +
           QStringLiteral("\" from your crontab?\n\nThis cannot be undone.");
}

void KtoSchedulerDialog::setLoading(bool loading) {
    loading_ = loading;
    add_->setEnabled(!loading);
    refresh_->setEnabled(!loading);
    for (QToolButton *button : table_->findChildren<QToolButton *>())
        button->setEnabled(!loading);
    showBody();
}

void KtoSchedulerDialog::showBody() {
    if (loading_) {
        body_->setCurrentIndex(loadingPage);
    } else if (!errorText_.isEmpty()) {
        message_->setText(errorText_);
        body_->setCurrentIndex(messagePage);
    } else if (tasks_.isEmpty()) {
        message_->setText(QStringLiteral("No Korvel scheduled tasks yet."));
        body_->setCurrentIndex(messagePage);
    } else {
        body_->setCurrentIndex(tablePage);
    }
}

void KtoSchedulerDialog::fillTable() {
    const AppTheme &theme = AppTheme::current();
    table_->clearContents();
    table_->setRowCount(int(tasks_.size()));
    for (int row = 0; row < tasks_.size(); ++row) {
        const KtoScheduledTaskInfo &task = tasks_.at(row);
        const QStringList texts = rowTexts(task);
        for (int column = 0; column < texts.size(); ++column)
            table_->setItem(row, column, cell(texts.at(column)));
        auto *actions = new QWidget;
        auto *layout = new QHBoxLayout(actions);
        layout->setContentsMargins(4, 0, 4, 0);
        auto *edit = new QToolButton;
        edit->setIcon(MaterialIcons::icon(QStringLiteral("edit"), theme.scheme.primary));
        edit->setToolTip(QStringLiteral("Edit"));
        edit->setAccessibleName(QStringLiteral("Edit"));
        auto *remove = new QToolButton;
        remove->setIcon(MaterialIcons::icon(QStringLiteral("delete"), theme.scheme.error));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove"));
        connect(edit, &QToolButton::clicked, this, [this, task] { editTask(task); });
        connect(remove, &QToolButton::clicked, this, [this, task] { deleteTask(task); });
        layout->addWidget(edit);
        layout->addWidget(remove);
        table_->setCellWidget(row, 9, actions);
        if (selected_ && selected_->sameEntry(task))
            table_->selectRow(row);
    }
    table_->resizeColumnsToContents();
    fitColumns();
}

// The columns share the table's width: a long result or schedule wraps in a narrower column before the row's Edit
// and Remove buttons go past the right edge; only what cannot wrap further scrolls sideways.
void KtoSchedulerDialog::fitColumns() {
    // A failure's reason wraps below its code instead of widening the table.
    table_->setColumnWidth(8, std::min(table_->columnWidth(8), 360));
    const auto total = [this] {
        int width = 0;
        for (int column = 0; column < table_->columnCount(); ++column)
            width += table_->columnWidth(column);
        return width;
    };
    const int available = table_->viewport()->width();
    for (const auto &[column, narrowest] :
         {std::pair{8, 140}, std::pair{4, 110}, std::pair{1, 90}, std::pair{2, 90}, std::pair{6, 90}})
        if (const int over = total() - available; over > 0)
            table_->setColumnWidth(column, std::max(narrowest, table_->columnWidth(column) - over));
    if (const int left = available - total(); left > 0)
        table_->setColumnWidth(4, table_->columnWidth(4) + left);
    table_->resizeRowsToContents();
}

void KtoSchedulerDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    if (table_->rowCount() > 0) {
        table_->resizeColumnsToContents();
        fitColumns();
    }
}

void KtoSchedulerDialog::refresh() {
    errorText_.clear();
    setLoading(true);
    runInBackground<QList<KtoScheduledTaskInfo>>(
        this, [] { return KtoSchedulerService::listTasks(); },
        [this](std::optional<QList<KtoScheduledTaskInfo>> listed, QString error) {
            if (listed) {
                tasks_ = *listed;
                if (selected_ && std::none_of(tasks_.cbegin(), tasks_.cend(),
                                              [&](const auto &t) { return t.sameEntry(*selected_); }))
                    selected_.reset();
                fillTable();
            } else {
                errorText_ = std::move(error);
            }
            setLoading(false);
            emit refreshed();
        });
}

void KtoSchedulerDialog::add() {
    if (showKtoScheduleEditDialog(this, KtoScheduleEditModel(projectPath_)))
        refresh();
}

void KtoSchedulerDialog::editTask(const KtoScheduledTaskInfo &task) {
    if (showKtoScheduleEditDialog(this, KtoScheduleEditModel(task, projectPath_)))
        refresh();
}

void KtoSchedulerDialog::deleteTask(const KtoScheduledTaskInfo &task) {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Remove scheduled task?"));
    box.setText(deleteQuestion(task));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != remove)
        return;
    setLoading(true);
    runInBackground<bool>(
        this,
        [task] {
            KtoSchedulerService::deleteTask(task.taskName, task.taskPath);
            return true;
        },
        [this, task](std::optional<bool> done, const QString &error) {
            if (!done) {
                setLoading(false);
                showError(error);
                return;
            }
            if (selected_ && selected_->sameEntry(task))
                selected_.reset();
            refresh();
        });
}

void KtoSchedulerDialog::showError(const QString &message) {
    Notice::show(this, message, AppTheme::current().scheme.error);
}

void showKtoSchedulerPage(QWidget *view, const QString &projectPath) {
    KtoSchedulerDialog dialog(projectPath, view);
    dialog.exec();
}

void showKtoScheduleNewForItem(QWidget *view, const QString &itemName, KtoScheduleItemType itemType,
                               const QString &projectPath) {
    const QString path = projectPath.trimmed();
    if (path.isEmpty() || !path.toLower().endsWith(QLatin1String(".kto"))) {
        Notice::show(view, QStringLiteral("Open a Korvel project (.kto) to schedule runs."),
                     AppTheme::current().scheme.error, 4000);
        return;
    }
    const QString name = itemName.trimmed();
    if (name.isEmpty()) {
        Notice::show(view,
                     QStringLiteral("Select a ") + scheduleItemTypeLabel(itemType).toLower() +
                         QStringLiteral(" to schedule."),
                     AppTheme::current().scheme.error);
        return;
    }
    showKtoScheduleEditDialog(view, KtoScheduleEditModel(path, itemType, name));
}

} // namespace kto
