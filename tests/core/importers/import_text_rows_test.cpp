#include "../project/project_fixture.h"
#include "importers/import_text_rows.h"
#include "importers/import_typed_text.h"
#include "text/sql_text.h"

#include <stdexcept>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Enough rows for many chunks and several flushes of the typed insert.
constexpr int kManyRows = 50000;

class ImportTextRowsTest : public ProjectFixture {
protected:
    ImportColumnLists columns =
        ImportColumnLists::withDefaults({"id", "skip", "amount", "note"}, {"numeric", "ignore", "numeric", "string"});

    // Row i: its number, an ignored text, an amount that is not a number every 1000th row, a note that is
    // blank every 7th row and holds a NUL byte every 5000th.
    static QList<QByteArray> rowTexts(int i) {
        const QByteArray note = i % 7 == 0      ? QByteArray()
                                : i % 5000 == 0 ? QByteArray("a\0b", 3)
                                                : "n" + QByteArray::number(i);
        return {QByteArray::number(i), "x", i % 1000 == 0 ? "n/a" : QByteArray::number(i) + ".25", note};
    }
    static void produceRows(TextRowSink &sink, int rows, int failAt = -1) {
        for (int i = 0; i < rows; ++i) {
            if (i == failAt)
                throw std::runtime_error("the source broke off");
            const QList<QByteArray> texts = rowTexts(i);
            QList<QByteArrayView> views;
            for (const QByteArray &text : texts)
                views.append(text);
            sink.rowUtf8(views);
        }
    }
    QStringList columnTypes() {
        QStringList types;
        for (const ResultRow &type :
             manager.query("SELECT column_name || ' ' || data_type FROM information_schema.columns "
                           "WHERE table_name = 'T' ORDER BY ordinal_position"))
            types.append(type.values().first().toString());
        return types;
    }
    QString row(const QString &sql) {
        QStringList values;
        const ResultRows rows = manager.query(sql); // kept: the loop below reads into its first row
        for (const QVariant &value : rows.first().values())
            values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
        return values.join('|');
    }
};

} // namespace

TEST_F(ImportTextRowsTest, ManyChunksLoadInOrderWithTheirBlanksAndUnreadValues) {
    qint64 unread = -1;
    const qint64 loaded = loadTextRowsToDuckDb(
        manager, "T", columns, [](TextRowSink &sink, const std::atomic<bool> &) { produceRows(sink, kManyRows); },
        false, false, &unread);
    EXPECT_EQ(loaded, kManyRows);
    EXPECT_EQ(unread, kManyRows / 1000); // "n/a" in the amounts
    // The rows keep their order: each row's place in the table is its id.
    EXPECT_EQ(row("SELECT count(*), count(*) FILTER (WHERE id <> rowid) FROM T"), QString("%1|0").arg(kManyRows));
    EXPECT_EQ(row("SELECT count(*) FILTER (WHERE note IS NULL), count(*) FILTER (WHERE amount IS NULL), "
                  "max(amount)::VARCHAR FROM T"),
              QString("%1|%2|49999.25").arg((kManyRows + 6) / 7).arg(kManyRows / 1000));
    EXPECT_EQ(row("SELECT note FROM T WHERE id = 5000"), "ab"); // the engine's text holds no NUL
    EXPECT_EQ(columnTypes(), (QStringList{"id DECIMAL(18,2)", "amount DECIMAL(18,2)", "note VARCHAR"}));
}

TEST_F(ImportTextRowsTest, UnreadValuesAreCountedWhereverFewChunksHoldThem) {
    // Texts the engine casts stand in a few chunks only: two that do not read, in the first chunk and far on, and
    // one that reads ("1e3") in another; every other chunk holds none.
    const auto amount = [](int i) -> QByteArray {
        if (i == 3 || i == 30000)
            return "n/a";
        return i == 40000 ? "1e3" : QByteArray::number(i);
    };
    qint64 unread = -1;
    const qint64 loaded = loadTextRowsToDuckDb(
        manager, "T", columns,
        [&](TextRowSink &sink, const std::atomic<bool> &) {
            for (int i = 0; i < kManyRows; ++i) {
                const QByteArray id = QByteArray::number(i), value = amount(i);
                sink.rowUtf8({id, "x", value, "n"});
            }
        },
        false, false, &unread);
    EXPECT_EQ(loaded, kManyRows);
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(row("SELECT count(*) FILTER (WHERE amount IS NULL), max(amount) FILTER (WHERE id = 40000)::VARCHAR "
                  "FROM T"),
              "2|1000.00");
    // The chunks the engine casts and those it takes as they are keep their order between them.
    EXPECT_EQ(row("SELECT count(*) FILTER (WHERE id <> rowid) FROM T"), "0");
}

TEST_F(ImportTextRowsTest, InferredTypesKeepAColumnAsTextWhenAnyValueDoesNotRead) {
    qint64 unread = -1;
    loadTextRowsToDuckDb(
        manager, "T", columns, [](TextRowSink &sink, const std::atomic<bool> &) { produceRows(sink, kManyRows); },
        false, true, &unread);
    EXPECT_EQ(unread, 0);
    EXPECT_EQ(columnTypes(), (QStringList{"id DECIMAL(18,2)", "amount VARCHAR", "note VARCHAR"}));
    EXPECT_EQ(row("SELECT amount FROM T WHERE id = 3000"), "n/a");
}

// Texts the engine casts come first in one typed column, then in another, then past a widening, then in both at once:
// each is cast in its column wherever it stands, and the others are taken as read.
TEST_F(ImportTextRowsTest, TextsToCastInOneColumnAfterAnotherAreEachCast) {
    const ImportColumnLists typedColumns =
        ImportColumnLists::withDefaults({"id", "amount", "day"}, {"numeric", "numeric", "date"});
    struct Cell {
        int row;
        QByteArray amount, day;
        const char *stored; // amount|day as read back
    };
    const Cell cells[] = {{100, "1e3", {}, "1000.00|2020-01-01"},
                          {20000, {}, "43832", "20000.25|2020-01-02"},
                          {30000, "123456789012345678901234.5", {}, "123456789012345678901234.50|2020-01-01"},
                          {40000, "2e3", "43833", "2000.00|2020-01-03"},
                          {45000, {}, "not a day", "45000.25|NULL"}};
    qint64 unread = -1;
    const qint64 loaded = loadTextRowsToDuckDb(
        manager, "T", typedColumns,
        [&](TextRowSink &sink, const std::atomic<bool> &) {
            for (int i = 0; i < kManyRows; ++i) {
                QByteArray amount = QByteArray::number(i) + ".25", day = "2020-01-01";
                for (const Cell &cell : cells)
                    if (cell.row == i) {
                        amount = cell.amount.isEmpty() ? amount : cell.amount;
                        day = cell.day.isEmpty() ? day : cell.day;
                    }
                sink.rowUtf8({QByteArray::number(i), amount, day});
            }
        },
        false, false, &unread);
    EXPECT_EQ(loaded, kManyRows);
    EXPECT_EQ(unread, 1);
    for (const Cell &cell : cells)
        EXPECT_EQ(row(QString("SELECT amount::VARCHAR, day::VARCHAR FROM T WHERE id = %1").arg(cell.row)),
                  QString(cell.stored))
            << cell.row;
    EXPECT_EQ(
        row("SELECT count(*) FILTER (WHERE id <> rowid), count(*) FILTER (WHERE amount IS DISTINCT FROM id + 0.25 "
            "OR day IS DISTINCT FROM DATE '2020-01-01') FROM T"),
        QString("0|%1").arg(std::size(cells)));
}

// An amount past 18 digits, first met in the first chunk, far on, or in the last row, in the forms a sheet gives it:
// the column is held in 38 digits from there, the rows already in keep theirs, and the source is read once, whether
// a person chose the types or they were guessed.
TEST_F(ImportTextRowsTest, AnAmountPast18DigitsWidensItsColumnInTheOneRead) {
    struct Case {
        int at;
        QByteArray text;
        const char *stored;
    };
    const Case cases[] = {{3, "123456789012345678901234.5", "123456789012345678901234.50"},
                          {30000, "-99999999999999999999.99", "-99999999999999999999.99"},
                          {kManyRows - 1, "1.5E+20", "150000000000000000000.00"},
                          {40000, "12,345,678,901,234,567,890.12", "12345678901234567890.12"}};
    for (const bool inferred : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1 at %2%3").arg(c.text).arg(c.at).arg(inferred ? ", guessed" : "").toStdString());
            int reads = 0;
            qint64 unread = -1;
            const qint64 loaded = loadTextRowsToDuckDb(
                manager, "T", columns,
                [&](TextRowSink &sink, const std::atomic<bool> &) {
                    ++reads;
                    for (int i = 0; i < kManyRows; ++i) {
                        const QByteArray id = QByteArray::number(i);
                        const QByteArray amount = i == c.at ? c.text : QByteArray::number(i) + ".25";
                        sink.rowUtf8({id, "x", amount, "n"});
                    }
                },
                false, inferred, &unread);
            EXPECT_EQ(loaded, kManyRows);
            EXPECT_EQ(reads, 1);
            EXPECT_EQ(unread, 0);
            EXPECT_EQ(columnTypes(), (QStringList{"id DECIMAL(18,2)", "amount DECIMAL(38,2)", "note VARCHAR"}));
            EXPECT_EQ(row(QString("SELECT amount::VARCHAR FROM T WHERE id = %1").arg(c.at)), c.stored);
            // Every other row in its place, its amount as it was read into 18 digits.
            EXPECT_EQ(row(QString("SELECT count(*) FILTER (WHERE id <> rowid), count(*) FILTER (WHERE id <> %1 AND "
                                  "amount IS DISTINCT FROM id + 0.25) FROM T")
                              .arg(c.at)),
                      "0|0");
        }
}

TEST_F(ImportTextRowsTest, AFailureOnEitherSideLeavesTheOldTableAndItsMessage) {
    loadTextRowsToDuckDb(manager, "T", columns,
                         [](TextRowSink &sink, const std::atomic<bool> &) { produceRows(sink, 3); });
    const struct {
        const char *what;
        bool typesInferred;
        std::function<void(TextRowSink &)> produce;
        std::function<void(Connection &, qint64)> beforeCommit;
        const char *message;
    } cases[] = {
        {"the source fails after many chunks",
         false,
         [](TextRowSink &sink) { produceRows(sink, kManyRows, 40000); },
         {},
         "the source broke off"},
        {"the source fails while staging",
         true,
         [](TextRowSink &sink) { produceRows(sink, kManyRows, 40000); },
         {},
         "the source broke off"},
        {"the source fails before its first row",
         false,
         [](TextRowSink &sink) { produceRows(sink, 10, 0); },
         {},
         "the source broke off"},
        {"the engine refuses the load once it is typed", false, [](TextRowSink &sink) { produceRows(sink, kManyRows); },
         [](Connection &connection, qint64) { connection.execute("SELECT * FROM no_such_table"); }, "no_such_table"},
        {"a cancel while the rows stream",
         false,
         [this](TextRowSink &sink) {
             produceRows(sink, 20000);
             manager.cancelActiveOperation();
             produceRows(sink, kManyRows);
         },
         {},
         "cancelled"},
    };
    for (const auto &c : cases) {
        std::string failure = "no failure";
        try {
            loadTextRowsToDuckDb(
                manager, "T", columns, [&](TextRowSink &sink, const std::atomic<bool> &) { c.produce(sink); }, false,
                c.typesInferred, nullptr, c.beforeCommit);
        } catch (const std::exception &error) {
            failure = error.what();
        }
        EXPECT_NE(QString::fromStdString(failure).indexOf(c.message, 0, Qt::CaseInsensitive), -1)
            << c.what << ": " << failure;
        EXPECT_EQ(row("SELECT count(*), min(id)::VARCHAR, max(id)::VARCHAR FROM T"), "3|0.00|2.00") << c.what;
        EXPECT_EQ(row("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE 'kto_import_stage%'"), "0") << c.what;
    }
}

TEST(ImportTypedText, PlainFormsReadWithoutTheEngineAndOthersAreLeftToIt) {
    EXPECT_EQ(importDecimalFromText("12.5", 2), 1250);
    EXPECT_EQ(importDecimalFromText("-1.005", 2), -101); // the first dropped digit rounds, away from zero
    EXPECT_EQ(importDecimalFromText("-0", 2), 0);
    EXPECT_EQ(importDecimalFromText("999999999999999999", 0), 999999999999999999);
    EXPECT_EQ(importDecimalFromText("1000000000000000000", 0), std::nullopt);
    EXPECT_EQ(importDecimalFromText("9999999999999999.995", 2), std::nullopt); // rounds past 18 digits
    for (const char *other : {"", "-", "1e3", " 1", "1,234", "+5", ".5", "5.", "1.2.3", "0x10"})
        EXPECT_EQ(importDecimalFromText(other, 2), std::nullopt) << other;
    EXPECT_EQ(importDateFromText("1970-01-02"), 1);
    EXPECT_EQ(importDateFromText("1969-12-31"), -1);
    EXPECT_EQ(importDateFromText("2000-02-29"), 11016);
    for (const char *other : {"1900-02-29", "2024-13-01", "0000-01-01", "2024-1-31", "45000", "2024-01-31 10:00:00"})
        EXPECT_EQ(importDateFromText(other), std::nullopt) << other;
    EXPECT_EQ(importTimestampFromText("1970-01-02 00:00:01.5"), 86401500000);
    EXPECT_EQ(importTimestampFromText("1970-01-01"), 0);
    for (const char *other : {"1970-01-01 24:00:00", "1970-01-01T00:00:00", "1970-01-01 00:00:00.1234567",
                              "1970-01-01 00:00:00.", "1970-01-01 0:00:00"})
        EXPECT_EQ(importTimestampFromText(other), std::nullopt) << other;
    EXPECT_EQ(importIsoTimestampFromText("1970-01-02T00:00:01.5"), 86401500000);
    EXPECT_EQ(importIsoTimestampFromText("1970-01-02 00:00:01.125"), 86401125000);
    EXPECT_EQ(importIsoTimestampFromText("1970-01-01"), 0);
    EXPECT_EQ(importIsoTimestampFromText("1970-01-01T00:00:00.1234"), 123400);
    EXPECT_EQ(importIsoTimestampFromText("1970-01-01 00:00:00.654321"), 654321);
    // Past six digits the general reader cuts the fraction: such a text is left to it.
    for (const char *other : {"1970-01-01 00:00:00.1234567", "1970-01-01X00:00:00", "1970-01-01T24:00:00", "1970-1-1"})
        EXPECT_EQ(importIsoTimestampFromText(other), std::nullopt) << other;
}

// Every text of a typed column loads as the column's cast in the engine reads it (a Numeric one into 38 digits where
// an amount needs them), whether the loader read the text itself or left it to that cast, and the texts that do not
// convert are counted.
TEST_F(ImportTextRowsTest, TypedColumnsReadEachTextAsTheEnginesCastDoes) {
    // Per column type, each text beside what the column holds for it.
    const struct {
        const char *type;
        int decimals;
        QList<std::pair<QByteArray, const char *>> values;
    } cases[] = {
        {"numeric",
         2,
         {{"12.5", "12.50"},
          {"-0", "0.00"},
          {"-0.001", "0.00"},
          {"1.005", "1.01"},
          {"-1.005", "-1.01"},
          {"0.125", "0.13"},
          {"007.5", "7.50"},
          {"1e3", "1000.00"},
          {"-2.5E-1", "-0.25"},
          {" 3 ", "3.00"},
          {"1,234.5", "1234.50"},
          {"9999999999999999.99", "9999999999999999.99"},
          {"9999999999999999.995", "10000000000000000.00"}, // past 18 digits: the column is held in 38
          {"123456789012345678", "123456789012345678.00"},
          {"true", "NULL"},
          {"n/a", "NULL"},
          {"", "NULL"},
          {" ", "NULL"},
          {"+5", "5.00"},
          {".5", "0.50"},
          {QByteArray("4\0", 2), "4.00"}}},
        {"numeric",
         0,
         {{"123456789012345678", "123456789012345678"},
          {"999999999999999999", "999999999999999999"},
          {"1000000000000000000", "1000000000000000000"},
          {"-99999999999999999999999999999999999999", "-99999999999999999999999999999999999999"},
          {"100000000000000000000000000000000000000", "NULL"},
          {"2.5", "3"},
          {"-2.5", "-3"},
          {"0.49", "0"}}},
        {"date",
         0,
         {{"2024-01-31", "2024-01-31"},
          {"2024-02-29", "2024-02-29"},
          {"2023-02-29", "NULL"},
          {"0001-01-01", "0001-01-01"},
          {"9999-12-31", "9999-12-31"},
          {"45000", "2023-03-15"},
          {"45000.75", "2023-03-15"},
          {"2024-01-31 10:11:12", "2024-01-31"},
          {"01/31/2024", "2024-01-31"},
          {"20240131", "2024-01-31"},
          {"soon", "NULL"},
          {"", "NULL"}}},
        {"datetime",
         0,
         {{"2024-01-31 10:11:12", "2024-01-31 10:11:12"},
          {"2024-01-31 10:11:12.345", "2024-01-31 10:11:12.345"},
          {"2024-01-31 10:11:12.123456", "2024-01-31 10:11:12.123456"},
          {"2024-01-31", "2024-01-31 00:00:00"},
          {"2024-01-31T10:11:12", "2024-01-31 10:11:12"},
          {"2024-01-31 24:00:00", "2024-02-01 00:00:00"},
          {"45000.75", "2023-03-15 18:00:00"},
          {"later", "NULL"}}},
    };
    for (const auto &c : cases) {
        ImportColumnLists typed = ImportColumnLists::withDefaults({"v"}, {c.type});
        typed.columnDecimals = {c.decimals};
        qint64 unread = -1;
        loadTextRowsToDuckDb(
            manager, "T", typed,
            [&](TextRowSink &sink, const std::atomic<bool> &) {
                for (const auto &value : c.values)
                    sink.rowUtf8({value.first});
            },
            false, false, &unread);
        QStringList loaded, expected, values;
        qint64 notConverted = 0;
        for (const auto &[text, value] : c.values) {
            expected.append(value);
            notConverted += QByteArrayView(value) == "NULL" && !text.trimmed().isEmpty() ? 1 : 0;
            values.append("(" + duckDbSqlStringLiteral(QString::fromUtf8(text).remove(QChar(0))) + ")");
        }
        for (const ResultRow &value : manager.query("SELECT v::VARCHAR FROM T ORDER BY rowid"))
            loaded.append(value.values().first().isNull() ? "NULL" : value.values().first().toString());
        EXPECT_EQ(loaded, expected) << c.type;
        // The same texts through the engine's cast alone.
        QStringList cast;
        for (const ResultRow &value :
             manager.query("SELECT (" + importCastExprForType("c", c.type, {}, {}, c.decimals, false, 38) +
                           ")::VARCHAR FROM (VALUES " + values.join(", ") + ") AS s(c)"))
            cast.append(value.values().first().isNull() ? "NULL" : value.values().first().toString());
        EXPECT_EQ(loaded, cast) << c.type;
        EXPECT_EQ(unread, notConverted) << c.type;
    }
}
