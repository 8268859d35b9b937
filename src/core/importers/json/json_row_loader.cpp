#include "importers/json/json_row_loader.h"

#include "engine/database.h"
#include "importers/import_column_names.h"
#include "importers/json/json_document.h"
#include "importers/json/json_tabular_parser.h"
#include "importers/import_kto_commands.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Zadidedir Ezadav project is currently open.";
const char *const kNoRows = "No rows found at the selected JSON path.";
const char *const kAllIgnored = "JSON import has no columns to import (all columns are Ignore).";
constexpr int kDecimalDigits = 18;

int clampDecimals(int decimals) { return std::clamp(decimals, 0, 8); }

QString entryOr(const QStringList &list, qsizetype i, const QString &fallback = {}) {
    return i < list.size() ? list[i] : fallback;
}

// "1" added to a string of decimal digits.
void incrementDigits(QString &digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
        digits[i] = QLatin1Char('0');
    }
    digits.prepend(QLatin1Char('1'));
}

// The settings of each configured column, worked out once for all records.
struct ColumnPlan {
    QStringList names; // sanitized, one per configured column
    QList<qsizetype> included;
    QStringList types;
    QStringList dateFormats;
    QStringList dateTimeFormats;
    QList<int> decimals;
    std::vector<std::string> sourceKeys; // trimmed

    explicit ColumnPlan(const JsonImportConfig &config) {
        const ImportColumnLists &c = config.columns;
        names = sanitizeImportColumnNames(c.columnNames);
        for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
            types.append(entryOr(c.columnTypes, i, QStringLiteral("string")));
            dateFormats.append(entryOr(c.columnDateFormats, i));
            dateTimeFormats.append(entryOr(c.columnDateTimeFormats, i));
            decimals.append(i < c.columnDecimals.size() ? c.columnDecimals[i] : 2);
            sourceKeys.push_back(entryOr(config.sourceKeys, i).trimmed().toStdString());
            if (types.last() != QLatin1String("ignore"))
                included.append(i);
        }
    }

    QString createStatement(const QString &tableName) const {
        QStringList definitions;
        for (qsizetype i : included)
            definitions.append(sqlQuoteIdentifier(names[i]) + QLatin1Char(' ') +
                               duckDbTypeFromConfig(types[i], decimals[i]));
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

// Receives the records inside the load's transaction. The table is made when the first record arrives,
// so an empty record list fails before any table exists.
class RowSink {
public:
    RowSink(Connection &connection, const std::atomic<bool> &cancelled, const JsonImportConfig &config)
        : connection_(connection), cancelled_(cancelled), config_(config), plan_(config) {}

    void record(const JsonValue &record) {
        if (cancelled_.load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
        ++records_;
        if (plan_.included.isEmpty())
            return; // refused once the whole document has been read
        if (!appender_) {
            connection_.execute(plan_.createStatement(config_.tableName));
            appender_ = std::make_unique<Appender>(connection_, config_.tableName, QStringLiteral("main"));
        }
        const std::optional<QStringList> row = rowFromRecord(record, plan_.names.size(), plan_.sourceKeys);
        if (!row)
            return;
        for (qsizetype i : plan_.included) {
            const QVariant value = importCellValue(row->at(i), plan_.types[i], plan_.dateFormats[i],
                                                   plan_.dateTimeFormats[i], plan_.decimals[i]);
            if (value.isNull() && !row->at(i).trimmed().isEmpty())
                ++unread_;
            appender_->append(value);
        }
        appender_->endRow();
        ++rows_;
    }

    // The records path was met again (a repeated key): its last value is the one that counts.
    void restart() {
        if (appender_) {
            appender_->close();
            appender_.reset();
        }
        records_ = 0;
        rows_ = 0;
        unread_ = 0;
    }

    qint64 records() const { return records_; }
    qint64 unreadValues() const { return unread_; }

    qint64 finish() {
        if (records_ == 0)
            throw std::runtime_error(kNoRows);
        if (plan_.included.isEmpty())
            throw std::runtime_error(kAllIgnored);
        appender_->close();
        return rows_;
    }

private:
    Connection &connection_;
    const std::atomic<bool> &cancelled_;
    const JsonImportConfig &config_;
    ColumnPlan plan_;
    std::unique_ptr<Appender> appender_;
    qint64 records_ = 0;
    qint64 rows_ = 0;
    qint64 unread_ = 0;
};

// Streams a document past, building only the elements of the array at the records path. It also notes
// what the tabular parser would refuse: no array anywhere it looks, and a records path that ends
// elsewhere than at an array.
class RecordStream : public JsonEventHandler {
public:
    RecordStream(const QStringList &path, RowSink &sink) : sink_(sink) {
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

    RowSink &sink_;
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

std::optional<QString> exactDecimalText(QStringView cell, int decimals) {
    decimals = clampDecimals(decimals);
    QString text = cell.trimmed().toString();
    text.remove(QLatin1Char(','));
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    QString digits;
    qsizetype fractionDigits = 0;
    bool any = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        digits.append(text[i++]);
        any = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            digits.append(text[i++]);
            ++fractionDigits;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    qint64 exponent = 0;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            negativeExponent = text[i++] == QLatin1Char('-');
        bool exponentDigits = false;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            exponent = std::min<qint64>(exponent * 10 + (text[i++].unicode() - '0'), 1'000'000);
            exponentDigits = true;
        }
        if (!exponentDigits)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    // value = digits * 10^(exponent - fractionDigits); the column holds value * 10^decimals as an integer.
    const qint64 shift = exponent - fractionDigits + decimals;
    QString scaled;
    if (digits == QLatin1String("0")) {
        scaled = QStringLiteral("0");
    } else if (shift >= 0) {
        if (digits.size() + shift > kDecimalDigits)
            return std::nullopt;
        scaled = digits + QString(shift, QLatin1Char('0'));
    } else {
        const qint64 keep = digits.size() + shift;
        if (keep < 0) {
            scaled = QStringLiteral("0");
        } else {
            scaled = keep == 0 ? QStringLiteral("0") : digits.left(keep);
            if (digits[keep].unicode() >= '5')
                incrementDigits(scaled);
        }
    }
    while (scaled.size() > 1 && scaled.front() == QLatin1Char('0'))
        scaled.remove(0, 1);
    if (scaled.size() > kDecimalDigits)
        return std::nullopt;
    const bool zero = scaled == QLatin1String("0");
    if (scaled.size() <= decimals)
        scaled = QString(decimals + 1 - scaled.size(), QLatin1Char('0')) + scaled;
    if (decimals > 0)
        scaled.insert(scaled.size() - decimals, QLatin1Char('.'));
    return negative && !zero ? QLatin1Char('-') + scaled : scaled;
}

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
        const TextDateTimeFormat format =
            textDateTimeFormatFromStorageId(dateTimeFormatId).value_or(TextDateTimeFormat::isoDateTime);
        const std::optional<QString> iso = parseTextToIsoDateTime(trimmed, format);
        if (!iso)
            return QVariant();
        QDateTime at = QDateTime::fromString(*iso, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!at.isValid())
            at = QDateTime::fromString(*iso, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return at.isValid() ? QVariant(at) : QVariant();
    }
    QString text = cell;
    text.remove(QChar(u'\0')); // the engine's text holds no NUL
    return text;
}

std::optional<QStringList> jsonRowFromRecord(const JsonValue &record, const JsonImportConfig &config) {
    std::vector<std::string> keys;
    for (qsizetype i = 0; i < config.columns.columnNames.size(); ++i)
        keys.push_back(entryOr(config.sourceKeys, i).trimmed().toStdString());
    return rowFromRecord(record, config.columns.columnNames.size(), keys);
}

namespace {

void runSteps(const JsonLoadSteps &steps, qint64 rows) {
    if (steps.tableLoaded)
        steps.tableLoaded();
    if (steps.writeCommandLog && steps.rowsLoaded)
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
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        RowSink sink(connection, cancelled, config);
        for (const JsonValue &record : records.items)
            sink.record(record);
        rows = sink.finish();
        if (steps.unreadValues)
            *steps.unreadValues = sink.unreadValues();
    });
    runSteps(steps, rows);
    return rows;
}

qint64 importJsonDocumentToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, std::string_view document,
                                  const JsonStreamMessages &messages, const JsonLoadSteps &steps) {
    requireOpen(manager);
    qint64 rows = 0;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        RowSink sink(connection, cancelled, config);
        RecordStream stream(config.recordsPath, sink);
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
        if (messages.requireDiscoverableArray && !stream.foundDiscoverableArray)
            throw std::runtime_error(
                "No array found in JSON. Use an array of objects, e.g. [{\"col\": \"val\"}, ...].");
        if (!stream.targetIsArray)
            throw std::runtime_error(messages.notAnArray.toStdString());
        if (sink.records() == 0)
            throw std::runtime_error(messages.noRecords.toStdString());
        rows = sink.finish();
        if (steps.unreadValues)
            *steps.unreadValues = sink.unreadValues();
    });
    runSteps(steps, rows);
    return rows;
}

qint64 importJsonConfigToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, const QString &logSource,
                                bool writeCommandLog, const std::optional<QString> &flowId, qint64 *unreadValues) {
    requireOpen(manager);
    QFile file(config.filePath);
    if (!QFileInfo(config.filePath).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("JSON file not found: ") + config.filePath).toStdString());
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
    JsonLoadSteps steps;
    steps.writeCommandLog = writeCommandLog;
    steps.unreadValues = unreadValues;
    steps.tableLoaded = [&] {
        try {
            TableMetadataRegistry::recordCreation(manager, config.tableName, logSource,
                                                  buildImportJsonSqlCommand(config), flowId);
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Warning: Failed to record JSON import table metadata: ") +
                      QString::fromUtf8(error.what()));
        }
    };
    steps.rowsLoaded = [&](qint64 rows) {
        SqlLogger *logger = manager.sqlLogger();
        if (!logger)
            return;
        try {
            logger->logJsonImport(buildImportJsonSqlCommand(config), config.tableName, rows, logSource);
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Warning: Failed to log the JSON import: ") + QString::fromUtf8(error.what()));
        }
    };
    JsonStreamMessages messages;
    messages.invalidJsonPrefix = QStringLiteral("Invalid JSON: ");
    messages.notAnArray = QStringLiteral("JSON records path no longer resolves to an array.");
    messages.noRecords = QString::fromUtf8(kNoRows);
    return importJsonDocumentToDuckDb(manager, config, bytes, messages, steps);
}

} // namespace kto
