#pragma once

// What the assistant's screen tests share: the notices a window shows, and renders of a screen in the
// light and the dark theme into KTO_SCREENSHOT_DIR.

#include "../shell/modal_helper.h"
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

// The same for a modal dialog: `open` shows it and waits in its exec(); in each theme the dialog named
// `dialogName` is pictured once laid out, then closed.
inline void renderModalScreen(const std::function<void()> &open, const QString &dialogName, const QString &name) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        return;
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        const QString file = QDir(outDir).filePath(name + "_" + theme->name + ".png");
        whenModalNamed<QDialog>(dialogName, [file](QDialog *dialog) {
            QApplication::processEvents();
            dialog->grab().toImage().save(file);
            dialog->reject();
        });
        open();
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

} // namespace kto::test
