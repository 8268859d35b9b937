#include "shell/update_dialogs.h"

#include "shell/app_version.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

QDialog *createAppUpdateAvailableDialog(QWidget *parent, const QString &latestVersion) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Update available"));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("A newer version of Korvel Zivavador is available.")));
    layout->addSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Your version: ") + appVersion()));
    layout->addWidget(new QLabel(QStringLiteral("Latest version: ") + latestVersion));
    layout->addSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Visit the downloads page to get the latest installer.")));
    auto *buttons = new QDialogButtonBox;
    QPushButton *later = buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
    later->setProperty("flat", true);
    QPushButton *open = buttons->addButton(QStringLiteral("Open downloads page"), QDialogButtonBox::AcceptRole);
    open->setDefault(true);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog] {
        QDesktopServices::openUrl(AppUpdateCheck::downloadsPageUrl());
        dialog->accept();
    });
    layout->addWidget(buttons);
    return dialog;
}

void showAppUpdateAvailableDialog(QWidget *context, const QString &latestVersion) {
    QDialog *dialog = createAppUpdateAvailableDialog(context, latestVersion);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void performManualUpdateCheck(QWidget *context, std::function<void()> done) {
    QPointer<QWidget> guard(context);
    AppUpdateCheck::checkForAppUpdateNow([guard, done = std::move(done)](ManualAppUpdateCheckOutcome outcome) {
        if (guard) {
            if (outcome.checkSucceeded && outcome.isNewer && outcome.latestVersion)
                showAppUpdateAvailableDialog(guard, *outcome.latestVersion);
            else if (outcome.checkSucceeded)
                Notice::show(guard, QStringLiteral("You have the latest version (%1).").arg(appVersion()),
                             ThemeHelper::getSuccessColor());
            else
                Notice::show(guard, QStringLiteral("Could not check for updates. Please try again later."),
                             ThemeHelper::getErrorColor());
        }
        if (done)
            done();
    });
}

CheckVersionNowButton::CheckVersionNowButton(QWidget *parent) : QPushButton(parent) {
    setProperty("outlined", true);
    setChecking(false);
    connect(this, &QPushButton::clicked, this, &CheckVersionNowButton::check);
}

void CheckVersionNowButton::setChecking(bool checking) {
    checking_ = checking;
    setEnabled(!checking);
    setText(checking ? QStringLiteral("Checking...") : QStringLiteral("Check version now"));
    setIcon(checking ? QIcon() : MaterialIcons::icon(QStringLiteral("system_update"), ThemeHelper::getPrimaryColor()));
}

void CheckVersionNowButton::check() {
    if (checking_)
        return;
    setChecking(true);
    QPointer<CheckVersionNowButton> self(this);
    performManualUpdateCheck(this, [self] {
        if (self)
            self->setChecking(false);
    });
}

} // namespace kto
