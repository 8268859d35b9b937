#pragma once

// What the assistant's screen tests share: the notices a window shows, and renders of a screen in the
// light and the dark theme into KTO_SCREENSHOT_DIR.

#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace kto::test {

inline QStringList noticesOn(QWidget *widget) {
    QStringList texts;
    for (QLabel *label : widget->window()->findChildren<QLabel *>("kto_notice"))
        texts << label->text();
    return texts;
}

inline void renderScreen(const std::function<std::unique_ptr<QWidget>()> &make, const QString &name) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        return;
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        std::unique_ptr<QWidget> widget = make();
        widget->show();
        QApplication::processEvents();
        widget->grab().toImage().save(QDir(outDir).filePath(name + "_" + theme->name + ".png"));
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

} // namespace kto::test
