#include "scheduler/kto_schedule_edit_dialog.h"

#include "project/duckdb_manager.h"
#include "scheduler/kto_scheduler_service.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// A click selects the section under it, so typed digits replace that section's value: typed in front of the
// digits already there, they would make a value the box refuses, and nothing would change.
class SelectSectionOnClick : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // The click lands on the box's own line edit, or on the box where it has none under the pointer.
        auto *edit = qobject_cast<QDateTimeEdit *>(watched);
        if (!edit)
            edit = qobject_cast<QDateTimeEdit *>(watched->parent());
        if (edit)
            QTimer::singleShot(0, edit, [edit] { edit->setSelectedSection(edit->currentSection()); });
        return false;
    }
};

void selectSectionOnClick(QDateTimeEdit *edit) {
    auto *filter = new SelectSectionOnClick(edit);
    edit->installEventFilter(filter);
    if (auto *line = edit->findChild<QLineEdit *>())
        line->installEventFilter(filter);
}

QString &executableOverride() {
    static QString path;
    return path;
}

QString runningExecutable() {
    return executableOverride().isEmpty() ? QCoreApplication::applicationFilePath() : executableOverride();
}

const KtoScheduleType kOfferedTypes[] = {KtoScheduleType::daily, KtoScheduleType::weekly, KtoScheduleType::monthly};

// The weekday chips' own look: the common button rule pads a 40 px button down to a sliver of its letter and
// draws a chosen day like any other.
QString weekdayChipStyle() {
    const AppTheme &theme = AppTheme::current();
    const ColorScheme &s = theme.scheme;
    return QStringLiteral("QPushButton[weekdayChip=\"true\"]{border:1px solid %1;border-radius:14px;padding:4px 0;"
                          "min-height:20px;background:%2;color:%3;}"
                          "QPushButton[weekdayChip=\"true\"]:checked{border-color:%4;background:%4;color:%5;}")
        .arg(cssColor(s.outline), cssColor(theme.dialog), cssColor(s.onSurface), cssColor(s.primary),
             cssColor(s.onPrimary));
}

QLineEdit *numberField(const QString &placeholder) {
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setValidator(new QIntValidator(0, 100000, field));
    return field;
}

} // namespace

void KtoScheduleEditDialog::setExecutableOverride(const QString &path) { executableOverride() = path; }

KtoScheduleEditDialog::KtoScheduleEditDialog(KtoScheduleEditModel model, QWidget *parent)
    : QDialog(parent), model_(std::move(model)) {
    setWindowTitle(model_.title());
    setModal(true);
    const AppTheme &theme = AppTheme::current();

    taskName_ = new QLineEdit;
    project_ = new QLineEdit;
    connect(project_, &QLineEdit::returnPressed, this, &KtoScheduleEditDialog::loadCatalog);
    auto *browse = new QToolButton;
    browse->setIcon(MaterialIcons::icon(QStringLiteral("folder_open"), theme.scheme.primary));
    browse->setToolTip(QStringLiteral("Browse project"));
    connect(browse, &QToolButton::clicked, this, &KtoScheduleEditDialog::pickProject);
    reload_ = new QToolButton;
    reload_->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), theme.scheme.primary));
    reload_->setToolTip(QStringLiteral("Reload flows/scripts"));
    connect(reload_, &QToolButton::clicked, this, &KtoScheduleEditDialog::loadCatalog);
    auto *projectRow = new QHBoxLayout;
    projectRow->addWidget(project_, 1);
    projectRow->addWidget(browse);
    projectRow->addWidget(reload_);

    type_ = new QComboBox;
    type_->addItems({QStringLiteral("Flow"), QStringLiteral("Script")});
    connect(type_, &QComboBox::activated, this, [this](int index) {
        readFields();
        model_.setItemType(index == 1 ? KtoScheduleItemType::script : KtoScheduleItemType::flow);
        showModel();
    });
    itemLabel_ = new QLabel;
    item_ = new QComboBox;
    item_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    item_->setMinimumContentsLength(20);
    connect(item_, &QComboBox::activated, this, [this](int index) {
        model_.selectItem(item_->itemText(index));
        showUnreviewedWarning();
    });
    unreviewed_ = new QLabel;
    unreviewed_->setObjectName(QStringLiteral("scheduleItemUnreviewed"));
    unreviewed_->setWordWrap(true);
    unreviewed_->setTextFormat(Qt::PlainText);
    const auto warningColour = [label = unreviewed_] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppTheme::current().scheme.error)));
    };
    warningColour();
    ThemeNotifier::follow(unreviewed_, warningColour);

    schedule_ = new QComboBox;
    for (KtoScheduleType type : kOfferedTypes)
        schedule_->addItem(scheduleTypeLabel(type));
    connect(schedule_, &QComboBox::activated, this, [this](int index) {
        model_.scheduleType = kOfferedTypes[index];
        updateVisibility();
    });

    startDate_ = new QDateEdit;
    startDate_->setCalendarPopup(true);
    startDate_->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
    startDate_->setDateRange(QDate::currentDate().addDays(-1), QDate::currentDate().addDays(1825));
    startTime_ = new QTimeEdit;
    startTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    selectSectionOnClick(startTime_);
    auto *startRow = new QHBoxLayout;
    startRow->addWidget(new QLabel(QStringLiteral("Start:")));
    startRow->addWidget(startDate_, 1);
    startRow->addWidget(startTime_, 1);

    weekdayRow_ = new QWidget;
    auto *weekdays = new QHBoxLayout(weekdayRow_);
    weekdays->setContentsMargins(0, 0, 0, 0);
    const QStringList letters = {"M", "T", "W", "T", "F", "S", "S"};
    const QStringList names = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int day = 1; day <= 7; ++day) {
        auto *chip = new QPushButton(letters.at(day - 1));
        chip->setObjectName(QStringLiteral("weekdayChip%1").arg(day));
        chip->setProperty("weekdayChip", true);
        chip->setCheckable(true);
        chip->setToolTip(names.at(day - 1));
        chip->setFixedWidth(40);
        connect(chip, &QPushButton::toggled, this, [this, day](bool on) {
            if (on != model_.weekdays.contains(day))
                model_.toggleWeekday(day);
        });
        weekdayChips_ << chip;
        weekdays->addWidget(chip);
    }
    weekdays->addStretch();
    weekdayRow_->setStyleSheet(weekdayChipStyle());
    ThemeNotifier::follow(weekdayRow_, [row = weekdayRow_] { row->setStyleSheet(weekdayChipStyle()); });

    monthlyRow_ = new QWidget;
    auto *monthly = new QFormLayout(monthlyRow_);
    monthly->setContentsMargins(0, 0, 0, 0);
    dayOfMonth_ = numberField(QString());
    monthly->addRow(QStringLiteral("Day of month (1\u201331)"), dayOfMonth_);

    repeatRow_ = new QWidget;
    auto *repeat = new QFormLayout(repeatRow_);
    repeat->setContentsMargins(0, 0, 0, 0);
    repeat_ = numberField(QString());
    repeatUnit_ = new QComboBox;
    repeatUnit_->addItems({QStringLiteral("minutes"), QStringLiteral("hours")});
    auto *repeatLine = new QHBoxLayout;
    repeatLine->addWidget(repeat_, 1);
    repeatLine->addWidget(repeatUnit_);
    repeat->addRow(QStringLiteral("Repeat every (optional)"), repeatLine);
    stopAfter_ = numberField(QString());
    repeat->addRow(QStringLiteral("Stop repeating after (hours, optional)"), stopAfter_);

    enabled_ = new QCheckBox(QStringLiteral("Enabled"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Task name"), taskName_);
    form->addRow(QStringLiteral("Project (.kto)"), projectRow);
    form->addRow(QStringLiteral("Type"), type_);
    form->addRow(itemLabel_, item_);
    form->addRow(unreviewed_);
    form->addRow(QStringLiteral("Schedule"), schedule_);
    form->addRow(startRow);
    form->addRow(weekdayRow_);
    form->addRow(monthlyRow_);
    form->addRow(repeatRow_);
    form->addRow(enabled_);

    auto *content = new QWidget;
    content->setLayout(form);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &KtoScheduleEditDialog::save);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    setFixedWidth(520);
    resize(520, 560);

    showModel();
    loadCatalog();
}

void KtoScheduleEditDialog::showModel() {
    taskName_->setText(model_.taskName);
    project_->setText(model_.projectPath);
    const bool script = model_.itemType() == KtoScheduleItemType::script;
    type_->setCurrentIndex(script ? 1 : 0);
    itemLabel_->setText(script ? QStringLiteral("Script") : QStringLiteral("Flow"));
    item_->clear();
    for (const QString &name : model_.itemNames()) {
        item_->addItem(name);
        item_->setItemData(item_->count() - 1, name, Qt::ToolTipRole);
    }
    const auto &selected = model_.selectedItemName();
    item_->setCurrentIndex(selected ? int(model_.itemNames().indexOf(*selected)) : -1);
    for (int i = 0; i < 3; ++i)
        if (kOfferedTypes[i] == model_.scheduleType)
            schedule_->setCurrentIndex(i);
    startDate_->setDate(model_.startDate);
    startTime_->setTime(model_.startTime);
    for (int day = 1; day <= 7; ++day)
        weekdayChips_.at(day - 1)->setChecked(model_.weekdays.contains(day));
    showUnreviewedWarning();
    dayOfMonth_->setText(model_.dayOfMonthText);
    repeat_->setText(model_.repeatText);
    repeatUnit_->setCurrentIndex(model_.repeatInHours ? 1 : 0);
    stopAfter_->setText(model_.stopAfterText);
    enabled_->setChecked(model_.enabled);
    updateVisibility();
}

void KtoScheduleEditDialog::showUnreviewedWarning() {
    const std::optional<QString> warning = model_.unreviewedWarning();
    unreviewed_->setText(warning.value_or(QString()));
    unreviewed_->setVisible(warning.has_value());
}

void KtoScheduleEditDialog::readFields() {
    model_.taskName = taskName_->text();
    model_.projectPath = project_->text();
    model_.startDate = startDate_->date();
    model_.startTime = startTime_->time();
    model_.dayOfMonthText = dayOfMonth_->text();
    model_.repeatText = repeat_->text();
    model_.repeatInHours = repeatUnit_->currentIndex() == 1;
    model_.stopAfterText = stopAfter_->text();
    model_.enabled = enabled_->isChecked();
}

void KtoScheduleEditDialog::updateVisibility() {
    weekdayRow_->setVisible(model_.scheduleType == KtoScheduleType::weekly);
    monthlyRow_->setVisible(model_.scheduleType == KtoScheduleType::monthly);
    repeatRow_->setVisible(model_.scheduleType != KtoScheduleType::monthly);
}

void KtoScheduleEditDialog::loadCatalog() {
    readFields();
    if (!model_.projectLooksLikeKto()) {
        model_.clearCatalog();
        showModel();
        return;
    }
    const QString path = model_.projectPath.trimmed();
    if (!QFileInfo::exists(path))
        return;
    catalogLoading_ = true;
    reload_->setEnabled(false);
    runInBackground<ScheduleCatalogNames>(
        this,
        [manager = DuckDbManager::instance().share(), path] {
            return KtoSchedulerProjectCatalog::loadNames(*manager, path);
        },
        [this](std::optional<ScheduleCatalogNames> names, const QString &) {
            readFields();
            if (names)
                model_.setCatalog(*names);
            else
                Notice::show(this, QStringLiteral("Could not load flows/scripts from that project."),
                             AppTheme::current().scheme.error, 4000);
            showModel();
            catalogLoading_ = false;
            reload_->setEnabled(true);
            emit catalogLoaded();
        });
}

void KtoScheduleEditDialog::pickProject() {
    const QString file = FileDialogs::openFileName(this, QStringLiteral("Select Korvel project"), QString(),
                                                   QStringLiteral("Korvel project (*.kto)"));
    if (file.isEmpty())
        return;
    project_->setText(file);
    loadCatalog();
}

void KtoScheduleEditDialog::showMessage(const QString &message) {
    Notice::show(this, message, AppTheme::current().scheme.error);
}

void KtoScheduleEditDialog::save() {
    readFields();
    const auto request = model_.buildDefinition(runningExecutable());
    if (!request.definition) {
        showMessage(request.message);
        emit saveFinished(false);
        return;
    }
    saving_ = true;
    save_->setText(QStringLiteral("Saving\u2026"));
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    std::optional<QString> previousName;
    std::optional<QString> previousPath;
    if (const auto &existing = model_.existing()) {
        previousName = existing->taskName;
        previousPath = existing->taskPath;
    }
    runInBackground<bool>(
        this,
        [definition = *request.definition, previousName, previousPath] {
            KtoSchedulerService::createOrUpdateTask(definition, previousName, previousPath);
            return true;
        },
        [this](std::optional<bool> saved, const QString &error) {
            saving_ = false;
            save_->setText(QStringLiteral("Save"));
            save_->setEnabled(true);
            cancel_->setEnabled(true);
            emit saveFinished(saved.has_value());
            if (saved)
                accept();
            else
                showMessage(error);
        });
}

bool showKtoScheduleEditDialog(QWidget *view, KtoScheduleEditModel model) {
    KtoScheduleEditDialog dialog(std::move(model), view);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kto
