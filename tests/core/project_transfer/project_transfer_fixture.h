#pragma once

#include "../project/project_fixture.h"
#include "project/quindle_schema_initializer.h"
#include "platform/user_folders.h"

#include <QFileInfo>
#include <functional>

namespace kto::testing {

// The open project of ProjectFixture, a per-test application-support folder (the secrets key), and
// other Korvel project files written through a manager of their own and closed again.
class ProjectTransferFixture : public ProjectFixture {
protected:
    QTemporaryDir supportDir;

    void SetUp() override {
        ProjectFixture::SetUp();
        ASSERT_TRUE(supportDir.isValid());
        UserFolders::setAppSupportOverride(supportDir.path());
    }
    void TearDown() override { UserFolders::setAppSupportOverride({}); }

    // A new project file at `name` in the test folder, filled by `fill` and closed.
    QString writeProject(const QString &name, const std::function<void(DuckDbManager &)> &fill) {
        QString file = dir.filePath(name);
        DuckDbManager other;
        other.setOpenLog(&openLog);
        other.openProject(file);
        QuindleSchemaInitializer::createQuindleSchema(other);
        fill(other);
        other.closeProject();
        return file;
    }

    QStringList attachedDatabases() {
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT database_name FROM duckdb_databases() WHERE NOT internal"))
            names.append(row.value("database_name").toString());
        names.sort();
        return names;
    }
};

} // namespace kto::testing
