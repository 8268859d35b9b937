#include "shell/main_window.h"
#include "widgets/material_icons.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel Zivavador"));
    kto::MaterialIcons::ensureLoaded();
    kto::MainWindow window;
    window.show();
    return QApplication::exec();
}
