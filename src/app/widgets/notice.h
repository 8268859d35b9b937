#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace kto {

// A short message at the bottom of the window (green success, orange warning, red error), gone after a
// few seconds, or, with a duration of 0, once the user clicks it. Shown over the window of the given
// widget; nothing happens without one. Notices on screen together stand one above the other, the newest
// at the bottom.
class Notice {
public:
    static void show(QWidget *anchor, const QString &text, const QColor &background, int durationMs = 4000);
    // Takes away the notices on the anchor's window that show this text, or all of them.
    static void withdraw(QWidget *anchor, const QString &text);
    static void withdrawAll(QWidget *anchor);
    static QString objectName() { return QStringLiteral("kto_notice"); }
};

} // namespace kto
