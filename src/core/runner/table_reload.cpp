#include "runner/table_reload.h"

#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/table_metadata_registry.h"
#include "runner/script_run.h"
#include "text/sql_text.h"

#include <QDateTime>
#include <algorithm>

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

// Every script and flow the table's creation went through: the ones a DO called on the way, and for a record
// from before they were kept, its maker.
CreationFrames framesOf(const TableCreationMetadata &record) {
    CreationFrames frames = record.createdThrough;
    if (record.hasScriptLink())
        if (const CreationFrame maker{CreationFrame::Kind::script, record.createdScriptId->trimmed()};
            !frames.contains(maker))
            frames.append(maker);
    if (record.hasFlowLink())
        if (const CreationFrame maker{CreationFrame::Kind::flow, record.createdFlowId->trimmed()};
            !frames.contains(maker))
            frames.append(maker);
    return frames;
}

QString frameName(DuckDbManager &manager, const CreationFrame &frame) {
    const bool flow = frame.kind == CreationFrame::Kind::flow;
    const ResultRows rows =
        manager.query(flow ? QStringLiteral("SELECT name FROM kto_meta.flows WHERE flow_id = ? LIMIT 1")
                           : QStringLiteral("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ? LIMIT 1"),
                      {frame.id});
    const QString name = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("name")).toString();
    return name.trimmed().isEmpty() ? frame.id : name;
}

bool frameIsModels(DuckDbManager &manager, const CreationFrame &frame) {
    return frame.kind == CreationFrame::Kind::flow ? AiFlowReviewStore::answer(manager, frame.id).has_value()
                                                   : AiScriptReviewStore::answer(manager, frame.id).has_value();
}

// A table that a model's script or flow made, itself or through a DO of another script's, is made again only
// as each of them may run now: not before its review in this project file, nor once a path of it leads
// elsewhere than at the review (which takes the approval back). Its record says whether a model made it, as
// was decided when it was made: a table whose model's script or flow is not in this project (it was deleted,
// or the table came from another project without it) has nothing here to be reviewed by, and is not made again.
std::optional<QString> modelMadeRefusal(DuckDbManager &manager, const std::optional<TableCreationMetadata> &record) {
    if (!record)
        return std::nullopt;
    bool reviewedHere = false;
    for (const CreationFrame &frame : framesOf(*record)) {
        const QString name = frameName(manager, frame);
        if (std::optional<QString> refusal = frame.kind == CreationFrame::Kind::flow
                                                 ? AiFlowReviewStore::runRefusal(manager, frame.id, name)
                                                 : AiScriptReviewStore::runRefusal(manager, frame.id, name))
            return refusal;
        reviewedHere = reviewedHere || frameIsModels(manager, frame);
    }
    if (record->modelMade && !reviewedHere)
        return QStringLiteral("Reload of \"") + record->tableName +
               QStringLiteral("\" is refused: the table was made by SQL from an AI answer, and the script or flow "
                              "that made it is not in this project to be reviewed, so its commands are not run "
                              "again.");
    return std::nullopt;
}

bool madeByModel(DuckDbManager &manager, const std::optional<TableCreationMetadata> &record) {
    if (!record)
        return false;
    const CreationFrames frames = framesOf(*record);
    return record->modelMade || std::any_of(frames.cbegin(), frames.cend(),
                                            [&](const CreationFrame &frame) { return frameIsModels(manager, frame); });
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
                                                  record->createdFlowId, record->createdScriptId,
                                                  {record->createdThrough, record->modelMade, record->settingsRead});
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
                                                  record->createdScriptId, {record->createdThrough, true});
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
