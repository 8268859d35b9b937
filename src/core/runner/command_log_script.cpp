#include "runner/command_log_script.h"

#include "project/duckdb_manager.h"
#include "runner/command_log_query.h"

#include <stdexcept>

namespace kto {

namespace {

QString textOf(const QVariant &value) { return value.isNull() ? QString() : value.toString(); }

QString withoutTrailingSpace(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

QString scriptBodyFromSelectedEntries(const ResultRows &entries, const QSet<QString> &selectedIds) {
    QString body;
    for (const ResultRow &entry : entries) {
        const QString id = textOf(commandLogEntryValue(entry, {QStringLiteral("log_id"), QStringLiteral("column_0")}));
        const QString command =
            textOf(commandLogEntryValue(entry, {QStringLiteral("command_text"), QStringLiteral("column_5")}));
        if (id.isEmpty() || !selectedIds.contains(id) || command.trimmed().isEmpty())
            continue;
        QString statement = withoutTrailingSpace(command);
        if (!statement.endsWith(QLatin1Char(';')))
            statement += QLatin1Char(';');
        if (!body.isEmpty())
            body += QLatin1Char('\n');
        body += statement + QLatin1Char('\n');
    }
    return body;
}

QString storeScriptFromLog(DuckDbManager &manager, const QString &projectPath, const QString &body,
                           const SavedScriptDetails &details, const QDateTime &now) {
    const QString trimmedBody = body.trimmed();
    const QString name = details.name.trimmed();
    if (trimmedBody.isEmpty())
        throw std::invalid_argument("Nothing to save");
    if (name.isEmpty())
        throw std::invalid_argument("A script needs a name");
    const QString description = details.description.trimmed();
    QString id = QString::number(now.toMSecsSinceEpoch());
    manager.ensureOpen(projectPath);
    // Bound values: the name, description and body are the user's text.
    manager.execute(QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, engine, body, "
                                   "created_at, updated_at, is_favorite, tags)\n"
                                   "VALUES (?, ?, ?, 'duckdb', ?, now(), now(), FALSE, NULL)"),
                    {id, name, description.isEmpty() ? QVariant() : QVariant(description), trimmedBody});
    return id;
}

} // namespace kto
