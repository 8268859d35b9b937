#include "shell/settings_page.h"

#include "acl/acl_settings_page.h"

#include "shell/update_dialogs.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/settings_page_frame.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QVBoxLayout *addSection(QVBoxLayout *column, const QString &title) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("settingsSection"));
    frame->setStyleSheet(QStringLiteral("QFrame#settingsSection { border: 1px solid %1; border-radius: 8px; }")
                             .arg(cssColor(withOpacity(AppTheme::current().scheme.outline, 0.3))));
    auto *layout = new QVBoxLayout(frame);
    auto *heading = new QLabel(title);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; border: none;"));
    layout->addWidget(heading);
    column->addWidget(frame);
    return layout;
}

QWidget *titled(const QString &title, const QString &subtitle) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *t = new QLabel(title);
    t->setStyleSheet(QStringLiteral("font-size: 16px; border: none;"));
    auto *s = new QLabel(subtitle);
    s->setWordWrap(true);
    s->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; border: none;")
                         .arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    layout->addWidget(t);
    layout->addWidget(s);
    return box;
}

} // namespace

QList<std::pair<QString, QString>> SettingsPage::themeEntries() {
    return {{QStringLiteral("Light"), QStringLiteral("light")},
            {QStringLiteral("Dark"), QStringLiteral("dark")},
            {QStringLiteral("Calm"), QStringLiteral("calm")}};
}

void SettingsPage::addSwitch(QVBoxLayout *section, const QString &title, const QString &subtitle, bool &field) {
    auto *row = new QHBoxLayout;
    row->addWidget(titled(title, subtitle), 1);
    auto *toggle = new QCheckBox;
    toggle->setObjectName(title);
    toggle->setChecked(field);
    connect(toggle, &QCheckBox::toggled, this, [&field](bool on) { field = on; });
    row->addWidget(toggle);
    section->addLayout(row);
}

SettingsPage::SettingsPage(AppSettings &settings, QWidget *parent) : QWidget(parent), settings_(settings) {
    const SettingsPageFrame frame = buildSettingsPageFrame(
        this, QStringLiteral("Settings"), QStringLiteral("settingsBack"), [this] { emit finished(false); });
    QVBoxLayout *column = frame.column;

    QVBoxLayout *grid = addSection(column, QStringLiteral("Grid Settings"));
    addSwitch(grid, QStringLiteral("Snap to Grid"),
              QStringLiteral("When enabled, tasks will snap to a 10-pixel grid when moved"), settings_.snapToGrid);
    addSwitch(grid, QStringLiteral("Show Task Table Output Name"),
              QStringLiteral("When enabled, task icons will display the output table name"),
              settings_.showTaskTableOutputName);
    addSwitch(grid, QStringLiteral("Show Task # in Visual Flow"),
              QStringLiteral("When enabled, task icons display the task number (for example, Task001)"),
              settings_.showTaskNumberInFlow);
    addSwitch(grid, QStringLiteral("Confirm before deleting tasks and connectors"),
              QStringLiteral("When enabled, deleting a task or connector in flow mode asks for confirmation. You "
                             "can turn this off if you prefer — Undo restores a mistaken delete."),
              settings_.confirmFlowDelete);
    addSwitch(grid, QStringLiteral("Open new tasks for editing"),
              QStringLiteral("When enabled, adding a task to the flow opens its details immediately so you can "
                             "configure it."),
              settings_.openNewTasksForEdit);

    QVBoxLayout *theme = addSection(column, QStringLiteral("Theme Settings"));
    auto *themeRow = new QHBoxLayout;
    themeRow->addWidget(titled(QStringLiteral("Theme Mode"), QStringLiteral("Choose between light, dark, or calm")), 1);
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("themeMode"));
    for (const auto &[label, value] : themeEntries())
        combo->addItem(label, value);
    // An unknown stored value ("system") shows as Light and is written back unchanged unless picked.
    combo->setCurrentIndex(std::max(0, combo->findData(settings_.themeMode)));
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { settings_.themeMode = combo->itemData(index).toString(); });
    themeRow->addWidget(combo);
    theme->addLayout(themeRow);

    QVBoxLayout *application = addSection(column, QStringLiteral("Application"));
    addSwitch(application, QStringLiteral("Check for updates on startup"),
              QStringLiteral("When enabled, the app quietly checks the Korvel Zivavador downloads page for a newer "
                             "version"),
              settings_.checkForUpdatesOnStartup);
    application->addWidget(new CheckVersionNowButton, 0, Qt::AlignLeft);

    // The ACL features have a page of their own; this is its way in from the welcome screen.
    QVBoxLayout *acl = addSection(column, QStringLiteral("ACL Zivavador"));
    auto *aclRow = new QHBoxLayout;
    const auto aclState = [] {
        return AppSettings::load().aclRaruzazizEnabled
                   ? QStringLiteral("ACL compatibility is on: the welcome screen offers ACL projects.")
                   : QStringLiteral("ACL compatibility is off. Turn it on in ACL Settings to open or create ACL "
                                    "projects.");
    };
    auto *aclText = titled(QStringLiteral("ACL compatibility"), aclState());
    aclRow->addWidget(aclText, 1);
    auto *aclButton = new QPushButton(QStringLiteral("ACL Settings"));
    aclButton->setObjectName(QStringLiteral("openAclSettings"));
    aclButton->setIcon(MaterialIcons::icon(QStringLiteral("analytics"), ThemeHelper::getOnPrimaryColor()));
    connect(aclButton, &QPushButton::clicked, this, [this, aclText, aclState] {
        // The ACL page stores only its own fields, in the file as it is; this page's edits stay apart.
        AppSettings stored = AppSettings::load();
        AclSettingsPage::open(window(), stored);
        if (auto *subtitle = aclText->findChildren<QLabel *>().value(1))
            subtitle->setText(aclState());
    });
    aclRow->addWidget(aclButton, 0, Qt::AlignVCenter);
    acl->addLayout(aclRow);

    saveButton_ = new QPushButton;
    saveButton_->setObjectName(QStringLiteral("saveSettings"));
    saveButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; }")
            .arg(cssColor(ThemeHelper::getPrimaryColor()), cssColor(ThemeHelper::getOnPrimaryColor())));
    connect(saveButton_, &QPushButton::clicked, this, &SettingsPage::saveSettings);
    column->addWidget(saveButton_, 0, Qt::AlignRight);
    column->addStretch();

    saveButton_->setText(QStringLiteral("Save Settings"));
    saveButton_->setIcon(MaterialIcons::icon(QStringLiteral("save"), ThemeHelper::getOnPrimaryColor()));
}

void SettingsPage::saveSettings() {
    if (saving_)
        return;
    saving_ = true;
    saveButton_->setEnabled(false);
    saveButton_->setText(QStringLiteral("Saving..."));
    // Only this page's fields are stored; what other pages saved meanwhile stays as it is in the file.
    const std::optional<AppSettings> stored = AppSettings::update([this](AppSettings &s) {
        s.snapToGrid = settings_.snapToGrid;
        s.showTaskTableOutputName = settings_.showTaskTableOutputName;
        s.showTaskNumberInFlow = settings_.showTaskNumberInFlow;
        s.confirmFlowDelete = settings_.confirmFlowDelete;
        s.openNewTasksForEdit = settings_.openNewTasksForEdit;
        s.themeMode = settings_.themeMode;
        s.checkForUpdatesOnStartup = settings_.checkForUpdatesOnStartup;
    });
    const bool saved = stored.has_value();
    if (stored)
        settings_ = *stored;
    if (saved) {
        Notice::show(window(), QStringLiteral("Settings saved successfully"), ThemeHelper::getSuccessColor());
    } else {
        Notice::show(window(), QStringLiteral("Failed to save settings"), ThemeHelper::getErrorColor());
    }
    saving_ = false;
    saveButton_->setEnabled(true);
    saveButton_->setText(QStringLiteral("Save Settings"));
    if (saved)
        emit finished(true);
}

} // namespace kto
