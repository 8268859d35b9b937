#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <optional>

namespace kto {

class DuckDbManager;

// The columns of one project table as field records, through one DuckDB type map that every caller
// shares (Open Table tasks of loaded flows, unattended runs, the Open Table editor).
class DuckDbTableFieldsLoader {
public:
    // Never fails: no project path, no such table or any failure gives an empty list. A database this
    // call opened is closed again. The table is looked up in schema main ignoring letter case, so the
    // application's own kto_meta tables are never described.
    // The window's reads go beside the run (see DuckDbManager::readBesideRun), so they never wait behind
    // its statement; a run's own reads stay on the main connection, where its uncommitted tables are.
    enum class Connection { main, besideRun };
    static FieldList loadTableFieldsFromDuckDb(DuckDbManager &manager, const QString &tableName,
                                               const std::optional<QString> &projectPath,
                                               Connection connection = Connection::main);
    static AclField convertDuckDbTypeToAclField(const QString &columnName, const QString &duckDbType);
};

// The fields of many tables of one project, as loadTableFieldsFromDuckDb gives them, for a load that types
// every Open Table task of a flow: the catalogue is read once, on the first table asked for, instead of
// searched once for each task, which cost the tasks times the tables the project holds. The tables must
// not change while it is used; where the catalogue cannot be read, each table is loaded on its own.
class ProjectTableFields {
public:
    ProjectTableFields(DuckDbManager &manager, std::optional<QString> projectPath,
                       DuckDbTableFieldsLoader::Connection connection = DuckDbTableFieldsLoader::Connection::main);
    FieldList fieldsOf(const QString &tableName);

private:
    void readCatalogue();

    DuckDbManager &manager_;
    std::optional<QString> projectPath_;
    DuckDbTableFieldsLoader::Connection connection_;
    bool read_ = false;
    bool readable_ = false;
    QHash<QString, QString> storedNames_; // lower-cased name to the name as stored
    QHash<QString, FieldList> fields_;    // stored name to its columns in order
};

} // namespace kto
