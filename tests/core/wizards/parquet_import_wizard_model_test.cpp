#include "../project/project_fixture.h"
#include "importers/importer_registry.h"
#include "wizards/parquet_import_wizard_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

class ParquetWizardTest : public kto::testing::ProjectFixture {
protected:
    QString makeParquet(const QString &name) {
        QString file = dir.filePath(name);
        manager.execute(QStringLiteral("COPY (SELECT 1::BIGINT AS id, 12.345::DECIMAL(10,3) AS amount, "
                                       "'2024-01-31' AS day, INTERVAL 1 DAY AS span, 'x' AS note "
                                       "UNION ALL SELECT 2, 1.5, '2024-02-01', INTERVAL 2 DAY, 'y') TO '") +
                        file + QStringLiteral("' (FORMAT PARQUET)"));
        return file;
    }
    std::string loadError(const QString &file) {
        try {
            readParquetFilePreview(manager, {}, file);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "no failure";
    }
};

} // namespace

TEST_F(ParquetWizardTest, LoadsColumnsWithDefaultsAndSavedChoicesByName) {
    const QString file = makeParquet("orders.parquet");
    ParquetImportWizardModel model;
    model.setSavedOutputFields({AclField("note", "Logical", 1, 0), AclField("day", "Date", 2, 0),
                                AclField("amount", "Numeric", 3, 0, 1), AclField("gone", "Numeric", 4, 0)});
    model.beginLoad(file);
    EXPECT_EQ(model.tableName(), "orders");
    model.loadSucceeded(readParquetFilePreview(manager, {}, file));
    ASSERT_EQ(model.columnNames(), (QStringList{"id", "amount", "day", "span", "note"}));
    EXPECT_EQ(model.duckDbType(1), "DECIMAL(10,3)");
    EXPECT_EQ(model.previewRows().size(), 2);
    EXPECT_EQ(model.columnType(0), ParquetColumnUiType::asFile);
    EXPECT_EQ(model.resolvedDecimals(0), 0);
    EXPECT_EQ(model.columnType(1), ParquetColumnUiType::numeric);
    EXPECT_EQ(model.resolvedDecimals(1), 1);
    EXPECT_EQ(model.columnType(2), ParquetColumnUiType::date);
    EXPECT_EQ(model.resolvedDateFormat(2), TextDateFormat::isoYmd);
    EXPECT_EQ(model.columnType(4), ParquetColumnUiType::asFile); // an unknown type word keeps the file's type

    // A second file keeps the name the first one gave.
    model.beginLoad(dir.filePath("other.parquet"));
    EXPECT_EQ(model.tableName(), "orders");
}

TEST_F(ParquetWizardTest, FieldListAndImportOfTheChoices) {
    const QString file = makeParquet("f.parquet");
    ParquetImportWizardModel model;
    model.beginLoad(file);
    model.loadSucceeded(readParquetFilePreview(manager, {}, file));
    model.setColumnType(4, ParquetColumnUiType::ignore);
    model.setColumnType(2, ParquetColumnUiType::date);
    model.setTableName("Out \"q\"");

    const QList<AclField> fields = model.outputFields();
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields.at(0), AclField("id", "Numeric", 1, 0, 0, QString("parquet_keep:BIGINT")));
    EXPECT_EQ(fields.at(2), AclField("day", "Date", 3, 0));
    EXPECT_EQ(fields.at(3), AclField("span", "Numeric", 4, 0, 2, QString("parquet_keep:INTERVAL")));
    EXPECT_EQ(fields.at(4), AclField("note", "Ignore", 5, 0, std::nullopt, QString("parquet_ignore")));

    const ImportOutcome outcome = ImporterRegistry::standard().import(manager, model.importRequest());
    EXPECT_EQ(outcome.rowCount, 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM information_schema.columns WHERE table_name = 'Out \"q\"'").toInt(), 4);
    EXPECT_EQ(scalar("SELECT CAST(max(day) AS VARCHAR) FROM \"Out \"\"q\"\"\"").toString(), "2024-02-01");
    EXPECT_EQ(scalar("SELECT data_type FROM information_schema.columns WHERE table_name = 'Out \"q\"' AND "
                     "column_name = 'day'")
                  .toString(),
              "DATE");

    for (int i = 0; i < model.columnCount(); ++i)
        model.setColumnType(i, ParquetColumnUiType::ignore);
    EXPECT_EQ(model.importRefusal(), "All columns are set to Ignore. Select at least one column to import.");
    model.setTableName(" ");
    EXPECT_EQ(model.importRefusal(), "Please enter a table name.");
}

TEST_F(ParquetWizardTest, LoadFailuresInTheirTextForms) {
    EXPECT_EQ(loadError(dir.filePath("missing.parquet")), "File not found.");
    QFile text(dir.filePath("not.parquet"));
    text.open(QIODevice::WriteOnly);
    text.write("plain text, no parquet");
    text.close();
    EXPECT_EQ(loadError(text.fileName()).rfind("DuckDbException: ", 0), 0u) << loadError(text.fileName());

    DuckDbManager closed;
    const QString file = makeParquet("g.parquet");
    try {
        readParquetFilePreview(closed, {}, file);
        ADD_FAILURE() << "no failure";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Bad state: No Korvel project is currently open.");
    }
}
