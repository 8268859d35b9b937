#include "text/readable_message.h"

#include "text/count_text.h"

#include <QRegularExpression>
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

// The engine appends the frames of its own stack to a fatal error ("Stack Trace:" and a line per frame, up to a
// blank line): of no use to the user, and pages long in a notice or a log row.
QString withoutEngineStackTrace(QString message) {
    for (qsizetype start = message.indexOf(QLatin1String("Stack Trace:")); start >= 0;
         start = message.indexOf(QLatin1String("Stack Trace:"))) {
        qsizetype end = message.indexOf(QLatin1Char('\n'), start);
        while (end >= 0 && end + 1 < message.size() && message.at(end + 1) == QLatin1Char('\n'))
            ++end; // the blank line after the heading
        end = end < 0 ? -1 : message.indexOf(QLatin1String("\n\n"), end);
        const QString before = message.left(start).trimmed();
        message = end < 0 ? before : (before + message.mid(end + 1)).trimmed();
    }
    return message;
}

// "INTERNAL Error: <what failed>" is followed by the engine's words about its own code and where to read of it.
QString withoutInternalErrorAdvice(QString message) {
    const qsizetype start = message.indexOf(QLatin1String("This error signals an assertion failure"));
    if (start < 0)
        return message;
    const QLatin1String link("internal_errors");
    const qsizetype linkAt = message.indexOf(link, start);
    const qsizetype end = linkAt < 0 ? message.indexOf(QLatin1Char('\n'), start) : linkAt + link.size();
    QString before = message.left(start);
    while (!before.isEmpty() && before.back().isSpace())
        before.chop(1);
    return (before + (end < 0 ? QString() : message.mid(end))).trimmed();
}

// The engine offers the nearest name it knows for a table that does not exist, its own catalog's included: a user
// who wrote "sequences" is sent to "pg_sequences", which holds nothing of theirs.
QString withoutCatalogGuess(QString message) {
    static const QRegularExpression guess(
        QStringLiteral(R"re(\n?Did you mean "(?:pg_catalog\.|information_schema\.|main\.)?(?:pg_|duckdb_|sqlite_|)re"
                       R"re(pragma_|information_schema|kto_meta\.)[^"]*"\?)re"));
    return message.contains(QLatin1String("Did you mean")) ? message.remove(guess) : message;
}

} // namespace

bool engineGaveUpOnProject(const QString &message) {
    return message.contains(QLatin1String("database has been invalidated"));
}

QString readableMessage(const QString &given) {
    QString message = withoutCatalogGuess(withoutEngineStackTrace(given));
    static const QString cancelled = QStringLiteral("Query cancelled by user.");
    if (message == cancelled || message == QLatin1String("DuckDbException: ") + cancelled)
        message = kStatementStopped;
    if (message.contains(QLatin1String("std::bad_alloc")))
        message.replace(QLatin1String("std::bad_alloc"), kOutOfMemory);
    // Each said once, the full disk first, however often the message is passed on.
    if (engineGaveUpOnProject(message) && !message.contains(kProjectGivenUp))
        message.insert(message.startsWith(kDiskFull) ? kDiskFull.size() : 0, kProjectGivenUp);
    if (message.contains(QLatin1String("INTERNAL Error: ")) && !message.contains(kEngineInternalError)) {
        message = withoutInternalErrorAdvice(message);
        qsizetype at = message.startsWith(kDiskFull) ? kDiskFull.size() : 0;
        if (message.mid(at).startsWith(kProjectGivenUp))
            at += kProjectGivenUp.size();
        message.insert(at, kEngineInternalError);
    }
    if (message.contains(QLatin1String("No space left on device")) && !message.contains(kDiskFull))
        message = kDiskFull + message;
    if (message.contains(QLatin1String("Current transaction is aborted")) && !message.contains(kTransactionAborted))
        message = kTransactionAborted + message;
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

QString bookkeepingFailure(const QString &message) {
    QString text = readableMessage(message);
    text.remove(QLatin1String("DuckDbException: "));
    text.replace(QLatin1String("TransactionContext Error: Failed to commit: "),
                 QLatin1String("The project file did not take the write: "));
    return text;
}

} // namespace kto
