#pragma once

#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto::testing {

// Collects the open steps instead of printing them.
class RecordingOpenLog : public ProjectOpenLog {
public:
    QStringList lines;
    void log(const QString &message) override { lines.push_back(message); }
};

// A fresh project file with the kto_meta schema, open in a manager of its own.
class ProjectFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    RecordingOpenLog openLog;
    QString path;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        manager.setOpenLog(&openLog);
        path = dir.filePath("project.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }

    QVariant scalar(const QString &sql, const QVariantList &params = {}) {
        const ResultRows rows = manager.query(sql, params);
        return rows.isEmpty() ? QVariant() : rows.first().values().first();
    }
};

} // namespace kto::testing
