#include "text/readable_message.h"

#include "text/count_text.h"

#include <QStringList>

namespace kto {

namespace {

// The NUL byte as the engine writes it in a quoted line, and as it may stand in the text itself.
qsizetype nulAt(const QString &text, qsizetype at) {
    if (text.at(at) == QChar(0))
        return 1;
    return QStringView(text).mid(at, 2) == QLatin1String("\\0") ? 2 : 0;
}

QString collapsedNuls(const QString &line) {
    QString out;
    out.reserve(line.size());
    for (qsizetype at = 0; at < line.size();) {
        qsizetype run = 0, end = at;
        for (qsizetype width; end < line.size() && (width = nulAt(line, end)) > 0; end += width)
            ++run;
        if (run == 0) {
            out.append(line.at(at++));
            continue;
        }
        out.append(QStringLiteral("\\0"));
        if (run > 1)
            out.append(QStringLiteral(" (%1 NUL bytes)").arg(groupedCount(run)));
        at = end;
    }
    return out;
}

} // namespace

QString readableMessage(const QString &message) {
    if (message.size() <= kMaxMessageLine && !message.contains(QChar(0)) && !message.contains(QLatin1String("\\0\\0")))
        return message;
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        line = collapsedNuls(line);
        if (line.size() > kMaxMessageLine)
            line = line.left(kMaxMessageLine) +
                   QStringLiteral("… (%1 more characters)").arg(groupedCount(line.size() - kMaxMessageLine));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace kto
