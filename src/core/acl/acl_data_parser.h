#pragma once

// Decodes the records of an ACL data file (`.fil`), or a range of them: fixed-length records, or one
// record per text line (delimited or cut by the field positions), with the binary ACL numbers decoded.

#include "acl/acl_data_file.h"
#include "acl/acl_project_parser.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace kto {

// Set from any thread; the decoder looks at it before every record.
class AclImportCancelToken {
public:
    void requestCancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

struct AclParseOptions {
    // 0-based, end excluded; both or neither.
    std::optional<qint64> startRecord;
    std::optional<qint64> endRecord;
    const AclImportCancelToken *cancelToken = nullptr;
    // (records done, records of the pass); called every 1,000 records and at the end.
    std::function<void(qint64, qint64)> onParseProgress;
    // Fields used instead of the project's layout (an Arbutus format file), with their record length.
    QList<AclField> fieldDefinitionsOverride;
    std::optional<qint64> recordLengthOverride;
    bool suppressPerRecordLogging = false;
};

// What the decoder reads a data file through; the file itself, or bytes in memory.
class AclDataSource {
public:
    virtual ~AclDataSource() = default;
    virtual qint64 size() const = 0;
    // Bytes [from, to); throws std::runtime_error when they cannot be read.
    virtual QByteArray read(qint64 from, qint64 to) const = 0;
    // Whether readInto may be called from several threads at once; the decoding threads then read
    // their records themselves, a block at a time, without waiting for each other.
    virtual bool readsInParallel() const { return false; }
    // Bytes [from, to) into `dest`; throws std::runtime_error when they cannot be read.
    virtual void readInto(qint64 from, qint64 to, char *dest) const {
        const QByteArray bytes = read(from, to);
        std::memcpy(dest, bytes.constData(), size_t(bytes.size()));
    }
};

class AclDataParser {
public:
    // None when the layout has no fields, the file is missing, or it cannot be decoded (printed as
    // "Error parsing ACL data file: ..."); throws AclImportCanceledException when cancelled.
    static std::optional<AclDataFile> parseDataFile(const QString &dataFilePath, const QString &projectFilePath,
                                                    const QString &tableName, const AclParseOptions &options = {});
    // The decoding itself, for a field list and an optional layout record length.
    static std::optional<AclDataFile> parseData(const AclDataSource &source, const QString &fileName,
                                                const QList<AclField> &fields, std::optional<qint64> layoutRecordLength,
                                                const AclParseOptions &options = {});
    // The unreadable values of the whole table and the first one's warning, read a block of records at a
    // time so the file is never held whole; none when it cannot be decoded. Throws
    // AclImportCanceledException when cancelled.
    struct UnreadableCount {
        qint64 values = 0;
        qint64 keptAsWritten = 0; // dates shown as their text
        QString first;
        qint64 twoDigitYears = 0; // dates read with a century supplied, not unreadable
    };
    static std::optional<UnreadableCount> countUnreadableValues(const QString &dataFilePath,
                                                                const QString &projectFilePath,
                                                                const QString &tableName, qint64 totalRecords,
                                                                const AclImportCancelToken *cancel = nullptr);
    // What a viewer says of them: "5 values of this table could not be read and are shown empty (first:
    // ...)."; empty for none.
    static QString unreadableValuesText(const UnreadableCount &count);
    // "3 dates of this table are written with two-digit years: two-digit years 00-39 are ..."; empty for none.
    static QString twoDigitYearsText(qint64 dates);
    // What a viewer says of a table's decode: the two above, either or both; empty for neither.
    static QString decodeNotesText(const UnreadableCount &count);
    // Why a data file gives no record, as its size shows it: "its data file "X.fil" is empty", "... holds 15
    // byte(s), less than one record of 24 bytes", or "... holds no record that could be read".
    static QString noRecordsReason(const QString &dataFilePath, qint64 recordLength);
    // Non-blank lines of a file, split at LF with a CR before it dropped.
    static qint64 countPhysicalLinesInFile(const QString &path);
};

class AclMemoryDataSource : public AclDataSource {
public:
    explicit AclMemoryDataSource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 size() const override { return bytes_.size(); }
    QByteArray read(qint64 from, qint64 to) const override { return bytes_.mid(from, to - from); }

private:
    QByteArray bytes_;
};

} // namespace kto
