#pragma once

#include <QString>
#include <functional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kto {

// The frame the settings pages share: an app bar with Back and the page's title over a scrolling column
// at most 800 px wide, centred in the page.
struct SettingsPageFrame {
    QScrollArea *scroll = nullptr;
    QVBoxLayout *column = nullptr; // the page's sections go here
};

SettingsPageFrame buildSettingsPageFrame(QWidget *page, const QString &title, const QString &backObjectName,
                                         const std::function<void()> &onBack);

} // namespace kto
