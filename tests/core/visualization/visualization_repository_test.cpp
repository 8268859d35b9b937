/*
 * Checks how charts are stored and read back in a project database, and the helpers around that:
 * table lookup, the query behind a chart, field descriptions, type names and the export options.
 * The repository tests write through the repository or with plain SQL and then read again, so
 * quoting and JSON conversion are covered on a real engine. The tests for type names and export
 * options work on text alone and need no project.
 */
#include "visualization/export_png_options.h"
#include "visualization/visualization_queries.h"
#include "visualization/visualization_record.h"
#include "visualization/visualization_table_schema.h"

#include "../project/project_fixture.h"
#include "text/json.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace kto {
namespace {

class VisualizationRepositoryTest : public testing::ProjectFixture {
protected:
    // Returns the record as it was built, not as it was stored; use loadById to see what the
    // database holds.
    VisualizationRecord store(const QString &id, const QString &name) {
        VisualizationConfig config = VisualizationConfig::fromJson(
            Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"), "sales");
        VisualizationRecord record = VisualizationRecord::fromConfig(config.withTitle(name), id, "sales", "sales", {},
                                                                     std::nullopt, std::nullopt);
        VisualizationRepository::insert(manager, record);
        return record;
    }
};

TEST_F(VisualizationRepositoryTest, QuotesInNamesAndJsonReadBackUnchanged) {
    store("1", "O'Brien's \"best\" chart");
    const auto loaded = VisualizationRepository::loadById(manager, "1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name, "O'Brien's \"best\" chart");
    EXPECT_EQ(loaded->title, "O'Brien's \"best\" chart");
    // Dates missing from the JSON come from the row.
    EXPECT_TRUE(loaded->createdDate && loaded->modifiedDate);
    const QList<VisualizationSummary> summaries = VisualizationRepository::listSummaries(manager);
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].chartType, "bar");
    EXPECT_TRUE(summaries[0].updatedAt);

    // The JSON is valid but is a list, not an object. Such a row loads as nothing, just like an id
    // that does not exist, and does not throw.
    manager.execute("INSERT INTO kto_meta.visualizations (visualization_id, name, viz_json) VALUES ('2', 'a', '[1]')");
    EXPECT_FALSE(VisualizationRepository::loadById(manager, "2"));
    EXPECT_FALSE(VisualizationRepository::loadById(manager, "missing"));
}

TEST_F(VisualizationRepositoryTest, NameClashesIgnoreLetterCaseAndTheChartItself) {
    store("1", "SALES REPORT");
    EXPECT_TRUE(VisualizationRepository::nameExists(manager, " Sales report "));
    // The third argument names a chart to leave out of the search, so a chart can keep its own
    // name. An empty id leaves out none.
    EXPECT_FALSE(VisualizationRepository::nameExists(manager, "Sales report", "1"));
    EXPECT_TRUE(VisualizationRepository::nameExists(manager, "Sales report", ""));
    EXPECT_FALSE(VisualizationRepository::nameExists(manager, "Other"));
}

TEST_F(VisualizationRepositoryTest, RenameDuplicateAndDelete) {
    store("1", "Sales");
    store("2", "Sales v2");
    // The trimmed name has to reach the row, the title and the config alike, or the list and the
    // chart would show different names.
    VisualizationRepository::rename(manager, "  Regional sales ", "1");
    const auto renamed = VisualizationRepository::loadById(manager, "1");
    EXPECT_EQ(renamed->name, "Regional sales");
    EXPECT_EQ(renamed->title, "Regional sales");
    EXPECT_EQ(renamed->toConfig().resolvedTitle(), "Regional sales");
    // A missing id throws here, and the message is checked because the rename command shows it to
    // the user after its own prefix.
    try {
        VisualizationRepository::rename(manager, "x", "404");
        ADD_FAILURE() << "renamed a missing chart";
    } catch (const std::logic_error &error) {
        EXPECT_STREQ(error.what(), "Visualization not found.");
    }

    // The source already ends in v2, so the copy counts on to "Sales v3" instead of becoming
    // "Sales v2 v2".
    const auto copy = VisualizationRepository::duplicate(manager, "2");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Sales v3");
    EXPECT_NE(copy->visualizationId, "2");
    const auto stored = VisualizationRepository::loadById(manager, copy->visualizationId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "Sales v3");
    EXPECT_EQ(stored->sourceTableName, "sales");
    EXPECT_EQ(stored->toConfig().categoryField, "Region");
    EXPECT_FALSE(VisualizationRepository::duplicate(manager, "404"));

    VisualizationRepository::remove(manager, "1");
    VisualizationRepository::remove(manager, "404"); // a missing id changes nothing
    EXPECT_FALSE(VisualizationRepository::loadById(manager, "1"));
    // Charts 1 and 2 and the copy make three; removing chart 1 leaves two.
    EXPECT_EQ(VisualizationRepository::listSummaries(manager).size(), 2);
}

TEST_F(VisualizationRepositoryTest, TableExistsQuotesTheWholeName) {
    manager.execute("CREATE TABLE sales (a INTEGER)");
    // The dot is part of this table's name. It is found as "main.odd", while "main.sales" is not,
    // because the dot is not read as a schema separator.
    manager.execute("CREATE TABLE \"main.odd\" (a INTEGER)");
    EXPECT_TRUE(VisualizationRepository::tableExists(manager, "sales"));
    EXPECT_TRUE(VisualizationRepository::tableExists(manager, "\"sales\""));
    EXPECT_TRUE(VisualizationRepository::tableExists(manager, "main.odd"));
    EXPECT_FALSE(VisualizationRepository::tableExists(manager, "main.sales"));
    // The quote inside the text does not end the name, so the whole text is looked up as one table
    // name. The next check finds sales still in place.
    EXPECT_FALSE(VisualizationRepository::tableExists(manager, "x\"; DROP TABLE sales; --"));
    EXPECT_TRUE(VisualizationRepository::tableExists(manager, "sales"));
}

TEST_F(VisualizationRepositoryTest, ChartQueriesRunOnTheEngineWithTiesByCategory) {
    // The table name contains quotes and the column a space, so the query works only if both are
    // quoted. The rows add a blank category, a NULL category and a NULL amount for b.
    manager.execute("CREATE TABLE \"sales \"\"q\"\"\" AS SELECT * FROM (VALUES ('b', 5), ('a', 5), ('c', 9), (' ', 1), "
                    "(NULL, 3), ('b', NULL)) t(\"Re gion\", Amount)");
    VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"column","categoryField":"Re gion","valueField":"Amount"})"), "sales \"q\"");
    const QList<ChartResultRow> rows =
        PieAggregationQueryBuilder::parseRows(manager.query(PieAggregationQueryBuilder::build(config)));
    QStringList order;
    for (const ChartResultRow &row : rows)
        order << row.category + "=" + QString::number(row.value);
    // The blank and NULL categories are left out, and the NULL amount leaves b at 5. That ties
    // with a, and the tie is settled by category name.
    EXPECT_EQ(order, (QStringList{"c=9", "a=5", "b=5"}));
    config.aggregation = VisualizationAggregation::count;
    // With counts all three categories tie at 1, so the order rests on the tie rule alone, which
    // still runs from a to c.
    config.sortDescending = false;
    order.clear();
    for (const ChartResultRow &row :
         PieAggregationQueryBuilder::parseRows(manager.query(PieAggregationQueryBuilder::build(config))))
        order << row.category + "=" + QString::number(row.value);
    EXPECT_EQ(order, (QStringList{"a=1", "b=1", "c=1"})); // COUNT leaves out the NULL amount
}

TEST_F(VisualizationRepositoryTest, DescribeFieldsListsCategoriesAndClosesWhatItOpened) {
    manager.execute("CREATE TABLE t (id INTEGER, amount DECIMAL(18,2), name VARCHAR, d DATE, ts TIMESTAMP, ok BOOLEAN, "
                    "tz TIMESTAMP WITH TIME ZONE)");
    const QList<AclField> fields = VisualizationTableSchema::describeFields(manager, path, "t");
    QStringList described;
    for (const AclField &field : fields)
        described << field.name() + ":" + field.type() + ":" + QString::number(field.startPosition()) + ":" +
                         QString::number(field.length());
    // Each entry reads name, type, position from 1, and length, which is 50 throughout. A type
    // without a category of its own, like the time zone one, keeps the engine's name.
    EXPECT_EQ(described, (QStringList{"id:Numeric:1:50", "amount:Numeric:2:50", "name:Character:3:50", "d:Date:4:50",
                                      "ts:Datetime:5:50", "ok:Logical:6:50", "tz:TIMESTAMP WITH TIME ZONE:7:50"}));
    EXPECT_TRUE(manager.isOpen()); // it was open before, so it stays open

    // With the project closed, describeFields opens it from the path and must close it again, also
    // when the table is missing and it throws. Otherwise the project would stay open behind the
    // caller's back.
    manager.closeProject();
    EXPECT_EQ(VisualizationTableSchema::describeFields(manager, path, "t").size(), 7);
    EXPECT_FALSE(manager.isOpen());
    EXPECT_THROW(VisualizationTableSchema::describeFields(manager, path, "missing"), std::exception);
    EXPECT_FALSE(manager.isOpen());
}

TEST(VisualizationFieldTypes, NumericByName) {
    for (const char *type :
         {"Numeric", "BIGINT", "DOUBLE", "decimal(10,2)", "number", "INTERVAL", "INTEGER[]", "UTINYINT"})
        EXPECT_TRUE(VisualizationFieldTypes::isNumeric(type)) << type;
    for (const char *type : {"Character", "VARCHAR", "DATE", "BOOLEAN", ""})
        EXPECT_FALSE(VisualizationFieldTypes::isNumeric(type)) << type;
    // Spaces, the precision in brackets and letter case are all removed, so variants of a type
    // compare as one word.
    EXPECT_EQ(VisualizationFieldTypes::normalize(" DECIMAL (18,2)"), "decimal");
}

TEST(ExportPngOptions, StoredFormAndTargetFileNames) {
    struct Case {
        const char *stored;
        bool date;
        bool footer;
        const char *path;
    };
    // The parts between the bars count by position: path, an unused part, datetime, footer. In the
    // second case both words sit one place too early, so neither option is switched on.
    for (const Case &c : {Case{"C:\\a\\b.png||datetime", true, false, "C:\\a\\b.png"},
                          Case{"C:\\a\\b.png|datetime|footer", false, false, "C:\\a\\b.png"},
                          Case{"D:\\r\\s.png|||footer", false, true, "D:\\r\\s.png"}, Case{"  ", false, false, ""}}) {
        const ExportPngOptions options = ExportPngOptions::fromFieldConfig(c.stored);
        EXPECT_EQ(options.includeDateTime, c.date) << c.stored;
        EXPECT_EQ(options.includeMetadataFooter, c.footer) << c.stored;
        EXPECT_EQ(options.path, c.path) << c.stored;
    }
    EXPECT_EQ((ExportPngOptions{" D:\\r\\s.png ", true, true}.toFieldConfig()), "D:\\r\\s.png||datetime|footer");
    // With the date on and the footer off the last bar remains, which keeps the positions fixed.
    // With both off the path stands alone.
    EXPECT_EQ((ExportPngOptions{"s.png", true, false}.toFieldConfig()), "s.png||datetime|");
    EXPECT_EQ((ExportPngOptions{"s.png", false, false}.toFieldConfig()), "s.png");

    // A fixed time makes the stamped file names predictable.
    const QDateTime at(QDate(2025, 1, 2), QTime(3, 4, 5));
    const QString sep = QDir::separator();
    // The stamp goes between the stem and the extension, with hyphens in the time because a colon
    // is not allowed in Windows file names. The folders are joined with the platform's own
    // separator.
    EXPECT_EQ(ExportPngOptions::resolveSavePath("C:\\out\\chart.png", true, at),
              "C:" + sep + "out" + sep + "chart on 2025-01-02 at 03-04-05.png");
    EXPECT_EQ(ExportPngOptions::resolveSavePath("chart.PNG", false), "chart.png");
    EXPECT_EQ(ExportPngOptions::resolveSavePath("out/sub/chart", false), "out" + sep + "sub" + sep + "chart.png");
    EXPECT_EQ(ExportPngOptions::resolveSavePath("./chart", false), "chart.png");
    EXPECT_EQ(ExportPngOptions::resolveSavePath("  ", true), "");
    // Without its extension nothing is left of " .png ", so the stem falls back to "export".
    EXPECT_EQ(ExportPngOptions::previewFileName(" .png ", at, true), "export on 2025-01-02 at 03-04-05.png");
    // Unlike resolveSavePath, this gives the folder with backslashes whatever the platform. A path
    // without a folder yields an empty optional, not an empty string.
    EXPECT_EQ(ExportPngOptions::splitStoredPath("C:/a/b.PNG"),
              (std::pair<std::optional<QString>, QString>{"C:\\a", "b"}));
    EXPECT_EQ(ExportPngOptions::splitStoredPath("b.png"),
              (std::pair<std::optional<QString>, QString>{std::nullopt, "b"}));
    EXPECT_EQ(ExportPngOptions::splitStoredPath("\\"),
              (std::pair<std::optional<QString>, QString>{std::nullopt, "export"}));
}

} // namespace
} // namespace kto
