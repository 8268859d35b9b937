#include "editors/open_table_editor_model.h"

#include "acl/acl_project_parser.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_fields_loader.h"
#include "text/sql_quoting.h"

namespace kto {

namespace {

bool isQuindle(const OpenTableSource &source) { return source.mode != AppMode::ACL_Raruzaziz; }

// The name in a SHOW TABLES row: the first column named like a name or a table, else the first value.
QString tableNameOfRow(const ResultRow &row) {
    for (int i = 0; i < row.size(); ++i) {
        const QString key = row.names().at(i).toLower();
        if (key.contains(QLatin1String("name")) || key.contains(QLatin1String("table")))
            return row.values().at(i).toString();
    }
    return row.size() > 0 ? row.values().at(0).toString() : QString();
}

} // namespace

OpenTableEditorModel::TableList OpenTableEditorModel::loadTables(DuckDbManager &manager,
                                                                 const OpenTableSource &source) {
    TableList list;
    try {
        if (isQuindle(source)) {
            if (source.projectDatabasePath.isEmpty())
                return {{}, QStringLiteral("No Korvel project open. Please open a Korvel project first.")};
            const bool opened = manager.ensureOpen(source.projectDatabasePath);
            ResultRows rows;
            try {
                rows = manager.query(QStringLiteral("SHOW TABLES"));
            } catch (...) {
                if (opened)
                    manager.closeProject();
                throw;
            }
            if (opened)
                manager.closeProject();
            for (const ResultRow &row : rows) {
                const QString name = tableNameOfRow(row);
                if (!name.isEmpty() && !isHiddenFlowTempTableName(name))
                    list.names.append(name);
            }
        } else {
            if (source.aclProjectPath.isEmpty())
                return {{}, QStringLiteral("No ACL project file selected. Please select an ACL project file first.")};
            for (const QString &name : AclProjectParser::getTableNames(source.aclProjectPath)) {
                const QString lower = name.toLower();
                if (!lower.startsWith(QLatin1String("task")) && !lower.startsWith(QLatin1String("t_temp")))
                    list.names.append(name);
            }
        }
    } catch (const std::exception &error) {
        return {{}, QStringLiteral("Error loading tables: ") + QString::fromUtf8(error.what())};
    }
    return list;
}

OpenTableEditorModel::FieldLoad OpenTableEditorModel::loadFields(DuckDbManager &manager, const OpenTableSource &source,
                                                                 const QString &table) {
    try {
        if (isQuindle(source)) {
            if (source.projectDatabasePath.isEmpty())
                return {{}, QStringLiteral("No Korvel project open.")};
            return {DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, table, source.projectDatabasePath), {}};
        }
        if (source.aclProjectPath.isEmpty())
            return {};
        return {AclProjectParser::getTableFields(source.aclProjectPath, table), {}};
    } catch (const std::exception &error) {
        return {{}, QStringLiteral("Error loading fields: ") + QString::fromUtf8(error.what())};
    }
}

OpenTableEditorModel::OpenTableEditorModel(QString title, QString tableName, OpenTableSource source)
    : title_(std::move(title)), selected_(std::move(tableName)), source_(std::move(source)) {}

void OpenTableEditorModel::beginTableLoad() {
    tablesLoading_ = true;
    error_.clear();
    tables_.clear();
    fields_.clear();
}

std::optional<QString> OpenTableEditorModel::finishTableLoad(const TableList &list) {
    tablesLoading_ = false;
    if (!list.error.isEmpty()) {
        error_ = list.error;
        tables_.clear();
        fields_.clear();
        return std::nullopt;
    }
    tables_ = list.names;
    if (!tables_.isEmpty() && !tables_.contains(selected_))
        selected_ = tables_.first();
    // A saved name that is not (or no longer) a table still has its fields looked up.
    if (selected_.isEmpty())
        return std::nullopt;
    return selected_;
}

std::optional<QString> OpenTableEditorModel::selectTable(const QString &table) {
    selected_ = table;
    if (table.isEmpty())
        return std::nullopt;
    return table;
}

void OpenTableEditorModel::beginFieldLoad() {
    fieldsLoading_ = true;
    fields_.clear();
}

void OpenTableEditorModel::finishFieldLoad(const FieldLoad &load) {
    fieldsLoading_ = false;
    fields_ = load.fields;
    if (!load.error.isEmpty())
        error_ = load.error;
}

QString OpenTableEditorModel::emptyListText() const {
    return isQuindle(source_) ? QStringLiteral("No tables available in the Korvel project.")
                              : QStringLiteral("No tables available in the selected ACL project.");
}

QString OpenTableEditorModel::chooserCaption() const {
    return isQuindle(source_) ? QStringLiteral("Korvel Table") : QStringLiteral("ACL Table");
}

TaskEditResult OpenTableEditorModel::saveResult() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = selected_;
    result.fields = fields_;
    return result;
}

} // namespace kto
