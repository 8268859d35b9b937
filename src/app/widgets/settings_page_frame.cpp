/*
 * Builds the shell of a settings page directly on the given page widget and hands back the scroll
 * area and the empty column that the caller fills. The page must not have a layout yet, since the
 * outer one is installed on it here. Colours are read from the theme once, while building.
 */
#include "widgets/settings_page_frame.h"

#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

SettingsPageFrame buildSettingsPageFrame(QWidget *page, const QString &title, const QString &backObjectName,
                                         const std::function<void()> &onBack) {
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const AppTheme &theme = AppTheme::current();
    auto *bar = new QFrame;
    bar->setStyleSheet(QStringLiteral("background: %1; color: %2;")
                           .arg(cssColor(theme.appBarBackground), cssColor(theme.appBarForeground)));
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QToolButton;
    back->setObjectName(backObjectName);
    back->setToolTip(QStringLiteral("Back"));
    back->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), theme.appBarForeground));
    back->setAutoRaise(true);
    // The page is the connection's context, so the callback is no longer called once the page is
    // destroyed.
    QObject::connect(back, &QToolButton::clicked, page, onBack);
    auto *heading = new QLabel(title);
    heading->setStyleSheet(QStringLiteral("font-size: 20px;"));
    barLayout->addWidget(back);
    barLayout->addWidget(heading, 1);
    outer->addWidget(bar);

    SettingsPageFrame frame;
    frame.scroll = new QScrollArea;
    frame.scroll->setWidgetResizable(true);
    frame.scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *columnHost = new QWidget;
    // The host stops growing at 800 px; in a wider page the layout around it leaves the rest free
    // on both sides.
    columnHost->setMaximumWidth(800);
    frame.column = new QVBoxLayout(columnHost);
    frame.column->setSpacing(14);
    centre->addWidget(columnHost);
    frame.scroll->setWidget(content);
    outer->addWidget(frame.scroll, 1);
    return frame;
}

} // namespace kto
