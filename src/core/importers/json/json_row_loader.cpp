#include "importers/json/json_row_loader.h"

#include "engine/database.h"
#include "importers/import_column_names.h"
#include "importers/json/json_array_chunks.h"
#include "importers/json/json_document.h"
#include "importers/json/json_tabular_parser.h"
#include "importers/import_creation_record.h"
#include "importers/import_progress.h"
#include "importers/import_kto_commands.h"
#include "importers/import_load.h"
#include "importers/import_log_entry.h"
#include "importers/import_text_rows.h"
#include "importers/import_typed_text.h"
#include "interpreter/deep_json_refusal.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "platform/mapped_file_pages.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "text/number_text.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"
#include "text/text_file_encoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Korvel project is currently open.";
const char *const kNoRows = "No rows found at the selected JSON path.";
const char *const kAllIgnored = "JSON import has no columns to import (all columns are Ignore).";
constexpr int kDecimalDigits = 18;

int clampDecimals(int decimals) { return std::clamp(decimals, 0, 8); }

QString entryOr(const QStringList &list, qsizetype i, const QString &fallback = {}) {
    return i < list.size() ? list[i] : fallback;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Trimmed as QString trims: for ASCII text, the space and the controls tab to carriage return.
std::string_view trimmedAscii(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "1" added to a string of decimal digits.
void incrementDigits(std::string &digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

void dropLeadingZeros(std::string &digits) {
    const size_t zeros = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    digits.erase(0, zeros);
}

// The exact decimal of an ASCII number text, trimmed and without its thousands separators. Every form the
// column accepts is ASCII, so a text with any other character is no number.
std::optional<std::string> exactDecimalAscii(std::string_view text, int decimals, int most = kDecimalDigits) {
    size_t i = 0;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;
    qint64 fractionDigits = 0;
    bool any = false;
    for (; i < n && isAsciiDigit(text[i]); any = true)
        digits.push_back(text[i++]);
    if (i < n && text[i] == '.') {
        for (++i; i < n && isAsciiDigit(text[i]); any = true, ++fractionDigits)
            digits.push_back(text[i++]);
    }
    if (!any)
        return std::nullopt;
    qint64 exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        bool exponentDigits = false;
        for (; i < n && isAsciiDigit(text[i]); exponentDigits = true)
            exponent = std::min<qint64>(exponent * 10 + (text[i++] - '0'), 1'000'000);
        if (!exponentDigits)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    dropLeadingZeros(digits);
    // value = digits * 10^(exponent - fractionDigits); the column holds value * 10^decimals as an integer.
    const qint64 shift = exponent - fractionDigits + decimals;
    const qint64 size = static_cast<qint64>(digits.size());
    std::string scaled;
    if (digits == "0") {
        scaled = "0";
    } else if (shift >= 0) {
        if (size + shift > most)
            return std::nullopt;
        scaled = digits + std::string(static_cast<size_t>(shift), '0');
    } else {
        const qint64 keep = size + shift;
        if (keep < 0) {
            scaled = "0";
        } else {
            scaled = keep == 0 ? std::string("0") : digits.substr(0, static_cast<size_t>(keep));
            if (digits[static_cast<size_t>(keep)] >= '5')
                incrementDigits(scaled);
        }
    }
    dropLeadingZeros(scaled);
    if (scaled.size() > size_t(most))
        return std::nullopt;
    const bool zero = scaled == "0";
    if (scaled.size() <= size_t(decimals))
        scaled.insert(0, size_t(decimals) + 1 - scaled.size(), '0');
    if (decimals > 0)
        scaled.insert(scaled.size() - size_t(decimals), 1, '.');
    return negative && !zero ? "-" + scaled : scaled;
}

// The exact decimal of a trimmed ASCII number text, its commas read by the one rule for thousands separators.
std::optional<std::string> exactDecimalOfNumberText(std::string_view text, int decimals, int most = kDecimalDigits) {
    if (text.find(',') == std::string_view::npos)
        return exactDecimalAscii(text, decimals, most);
    const std::optional<QString> plain =
        numberTextWithoutThousandsSeparators(QString::fromLatin1(text.data(), qsizetype(text.size())));
    return plain ? exactDecimalAscii(plain->toStdString(), decimals, most) : std::nullopt;
}

// The settings of each configured column, worked out once for all records.
struct ColumnPlan {
    QStringList names; // sanitized, one per configured column
    QList<qsizetype> included;
    QStringList types;
    QStringList dateFormats;
    QStringList dateTimeFormats;
    QList<int> decimals;
    std::vector<bool> wide;              // a Numeric column held in DECIMAL(38, d)
    std::vector<std::string> sourceKeys; // trimmed
    std::vector<bool> isoDates;          // a date column read as yyyy-MM-dd
    std::vector<bool> isoDateTimes;      // a date-time column read by the ISO rule

    ColumnPlan(const JsonImportConfig &config, std::vector<bool> wideColumns) : wide(std::move(wideColumns)) {
        const ImportColumnLists &c = config.columns;
        wide.resize(size_t(c.columnNames.size()), false);
        names = sanitizeImportColumnNames(c.columnNames);
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            types.append(entryOr(c.columnTypes, i, QStringLiteral("string")));
            requireKnownType(c.columnNames[i], types.last());
            dateFormats.append(entryOr(c.columnDateFormats, i));
            dateTimeFormats.append(entryOr(c.columnDateTimeFormats, i));
            decimals.append(i < c.columnDecimals.size() ? c.columnDecimals[i] : 2);
            sourceKeys.push_back(entryOr(config.sourceKeys, i).trimmed().toStdString());
            isoDates.push_back(types.last() == QLatin1String("date") &&
                               textDateFormatFromStorageId(dateFormats.last()).value_or(TextDateFormat::usMdySlash) ==
                                   TextDateFormat::isoYmd);
            const TextDateTimeFormat dateTimeFormat =
                textDateTimeFormatFromStorageId(dateTimeFormats.last()).value_or(TextDateTimeFormat::isoDateTime);
            isoDateTimes.push_back(types.last() == QLatin1String("datetime") &&
                                   dateTimeFormat != TextDateTimeFormat::usMdyDateTime &&
                                   dateTimeFormat != TextDateTimeFormat::usMdyDateTimeMs);
            if (types.last() != QLatin1String("ignore"))
                included.append(i);
        }
    }

    // A configuration is written by hand as often as by the wizard: a type it does not know ("Numeric" for
    // "numeric") would load the column as text where a type was asked for, so it is refused, named, before the load.
    static void requireKnownType(const QString &column, const QString &type) {
        static const QStringList known = {QStringLiteral("string"), QStringLiteral("numeric"), QStringLiteral("date"),
                                          QStringLiteral("datetime"), QStringLiteral("ignore")};
        if (!known.contains(type))
            throw std::runtime_error(
                QStringLiteral("The column \"%1\" has the type \"%2\", which is not one of \"string\", \"numeric\", "
                               "\"date\", \"datetime\" or \"ignore\" (in lower case), so nothing was imported.")
                    .arg(column, type)
                    .toStdString());
    }

    QString createStatement(const QString &tableName) const {
        QStringList definitions;
        for (qsizetype i : included)
            definitions.append(sqlQuoteIdentifier(names[i]) + QLatin1Char(' ') +
                               (wide[size_t(i)] ? QStringLiteral("DECIMAL(38, %1)").arg(clampDecimals(decimals[i]))
                                                : duckDbTypeFromConfig(types[i], decimals[i])));
        return QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(tableName) + QStringLiteral(" (") +
               definitions.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
};

std::optional<QStringList> rowFromRecord(const JsonValue &record, qsizetype columns,
                                         const std::vector<std::string> &sourceKeys) {
    QStringList row(columns, QString());
    if (record.isObject()) {
        for (qsizetype i = 0; i < columns; ++i) {
            const JsonValue *value = JsonTabularParser::valueAtSourceKey(record, std::string_view(sourceKeys[i]));
            if (value && !value->isNull())
                row[i] = JsonTabularParser::jsonValueToCellString(*value);
        }
        return row;
    }
    if (record.isArray()) {
        for (qsizetype i = 0; i < columns && static_cast<size_t>(i) < record.items.size(); ++i)
            row[i] = JsonTabularParser::jsonValueToCellString(record.items[static_cast<size_t>(i)]);
        return row;
    }
    if (columns != 1)
        return std::nullopt;
    row[0] = JsonTabularParser::jsonValueToCellString(record);
    return row;
}

// A cell's text in UTF-8 as JsonTabularParser::cellText gives it; a nested value as compact JSON in `scratch`.
std::string_view cellUtf8(const JsonValue *value, std::string &scratch) {
    if (!value)
        return {};
    switch (value->kind) {
    case JsonKind::null: return {};
    case JsonKind::boolean: return value->boolean ? "true" : "false";
    case JsonKind::number:
    case JsonKind::string: return value->text;
    case JsonKind::array:
    case JsonKind::object: break;
    }
    scratch = compactJson(*value);
    return scratch;
}

// "yyyy-MM-dd" exactly, a real calendar day: what the ISO date rule reads it as, without its general parse.
std::optional<QDate> plainIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (size_t i = 0, part = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) {
            ++part;
            continue;
        }
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        parts[part] = parts[part] * 10 + (text[i] - '0');
    }
    const QDate date(parts[0], parts[1], parts[2]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Converts records into the cells of their rows: into the engine's appender on the load's thread, or into a
// batch on a worker that the load's thread appends later. `Out` takes appendUtf8, appendMicros, append and endRow.
class RecordCells {
public:
    explicit RecordCells(const JsonImportConfig &config, std::vector<bool> wide = {})
        : plan_(config, std::move(wide)), widened_(plan_.wide.size(), false) {}

    const ColumnPlan &plan() const { return plan_; }
    // The Numeric columns read in 18 digits that met an amount past them, which was given in full all the same:
    // the table's column must be made DECIMAL(38, d) before those cells reach it.
    const std::vector<bool> &widened() const { return widened_; }
    // Column i's amounts are read in 38 digits from now on.
    void widen(qsizetype i) { plan_.wide[size_t(i)] = true; }

    // Puts the record's row into `out`; false when the record gives none (a plain value while several
    // columns are configured). Counts the non-blank values that did not read in their column's type.
    template <typename Out>
    bool put(const JsonValue &record, Out &out, qint64 &unread) {
        if (!record.isObject() && !record.isArray() && plan_.names.size() != 1)
            return false;
        for (qsizetype i : plan_.included)
            if (!putCell(out, cellUtf8(cellValue(record, i), scratch_), i))
                ++unread;
        out.endRow();
        return true;
    }

private:
    const JsonValue *cellValue(const JsonValue &record, qsizetype column) const {
        if (record.isObject())
            return JsonTabularParser::valueAtSourceKey(record, std::string_view(plan_.sourceKeys[size_t(column)]));
        if (record.isArray())
            return size_t(column) < record.items.size() ? &record.items[size_t(column)] : nullptr;
        return &record;
    }

    // Puts the cell's value as importCellValue reads its text, with the common forms (text, plain decimal
    // numbers, ISO dates and date-times) read from the UTF-8 bytes; false when a non-blank text gave no value.
    template <typename Out>
    bool putCell(Out &out, std::string_view text, qsizetype i) {
        const QByteArrayView bytes(text.data(), qsizetype(text.size()));
        if (isBlankImportText(bytes)) {
            out.appendUtf8(QByteArrayView());
            return true;
        }
        const QString &type = plan_.types[i];
        if (type != QLatin1String("numeric") && type != QLatin1String("date") && type != QLatin1String("datetime")) {
            if (text.find('\0') == std::string_view::npos)
                out.appendUtf8(bytes);
            else // the engine's text holds no NUL
                out.appendUtf8(bytes.toByteArray().replace('\0', QByteArrayView()));
            return true;
        }
        if (type == QLatin1String("numeric") && isAscii(text)) {
            const int decimals = clampDecimals(plan_.decimals[i]);
            const bool wide = plan_.wide[size_t(i)];
            const std::string_view number = trimmedAscii(text);
            std::optional<std::string> exact =
                exactDecimalOfNumberText(number, decimals, wide ? kWideImportDecimalDigits : kDecimalDigits);
            if (!exact && !wide) {
                exact = exactDecimalOfNumberText(number, decimals, kWideImportDecimalDigits);
                if (exact)
                    widened_[size_t(i)] = true;
            }
            out.appendUtf8(exact ? QByteArrayView(exact->data(), qsizetype(exact->size())) : QByteArrayView());
            return exact.has_value();
        }
        if (plan_.isoDates[size_t(i)])
            if (const std::optional<QDate> date = plainIsoDate(text)) {
                out.append(*date);
                return true;
            }
        const std::string_view trimmed = trimmedAscii(text);
        if (plan_.isoDateTimes[size_t(i)])
            if (const std::optional<qint64> micros =
                    importIsoTimestampFromText(QByteArrayView(trimmed.data(), qsizetype(trimmed.size())))) {
                out.appendMicros(*micros);
                return true;
            }
        if (type == QLatin1String("datetime")) {
            const std::optional<qint64> micros =
                importDateTimeMicros(QString::fromUtf8(bytes), plan_.dateTimeFormats[i]);
            if (!micros) {
                out.appendUtf8(QByteArrayView());
                return false;
            }
            out.appendMicros(*micros);
            return true;
        }
        const QVariant value = importCellValue(QString::fromUtf8(bytes), type, plan_.dateFormats[i],
                                               plan_.dateTimeFormats[i], plan_.decimals[i]);
        out.append(value);
        return !value.isNull();
    }

    ColumnPlan plan_;
    std::vector<bool> widened_;
    std::string scratch_; // a nested value's compact text
};

// What a record stream hands its records to.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void record(const JsonValue &record) = 0;
    // The records path was met again (a repeated key): its last value is the one that counts.
    virtual void restart() = 0;
};

// Receives the records inside the load's transaction. The table is made when the first rows are written, so an
// empty record list fails before any table exists. The rows are converted into batches written a batch at a time;
// a batch holding an amount past 18 digits of a column still held in 18 has that column widened in place first, so
// the document is read once whatever it holds.
class RowSink : public RecordSink {
public:
    static constexpr qint64 kBatchRecords = 2048;

    RowSink(Connection &connection, const std::atomic<bool> &cancelled, const JsonImportConfig &config,
            const JsonLoadSteps &steps, size_t documentBytes = 0)
        : connection_(connection), cancelled_(cancelled), config_(config), steps_(steps), documentBytes_(documentBytes),
          cells_(config) {}

    // The reader whose place in the document tells how much of it has been read.
    void followReading(const JsonEventHandler *reading) { reading_ = reading; }

    void record(const JsonValue &record) override {
        checkCancel();
        ++records_;
        if (cells_.plan().included.isEmpty())
            return; // refused once the whole document has been read
        if (cells_.put(record, pending_, unread_))
            ++rows_;
        if (++pending_.records >= kBatchRecords) {
            writePending();
            if (reading_)
                readTo(reading_->bytesRead());
        }
    }

    // The rows a worker converted, written in file order.
    void batch(const JsonCellBatch &batch) {
        checkCancel();
        checkStop();
        records_ += batch.records;
        if (cells_.plan().included.isEmpty() || batch.records == 0)
            return;
        widen(batch.widened);
        batch.replay(appender(), cells_.plan().included.size());
        rows_ += batch.rows;
        unread_ += batch.unreadValues;
    }

    void restart() override {
        if (appender_) {
            appender_->close();
            appender_.reset();
        }
        pending_.clear();
        tableMade_ = false; // made again, from nothing
        records_ = 0;
        rows_ = 0;
        unread_ = 0;
    }

    qint64 records() const { return records_; }
    qint64 unreadValues() const { return unread_; }

    // Says that the first `bytes` of the document have been read and their rows written.
    void readTo(size_t bytes) const {
        if (steps_.readShare && documentBytes_ > 0)
            steps_.readShare(std::min(1.0, double(bytes) / double(documentBytes_)));
    }

    qint64 finish() {
        if (records_ == 0)
            throw std::runtime_error(kNoRows);
        if (cells_.plan().included.isEmpty())
            throw std::runtime_error(kAllIgnored);
        writePending();
        appender().close();
        return rows_;
    }

private:
    void checkCancel() const {
        if (cancelled_.load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }
    void checkStop() const {
        if (steps_.shouldStop && steps_.shouldStop())
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }

    void writePending() {
        checkStop();
        widen(cells_.widened());
        if (pending_.rows > 0)
            pending_.replay(appender(), cells_.plan().included.size());
        pending_.clear();
    }

    // Makes the columns marked in `needed` DECIMAL(38, d), in place where the table has been made: the amounts
    // written so far keep every digit, in the same transaction.
    void widen(const std::vector<bool> &needed) {
        for (size_t i = 0; i < needed.size(); ++i) {
            if (!needed[i] || cells_.plan().wide[i])
                continue;
            if (appender_) {
                appender_->close();
                appender_.reset();
            }
            if (tableMade_)
                widenImportDecimalColumn(connection_, config_.tableName, cells_.plan().names[qsizetype(i)],
                                         cells_.plan().decimals[qsizetype(i)]);
            cells_.widen(qsizetype(i));
        }
    }

    Appender &appender() {
        if (!appender_) {
            if (!tableMade_) {
                connection_.execute(cells_.plan().createStatement(config_.tableName));
                tableMade_ = true;
            }
            appender_ = std::make_unique<Appender>(connection_, config_.tableName, QStringLiteral("main"));
        }
        return *appender_;
    }

    Connection &connection_;
    const std::atomic<bool> &cancelled_;
    const JsonImportConfig &config_;
    const JsonLoadSteps &steps_;
    size_t documentBytes_;
    RecordCells cells_;
    JsonCellBatch pending_; // the records converted since the last write
    const JsonEventHandler *reading_ = nullptr;
    std::unique_ptr<Appender> appender_;
    bool tableMade_ = false;
    qint64 records_ = 0;
    qint64 rows_ = 0;
    qint64 unread_ = 0;
};

// Receives the records of one piece on a worker, into the batch the load's thread appends.
class BatchSink : public RecordSink {
public:
    BatchSink(RecordCells &cells, JsonCellBatch &out, const std::atomic<bool> &cancelled)
        : cells_(cells), out_(out), cancelled_(cancelled) {}

    void record(const JsonValue &record) override {
        if (cancelled_.load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
        ++out_.records;
        if (!cells_.plan().included.isEmpty())
            cells_.put(record, out_, out_.unreadValues);
    }
    void restart() override {} // a piece's root array is met once

private:
    RecordCells &cells_;
    JsonCellBatch &out_;
    const std::atomic<bool> &cancelled_;
};

// Streams a document past, building only the elements of the array at the records path. It also notes
// what the tabular parser would refuse: no array anywhere it looks, and a records path that ends
// elsewhere than at an array.
class RecordStream : public JsonEventHandler {
public:
    RecordStream(const QStringList &path, RecordSink &sink) : sink_(sink) {
        for (const QString &segment : path)
            path_.push_back(segment.toStdString());
    }

    bool foundDiscoverableArray = false;
    bool targetIsArray = false;
    int targetHits = 0;

    void nullValue() override {
        scalar([&] { builder_.nullValue(); });
    }
    void booleanValue(bool value) override {
        scalar([&] { builder_.booleanValue(value); });
    }
    void numberValue(std::string_view literal) override {
        scalar([&] { builder_.numberValue(literal); });
    }
    void stringValue(std::string &&value) override {
        scalar([&] { builder_.stringValue(std::move(value)); });
    }

    void key(std::string &&key) override {
        if (recordDepth_ > 0)
            builder_.key(std::move(key));
        else
            frames_.back().key = std::move(key);
    }

    void startObject() override { startContainer(false); }
    void startArray() override { startContainer(true); }
    void endObject() override { endContainer(false); }
    void endArray() override { endContainer(true); }

private:
    struct Frame {
        bool array = false;
        bool onPath = false;       // this container is the value at path[0..keyDepth)
        bool discoverable = false; // reached from the root through objects only
        bool target = false;       // the records array itself
        int keyDepth = 0;
        std::string key; // objects: the member being read
    };

    struct Place {
        bool onPath = false;
        bool discoverable = false;
        bool record = false;
        int keyDepth = 0;
    };

    // Where the value that starts now stands.
    Place place() {
        Place at;
        if (frames_.empty()) {
            at.onPath = true;
            at.discoverable = true;
            return at;
        }
        Frame &top = frames_.back();
        if (top.array) {
            if (top.discoverable && top.keyDepth <= 6)
                foundDiscoverableArray = true;
            at.record = top.target;
            return at;
        }
        at.keyDepth = top.keyDepth + 1;
        at.discoverable = top.discoverable;
        at.onPath = top.onPath && static_cast<size_t>(top.keyDepth) < path_.size() &&
                    top.key == path_[static_cast<size_t>(top.keyDepth)];
        return at;
    }

    bool isTarget(const Place &at) const { return at.onPath && static_cast<size_t>(at.keyDepth) == path_.size(); }

    void hitTarget(bool array) {
        if (++targetHits > 1)
            sink_.restart();
        targetIsArray = array;
    }

    template <typename Put>
    void scalar(Put &&put) {
        if (recordDepth_ > 0) {
            put();
            return;
        }
        const Place at = place();
        if (at.record) {
            put();
            sink_.record(builder_.take());
        } else if (isTarget(at)) {
            hitTarget(false);
        }
    }

    void startContainer(bool array) {
        if (recordDepth_ > 0) {
            ++recordDepth_;
            array ? builder_.startArray() : builder_.startObject();
            return;
        }
        const Place at = place();
        if (at.record) {
            recordDepth_ = 1;
            array ? builder_.startArray() : builder_.startObject();
            return;
        }
        Frame frame;
        frame.array = array;
        frame.onPath = at.onPath;
        frame.discoverable = at.discoverable;
        frame.keyDepth = at.keyDepth;
        if (isTarget(at)) {
            hitTarget(array);
            frame.target = array;
        }
        frames_.push_back(std::move(frame));
    }

    void endContainer(bool array) {
        if (recordDepth_ > 0) {
            array ? builder_.endArray() : builder_.endObject();
            if (--recordDepth_ == 0)
                sink_.record(builder_.take());
            return;
        }
        frames_.pop_back();
    }

    RecordSink &sink_;
    std::vector<std::string> path_;
    std::vector<Frame> frames_;
    JsonValueBuilder builder_;
    int recordDepth_ = 0;
};

} // namespace

QString duckDbTypeFromConfig(const QString &typeKey, int decimals) {
    if (typeKey == QLatin1String("numeric"))
        return QStringLiteral("DECIMAL(18, %1)").arg(clampDecimals(decimals));
    if (typeKey == QLatin1String("date"))
        return QStringLiteral("DATE");
    if (typeKey == QLatin1String("datetime"))
        return QStringLiteral("TIMESTAMP");
    return QStringLiteral("VARCHAR");
}

std::optional<QString> exactDecimalText(QStringView cell, int decimals, int digits) {
    const QStringView text = cell.trimmed();
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return std::nullopt;
    const std::optional<std::string> exact =
        exactDecimalOfNumberText(text.toLatin1().toStdString(), clampDecimals(decimals), digits);
    return exact ? std::optional<QString>(QString::fromLatin1(exact->data(), qsizetype(exact->size()))) : std::nullopt;
}

namespace {

// "yyyy-MM-dd HH:mm:ss" with up to six fraction digits, read in the cell's format (ISO when none is set).
std::optional<QString> isoDateTimeOfCell(const QString &cell, const QString &dateTimeFormatId) {
    const TextDateTimeFormat format =
        textDateTimeFormatFromStorageId(dateTimeFormatId).value_or(TextDateTimeFormat::isoDateTime);
    return parseTextToIsoDateTime(cell.trimmed(), format);
}

} // namespace

QVariant importCellValue(const QString &cell, const QString &typeKey, const QString &dateFormatId,
                         const QString &dateTimeFormatId, int decimals) {
    const QString trimmed = cell.trimmed();
    if (trimmed.isEmpty())
        return QVariant();
    if (typeKey == QLatin1String("numeric")) {
        const std::optional<QString> exact = exactDecimalText(trimmed, decimals);
        return exact ? QVariant(*exact) : QVariant();
    }
    if (typeKey == QLatin1String("date")) {
        const TextDateFormat format = textDateFormatFromStorageId(dateFormatId).value_or(TextDateFormat::usMdySlash);
        const std::optional<QString> iso = parseTextToIsoDate(trimmed, format);
        const QDate date = iso ? QDate::fromString(*iso, Qt::ISODate) : QDate();
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (typeKey == QLatin1String("datetime")) {
        // The engine's text of the TIMESTAMP, which its column reads with the microseconds a QDateTime would drop,
        // and in no time zone, whose clocks may skip the hour.
        const std::optional<QString> iso = isoDateTimeOfCell(trimmed, dateTimeFormatId);
        return iso ? QVariant(*iso) : QVariant();
    }
    QString text = cell;
    text.remove(QChar(u'\0')); // the engine's text holds no NUL
    return text;
}

std::optional<qint64> importDateTimeMicros(const QString &cell, const QString &dateTimeFormatId) {
    const std::optional<QString> iso = isoDateTimeOfCell(cell, dateTimeFormatId);
    return iso ? importTimestampFromText(iso->toLatin1()) : std::nullopt;
}

std::optional<QStringList> jsonRowFromRecord(const JsonValue &record, const JsonImportConfig &config) {
    std::vector<std::string> keys;
    for (qsizetype i = 0; i < config.columns.columnNames.size(); ++i)
        keys.push_back(entryOr(config.sourceKeys, i).trimmed().toStdString());
    return rowFromRecord(record, config.columns.columnNames.size(), keys);
}

namespace {

struct InLoad {
    bool recorded = false;
    bool logged = false;
};

// The record and the log row the load's transaction can hold, written there after its last record.
InLoad writeInLoad(const JsonLoadSteps &steps, Connection &connection, qint64 rows) {
    InLoad done;
    done.recorded = steps.recordInLoad && steps.recordInLoad(connection);
    done.logged = steps.writeCommandLog && steps.logInLoad && steps.logInLoad(connection, rows);
    return done;
}

void runSteps(const JsonLoadSteps &steps, qint64 rows, InLoad done) {
    if (steps.loadCommitted)
        steps.loadCommitted();
    if (steps.tableLoaded && !done.recorded)
        steps.tableLoaded();
    if (steps.writeCommandLog && steps.rowsLoaded && !done.logged)
        steps.rowsLoaded(rows);
}

void requireOpen(DuckDbManager &manager) {
    if (!manager.isOpen())
        throw std::runtime_error(kNoProject);
}

} // namespace

qint64 importJsonArrayToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, const JsonValue &records,
                               const JsonLoadSteps &steps) {
    requireOpen(manager);
    if (!records.isArray() || records.items.empty())
        throw std::runtime_error(kNoRows);
    qint64 rows = 0;
    InLoad done;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        RowSink sink(connection, cancelled, config, steps);
        for (const JsonValue &record : records.items)
            sink.record(record);
        rows = sink.finish();
        if (steps.unreadValues)
            *steps.unreadValues = sink.unreadValues();
        done = writeInLoad(steps, connection, rows);
    });
    runSteps(steps, rows, done);
    return rows;
}

namespace {

// A large document whose root is the records array, parsed in pieces on several threads and appended in file
// order. False, with the sink emptied, when the document is to be read on one thread: a small one, another
// shape, or one whose pieces do not parse cleanly (that read then gives the fault its line and column).
bool readRootArrayInPieces(std::string_view document, const JsonImportConfig &config, const JsonPieceReading &reading,
                           const std::atomic<bool> &cancelled, RowSink &sink) {
    if (!config.recordsPath.isEmpty() || document.size() < reading.minimumBytes || reading.workers < 1 ||
        !jsonRootIsArray(document))
        return false;
    const JsonPieceParse parse = [&](std::string_view elements, JsonCellBatch &out) {
        thread_local std::string piece; // one buffer a worker, reused for each of its pieces
        piece.assign(1, '[').append(elements).append(1, ']');
        // Every amount a worker meets is given in full; the load's thread widens a column when one needs it.
        RecordCells cells(config);
        BatchSink batchSink(cells, out, cancelled);
        RecordStream stream({}, batchSink);
        readJson(piece, stream);
        out.widened = cells.widened();
    };
    JsonPieceReading followed = reading;
    followed.delivered = [&](std::string_view delivered) {
        if (reading.delivered)
            reading.delivered(delivered);
        sink.readTo(delivered.size());
    };
    const JsonPiecesOutcome outcome =
        readJsonArrayInPieces(document, followed, parse, [&](const JsonCellBatch &batch) { sink.batch(batch); });
    if (outcome == JsonPiecesOutcome::read && sink.records() > 0)
        return true;
    sink.restart();
    return false;
}

// The one read of the document into the table: the rows loaded, with the unread values given.
qint64 loadDocument(Connection &connection, const std::atomic<bool> &cancelled, const JsonImportConfig &config,
                    std::string_view document, const JsonStreamMessages &messages, const JsonLoadSteps &steps) {
    RowSink sink(connection, cancelled, config, steps, document.size());
    if (!readRootArrayInPieces(document, config, steps.pieceReading, cancelled, sink)) {
        RecordStream stream(config.recordsPath, sink);
        sink.followReading(&stream);
        try {
            readJson(document, stream);
        } catch (const JsonSyntaxError &error) {
            if (error.encoding)
                throw std::runtime_error(std::string("The JSON text is not valid UTF-8: ") + error.what());
            const QString message = messages.invalidJsonPrefix + QString::fromUtf8(error.what());
            if (messages.invalidJsonIsFormatError)
                throw formatFailure(message);
            throw std::runtime_error(message.toStdString());
        }
        sink.followReading(nullptr);
        if (messages.requireDiscoverableArray && !stream.foundDiscoverableArray)
            throw std::runtime_error(
                "No array found in JSON. Use an array of objects, e.g. [{\"col\": \"val\"}, ...].");
        if (!stream.targetIsArray)
            throw std::runtime_error(messages.notAnArray.toStdString());
        if (sink.records() == 0)
            throw std::runtime_error(messages.noRecords.toStdString());
    }
    const qint64 rows = sink.finish();
    sink.readTo(document.size());
    if (steps.unreadValues)
        *steps.unreadValues = sink.unreadValues();
    return rows;
}

} // namespace

qint64 importJsonDocumentToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, std::string_view document,
                                  const JsonStreamMessages &messages, const JsonLoadSteps &steps) {
    requireOpen(manager);
    qint64 rows = 0;
    InLoad done;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        rows = loadDocument(connection, cancelled, config, document, messages, steps);
        done = writeInLoad(steps, connection, rows);
    });
    runSteps(steps, rows, done);
    return rows;
}

std::function<void(double)> readShareOnProgress(std::shared_ptr<ImportProgress> progress, const QString &step,
                                                double from) {
    if (!progress)
        return {};
    return [progress = std::move(progress), step, from](double share) {
        constexpr double kRead = 95; // the commit of a large table takes the rest
        if (share >= 1.0) {
            progress->begin(QStringLiteral("Saving the table"), kRead, 100);
            return;
        }
        const double at = from + (kRead - from) * share;
        progress->begin(step, at, at);
    };
}

namespace {

void stopIfAsked(const JsonLoadWatch &watch) {
    if (watch.shouldStop && watch.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
}

} // namespace

namespace {

qint64 loadJsonFile(DuckDbManager &manager, const JsonImportConfig &config, const QString &logSource,
                    bool writeCommandLog, qint64 *unreadValues, const JsonLoadWatch &watch, ImportLogEntry &entry) {
    if (watch.progress)
        watch.progress->begin(QStringLiteral("Checking the file"), 0, 5);
    QFile file(config.filePath);
    if (!QFileInfo(config.filePath).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("JSON file not found: ") + config.filePath).toStdString());
    // Refused before the read, under the one limit of every read of JSON, naming the file.
    if (const std::optional<QString> refusal = deepJsonFileRefusalOf(config.filePath))
        throw std::runtime_error(refusal->toStdString());
    // Mapped, not read: the pages stay the file's, so a large file is not held twice in memory.
    QByteArray readCopy;
    std::string_view bytes;
    if (file.size() > 0) {
        if (const uchar *mapped = file.map(0, file.size())) {
            bytes = std::string_view(reinterpret_cast<const char *>(mapped), static_cast<size_t>(file.size()));
        } else {
            readCopy = file.readAll();
            bytes = std::string_view(readCopy.constData(), static_cast<size_t>(readCopy.size()));
        }
    }
    // Read as the wizard's preview reads it: a file in UTF-16 or Windows-1252 loads what the preview showed.
    const QByteArrayView held(bytes.data(), qsizetype(bytes.size()));
    // A mapped file's pages are let go of once checked: the load reads them again in turn.
    const bool mapped = readCopy.isNull() && !bytes.empty();
    const TextFileEncoding encoding = detectTextFileEncodingInBlocks(held, [&](QByteArrayView checked) {
        if (mapped)
            releaseMappedPages(checked.data(), checked.data() + checked.size());
    });
    if (encoding != TextFileEncoding::utf8) {
        readCopy = TextFileDecoder(encoding).decode(held).toUtf8();
        bytes = std::string_view(readCopy.constData(), static_cast<size_t>(readCopy.size()));
    }
    stopIfAsked(watch);
    JsonLoadSteps steps;
    steps.writeCommandLog = writeCommandLog;
    steps.unreadValues = unreadValues;
    steps.shouldStop = watch.shouldStop;
    steps.readShare = readShareOnProgress(watch.progress, QStringLiteral("Reading the file"), 5);
    if (mapped && readCopy.isNull()) // what has been loaded need not stay resident
        steps.pieceReading.delivered = [](std::string_view loaded) {
            releaseMappedPages(loaded.data(), loaded.data() + loaded.size());
        };
    const ImportCreationRecord creation{config.tableName, logSource, buildImportJsonSqlCommand(config), entry.flowId()};
    steps.recordInLoad = [&](Connection &connection) { return writeImportCreationInLoad(connection, creation); };
    steps.tableLoaded = [&] {
        recordImportCreation(manager, creation,
                             QStringLiteral("Warning: Failed to record JSON import table metadata: "));
    };
    steps.logInLoad = [&](Connection &connection, qint64 rows) {
        return entry.endInLoad(connection,
                               SqlLogger::jsonImportEntry(creation.command, config.tableName, rows, logSource));
    };
    JsonStreamMessages messages;
    messages.invalidJsonPrefix = QStringLiteral("Invalid JSON: ");
    messages.notAnArray = QStringLiteral("JSON records path no longer resolves to an array.");
    messages.noRecords = QString::fromUtf8(kNoRows);
    steps.loadCommitted = [&] { entry.committed(); };
    const qint64 rows = importJsonDocumentToDuckDb(manager, config, bytes, messages, steps);
    entry.loaded(SqlLogger::jsonImportEntry(creation.command, config.tableName, rows, logSource));
    return rows;
}

} // namespace

qint64 importJsonConfigToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, const QString &logSource,
                                bool writeCommandLog, const std::optional<QString> &flowId, qint64 *unreadValues,
                                const JsonLoadWatch &watch) {
    requireOpen(manager);
    // Its entry is pending before the file is read, as a statement's is, so a load cut short is said at the next open.
    ImportLogEntry entry(manager, writeCommandLog, logSource, buildImportJsonSqlCommand(config), flowId);
    entry.begin();
    try {
        return loadJsonFile(manager, config, logSource, writeCommandLog, unreadValues, watch, entry);
    } catch (const std::exception &error) {
        entry.failed(error);
        throw;
    }
}

} // namespace kto
