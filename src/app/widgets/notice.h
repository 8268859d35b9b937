#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace kto {

// A short message at the bottom of the window (green success, orange warning, red error), gone after a
// few seconds, or, with a duration of 0, once the user clicks it. Shown over the window of the given
// widget; nothing happens without one.
class Notice {
public:
    static void show(QWidget *anchor, const QString &text, const QColor &background, int durationMs = 4000);
    static QString objectName() { return QStringLiteral("kto_notice"); }
};

} // namespace kto
