#include "widgets/notice.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace kto {

void Notice::show(QWidget *anchor, const QString &text, const QColor &background, int durationMs) {
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    auto *label = new QLabel(text, window);
    label->setObjectName(objectName());
    label->setWordWrap(true);
    const QColor textColor = background.lightness() > 160 ? Qt::black : Qt::white;
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 10px 16px; }")
                             .arg(background.name(QColor::HexArgb), textColor.name()));
    const int width = qMin(window->width() - 32, 640);
    label->setFixedWidth(qMax(width, 200));
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 16);
    label->show();
    label->raise();
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
}

} // namespace kto
