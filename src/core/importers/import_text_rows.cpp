#include "importers/import_text_rows.h"

#include "importers/import_load.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "engine/value_chunk.h"
#include "importers/import_column_names.h"
#include "importers/import_load.h"
#include "importers/import_typed_text.h"
#include "project/duckdb_manager.h"
#include "text/count_text.h"
#include "text/duckdb_cast_sql.h"
#include "text/long_number_scan.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include <QScopeGuard>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace kto {

namespace {

QString entryOr(const QStringList &list, qsizetype i, const QString &fallback = {}) {
    return i < list.size() ? list[i] : fallback;
}

// Serial days, the fraction dropped, from the date system's day zero, for 1 <= x < 6000000.
QString serialDateExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN TRY_CAST(%1 AS DATE) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS DATE) + CAST(FLOOR(TRY_CAST(%1 AS DOUBLE)) AS INTEGER) "
                          "WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN CAST(TRY_CAST(%1 AS TIMESTAMP) AS DATE) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

QString serialDateTimeExpr(const QString &s, bool date1904) {
    const QString zero = date1904 ? QStringLiteral("1904-01-01") : QStringLiteral("1899-12-30");
    return QStringLiteral("(CASE WHEN TRY_CAST(%1 AS TIMESTAMP) IS NOT NULL THEN TRY_CAST(%1 AS TIMESTAMP) "
                          "WHEN TRY_CAST(%1 AS DOUBLE) >= 1 AND TRY_CAST(%1 AS DOUBLE) < 6000000 "
                          "THEN CAST('%2' AS TIMESTAMP) + TRY_CAST(%1 AS DOUBLE) * INTERVAL 1 DAY "
                          "WHEN TRY_CAST(%1 AS DATE) IS NOT NULL THEN CAST(TRY_CAST(%1 AS DATE) AS TIMESTAMP) "
                          "ELSE NULL END)")
        .arg(s, zero);
}

// The configured columns with their settings read by index, defaults where a list is short.
struct ColumnPlan {
    QStringList names;
    QStringList types;
    QStringList dateFormats;
    QStringList dateTimeFormats;
    QList<int> decimals;
    QList<bool> wide; // a Numeric column held in DECIMAL(38, d), for an amount past 18 digits
    QList<int> included;

    explicit ColumnPlan(const ImportColumnLists &c) {
        names = sanitizeImportColumnNames(c.columnNames);
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            types.append(entryOr(c.columnTypes, i, QStringLiteral("string")));
            dateFormats.append(entryOr(c.columnDateFormats, i));
            dateTimeFormats.append(entryOr(c.columnDateTimeFormats, i));
            decimals.append(i < c.columnDecimals.size() ? c.columnDecimals[i] : 2);
            wide.append(false);
            if (types.last() != QLatin1String("ignore"))
                included.append(static_cast<int>(i));
        }
    }
    int count() const { return static_cast<int>(names.size()); }
};

bool isTypedKey(const QString &type) {
    return type == QLatin1String("numeric") || type == QLatin1String("date") || type == QLatin1String("datetime");
}

// Where the sink puts the cells of one kept column: read as the column's type into chunk column `value`, else (a
// text column, or a text that does not read plainly as the type) as text into chunk column `text`.
struct CellTarget {
    ChunkColumnType type;
    int value = 0;
    int text = 0;
};

// The columns of the chunks between the threads, and where each kept column's cells go.
struct ChunkLayout {
    QList<ChunkColumnType> columns;
    QList<CellTarget> cells;
};

ChunkColumnType chunkTypeOf(const ColumnPlan &plan, int i) {
    using Kind = ChunkColumnType::Kind;
    const QString &type = plan.types[i];
    if (type == QLatin1String("numeric"))
        return {Kind::decimal18, std::clamp(plan.decimals[i], 0, 8)};
    if (type == QLatin1String("date"))
        return {Kind::date};
    return {type == QLatin1String("datetime") ? Kind::timestamp : Kind::text};
}

// The kept columns in their table types, then a text column for each typed one, for the texts the engine casts.
ChunkLayout typedLayout(const ColumnPlan &plan) {
    ChunkLayout layout;
    int texts = int(plan.included.size());
    for (int k = 0; k < int(plan.included.size()); ++k) {
        const ChunkColumnType type = chunkTypeOf(plan, plan.included[k]);
        layout.columns.append(type);
        layout.cells.append({type, k, type.kind == ChunkColumnType::Kind::text ? k : texts++});
    }
    for (int k = int(plan.included.size()); k < texts; ++k)
        layout.columns.append(ChunkColumnType());
    return layout;
}

// Chunks going round between the thread that reads the rows and the one that loads them: the reader fills free
// chunks and passes them on, the loader hands them to the engine and gives them back. A few in flight let the
// reading go on while the engine types a batch.
class ChunkPipe {
public:
    // Thrown on the reading thread once the loader stopped; it only ends the reading.
    struct Closed {};

    // Chunks are made as the reader needs them, up to `chunks`: a small load makes one or two.
    ChunkPipe(QList<ChunkColumnType> columns, int chunks) : columns_(std::move(columns)), most_(size_t(chunks)) {}

    ValueChunk &take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !free_.empty() || all_.size() < most_; });
        if (closed_)
            throw Closed{};
        if (free_.empty()) {
            all_.push_back(std::make_unique<ValueChunk>(columns_));
            return *all_.back();
        }
        ValueChunk *chunk = free_.front();
        free_.pop_front();
        return *chunk;
    }
    void pass(ValueChunk &chunk) {
        std::lock_guard lock(mutex_);
        full_.push_back(&chunk);
        changed_.notify_all();
    }
    void end(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = std::move(error);
        changed_.notify_all();
    }

    // The next full chunk; none once the reader ended, whose failure is thrown here. `more` tells whether another
    // one is already waiting.
    ValueChunk *next(bool &more) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || !full_.empty(); });
        if (!full_.empty()) {
            ValueChunk *chunk = full_.front();
            full_.pop_front();
            more = !full_.empty();
            return chunk;
        }
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return nullptr;
    }
    void giveBack(ValueChunk &chunk) {
        chunk.clear();
        std::lock_guard lock(mutex_);
        free_.push_back(&chunk);
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    const QList<ChunkColumnType> columns_;
    const size_t most_;
    std::vector<std::unique_ptr<ValueChunk>> all_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ValueChunk *> free_, full_;
    bool closed_ = false, ended_ = false;
    std::exception_ptr error_;
};

// Whether a text a Numeric column of `scale` decimals could not read plainly holds a number past the 18 digits of
// DECIMAL(18, scale): the whole-file scan's rule for delimited text (integer digits, thousands groups and exponents
// counted), so it may say so without need, never miss one that DECIMAL(38, scale) reads.
bool mayNeedWideDecimal(QByteArrayView text, int scale) {
    const int digits = kDuckDbNarrowDecimalPrecision + 1 - std::clamp(scale, 0, 8);
    if (text.size() < digits && !text.contains('e') && !text.contains('E'))
        return false;
    return findLongNumbers(text.toByteArray()).countOf(digits) > 0;
}

// Per kept column, whether the reading met a text that may need DECIMAL(38, d): set by the reading thread before it
// passes the chunk holding the text, read by the loading thread before it loads that chunk.
class WideTexts {
public:
    explicit WideTexts(qsizetype columns) : seen_(size_t(columns)) {}
    void note(qsizetype k) { seen_[size_t(k)].store(true, std::memory_order_relaxed); }
    bool seen(qsizetype k) const { return seen_[size_t(k)].load(std::memory_order_relaxed); }

private:
    std::vector<std::atomic<bool>> seen_;
};

// Gathers the kept columns of each row into the pipe's chunks: far cheaper than a call per value.
class ChunkSink : public TextRowSink {
public:
    ChunkSink(const ColumnPlan &plan, const ChunkLayout &layout, const std::atomic<bool> &cancelled, ChunkPipe &pipe,
              WideTexts &wide)
        : plan_(plan), layout_(layout), cancelled_(cancelled), pipe_(pipe), wide_(wide) {}

    void row(const QStringList &cells) override {
        countRow();
        for (qsizetype k = 0; k < plan_.included.size(); ++k) {
            const int i = plan_.included[k];
            if (i < cells.size())
                setCell(k, cells[i].toUtf8());
        }
        endRow();
    }
    void rowUtf8(const QList<QByteArrayView> &cells) override {
        countRow();
        for (qsizetype k = 0; k < plan_.included.size(); ++k) {
            const int i = plan_.included[k];
            if (i < cells.size())
                setCell(k, cells[i]);
        }
        endRow();
    }
    // Passes on the rows of the last, partly filled chunk.
    void finish() {
        if (chunk_ && chunk_->rows() > 0)
            pipe_.pass(*std::exchange(chunk_, nullptr));
    }
    qint64 rows() const { return rows_; }

private:
    void countRow() {
        if ((++rows_ & 1023) == 0 && cancelled_.load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
        if (!chunk_)
            chunk_ = &pipe_.take();
    }
    // An empty text is a blank cell, left NULL.
    void setCell(qsizetype k, QByteArrayView text) {
        if (text.isEmpty())
            return;
        const CellTarget &target = layout_.cells[k];
        switch (target.type.kind) {
        case ChunkColumnType::Kind::decimal18:
            if (const std::optional<qint64> value = importDecimalFromText(text, target.type.scale))
                return chunk_->setWhole(target.value, *value);
            if (mayNeedWideDecimal(text, target.type.scale))
                wide_.note(k);
            break;
        case ChunkColumnType::Kind::date:
            if (const std::optional<qint32> days = importDateFromText(text))
                return chunk_->setDate(target.value, *days);
            break;
        case ChunkColumnType::Kind::timestamp:
            if (const std::optional<qint64> micros = importTimestampFromText(text))
                return chunk_->setWhole(target.value, *micros);
            break;
        case ChunkColumnType::Kind::boolean: // these layouts have no boolean column
        case ChunkColumnType::Kind::text: break;
        }
        setText(target.text, text);
    }
    void setText(int column, QByteArrayView text) {
        if (text.contains('\0')) // the engine's text holds no NUL
            chunk_->set(column, text.toByteArray().replace('\0', QByteArrayView()));
        else
            chunk_->set(column, text);
    }
    void endRow() {
        if (chunk_->endRow())
            pipe_.pass(*std::exchange(chunk_, nullptr));
    }

    const ColumnPlan &plan_;
    const ChunkLayout &layout_;
    const std::atomic<bool> &cancelled_;
    ChunkPipe &pipe_;
    WideTexts &wide_;
    ValueChunk *chunk_ = nullptr;
    qint64 rows_ = 0;
};

using Produce = std::function<void(TextRowSink &, const std::atomic<bool> &cancelled)>;

// Rows appended in chunks between the flushes that type them into the table: bounds what the appenders hold.
constexpr int kChunksPerFlush = 16;
// Fewer are flushed as soon as no chunk waits, so the engine types rows while the reader reads, and little is left
// for the end; fewer still would cost more in the statement each flush runs than the overlap gains.
constexpr int kChunksPerIdleFlush = 2;

// Whether the appended chunks are flushed now: `pending` of them, and `more` waiting to be appended.
bool flushDue(int pending, bool more) {
    return pending >= kChunksPerFlush || (!more && pending >= kChunksPerIdleFlush);
}

// Runs `produce` on a thread of its own while this one runs `prepare` (making the table and its appenders, while the
// first rows are read) and then hands each full chunk to `deliver` (with whether another waits), so the reading of the
// source and the engine's work overlap; the reader's failure is thrown here as it was thrown. Returns the rows.
qint64 pipeRows(const ColumnPlan &plan, const ChunkLayout &layout, const Produce &produce,
                const std::atomic<bool> &cancelled, WideTexts &wide, const std::function<void()> &prepare,
                const std::function<void(ValueChunk &, bool more)> &deliver) {
    ChunkPipe pipe(layout.columns, kChunksPerFlush + 8);
    qint64 rows = 0;
    std::thread reader([&] {
        try {
            ChunkSink sink(plan, layout, cancelled, pipe, wide);
            produce(sink, cancelled);
            sink.finish();
            rows = sink.rows();
            pipe.end(nullptr);
        } catch (const ChunkPipe::Closed &) {
            pipe.end(nullptr); // the loader failed and says why
        } catch (...) {
            pipe.end(std::current_exception());
        }
    });
    auto join = qScopeGuard([&] {
        pipe.close();
        reader.join();
    });
    prepare();
    bool more = false;
    while (ValueChunk *chunk = pipe.next(more)) {
        deliver(*chunk, more);
        pipe.giveBack(*chunk);
    }
    return rows; // written before the reader ended, which next() waited for
}

} // namespace

bool isBlankImportText(QByteArrayView utf8) {
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(utf8).trimmed().isEmpty();
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

QString importCastExprForType(const QString &source, const QString &typeKey, const QString &dateFormatId,
                              const QString &dateTimeFormatId, int decimals, bool date1904, int precision) {
    if (typeKey == QLatin1String("numeric"))
        return duckDbStringColumnToDecimalExpr(source, decimals, precision);
    if (typeKey == QLatin1String("date")) {
        const std::optional<TextDateFormat> format = textDateFormatFromStorageId(dateFormatId);
        // The general text rule reads a bare number as a serial of the 1900 system.
        if (date1904 && !format)
            return QStringLiteral("(COALESCE(") + serialDateExpr(source, true) + QStringLiteral(", ") +
                   duckDbStringColumnToDateExpr(source) + QStringLiteral("))");
        return QStringLiteral("(COALESCE(") + duckDbStringColumnToDateExpr(source, format) + QStringLiteral(", ") +
               serialDateExpr(source, date1904) + QStringLiteral("))");
    }
    if (typeKey == QLatin1String("datetime"))
        return QStringLiteral("(COALESCE(") +
               duckDbStringColumnToTimestampExpr(
                   source,
                   textDateTimeFormatFromStorageId(dateTimeFormatId).value_or(TextDateTimeFormat::isoDateTime)) +
               QStringLiteral(", ") + serialDateTimeExpr(source, date1904) + QStringLiteral("))");
    return QStringLiteral("CAST(") + source + QStringLiteral(" AS VARCHAR)");
}

namespace {

// The chunk column of kept column i, and for a typed one the column of the texts left to the engine's cast.
QString textColumn(int i) { return QStringLiteral("c%1").arg(i); }
QString castTextColumn(int i) { return QStringLiteral("t%1").arg(i); }

QString castOf(const ColumnPlan &plan, int i, const QString &source, bool date1904, bool wide) {
    return importCastExprForType(source, plan.types[i], plan.dateFormats[i], plan.dateTimeFormats[i], plan.decimals[i],
                                 date1904, wide ? kDuckDbDecimalCastPrecision : kDuckDbNarrowDecimalPrecision);
}

QString castOf(const ColumnPlan &plan, int i, const QString &source, bool date1904) {
    return castOf(plan, i, source, date1904, plan.wide[i]);
}

// The SELECT list that types every kept text column c<i> as its column of the table.
QString typedItems(const ColumnPlan &plan, bool date1904) {
    QStringList items;
    for (int i : plan.included)
        items.append(QStringLiteral("  ") + castOf(plan, i, textColumn(i), date1904) + QStringLiteral(" AS ") +
                     sqlQuoteIdentifier(plan.names[i]));
    return items.join(QStringLiteral(",\n"));
}

// Per typed column, in order, whether the chunks a statement takes may hold texts left to the engine's cast.
using CastColumns = QList<bool>;

// The SELECT list over chunks of typedLayout: a typed column's value as the sink read it, else its text cast; a typed
// column whose texts `cast` leaves out is taken as read, its cast being costly to plan and run.
QString directItems(const ColumnPlan &plan, bool date1904, const CastColumns &cast) {
    QStringList items;
    qsizetype k = 0;
    for (int i : plan.included)
        items.append(isTypedKey(plan.types[i]) && cast.value(k++, false)
                         ? QStringLiteral("  CASE WHEN %1 IS NULL THEN %2 ELSE %3 END")
                               .arg(castTextColumn(i), textColumn(i), castOf(plan, i, castTextColumn(i), date1904))
                         : QStringLiteral("  ") + textColumn(i));
    return items.join(QStringLiteral(",\n"));
}

// The kept columns of a typed kind, in order.
QList<int> typedColumns(const ColumnPlan &plan) {
    QList<int> typed;
    for (int i : plan.included)
        if (isTypedKey(plan.types[i]))
            typed.append(i);
    return typed;
}

// Per typed column, in order, the count of its non-blank texts in `column(i)` that do not convert; then per typed
// column the count of those that DECIMAL(38, d) reads, for a Numeric column held in 18 digits (else 0). Both are 0
// for a column whose texts `cast` leaves out.
QString unreadCountItems(const ColumnPlan &plan, const QList<int> &typed, bool date1904, QString (*column)(int),
                         const CastColumns &cast) {
    QStringList counts, widening;
    for (qsizetype k = 0; k < typed.size(); ++k) {
        if (!cast.value(k, false)) {
            counts.append(QStringLiteral("0"));
            widening.append(QStringLiteral("0"));
            continue;
        }
        const int i = typed[k];
        const QString typedCast = castOf(plan, i, column(i), date1904);
        counts.append(
            QStringLiteral("count_if(NULLIF(TRIM(%1), '') IS NOT NULL AND (%2) IS NULL)").arg(column(i), typedCast));
        widening.append(plan.types[i] == QLatin1String("numeric") && !plan.wide[i]
                            ? QStringLiteral("count_if((%1) IS NULL AND (%2) IS NOT NULL)")
                                  .arg(typedCast, castOf(plan, i, column(i), date1904, true))
                            : QStringLiteral("0"));
    }
    return (counts + widening).join(QStringLiteral(", "));
}

// Per typed column, in order: the non-blank texts left empty, and those of them DECIMAL(38, d) reads.
struct TypedCounts {
    QList<qint64> unread, widening;
};

QList<qint64> firstRow(const Result &result, qsizetype columns) {
    QList<qint64> values;
    for (qsizetype k = 0; k < columns; ++k)
        values.append(result.value(0, int(k)).toLongLong());
    return values;
}

// The table is made empty with its typed columns, and the rows go straight into it through an appender whose INSERT
// casts only the texts the sink could not read as their column's type; the counts of unread values per typed column
// (see TypedCounts), when asked for, come from a second appender over those texts in the same chunks, so no text is
// stored. A Numeric column held in 18 digits whose texts may need 38 is widened where the reading met the first such
// text, before the chunk holding it is loaded: the rows already in keep their values in the wider type, and the rest go
// in as before, the INSERT's cast then being the wide one, so the source is read once.
void loadDirect(Connection &connection, const QString &tableName, const QString &target, ColumnPlan &plan,
                const QString &stage, const Produce &produce, const std::atomic<bool> &cancelled, bool date1904,
                TypedCounts *counts, qint64 &rows) {
    const ChunkLayout layout = typedLayout(plan);
    QStringList columns, nulls;
    for (int i : plan.included) {
        columns.append(textColumn(i));
        nulls.append(QStringLiteral("CAST(NULL AS VARCHAR) AS ") + textColumn(i));
    }
    const QList<int> typed = typedColumns(plan);
    for (int i : typed)
        columns.append(castTextColumn(i));
    const QString stageTable = QStringLiteral("temp.main.") + sqlQuoteIdentifier(stage);
    std::optional<ChunkAppender> insert, plain;
    std::unique_ptr<ChunkAppender> count;
    // The appenders that cast, made when a chunk first needs them and again when a column is widened, since their
    // casts follow the plan; they cast the columns some chunk so far held texts to cast in, so a sheet whose only such
    // text is one amount plans and runs one small cast.
    CastColumns castColumns(typed.size(), false);
    const auto openCasts = [&] {
        insert.emplace(connection,
                       QStringLiteral("INSERT INTO ") + target + QStringLiteral("\nSELECT\n") +
                           directItems(plan, date1904, castColumns) + QStringLiteral("\nFROM appended_data"),
                       columns, layout.columns);
        if (counts && !typed.isEmpty())
            count = std::make_unique<ChunkAppender>(
                connection,
                QStringLiteral("INSERT INTO ") + stageTable + QStringLiteral(" SELECT ") +
                    unreadCountItems(plan, typed, date1904, castTextColumn, castColumns) +
                    QStringLiteral(" FROM appended_data"),
                columns, layout.columns);
    };
    const auto closeCasts = [&] {
        if (insert)
            insert->close();
        insert.reset();
        if (count)
            count->close();
        count.reset();
    };
    const auto prepare = [&] {
        connection.execute(QStringLiteral("CREATE OR REPLACE TABLE ") + target + QStringLiteral(" AS\nSELECT\n") +
                           typedItems(plan, date1904) + QStringLiteral("\nFROM (SELECT ") +
                           nulls.join(QStringLiteral(", ")) + QStringLiteral(") WHERE false"));
        plain.emplace(connection, QStringLiteral("main"), tableName);
        if (counts && !typed.isEmpty()) {
            QStringList countColumns;
            for (qsizetype k = 0; k < 2 * typed.size(); ++k)
                countColumns.append(QStringLiteral("n%1 BIGINT").arg(k));
            connection.execute(QStringLiteral("CREATE TEMP TABLE ") + sqlQuoteIdentifier(stage) + QStringLiteral(" (") +
                               countColumns.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    };
    // The texts left to the engine's cast are in the chunk columns after the kept ones: a chunk without any adds
    // nothing to the counts, and most chunks have none.
    const auto holdsCastTexts = [&](const ValueChunk &chunk) {
        for (qsizetype c = plan.included.size(); c < layout.columns.size(); ++c)
            if (chunk.holdsValues(int(c)))
                return true;
        return false;
    };
    // A chunk whose every value the sink read goes to the table as it is, through the table's own appender, with no
    // statement to run; the others through the INSERT that casts. Each appender's rows are flushed before the other
    // takes any, so the rows keep their order. A widened column still takes the chunks' DECIMAL(18, d) values through
    // the table's appender, which the engine widens exactly, so an early wide amount leaves the later rows on the
    // cheap path.
    int plainPending = 0, castPending = 0;
    const int kept = int(plan.included.size());
    const auto flushCasts = [&] {
        insert->flush();
        if (count)
            count->flush();
        castPending = 0;
    };
    WideTexts wideTexts(kept);
    const auto widenWhereSeen = [&] {
        QList<int> widen;
        for (int k = 0; k < kept; ++k)
            if (const int i = plan.included[k];
                wideTexts.seen(k) && plan.types[i] == QLatin1String("numeric") && !plan.wide[i])
                widen.append(i);
        if (widen.isEmpty())
            return;
        plain->close();
        plain.reset();
        closeCasts();
        castPending = plainPending = 0;
        for (int i : widen) {
            widenImportDecimalColumn(connection, tableName, plan.names[i], plan.decimals[i]);
            plan.wide[i] = true;
        }
        plain.emplace(connection, QStringLiteral("main"), tableName);
    };
    // The cast appenders for a chunk, made again over more columns when it holds texts to cast where none came before.
    const auto castsFor = [&](const ValueChunk &chunk) {
        bool grown = !insert;
        for (qsizetype k = 0; k < typed.size(); ++k)
            if (chunk.holdsValues(kept + int(k)) && !castColumns[k])
                grown = castColumns[k] = true;
        if (!grown)
            return;
        if (castPending > 0)
            flushCasts();
        closeCasts();
        openCasts();
    };
    rows = pipeRows(plan, layout, produce, cancelled, wideTexts, prepare, [&](ValueChunk &chunk, bool more) {
        widenWhereSeen();
        if (!holdsCastTexts(chunk)) {
            if (castPending > 0)
                flushCasts();
            plain->appendLeading(chunk, kept);
            if (flushDue(++plainPending, more)) {
                plain->flush();
                plainPending = 0;
            }
            return;
        }
        if (std::exchange(plainPending, 0) > 0)
            plain->flush();
        castsFor(chunk);
        insert->append(chunk);
        if (count)
            count->append(chunk);
        if (flushDue(++castPending, more))
            flushCasts();
    });
    plain->close();
    closeCasts();
    if (counts && !typed.isEmpty()) {
        QStringList sums;
        for (qsizetype k = 0; k < 2 * typed.size(); ++k)
            sums.append(QStringLiteral("coalesce(sum(n%1), 0)").arg(k));
        const Result perColumn = connection.query(QStringLiteral("SELECT ") + sums.join(QStringLiteral(", ")) +
                                                  QStringLiteral(" FROM ") + stageTable);
        const QList<qint64> all = firstRow(perColumn, 2 * typed.size());
        counts->unread = all.mid(0, typed.size());
        counts->widening = all.mid(typed.size());
        connection.execute(QStringLiteral("DROP TABLE ") + stageTable);
    } else if (counts) {
        counts->unread = counts->widening = QList<qint64>(typed.size(), 0);
    }
}

} // namespace

std::optional<QString> tooWideImportRefusal(qsizetype columns, const QString &tableName) {
    if (columns <= kMaxImportColumns)
        return std::nullopt;
    return QStringLiteral("The table \"%1\" would have %2 columns, more than the %3 a table can hold here. Import "
                          "fewer columns: choose a narrower range of the source, or set the columns you do not need "
                          "to Ignore.")
        .arg(tableName, groupedCount(columns), groupedCount(kMaxImportColumns));
}

void refuseTooWideImport(qsizetype columns, const QString &tableName) {
    if (const std::optional<QString> refusal = tooWideImportRefusal(columns, tableName))
        throw std::runtime_error(refusal->toStdString());
}

qint64 loadTextRowsToDuckDb(DuckDbManager &manager, const QString &tableName, const ImportColumnLists &columns,
                            const Produce &produce, bool date1904, bool typesInferred, qint64 *unreadValues,
                            const std::function<void(Connection &, qint64 rows)> &beforeCommit) {
    refuseTooWideImport(columns.columnNames.size() - columns.columnTypes.count(QStringLiteral("ignore")), tableName);
    ColumnPlan plan(columns);
    const QString stage = QStringLiteral("kto_import_stage_%1").arg(reinterpret_cast<quintptr>(&plan), 0, 16);
    const QString target = QStringLiteral("main.") + sqlQuoteIdentifier(tableName);
    qint64 rows = 0;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        TypedCounts counts;
        loadDirect(connection, tableName, target, plan, stage, produce, cancelled, date1904, &counts, rows);
        // The load widens a Numeric column where it meets an amount past 18 digits; one it did not see as such yet
        // DECIMAL(38, d) reads (none is known) makes the column wide and the rows load again, so no amount is lost.
        const QList<int> typed = typedColumns(plan);
        bool widened = false;
        for (qsizetype k = 0; k < typed.size(); ++k)
            if (counts.widening.value(k) > 0)
                widened = plan.wide[typed[k]] = true;
        if (widened)
            loadDirect(connection, tableName, target, plan, stage, produce, cancelled, date1904, &counts, rows);
        QList<qint64> &unread = counts.unread;
        if (typesInferred) {
            // A guessed type holds only when every value reads as it: a column with any other turns to text, and the
            // rows are loaded again, so no value is lost. The others read every value, so nothing else changes.
            bool demoted = false;
            for (qsizetype k = 0; k < typed.size(); ++k) {
                if (unread.value(k) > 0) {
                    plan.types[typed[k]] = QStringLiteral("string");
                    demoted = true;
                }
            }
            if (demoted)
                loadDirect(connection, tableName, target, plan, stage, produce, cancelled, date1904, nullptr, rows);
            unread.clear();
        }
        if (unreadValues)
            *unreadValues = std::accumulate(unread.begin(), unread.end(), qint64(0));
        if (beforeCommit)
            beforeCommit(connection, rows);
    });
    return rows;
}

} // namespace kto
