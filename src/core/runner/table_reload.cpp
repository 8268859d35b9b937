#include "runner/table_reload.h"

#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/table_metadata_registry.h"
#include "runner/script_run.h"
#include "text/sql_text.h"

#include <QDateTime>

namespace kto {

namespace {

bool tableExists(DuckDbManager &manager, const QString &name) {
    return !manager
                .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE schema_name = 'main' AND table_name = ?"),
                       {name})
                .isEmpty();
}

// The failure text of a run: its first error, else its error list, else a pointer to the log.
QString runFailureText(const ScriptRunResult &result) {
    if (result.firstError && !result.firstError->isEmpty())
        return *result.firstError;
    if (!result.errors.isEmpty())
        return result.errors.join(QLatin1Char('\n'));
    return QStringLiteral("Reload failed. Check the command log for details.");
}

// A table that a model's script or flow made is made again only as that script or flow may run now: not
// before its review in this project file, nor once a path of it leads elsewhere than at the review (which
// takes the approval back).
std::optional<QString> modelMadeRefusal(DuckDbManager &manager, const std::optional<TableCreationMetadata> &record) {
    if (!record)
        return std::nullopt;
    if (const std::optional<QString> &id = record->createdScriptId)
        if (std::optional<QString> refusal =
                AiScriptReviewStore::runRefusal(manager, *id, record->createdScriptName.value_or(*id)))
            return refusal;
    if (const std::optional<QString> &id = record->createdFlowId)
        return AiFlowReviewStore::runRefusal(manager, *id, record->createdFlowName.value_or(*id));
    return std::nullopt;
}

bool madeByModel(DuckDbManager &manager, const std::optional<TableCreationMetadata> &record) {
    return record && ((record->hasScriptLink() && AiScriptReviewStore::answer(manager, *record->createdScriptId)) ||
                      (record->hasFlowLink() && AiFlowReviewStore::answer(manager, *record->createdFlowId)));
}

} // namespace

TableReloadOutcome reloadTableFromCreationSql(DuckDbManager &manager, const QString &tableName,
                                              const QString &creationSql, const std::function<bool()> &shouldStop) {
    const QString sql = creationSql.trimmed();
    if (sql.isEmpty())
        return {TableReloadOutcome::Kind::failed,
                QStringLiteral("No reloadable creation command is stored for this table.")};
    const QString keep = QStringLiteral("kto_reload_keep_%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString table = QStringLiteral("main.") + sqlQuoteIdentifier(tableName);
    const QString kept = QStringLiteral("temp.main.") + sqlQuoteIdentifier(keep); // out of the project's lists
    bool copied = false;
    std::optional<TableCreationMetadata> record;
    // The old table and its creation record come back as they were (a failed command may have dropped both).
    const auto restore = [&] {
        if (!copied)
            return;
        manager.execute(QStringLiteral("CREATE OR REPLACE TABLE ") + table + QStringLiteral(" AS SELECT * FROM ") +
                        kept);
        manager.execute(QStringLiteral("DROP TABLE ") + kept);
        if (record && !TableMetadataRegistry::load(manager, tableName))
            TableMetadataRegistry::recordCreation(manager, tableName, record->createdSource, record->creationSql,
                                                  record->createdFlowId, record->createdScriptId);
    };
    try {
        record = TableMetadataRegistry::load(manager, tableName);
        if (std::optional<QString> refusal = modelMadeRefusal(manager, record))
            return {TableReloadOutcome::Kind::failed, *refusal};
        if (tableExists(manager, tableName)) {
            manager.execute(QStringLiteral("CREATE TEMP TABLE ") + sqlQuoteIdentifier(keep) +
                            QStringLiteral(" AS SELECT * FROM ") + table);
            copied = true;
        }
        UnifiedRunOptions options;
        options.source = QStringLiteral("table_reload");
        options.shouldAbort = shouldStop;
        const ScriptRunResult result = executeInterpreterSql(manager, sql, options);
        if (result.hasError || result.abortedByUser || !tableExists(manager, tableName)) {
            restore();
            return {TableReloadOutcome::Kind::failed,
                    result.hasError || result.abortedByUser
                        ? runFailureText(result)
                        : QStringLiteral("Reload did not create the table \"") + tableName + QStringLiteral("\".")};
        }
        if (result.successCount == 0) {
            restore();
            return {TableReloadOutcome::Kind::nothingRun,
                    QStringLiteral("Reload did not run any commands. The stored creation SQL may be empty or could "
                                   "not be interpreted.")};
        }
        if (copied)
            manager.execute(QStringLiteral("DROP TABLE ") + kept);
        // Made again, a model's table is still the model's: its next reload is judged as this one was.
        if (madeByModel(manager, record))
            TableMetadataRegistry::recordCreation(manager, tableName, record->createdSource, sql, record->createdFlowId,
                                                  record->createdScriptId);
        else
            TableMetadataRegistry::recordCreation(manager, tableName, QStringLiteral("table_reload"), sql);
        return {TableReloadOutcome::Kind::reloaded,
                QStringLiteral("Reloaded data for \"") + tableName + QStringLiteral("\".")};
    } catch (const std::exception &error) {
        try {
            restore();
        } catch (const std::exception &) {
            // The copy stays under its own name rather than being lost.
        }
        return {TableReloadOutcome::Kind::failed,
                QStringLiteral("Error reloading table: ") + QString::fromUtf8(error.what())};
    }
}

} // namespace kto
