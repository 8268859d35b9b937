/*
 * Shows a button that opens the Secrets Manager for one project and reports back once it has
 * closed. The constructor builds the button, then leaves colours to applyStyle and visibility to
 * setProjectPath. A click runs press, which calls the opener with the trimmed path and after it
 * the close callback.
 */
#include "secrets/import_secrets_manager_link.h"

#include "secrets/secrets_manager_dialog.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace kto {

ImportSecretsManagerLink::ImportSecretsManagerLink(const std::optional<QString> &projectPath,
                                                   std::function<void()> onClosed, bool compact, QWidget *parent)
    : QWidget(parent), onClosed_(std::move(onClosed)), compact_(compact),
      opener_([](QWidget *context, const QString &path) { SecretsManagerDialog::show(context, path); }) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(compact ? 8 : 0, 0, compact ? 8 : 0, 0);
    button_ = new QToolButton;
    button_->setObjectName(QStringLiteral("updateSecrets"));
    button_->setText(QStringLiteral("Update secrets"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setAutoRaise(true);
    button_->setCursor(Qt::PointingHandCursor);
    if (!compact)
        layout->addStretch();
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &ImportSecretsManagerLink::press);
    applyStyle();
    setProjectPath(projectPath);
}

// A path of only spaces counts as no project, the same test press makes, so the link is hidden
// whenever a click would do nothing.
void ImportSecretsManagerLink::setProjectPath(const std::optional<QString> &projectPath) {
    projectPath_ = projectPath;
    setVisible(projectPath_ && !projectPath_->trimmed().isEmpty());
}

void ImportSecretsManagerLink::setForegroundColor(const QColor &color) {
    foreground_ = color;
    applyStyle();
}

void ImportSecretsManagerLink::applyStyle() {
    const AppTheme &theme = AppTheme::current();
    // A compact link prefers the colour given to setForegroundColor, then the app bar's foreground
    // if valid, then onPrimary; a full-size link uses the primary colour and ignores the given
    // one.
    const QColor color = compact_ ? foreground_.value_or(theme.appBarForeground.isValid() ? theme.appBarForeground
                                                                                          : theme.scheme.onPrimary)
                                  : theme.scheme.primary;
    const int size = compact_ ? 18 : 20;
    button_->setIcon(MaterialIcons::icon(QStringLiteral("lock"), color));
    button_->setIconSize(QSize(size, size));
    button_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; padding: %2px; }").arg(color.name()).arg(compact_ ? 2 : 4));
}

void ImportSecretsManagerLink::press() {
    if (!projectPath_ || projectPath_->trimmed().isEmpty())
        return;
    // The default opener runs a modal dialog and returns when it closes, so the callback below
    // comes after the user is done.
    opener_(this, projectPath_->trimmed());
    if (onClosed_)
        onClosed_();
}

} // namespace kto
