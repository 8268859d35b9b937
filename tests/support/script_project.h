#pragma once

#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QString>

namespace kto::test {

// A new project at `path` whose one saved SQL script, "Load", holds `body`: what a batch run with
// `--run-script Load` runs.
inline void writeProjectWithScript(const QString &path, const QString &body) {
    DuckDbManager manager;
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute(QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Load', ?)"),
                    {body});
    manager.closeProject();
}

} // namespace kto::test
