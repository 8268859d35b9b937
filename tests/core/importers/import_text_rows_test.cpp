#include "../project/project_fixture.h"
#include "importers/import_text_rows.h"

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

TEST_F(ImportTextRowsTest, InferredTypesKeepAColumnAsTextWhenAnyValueDoesNotRead) {
    qint64 unread = -1;
    loadTextRowsToDuckDb(
        manager, "T", columns, [](TextRowSink &sink, const std::atomic<bool> &) { produceRows(sink, kManyRows); },
        false, true, &unread);
    EXPECT_EQ(unread, 0);
    EXPECT_EQ(columnTypes(), (QStringList{"id DECIMAL(18,2)", "amount VARCHAR", "note VARCHAR"}));
    EXPECT_EQ(row("SELECT amount FROM T WHERE id = 3000"), "n/a");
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
