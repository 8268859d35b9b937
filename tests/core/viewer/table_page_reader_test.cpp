/*
 * Reads pages, row counts and column lists from a DuckDB file through TablePageReader and checks
 * both the rows and the SQL sent. The fixture opens the database, then builds the reader with a
 * callback that logs its statements. Most paging tests first read a histogram, which counts
 * matching rows per bucket of rowids, and pass it to readPage with the same filter. A null
 * histogram makes the page rely on a plain offset. The widest table is read in a child process,
 * because a fault in the engine would end the test run.
 */
#include "viewer/table_page_reader.h"

#include "project/duckdb_manager.h"
#include "viewer/table_viewer_cells.h"

#include <QSet>
#include <cstdlib>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class TablePageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.openProject(dir.filePath("viewer.duckdb"));
        // The callback logs what the reader sends. Statements run directly on db are not logged,
        // so test set-up does not disturb the comparisons.
        reader = std::make_unique<TablePageReader>(db, [this](const QString &sql) { statements << sql; });
    }
    // Ids of a table read page by page through the reader.
    QList<qint64> pagedIds(const TableViewerQuery &query, qint64 pageSize, const ViewerRowHistogram *histogram) {
        QList<qint64> ids;
        // The table's first column must be its id. The loop stops at the first page shorter than
        // pageSize, so a row count that is an exact multiple costs one more, empty page.
        for (qint64 start = 0;; start += pageSize) {
            const QList<QVariantList> page = reader->readPage(query, start, pageSize, histogram);
            for (const QVariantList &row : page)
                ids << row.first().toLongLong();
            if (page.size() < pageSize)
                return ids;
        }
    }

    // Members are destroyed in reverse order: the reader goes before the database it refers to,
    // and the database closes before its folder is removed.
    QTemporaryDir dir;
    DuckDbManager db;
    std::unique_ptr<TablePageReader> reader;
    QStringList statements;
};

TEST_F(TablePageReaderTest, PagesNeitherRepeatNorLoseRowsAfterDeletesAndUnderTies) {
    // Rowids with gaps across several buckets, and a sort column full of ties.
    db.execute("CREATE TABLE t AS SELECT range AS id, range % 3 AS grp FROM range(50000)");
    // Rowids here follow the ids, so bucket 1, rowids 16384 to 32767, keeps just the ids below
    // 17000 that 7 does not divide: 528 rows.
    db.execute("DELETE FROM t WHERE id % 7 = 0 OR (id BETWEEN 17000 AND 33000)");
    const qint64 expected = db.query("SELECT COUNT(*) AS c FROM t").first().value("c").toLongLong();

    for (const QString &where : {QString(), QStringLiteral("grp <> 1")}) {
        const TableViewerQuery plain{"t", where, "", true};
        // The counts belong to this filter. The sorted query below has the same filter and may
        // therefore share them.
        const ViewerRowHistogram histogram = reader->readHistogram(plain);
        // 997 does not line up with the buckets. Unfiltered, bucket 0 holds 14,043 rows, so the
        // page starting at 13,958 takes 85 from it, the 528 of bucket 1 and 384 from bucket 2.
        const QList<qint64> ids = pagedIds(plain, 997, &histogram);
        EXPECT_EQ(ids.size(), histogram.total()) << where.toStdString();
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "rowid order";
        EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size()) << "no row twice";
        if (where.isEmpty())
            EXPECT_EQ(ids.size(), expected);

        // grp has at most three values, so nearly every row is tied. Without a second sort key,
        // two page queries could order the ties differently and repeat or lose rows.
        const TableViewerQuery sorted{"t", where, "grp", false};
        const QList<qint64> sortedIds = pagedIds(sorted, 1499, &histogram);
        EXPECT_EQ(QSet<qint64>(sortedIds.begin(), sortedIds.end()), QSet<qint64>(ids.begin(), ids.end()));
        EXPECT_EQ(sortedIds.size(), ids.size());
    }
}

// The viewer's cells of nested, enum and other engine types hold the values as the engine writes them,
// not empty cells; their NULLs stay NULL.
TEST_F(TablePageReaderTest, CellsOfEveryTypeShowTheirValues) {
    db.execute("CREATE TYPE mood AS ENUM ('sad', 'happy')");
    // The second row takes its column types from the first, which gives a typed NULL in each of
    // the five columns.
    db.execute("CREATE TABLE t AS SELECT * FROM (VALUES (1, [1, 2], {'a': 1}, MAP {'k': 'v'}, 'happy'::mood, "
               "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::UUID), (2, NULL, NULL, NULL, NULL, NULL)) "
               "AS v(id, l, s, m, e, u)");
    const QList<QVariantList> page = reader->readPage({"t", "", "", true}, 0, 10, nullptr);
    ASSERT_EQ(page.size(), 2);
    // mid(1, 5) leaves out the id. A struct is written with quoted keys and colons, a map with
    // equals signs.
    EXPECT_EQ(page.at(0).mid(1, 5),
              (QVariantList{"[1, 2]", "{'a': 1}", "{k=v}", "happy", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}));
    for (const QVariant &cell : page.at(1).mid(1, 5))
        EXPECT_TRUE(cell.isNull());
}

TEST_F(TablePageReaderTest, WithoutInsertionOrderThePagesOrderByRowidThemselves) {
    // This must come before the first page: the reader asks for the setting then and, as the
    // scroll session below shows, does not ask again for later pages.
    db.execute("SET preserve_insertion_order = false");
    // 200,000 rows exceed one DuckDB row group of 122,880, so several threads may scan the table
    // and hand back rows out of order.
    db.execute("CREATE TABLE t AS SELECT range AS id, range % 3 AS grp FROM range(200000)");
    db.execute("DELETE FROM t WHERE id % 5 = 0");
    const TableViewerQuery filtered{"t", "grp <> 2", "", true};
    const ViewerRowHistogram histogram = reader->readHistogram(filtered);
    const QList<qint64> ids = pagedIds(filtered, 4999, &histogram);
    EXPECT_EQ(ids.size(), histogram.total());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // The query has a filter and no sort column, so the ORDER BY comes from the reader's own check
    // of the setting.
    EXPECT_TRUE(statements.last().contains("ORDER BY rowid LIMIT 4999")) << statements.last().toStdString();
}

TEST_F(TablePageReaderTest, AScrollSessionSendsOnlyTheseStatements) {
    db.execute("CREATE TABLE \"Sales 2024\" (id BIGINT, amount DECIMAL(18,2), region VARCHAR)");
    db.execute("INSERT INTO \"Sales 2024\" SELECT range, range / 4, 'R' || (range % 5) FROM range(1000)");
    const QList<ViewerColumn> columns = reader->readSchema("Sales 2024");
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns.at(1), (ViewerColumn{"amount", "DECIMAL(18,2)"}));

    const TableViewerQuery query{"Sales 2024", "amount > 100", "", true};
    // The first page is read before any histogram exists, so rows can be shown without waiting for
    // a count.
    reader->readPage(query, 0, 200, nullptr);
    const ViewerRowHistogram histogram = reader->readHistogram(query);
    // id 400 gives exactly 100.00 and fails the strict comparison, so 401 is the first match.
    EXPECT_EQ(histogram.total(), 599); // ids 401 to 999
    EXPECT_EQ(reader->readUnfilteredCount("Sales 2024"), 1000);
    const QList<QVariantList> middle = reader->readPage(query, 300, 50, &histogram);
    ASSERT_EQ(middle.size(), 50);
    // Row 300 of the filtered rows, counted from zero, is id 401 + 300.
    EXPECT_EQ(middle.first().first().toLongLong(), 701);
    // Built by hand, so that no counting statement enters the log: bucket 0 with 1000 rows.
    const ViewerRowHistogram all = ViewerRowHistogram({{0, 1000}});
    EXPECT_EQ(reader->readPage({"Sales 2024", "", "", true}, 300, 50, &all).first().first().toLongLong(), 300);
    reader->readPage({"Sales 2024", "amount > 100", "region", true}, 50, 50, &histogram);

    // The whole list is compared, so an extra, missing or reordered statement fails. The setting
    // is asked for once. Of the three pages given a histogram, only the one with neither filter
    // nor sort gets a rowid range.
    const QStringList expected = {
        "DESCRIBE \"Sales 2024\"",
        "SELECT current_setting('preserve_insertion_order') AS v",
        "SELECT * FROM \"Sales 2024\" WHERE (amount > 100) LIMIT 200 OFFSET 0",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement over two lines
        "SELECT rowid // 16384 AS _kto_bucket, COUNT(*) AS c FROM \"Sales 2024\" WHERE (amount > 100) GROUP BY 1 ORDER "
        "BY 1",
        "SELECT COUNT(*) AS c FROM \"Sales 2024\"",
        "SELECT * FROM \"Sales 2024\" WHERE (amount > 100) LIMIT 50 OFFSET 300",
        "SELECT * FROM \"Sales 2024\" WHERE rowid >= 0 AND rowid < 16384 ORDER BY rowid LIMIT 50 OFFSET 300",
        "SELECT * FROM \"Sales 2024\" WHERE (amount > 100) ORDER BY \"region\" ASC, rowid LIMIT 50 OFFSET 50",
    };
    EXPECT_EQ(statements, expected);
}

TEST_F(TablePageReaderTest, AWhereTextRunsOnlyAsOneSelect) {
    db.execute("CREATE TABLE t AS SELECT range AS id FROM range(10)");
    db.execute("CREATE TABLE y (a INT)");
    EXPECT_EQ(reader->validateWhere("t", "id > 3"), std::nullopt);
    EXPECT_EQ(reader->validateWhere("t", "id > 100"), std::nullopt) << "matching nothing is still valid";
    // Blank text is refused here, although a query with an empty condition simply reads the table
    // unfiltered.
    EXPECT_TRUE(reader->validateWhere("t", "  ").has_value());
    // The first text closes the bracket put round the condition and opens another at its end, so
    // the brackets would balance across several statements. The last is a single condition on a
    // column that t lacks.
    for (const char *attack : {"1=1) x; DROP TABLE y; SELECT (1", "1=1; DROP TABLE y", "missing_column = 1"}) {
        EXPECT_TRUE(reader->validateWhere("t", attack).has_value()) << attack;
        // The page and count reads refuse it in the same way, before anything runs.
        EXPECT_ANY_THROW(reader->readHistogram({"t", attack, "", true})) << attack;
        EXPECT_ANY_THROW(reader->readPage({"t", attack, "", true}, 0, 10, nullptr)) << attack;
    }
    EXPECT_EQ(
        db.query("SELECT COUNT(*) AS c FROM duckdb_tables() WHERE table_name = 'y'").first().value("c").toLongLong(), 1)
        << "the table the text tried to drop is still there";
}

TEST_F(TablePageReaderTest, PlaceholdersAreResolvedAndAnUnknownOneIsInvalid) {
    db.execute("CREATE TABLE t AS SELECT range AS id FROM range(10)");
    EXPECT_EQ(reader->resolveWhere("id > 3"), "id > 3");
    // Column and table are both valid, so the unknown name in braces is what makes the text
    // invalid.
    EXPECT_TRUE(reader->validateWhere("t", "id > {{vNoSuchVariable}}").has_value());
}

} // namespace

// A table of 16,384 text columns, as a workbook as wide as a worksheet gives: a page of it in one statement ends the
// process inside the engine. Made and read in a child process, so a fault ends only that one; the first page and a
// sorted page give each row whole, its columns in table order.
TEST_F(TablePageReaderTest, APageOfATableWiderThanTheEngineLaysOutReadsWhole) {
    // In this style the child starts the test program afresh instead of continuing from a fork of
    // a process with engine threads. SetUp therefore runs again there and gives the child its own
    // database.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kColumns = 16384;
    // The parent does not run this body, so the table has to be created inside it.
    const auto readPages = [&] {
        QStringList definitions;
        for (int i = 0; i < kColumns; ++i)
            definitions << QStringLiteral("c%1 VARCHAR").arg(i);
        db.execute("CREATE TABLE wide (" + definitions.join(", ") + ")");
        // Values go into the first column, one further in and the last. The others stay NULL, so a
        // shifted or missing block of columns shows up.
        db.execute(
            "INSERT INTO wide (c0, c2048, c16383) SELECT 'a' || range, 'b' || range, 'z' || range FROM range(3)");
        const QList<ViewerColumn> columns = reader->readSchema("wide");
        // The first page holds rows 0 and 1. The second sorts c2048 downwards, so b2 comes first
        // and its one row is row 2.
        const QList<QList<QVariantList>> pages = {
            reader->readPage({"wide", "", "", true}, 0, 2, nullptr),
            reader->readPage({"wide", "", "c2048", false}, 0, 1, nullptr),
        };
        const QList<QStringList> expected = {{"0", "1"}, {"2"}};
        bool whole = columns.size() == kColumns;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            // Once whole is false the inner loop does not run, so a page of the wrong size is not
            // indexed against the expected rows.
            whole = whole && pages[p].size() == expected[p].size();
            for (qsizetype r = 0; whole && r < pages[p].size(); ++r) {
                const QVariantList &row = pages[p][r];
                const QString &n = expected[p][r];
                // The size is compared first, because the indexed reads after it are valid only
                // for a full row.
                whole = row.size() == kColumns && row[0].toString() == "a" + n && row[2048].toString() == "b" + n &&
                        row[16383].toString() == "z" + n && row[1].isNull();
            }
        }
        // Leaves at once with the verdict as exit code, without running destructors that could
        // change the outcome.
        std::_Exit(whole ? 0 : 1);
    };
    EXPECT_EXIT(readPages(), ::testing::ExitedWithCode(0), "");
}

// The grid shows a time of day as stored, to the microsecond, and a date at midnight as a date.
TEST_F(TablePageReaderTest, TimesOfDayKeepTheirFractionOfASecond) {
    // The values include six fractional digits, more than the milliseconds a QTime can hold, and a
    // time one microsecond before midnight that must not round up.
    db.execute("CREATE TABLE times AS SELECT * FROM (VALUES (TIME '09:01:11.123457', TIMESTAMP '2024-01-01 "
               "09:01:11.123457'), (TIME '09:01:11', TIMESTAMP '2024-01-01 09:01:11.5'), (TIME '23:59:59.999999', "
               "TIMESTAMP '2024-01-01 00:00:00')) v(t, ts)");
    const QList<QVariantList> page = reader->readPage({"times", "", "", true}, 0, 10, nullptr);
    ASSERT_EQ(page.size(), 3);
    QStringList shown;
    for (const QVariantList &row : page)
        shown << formatViewerCell(row.at(0), std::nullopt) + " | " + formatViewerCell(row.at(1), std::nullopt);
    // Trailing zeros of a fraction are dropped, as in 11.5, and a whole second shows no fraction.
    EXPECT_EQ(shown, (QStringList{"09:01:11.123457 | 2024-01-01 09:01:11.123457", "09:01:11 | 2024-01-01 09:01:11.5",
                                  "23:59:59.999999 | 2024-01-01"}));
}
