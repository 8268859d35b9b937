#include "runner/flow_run_preparation.h"

#include "interpreter/sql_statement_splitter.h"
#include "model/codecs/export_data_config.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

// A view of that name is no table a run replaces: its CREATE OR REPLACE TABLE fails on it.
bool existsInProject(DuckDbManager &manager, const QString &table) {
    return manager.hasTable(QStringLiteral("main"), table);
}

// Who made the table, in the words of the project's table list.
QString makerOf(const TableCreationMetadata &meta) {
    if (meta.createdFlowName && !meta.createdFlowName->trimmed().isEmpty())
        return QStringLiteral("the flow \"") + meta.createdFlowName->trimmed() + QLatin1Char('"');
    const QString source = TableMetadataRegistry::displaySourceLabel(meta.createdSource).trimmed();
    return source.isEmpty() ? QStringLiteral("something else") : source;
}

// The tables the script's statements replace. An append creates its target only when it is missing, and
// a field changed in place rewrites the same table, which keeps its creation record: neither replaces it.
QStringList replacedTables(const QString &scriptText) {
    static const QRegularExpression createIfMissing(QStringLiteral("\\bCREATE\\s+TABLE\\s+IF\\s+NOT\\s+EXISTS\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QString &statement : SqlStatementSplitter::splitStatements(scriptText)) {
        const QStringList created = TableMetadataRegistry::parseCreatedTableNames(statement);
        if (created.isEmpty() || TableMetadataRegistry::isInPlaceRewrite(statement) ||
            createIfMissing.match(TableMetadataRegistry::stripCommentsAndLiterals(statement)).hasMatch())
            continue;
        for (const QString &table : created)
            if (!tables.contains(table, Qt::CaseInsensitive))
                tables.append(table);
    }
    return tables;
}

} // namespace

void refuseReplacingForeignTables(DuckDbManager &manager, const QString &scriptText,
                                  const std::optional<QString> &flowId) {
    const QString own = flowId.value_or(QString()).trimmed();
    for (const QString &table : replacedTables(scriptText)) {
        if (!existsInProject(manager, table))
            continue;
        const auto meta = TableMetadataRegistry::load(manager, table);
        if (!meta)
            continue;
        // A flow run before its flow was first saved records no flow: that table may be this flow's own.
        const QString maker = meta->createdFlowId.value_or(QString()).trimmed();
        if (maker.isEmpty() ? TableMetadataRegistry::isFlowSource(meta->createdSource) : maker == own)
            continue;
        // A step's working table (Task002, which the sidebar does not list) is shared by every flow whose
        // step keeps that default name, and by the script saved from a flow's generated SQL: replacing it
        // is how flows run. An import of the user's own data stays protected whatever its name.
        if (DuckDbManager::isTaskTableName(meta->tableName) &&
            (TableMetadataRegistry::isFlowSource(meta->createdSource) ||
             TableMetadataRegistry::isScriptSource(meta->createdSource)))
            continue;
        throw std::runtime_error(
            (QStringLiteral("This flow would replace the table \"") + meta->tableName +
             QStringLiteral("\", which it did not make (it was made by ") + makerOf(*meta) +
             QStringLiteral("). Give the task that writes it another output table name, or delete \"") +
             meta->tableName + QStringLiteral("\" first; nothing was run."))
                .toStdString());
    }
}

namespace {

// The folder a delimited or Parquet export writes into, when it is fixed before the run: a path that
// takes a variable is known only as it runs, and one without a folder of its own, or holding a character
// no file name may hold, fails its step.
std::optional<QString> copyExportFolder(const RaruzazizTask &task) {
    if (!ExportDataConfig::isExportDataFamily(task.type) ||
        ExportDataConfig::parseFormat(task.inputData) == ExportDataFormat::excel)
        return std::nullopt;
    const QString path = QDir::fromNativeSeparators(
        ExportDataConfig::payloadWithoutFormat(task.inputData).section(QLatin1Char('|'), 0, 0).trimmed());
    if (path.contains(QStringLiteral("{{")) || path.contains(QChar(u'\0')) || path.contains(QLatin1Char('\n')) ||
        path.contains(QLatin1Char('\r')) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return path.endsWith(QLatin1Char('/')) ? path : QFileInfo(path).path();
}

} // namespace

void createExportFolders(const FlowScript &script) {
    for (const RaruzazizTask &task : script.executionOrder) {
        const auto folder = copyExportFolder(task);
        if (folder && !QDir().mkpath(*folder))
            throw std::runtime_error(
                (QStringLiteral("Export Data ") + task.name + QStringLiteral(": cannot create the folder ") + *folder)
                    .toStdString());
    }
}

} // namespace kto
