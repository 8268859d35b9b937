/*
 * Builds a flat close button without a parent, so the caller places it and owns it. The icon's
 * colour is fixed when it is drawn, so the drawing step is also registered with ThemeNotifier. The
 * callback's connection ends with the receiver.
 */
#include "widgets/workspace_view_close_button.h"

#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/material_icons.h"

#include <QToolButton>

namespace kto {

QToolButton *workspaceViewCloseButton(QObject *receiver, const std::function<void()> &onPressed) {
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("workspaceCloseButton"));
    const auto paintIcon = [button] {
        button->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getPrimaryTextColor()));
    };
    paintIcon();
    ThemeNotifier::follow(button, paintIcon);
    button->setToolTip(QStringLiteral("Close"));
    button->setAccessibleName(QStringLiteral("Close"));
    button->setAutoRaise(true);
    QObject::connect(button, &QToolButton::clicked, receiver, onPressed);
    return button;
}

} // namespace kto
