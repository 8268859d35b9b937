#include "shell/main_window.h"

#include <QLabel>

namespace kto {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Korvel Zivavador"));
    setMinimumSize(900, 600);
    resize(1280, 800);
    auto *placeholder = new QLabel(QStringLiteral("Korvel Zivavador"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace kto
