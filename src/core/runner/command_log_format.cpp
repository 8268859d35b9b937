#include "runner/command_log_format.h"

#include "runner/command_log_query.h"

#include <QDateTime>
#include <cmath>

namespace kto {

namespace {

QString textOf(const QVariant &value) { return value.isNull() || !value.isValid() ? QString() : value.toString(); }

QVariant column(const ResultRow &entry, const char *name, int position) {
    return commandLogEntryValue(entry,
                                {QString::fromLatin1(name), QStringLiteral("column_") + QString::number(position)});
}

QString formatDateTime(const QDateTime &value) {
    const QDate d = value.date();
    const QTime t = value.time();
    return QString::number(d.year()) + QStringLiteral("-%1-%2 %3:%4:%5")
                                           .arg(d.month(), 2, 10, QLatin1Char('0'))
                                           .arg(d.day(), 2, 10, QLatin1Char('0'))
                                           .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                           .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                           .arg(t.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

CommandLogEntryView CommandLogEntryView::of(const ResultRow &entry) {
    CommandLogEntryView view;
    view.idText = textOf(column(entry, "log_id", 0));
    view.timestamp = column(entry, "ts_utc", 1);
    view.command = textOf(column(entry, "command_text", 5));
    view.source = hideEngineName(textOf(column(entry, "source", 6)));
    view.status = textOf(column(entry, "status", 7));
    view.durationMs = column(entry, "duration_ms", 9);
    view.errorMessage = hideEngineName(textOf(column(entry, "error_message", 11)));
    const QString status = view.status.toLower();
    view.isError = status == QLatin1String("error");
    view.state = view.isError                             ? State::error
                 : status == QLatin1String("pending")     ? State::pending
                 : status == QLatin1String("interrupted") ? State::interrupted
                 : status == QLatin1String("rolled back") ? State::rolledBack
                                                          : State::success;
    view.isComment = view.command.trimmed().startsWith(QStringLiteral("--"));
    return view;
}

QString logStatusText(const CommandLogEntryView &view) {
    switch (view.state) {
    case CommandLogEntryView::State::error:
        return view.errorMessage.isEmpty() ? QStringLiteral("Error") : view.errorMessage;
    case CommandLogEntryView::State::pending: return QStringLiteral("Running");
    case CommandLogEntryView::State::interrupted: return QStringLiteral("Interrupted");
    case CommandLogEntryView::State::rolledBack: return QStringLiteral("Rolled back");
    case CommandLogEntryView::State::success: break;
    }
    return view.status.isEmpty() ? QStringLiteral("-") : view.status;
}

QString hideEngineName(const QString &text) {
    QString shown = text;
    shown.replace(QStringLiteral("DuckDB"), QStringLiteral("Korvel"));
    shown.replace(QStringLiteral("duckdb"), QStringLiteral("Korvel"));
    return shown;
}

QString formatLogTimestamp(const QVariant &value) {
    if (value.isNull() || !value.isValid())
        return QStringLiteral("Unknown time");
    if (value.typeId() == QMetaType::QDateTime)
        return formatDateTime(value.toDateTime());
    if (value.typeId() == QMetaType::QDate)
        return formatDateTime(QDateTime(value.toDate(), QTime(0, 0)));
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(QString(text.trimmed()).replace(QLatin1Char(' '), QLatin1Char('T')),
                                           Qt::ISODateWithMs);
        return parsed.isValid() ? formatDateTime(parsed) : text;
    }
    return value.toString();
}

QString formatLogDuration(const QVariant &value) {
    std::optional<qint64> ms;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: ms = value.toLongLong(); break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            ms = static_cast<qint64>(std::trunc(d));
        break;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            ms = parsed;
        break;
    }
    default: break;
    }
    if (!ms || *ms == 0)
        return QStringLiteral("-");
    return QString::number(static_cast<double>(*ms) / 1000.0, 'f', 1) + QLatin1Char('s');
}

QString buildLogErrorTooltip(const ResultRow &entry) {
    const CommandLogEntryView view = CommandLogEntryView::of(entry);
    QString text;
    const auto line = [&text](const QString &l) { text += l + QLatin1Char('\n'); };
    line(QStringLiteral("ERROR DETAILS"));
    line(QString(59, QChar(0x2550)));
    line(QStringLiteral("Time: ") + formatLogTimestamp(view.timestamp));
    line(QStringLiteral("Source: ") + (view.source.isEmpty() ? QStringLiteral("unknown") : view.source));
    const auto optional = [&](const QString &label, const QVariant &value, const QString &suffix = {}) {
        const QString shown = textOf(value);
        if (!shown.isEmpty())
            line(label + shown + suffix);
    };
    optional(QStringLiteral("Flow ID: "), column(entry, "flow_id", 3));
    optional(QStringLiteral("Step ID: "), column(entry, "step_id", 4));
    optional(QStringLiteral("Duration: "), view.durationMs, QStringLiteral("ms"));
    optional(QStringLiteral("Result Summary: "), column(entry, "result_summary", 10));
    line(QString());
    line(QStringLiteral("Error Message:"));
    line(QString(59, QChar(0x2500)));
    line(column(entry, "error_message", 11).isNull() ? QStringLiteral("Unknown error") : view.errorMessage);
    line(QString());
    line(QStringLiteral("SQL Command:"));
    line(QString(59, QChar(0x2500)));
    const QString command = hideEngineName(view.command);
    constexpr int kLimit = 8000;
    if (command.size() > kLimit) {
        line(command.left(kLimit) + QStringLiteral("..."));
        line(QStringLiteral("(Tooltip truncated \u2014 ") + QString::number(command.size()) +
             QStringLiteral(" characters total; see grid for full text)"));
    } else {
        line(command);
    }
    return text;
}

bool isExpandableCommand(const QString &command) {
    const qsizetype lines = command.count(QLatin1Char('\n')) + (command.isEmpty() ? 0 : 1);
    return lines > 3 || command.size() > 180;
}

QSet<QString> selectableLogIds(const ResultRows &entries) {
    QSet<QString> ids;
    for (const ResultRow &entry : entries) {
        const QString id = textOf(column(entry, "log_id", 0));
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

SelectAllState selectAllState(const QSet<QString> &selectable, const QSet<QString> &selection) {
    qsizetype ticked = 0;
    for (const QString &id : selectable)
        ticked += selection.contains(id) ? 1 : 0;
    if (ticked == 0)
        return SelectAllState::none;
    return ticked == selectable.size() ? SelectAllState::all : SelectAllState::mixed;
}

QSet<QString> toggleSelectAll(const QSet<QString> &selectable, const QSet<QString> &selection) {
    QSet<QString> result = selection;
    if (selectAllState(selectable, selection) == SelectAllState::none)
        result.unite(selectable);
    else
        result.subtract(selectable);
    return result;
}

} // namespace kto
