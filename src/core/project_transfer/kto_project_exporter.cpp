#include "project_transfer/kto_project_exporter.h"

#include "model/macro/macro_calling_config.h"
#include "macros/macro_store.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/unfinished_exports.h"
#include "project/objects/project_object_ui.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"
#include "project_transfer/attached_project.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/project_import_progress.h"
#include "project_transfer/project_object_copy.h"
#include "project_transfer/secret_references.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "text/json.h"
#include "text/sql_text.h"
#include "visualization/visualization_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>

namespace kto {

namespace {

const QString kSourceAlias = QStringLiteral("src_kto");

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

qint64 toInt(const QVariant &value) {
    if (value.isNull())
        return 0;
    bool ok = false;
    if (value.typeId() == QMetaType::Double)
        return qint64(std::llround(value.toDouble()));
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : 0;
}

// Row counts from the engine's statistics, a COUNT(*) each only when those are unavailable.
QHash<QString, qint64> tableRowCounts(DuckDbManager &manager, const QStringList &names) {
    QHash<QString, qint64> counts;
    try {
        for (const ResultRow &row : manager.query(
                 QStringLiteral("SELECT table_name, estimated_size FROM duckdb_tables() WHERE schema_name = 'main' AND "
                                "database_name = current_database()")))
            counts.insert(row.value(QStringLiteral("table_name")).toString(),
                          toInt(row.value(QStringLiteral("estimated_size"))));
    } catch (const std::exception &error) {
        printLine(QStringLiteral("KtoProjectExporter: duckdb_tables estimated_size unavailable: ") +
                  QString::fromUtf8(error.what()));
    }
    for (const QString &name : names)
        if (!counts.contains(name)) {
            try {
                const ResultRows rows =
                    manager.query(QStringLiteral("SELECT COUNT(*) AS c FROM main.") + sqlQuoteIdentifier(name));
                counts.insert(name, rows.isEmpty() ? 0 : toInt(rows.first().value(QStringLiteral("c"))));
            } catch (const std::exception &) {
                counts.insert(name, 0);
            }
        }
    return counts;
}

qint64 usedDatabaseBytes(DuckDbManager &manager) {
    try {
        const ResultRows rows = manager.query(QStringLiteral(
            "SELECT block_size, total_blocks, free_blocks FROM pragma_database_size() WHERE database_name = "
            "current_database()"));
        if (!rows.isEmpty()) {
            const qint64 total = toInt(rows.first().value(QStringLiteral("total_blocks")));
            const qint64 used =
                std::clamp(total - toInt(rows.first().value(QStringLiteral("free_blocks"))), qint64(0), total);
            if (const qint64 bytes = toInt(rows.first().value(QStringLiteral("block_size"))) * used; bytes > 0)
                return bytes;
        }
    } catch (const std::exception &) {
        // The file's length below serves instead.
    }
    return QFileInfo(manager.projectPath()).size();
}

// A table's share of the used bytes by its rows. The engine's estimated_size counts rows, not bytes,
// so it is never shown as a size itself.
QHash<QString, qint64> tableSizes(DuckDbManager &manager, const QStringList &names) {
    QHash<QString, qint64> sizes;
    if (names.isEmpty())
        return sizes;
    const QHash<QString, qint64> counts = tableRowCounts(manager, names);
    qint64 total = 0;
    for (const QString &name : names)
        total += counts.value(name);
    const qint64 bytes = usedDatabaseBytes(manager);
    for (const QString &name : names) {
        const qint64 count = counts.value(name);
        sizes.insert(name, total > 0 && bytes > 0 ? qint64(std::llround(double(count) / double(total) * double(bytes)))
                                                  : count * 256);
    }
    return sizes;
}

// A project made outside the application may lack the table: it then offers no such items.
QList<KtoExportScriptInfo> namedSizes(DuckDbManager &manager, const char *table, const QString &sql) {
    QList<KtoExportScriptInfo> items;
    if (manager
            .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = current_database() AND "
                                  "schema_name = 'kto_meta' AND table_name = ?"),
                   {QString::fromLatin1(table)})
            .isEmpty())
        return items;
    for (const ResultRow &row : manager.query(sql))
        if (const QString name = row.value(QStringLiteral("name")).toString(); !name.isEmpty())
            items.append({name, toInt(row.value(QStringLiteral("sz")))});
    return items;
}

QList<KtoExportVisualizationInfo> listVisualizations(DuckDbManager &manager) {
    QList<KtoExportVisualizationInfo> items;
    try {
        VisualizationRepository::ensureSchema(manager);
        for (const ResultRow &row : manager.query(QStringLiteral(
                 "SELECT visualization_id, name, chart_type, length(viz_json) AS sz FROM kto_meta.visualizations "
                 "ORDER BY name"))) {
            const QString id = row.value(QStringLiteral("visualization_id")).toString();
            const QString name = row.value(QStringLiteral("name")).toString();
            const QVariant type = row.value(QStringLiteral("chart_type"));
            if (!id.isEmpty() && !name.isEmpty())
                items.append({id, name, type.isNull() ? QStringLiteral("pie") : type.toString(),
                              toInt(row.value(QStringLiteral("sz")))});
        }
    } catch (const std::exception &error) {
        printLine(QStringLiteral("KtoProjectExporter: visualizations list skipped: ") +
                  QString::fromUtf8(error.what()));
        items.clear();
    }
    return items;
}

QList<KtoExportMacroInfo> listMacros(DuckDbManager &manager) {
    QList<KtoExportMacroInfo> items;
    try {
        MacroStore::ensureSchema(manager);
        for (const ResultRow &row : manager.query(QStringLiteral(
                 "SELECT macro_id, name, coalesce(length(flow_json), 0) + coalesce(length(input_contract_json), 0) + "
                 "coalesce(length(output_contract_json), 0) AS sz FROM kto_meta.macros ORDER BY name"))) {
            const QString id = row.value(QStringLiteral("macro_id")).toString();
            const QString name = row.value(QStringLiteral("name")).toString();
            if (!id.isEmpty() && !name.isEmpty())
                items.append({id, name, toInt(row.value(QStringLiteral("sz")))});
        }
    } catch (const std::exception &error) {
        printLine(QStringLiteral("KtoProjectExporter: macros list skipped: ") + QString::fromUtf8(error.what()));
        items.clear();
    }
    return items;
}

QStringList nonBlank(const QStringList &ids) {
    QStringList kept;
    for (const QString &id : ids)
        if (!id.trimmed().isEmpty() && !kept.contains(id))
            kept.append(id);
    return kept;
}

// The placeholders "?, ?, ..." for a bound IN list of n values.
QString placeholders(qsizetype n) {
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

QVariantList variants(const QStringList &texts) {
    QVariantList values;
    for (const QString &text : texts)
        values.append(text);
    return values;
}

// The frames of a stored chain with the ids their copies have here; a script or flow that did not come along is
// left out, as it is not here to be judged by.
QVariant remappedFrames(const QVariant &stored, const QHash<QString, QString> &newIds) {
    if (stored.isNull())
        return {};
    const Json list = parseJson(stored.toString());
    if (!list.is_array())
        return {};
    Json kept = Json::array();
    for (const Json &item : list)
        if (item.is_object() && item.size() == 1 && item.begin().value().is_string())
            if (const QString id = newIds.value(fromStd(item.begin().value().get<std::string>())); !id.isEmpty())
                kept.push_back(Json{{item.begin().key(), toStd(id)}});
    return kept.empty() ? QVariant() : QVariant(fromStd(kept.dump()));
}

// Whether a model's script or flow of the source made the table, by the reviews the source keeps of those its record
// names: a record written before its making was kept is judged so.
bool madeByModelInSource(DuckDbManager &manager, const AttachedProject &source, const ResultRow &record) {
    if (record.value(QStringLiteral("model_made")).toBool())
        return true;
    QList<std::pair<QString, QString>> frames; // review table, id
    if (const QString id = record.value(QStringLiteral("created_script_id")).toString(); !id.isEmpty())
        frames.append({QStringLiteral("ai_script_reviews"), id});
    if (const QString id = record.value(QStringLiteral("created_flow_id")).toString(); !id.isEmpty())
        frames.append({QStringLiteral("ai_flow_reviews"), id});
    const Json list = parseJson(record.value(QStringLiteral("created_through")).toString());
    if (list.is_array())
        for (const Json &item : list)
            if (item.is_object() && item.size() == 1 && item.begin().value().is_string())
                frames.append({item.begin().key() == "flow" ? QStringLiteral("ai_flow_reviews")
                                                            : QStringLiteral("ai_script_reviews"),
                               fromStd(item.begin().value().get<std::string>())});
    for (const auto &[table, id] : frames) {
        const bool flow = table == QLatin1String("ai_flow_reviews");
        if (manager
                .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = ? AND schema_name = "
                                      "'kto_meta' AND table_name = ?"),
                       {source.alias(), table})
                .isEmpty())
            continue;
        if (!manager
                 .query(QStringLiteral("SELECT 1 FROM ") + source.metaTable(table) + QStringLiteral(" WHERE ") +
                            (flow ? QStringLiteral("flow_id") : QStringLiteral("script_id")) +
                            QStringLiteral(" = ? LIMIT 1"),
                        {id})
                 .isEmpty())
            return true;
    }
    return false;
}

// Each table's creation record travels with it: its statements, the chain it ran in (by the ids the copied scripts
// and flows have here), whether a model made it and whether it read a file of the settings, so that it is judged
// here as in its own project.
void copyTableMetadata(DuckDbManager &manager, const AttachedProject &source, const QStringList &tables,
                       const QHash<QString, QString> &newIds) {
    for (const QString &table : tables) {
        try {
            const std::optional<ResultRow> record = source.tableRecord(table);
            if (!record)
                continue;
            const auto idHere = [&](const char *column) {
                const QString id = newIds.value(record->value(QLatin1String(column)).toString());
                return id.isEmpty() ? QVariant() : QVariant(id);
            };
            const QVariant created = record->value(QStringLiteral("created_at"));
            manager.execute(
                QStringLiteral("INSERT INTO kto_meta.table_metadata (table_name, created_at, created_source, "
                               "creation_sql, created_flow_id, created_script_id, created_through, "
                               "model_made, settings_read) VALUES (?, coalesce(?::TIMESTAMP, now()), ?, "
                               "?, ?, ?, ?, ?, ?)"),
                {table, created, record->value(QStringLiteral("created_source")).toString(),
                 record->value(QStringLiteral("creation_sql")).toString(), idHere("created_flow_id"),
                 idHere("created_script_id"), remappedFrames(record->value(QStringLiteral("created_through")), newIds),
                 madeByModelInSource(manager, source, *record),
                 record->value(QStringLiteral("settings_read")).toBool()});
        } catch (const std::exception &error) {
            printLine(QStringLiteral("KtoProjectExporter: table_metadata copy of \"") + table +
                      QStringLiteral("\" skipped: ") + QString::fromUtf8(error.what()));
        }
    }
}

// The macros of the attached source by id: the columns the copy writes.
QHash<QString, ResultRow> sourceMacros(DuckDbManager &manager, const AttachedProject &source) {
    QHash<QString, ResultRow> rows;
    try {
        for (const ResultRow &row : manager.query(QStringLiteral("SELECT macro_id, name, description, schema_version, "
                                                                 "flow_json, input_contract_json, output_contract_json "
                                                                 "FROM ") +
                                                  source.metaTable(QStringLiteral("macros"))))
            rows.insert(row.value(QStringLiteral("macro_id")).toString(), row);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("KtoProjectExporter: macros source read skipped: ") + QString::fromUtf8(error.what()));
    }
    return rows;
}

void copyVisualizations(DuckDbManager &manager, const AttachedProject &source, const QStringList &ids) {
    if (ids.isEmpty())
        return;
    ResultRows rows;
    try {
        rows = manager.query(QStringLiteral("SELECT visualization_id, name, chart_type, viz_json FROM ") +
                             source.metaTable(QStringLiteral("visualizations")));
    } catch (const std::exception &error) {
        printLine(QStringLiteral("KtoProjectExporter: visualizations source read skipped: ") +
                  QString::fromUtf8(error.what()));
        return;
    }
    for (const ResultRow &row : rows) {
        if (!ids.contains(row.value(QStringLiteral("visualization_id")).toString()))
            continue;
        const auto text = [&](const char *column, const QString &fallback) {
            const QVariant value = row.value(QLatin1String(column));
            return value.isNull() ? fallback : value.toString();
        };
        manager.execute(QStringLiteral("INSERT INTO kto_meta.visualizations (visualization_id, name, chart_type, "
                                       "viz_json, created_at, updated_at) VALUES (?, ?, ?, ?, now(), now())"),
                        {row.value(QStringLiteral("visualization_id")).toString(), text("name", QString()),
                         text("chart_type", QStringLiteral("pie")), text("viz_json", QStringLiteral("{}"))});
    }
}

void copyMacros(DuckDbManager &manager, const QHash<QString, ResultRow> &macros, const QStringList &ids) {
    for (const QString &id : ids) {
        const auto found = macros.constFind(id);
        if (found == macros.constEnd())
            continue;
        const ResultRow &row = *found;
        const QVariant flowJson = row.value(QStringLiteral("flow_json"));
        manager.execute(QStringLiteral("INSERT INTO kto_meta.macros (macro_id, name, description, schema_version, "
                                       "flow_json, input_contract_json, output_contract_json, created_at, updated_at) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, now(), now())"),
                        {id, row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("description")),
                         std::max<qint64>(1, toInt(row.value(QStringLiteral("schema_version")))),
                         flowJson.isNull() ? QStringLiteral("{}") : flowJson.toString(),
                         row.value(QStringLiteral("input_contract_json")),
                         row.value(QStringLiteral("output_contract_json"))});
    }
}

// Where the new file is written until it is complete: beside the destination, so the rename stays on
// one file system.
QString partialPath(const QString &destination) {
    const QFileInfo info(destination);
    return info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".part"));
}

void removeDatabaseFiles(const QString &path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".wal"));
}

} // namespace

KtoExportableAssets KtoProjectExporter::loadExportableAssets(DuckDbManager &manager, const QString &projectPath) {
    ProjectOpenScope scope(manager, projectPath);
    KtoExportableAssets assets;
    const QStringList names = ImportFromKtoHelper::loadTableNames(manager, projectPath);
    const QHash<QString, qint64> sizes = tableSizes(manager, names);
    for (const QString &name : names)
        assets.tables.append({name, sizes.value(name)});
    assets.scripts =
        namedSizes(manager, "sql_scripts",
                   QStringLiteral("SELECT name, length(body) AS sz FROM kto_meta.sql_scripts ORDER BY name"));
    assets.flows = namedSizes(manager, "flows",
                              QStringLiteral("SELECT name, length(flow_json) AS sz FROM kto_meta.flows ORDER BY name"));
    assets.visualizations = listVisualizations(manager);
    assets.macros = listMacros(manager);
    return assets;
}

qint64 KtoProjectExporter::estimateExportSizeBytes(const KtoExportableAssets &assets,
                                                   const KtoExportSelection &selection) {
    qint64 total = kEmptyProjectBytes;
    for (const auto &table : assets.tables)
        total += selection.tables.contains(table.name) ? table.sizeBytes : 0;
    for (const auto &script : assets.scripts)
        total += selection.scripts.contains(script.name) ? script.sizeBytes : 0;
    for (const auto &flow : assets.flows)
        total += selection.flows.contains(flow.name) ? flow.sizeBytes : 0;
    for (const auto &chart : assets.visualizations)
        total += selection.visualizationIds.contains(chart.visualizationId) ? chart.sizeBytes : 0;
    for (const auto &macro : assets.macros)
        total += selection.macroIds.contains(macro.macroId) ? macro.sizeBytes : 0;
    return total;
}

QString KtoProjectExporter::formatBytes(qint64 bytes) {
    const qint64 count = std::max<qint64>(0, bytes);
    if (count < 1024)
        return QString::number(count) + QStringLiteral(" B");
    const double k = double(count) / 1024.0;
    if (k < 1024)
        return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024)
        return QString::number(m, 'f', 2) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QString KtoProjectExporter::resolveOutputPath(const QString &folder, const QString &fileName,
                                              const QString &defaultFileName) {
    QString name = fileName.trimmed();
    if (name.isEmpty())
        name = defaultFileName;
    if (!name.toLower().endsWith(QLatin1String(".kto")))
        name += QStringLiteral(".kto");
    return QDir(folder).filePath(name);
}

QStringList KtoProjectExporter::macrosCalledBy(const QStringList &flowJsons,
                                               const std::function<QString(const QString &)> &macroFlowJson) {
    QStringList found;
    QStringList pending = flowJsons;
    while (!pending.isEmpty()) {
        const Json document = parseJson(pending.takeFirst());
        if (!document.is_object() || !document.contains("tasks") || !document["tasks"].is_array())
            continue;
        for (const Json &task : document["tasks"]) {
            if (!task.is_object())
                continue;
            const QString id = MacroCallingConfig::parse(jsonString(task, "inputData")).macroId.trimmed();
            if (id.isEmpty() || found.contains(id))
                continue;
            found.append(id);
            pending.append(macroFlowJson(id));
        }
    }
    return found;
}

QStringList KtoProjectExporter::exportToNewKto(DuckDbManager &manager, const QString &destination,
                                               const KtoExportSelection &selection, const QString &sourcePath,
                                               const std::function<void(const QString &)> &status, bool copySecrets,
                                               const AclImportCancelToken *cancelToken) {
    const auto report = [&](const QString &text) {
        throwIfImportCancelled(cancelToken);
        if (status)
            status(text);
    };
    if (selection.isEmpty())
        throw failure(QStringLiteral("Select at least one table, script, flow, visualization, or macro to export."));
    if (QFileInfo::exists(destination))
        throw failure(QStringLiteral("A file already exists at: ") + destination);
    if (!QFileInfo(sourcePath).isFile())
        throw failure(QStringLiteral("Source Korvel project not found: ") + sourcePath);
    const QString reopen = manager.isOpen() ? manager.projectPath() : QString();
    const QString partial = partialPath(destination);
    manager.closeProject();
    QStringList notes = removeUnfinishedExports(QFileInfo(partial).absolutePath(), {});
    try {
        report(QStringLiteral("Creating project file..."));
        manager.ensureOpen(partial);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        TableMetadataRegistry::ensureSchema(manager);
        VisualizationRepository::ensureSchema(manager);
        MacroStore::ensureSchema(manager);
        AttachedProject source(manager, sourcePath, kSourceAlias);
        QStringList copiedTexts;
        QHash<QString, QString> newIds; // of the copied scripts and flows, by the ids they had
        for (const QString &table : selection.tables) {
            report(QStringLiteral("Copying table \"") + table + QStringLiteral("\"..."));
            manager.execute(QStringLiteral("CREATE TABLE main.") + sqlQuoteIdentifier(table) +
                            QStringLiteral(" AS SELECT * FROM ") + source.table(table));
        }
        const auto copyObjects = [&](ProjectObjectCopy::Kind kind, const QStringList &names, const char *prefix,
                                     const char *textColumn) {
            if (names.isEmpty())
                return;
            const QHash<QString, ResultRow> rows = ProjectObjectCopy::rowsByName(manager, source, kind);
            for (const QString &name : names)
                if (rows.contains(name))
                    copiedTexts.append(rows.value(name).value(QLatin1String(textColumn)).toString());
            ProjectObjectCopy copy;
            copy.kind = kind;
            copy.idPrefix = QLatin1String(prefix);
            copy.nameFor = [](const QString &name) { return name; };
            copy.stopOnFailure = true;
            copy.newIds = &newIds;
            copy.copy(manager, rows, names);
        };
        if (!selection.scripts.isEmpty())
            report(QStringLiteral("Copying SQL scripts..."));
        copyObjects(ProjectObjectCopy::Kind::script, selection.scripts, "exp_script_", "body");
        if (!selection.flows.isEmpty())
            report(QStringLiteral("Copying flows..."));
        const qsizetype scriptTexts = copiedTexts.size();
        copyObjects(ProjectObjectCopy::Kind::flow, selection.flows, "exp_flow_", "flow_json");
        // After the scripts and flows, whose ids here the records name.
        if (!selection.tables.isEmpty()) {
            report(QStringLiteral("Copying table metadata..."));
            copyTableMetadata(manager, source, selection.tables, newIds);
        }
        if (const QStringList ids = nonBlank(selection.visualizationIds); !ids.isEmpty()) {
            report(QStringLiteral("Copying visualizations..."));
            copyVisualizations(manager, source, ids);
        }
        // The macros the exported flows call travel with them, or those flows could not run.
        const QHash<QString, ResultRow> macros = sourceMacros(manager, source);
        const auto macroJson = [&](const QString &id) {
            return macros.value(id).value(QStringLiteral("flow_json")).toString();
        };
        QStringList macroIds = nonBlank(selection.macroIds);
        QStringList callers = copiedTexts.mid(scriptTexts);
        for (const QString &id : macroIds)
            callers.append(macroJson(id));
        for (const QString &id : macrosCalledBy(callers, macroJson))
            if (!macroIds.contains(id))
                macroIds.append(id);
        if (!macroIds.isEmpty()) {
            report(QStringLiteral("Copying macros..."));
            copyMacros(manager, macros, macroIds);
            for (const QString &id : macroIds)
                copiedTexts.append(macroJson(id));
        }
        if (copySecrets) {
            report(QStringLiteral("Copying encrypted secrets..."));
            const QStringList used =
                SecretReferences::namesUsedBy(SecretReferences::attachedSecretNames(manager, source), copiedTexts);
            SecretsRepository repository(DpapiSecretEncryption::instance());
            repository.copyNamedFromAttachedSource(manager, source.alias(), used);
        }
        throwIfImportCancelled(cancelToken);
        source.detach();
        report(QStringLiteral("Finalizing..."));
        manager.closeProject();
        if (!QFile::rename(partial, destination))
            throw failure(QStringLiteral("Could not write the exported project to: ") + destination);
    } catch (...) {
        manager.closeProject();
        removeDatabaseFiles(partial);
        if (!reopen.isEmpty()) {
            try {
                manager.ensureOpen(reopen);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("KtoProjectExporter: could not re-open ") + reopen + QStringLiteral(": ") +
                          QString::fromUtf8(error.what()));
            }
        }
        throw;
    }
    if (!reopen.isEmpty()) {
        if (status)
            status(QStringLiteral("Re-opening project..."));
        manager.ensureOpen(reopen);
    }
    return notes;
}

} // namespace kto
