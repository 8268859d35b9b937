#include "acl/acl_data_parser.h"

#include "acl/acl_field_decoder.h"
#include "platform/console.h"
#include "platform/cpu_count.h"
#include "text/count_text.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cerrno>
#include <unistd.h>
#include <mutex>
#include <condition_variable>
#include <thread>

namespace kto {

namespace {

// The console's account of a decode: the values stored empty told apart from the dates kept as written, as
// the viewer and the imports tell them, and the century given to two-digit years.
void printConsoleNotes(const QString &fileName, const AclDataParser::UnreadableCount &count) {
    if (count.values > 0) {
        const qint64 empty = count.values - count.keptAsWritten;
        QString kept;
        if (count.keptAsWritten == 0)
            kept = QStringLiteral("stored as NULL");
        else if (empty == 0)
            kept = QStringLiteral("kept as written (dates)");
        else
            kept = QStringLiteral("%1 stored as NULL, %2 kept as written (dates)").arg(empty).arg(count.keptAsWritten);
        printLine(QStringLiteral("Warning: %1 unreadable value(s) in %2 %3; first: %4")
                      .arg(count.values)
                      .arg(fileName, kept, count.first));
    }
    if (count.twoDigitYears > 0)
        printLine(QStringLiteral("Note: %1 date(s) in %2 written with two-digit years: %3")
                      .arg(count.twoDigitYears)
                      .arg(fileName, aclTwoDigitYearRule()));
}

// How a byte of fixed-width text reads, for lining records up: digit, letter, blank or anything else.
int byteClass(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9')
        return 0;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return 1;
    return u == ' ' ? 2 : 3;
}

// The share of the bytes of `head` whose class is that of the byte `period` bytes on.
double periodAgreement(const QByteArray &head, qint64 period) {
    const qint64 n = head.size() - period;
    if (n <= 0)
        return 0;
    qint64 same = 0;
    for (qint64 i = 0; i < n; ++i)
        same += byteClass(head[i]) == byteClass(head[i + period]);
    return double(same) / double(n);
}

// A file that is no whole number of the layout's records, `length` bytes each, may be one cut short or one of
// records of another length. The second shows in the bytes: records of their own length (a divisor of the file's
// size) line up byte class under byte class, where records read `length` bytes at a time do not. That length; none
// when the file reads as its layout's records cut short.
std::optional<qint64> ownRecordLength(const QByteArray &head, qint64 size, qint64 length) {
    const double asLaidOut = periodAgreement(head, length);
    std::optional<qint64> best;
    double bestAgreement = 0;
    for (qint64 candidate = 2; candidate < length; ++candidate) {
        if (size % candidate != 0 || head.size() < 4 * candidate)
            continue;
        const double agreement = periodAgreement(head, candidate);
        if (agreement >= 0.99 && agreement >= asLaidOut + 0.15 && agreement >= bestAgreement) {
            best = candidate;
            bestAgreement = agreement;
        }
    }
    return best;
}

// No real record is longer; beyond it a layout is taken as damaged rather than allocated.
constexpr qint64 kMaxLayoutLength = qint64(1) << 30;
// Bytes of records read at a time: small enough to stay in the core's cache while it is decoded.
constexpr qint64 kBlockBytes = qint64(256) << 10;
constexpr int kPartsPerWorker = 4;

// Lines split at LF, a CR before the LF (or at the very end) dropped; blank lines left out.
QList<QByteArray> nonBlankLines(const QByteArray &bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        qsizetype e = end;
        if (e > start && bytes.at(e - 1) == '\r')
            --e;
        bool blank = true;
        for (qsizetype i = start; i < e && blank; ++i)
            blank = isLatin1Space(uchar(bytes.at(i)));
        if (!blank)
            lines.append(bytes.mid(start, e - start));
    };
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes.at(i) == '\n') {
            take(i);
            start = i + 1;
        }
    if (start < bytes.size())
        take(bytes.size());
    return lines;
}

class FileDataSource : public AclDataSource {
public:
    explicit FileDataSource(const QString &path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot open " + path).toStdString());
    }
    qint64 size() const override { return file_.size(); }
    QByteArray read(qint64 from, qint64 to) const override {
        if (!file_.seek(from))
            throw std::runtime_error("cannot seek in the data file");
        QByteArray bytes = file_.read(to - from);
        if (bytes.size() != to - from)
            throw std::runtime_error("cannot read the data file");
        return bytes;
    }
    bool readsInParallel() const override { return true; }
    // pread keeps no shared file position, so the threads do not disturb each other.
    void readInto(qint64 from, qint64 to, char *dest) const override {
        const int fd = file_.handle();
        while (from < to) {
            const ssize_t got = ::pread(fd, dest, size_t(std::min<qint64>(to - from, qint64(1) << 30)), off_t(from));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("cannot read the data file");
            from += got;
            dest += got;
        }
    }

private:
    mutable QFile file_;
};

void checkCancel(const AclParseOptions &options) {
    if (options.cancelToken && options.cancelToken->isCancelled())
        throw AclImportCanceledException();
}

// Where the fixed-width records of a pass lie in the source and how they are read.
struct FixedWidthPass {
    const AclDataSource &source;
    std::mutex *readLock; // set when the source cannot be read from several threads at once
    qint64 length;        // record length
    qint64 first;         // the pass's first record in the file
    qint64 limit;         // bytes past this offset count as missing
    qint64 overhang;      // how far fields reach past their record's end
    qint64 blockRecords;  // records read at a time
    qint64 count;         // records of the pass
};

using ReadBuffer = std::vector<char, AclLargeAllocator<char>>;

// Fixed-width records [from, to) of the pass, read a block at a time into the thread's one buffer; a
// block also holds the bytes its last record's fields reach beyond that record.
void decodeFixedWidth(AclFieldDecoder &pass, const FixedWidthPass &at, qint64 from, qint64 to,
                      const AclParseOptions &options, const std::atomic<bool> *stop, ReadBuffer &buffer) {
    const qint64 length = at.length;
    for (qint64 b0 = from; b0 < to; b0 += at.blockRecords) {
        const qint64 b1 = std::min(to, b0 + at.blockRecords);
        const qint64 start = (at.first + b0) * length;
        const qint64 content = std::min(at.limit, (at.first + b1) * length + at.overhang) - start;
        if (qint64(buffer.size()) < content)
            buffer.resize(size_t(content));
        {
            std::unique_lock<std::mutex> lock;
            if (at.readLock)
                lock = std::unique_lock<std::mutex>(*at.readLock);
            at.source.readInto(start, start + content, buffer.data());
        }
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
        for (qint64 i = b0; i < b1; ++i) {
            if (stop) {
                if (stop->load(std::memory_order_relaxed) ||
                    (options.cancelToken && options.cancelToken->isCancelled()))
                    return;
            } else {
                checkCancel(options);
            }
            pass.beginRecord(at.first + i, i);
            const qint64 base = length * (i - b0);
            pass.decodeFixedWidth(bytes + base, content - base);
            const qint64 done = i + 1;
            if (options.onParseProgress && (done % 1000 == 0 || done == at.count))
                options.onParseProgress(done, at.count);
        }
    }
}

// Threads kept from one decode to the next: starting them afresh costs a good part of a millisecond.
QThreadPool &decodingPool() {
    static QThreadPool pool;
    return pool;
}

// The helpers of one pass still at work. The last one notifies under the lock, so the waiting thread
// cannot go on (and destroy the count) while that helper is still inside it.
class HelperCount {
public:
    explicit HelperCount(int helpers) : left_(helpers) {}
    void done() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--left_ == 0)
            allDone_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        allDone_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable allDone_;
    int left_;
};

// Worker threads for a fixed-width pass without progress reports; every part of the records goes into
// its own rows of the columns and the arena of the thread that takes it.
int workerCount(qint64 records) {
    const qint64 perThread = 100000;
    return int(std::clamp<qint64>(records / perThread, 1, std::min(8, availableCpuCount())));
}

// What the texts of one record take at most, clean of control bytes; the arenas reserve it up front,
// and since reserved pages are only faulted in when written, an over-estimate costs nothing.
qint64 textBytesPerRecord(const QList<AclFieldPlan> &plans) {
    qint64 bytes = 0;
    for (const AclFieldPlan &plan : plans) {
        const qint64 length = std::clamp<qint64>(plan.length, 0, 4096);
        if (plan.decoding == AclFieldDecoding::acl)
            bytes += 2 * length + std::clamp(plan.decimals, 0, 64) + 3;
        else if (plan.decoding == AclFieldDecoding::character || plan.decoding == AclFieldDecoding::otherText ||
                 plan.decoding == AclFieldDecoding::dateTime)
            bytes += length;
    }
    return bytes;
}

std::optional<AclDataFile> decode(const AclDataSource &source, const QString &fileName, const QList<AclField> &fields,
                                  std::optional<qint64> layoutRecordLength, const AclParseOptions &options) {
    if (options.startRecord && !options.endRecord)
        throw std::runtime_error("a start record needs an end record");
    const qint64 size = source.size();
    qint64 c = 0;
    for (const AclField &field : fields) {
        if (field.length() < 0 || field.length() > kMaxLayoutLength - c)
            throw std::runtime_error("the layout's field lengths are out of range");
        c += field.length();
    }
    qint64 length = 0;
    if (c > 0 && size % c == 0)
        length = c;
    else if (c > 0 && size % (c + 1) == 0)
        length = c + 1;
    else if (layoutRecordLength) {
        if (*layoutRecordLength == 0)
            throw std::runtime_error("the layout's record length is 0");
        length = (size % *layoutRecordLength == 0 || c < 1) ? *layoutRecordLength : c;
    } else {
        length = c;
    }
    if (length < 1)
        throw std::runtime_error("the record length is below 1");
    qint64 records = size / length;
    if (records == 0 && size > 0 && length == size + 1) {
        records = 1;
        length = size;
    }
    const QByteArray head = source.read(0, std::min<qint64>(size, 8192));
    const bool lineMode =
        (head.contains('\n') || head.contains('\r')) && size % length != 0 && !hasBinaryAclFields(fields);

    AclDataFile out;
    out.fileName = fileName;
    out.fields = fields;
    QList<AclFieldPlan> plans;
    for (const AclField &field : fields)
        plans.append(aclFieldPlan(field));
    const bool ranged = options.startRecord.has_value();

    QList<QByteArray> lines;
    if (lineMode) {
        const QByteArray all = source.read(0, size);
        lines = nonBlankLines(all);
        records = lines.size();
        if (records == 0)
            throw std::runtime_error("the file holds only blank lines");
        if (ranged) {
            const qint64 from = std::clamp<qint64>(*options.startRecord, 0, records);
            const qint64 to = std::clamp<qint64>(*options.endRecord, from, records);
            lines = lines.mid(from, to - from);
        } else if (options.onParseProgress) {
            options.onParseProgress(0, records);
        }
    } else if (records == 0) {
        // Said as the viewer and the imports say it: an empty file, or one shorter than one record.
        throw std::runtime_error((size == 0
                                      ? QStringLiteral("the file is empty")
                                      : QStringLiteral("the file holds %1 byte(s), less than one record of %2 bytes")
                                            .arg(groupedCount(size), groupedCount(length)))
                                     .toStdString());
    }
    out.totalRecords = records;
    if (!ranged)
        checkCancel(options);

    const qint64 first = ranged ? std::clamp<qint64>(*options.startRecord, 0, records - 1) : 0;
    const qint64 end = ranged ? std::clamp<qint64>(*options.endRecord, first + 1, records) : records;
    qint64 count = lineMode ? lines.size() : end - first;
    // Fields that reach past their record read the bytes after it as well; when that is far, one
    // thread reads all the records in one piece rather than block by block.
    qint64 fieldsEnd = 0;
    for (const AclFieldPlan &plan : plans)
        if (plan.decoding != AclFieldDecoding::computed)
            fieldsEnd = std::max(fieldsEnd, plan.offset + plan.length);
    const qint64 overhang = std::max<qint64>(0, fieldsEnd - length);
    if (!lineMode) {
        out.recordLength = length;
        out.trailingBytes = size - records * length;
        // A field past the layout's record length, or past the length the records are read with, reads another
        // record's bytes (or, read with a length of its own, every field shifts).
        const qint64 fits =
            layoutRecordLength && *layoutRecordLength > 0 ? std::min(length, *layoutRecordLength) : length;
        for (qsizetype i = 0; i < plans.size() && !out.layoutMismatch; ++i)
            if (plans[i].decoding != AclFieldDecoding::computed && plans[i].offset + plans[i].length > fits)
                out.layoutMismatch =
                    QStringLiteral("Field \"%1\" lies at bytes %2 to %3 of a record, past the record length of %4: the "
                                   "table's layout does not fit its data file \"%5\"")
                        .arg(fields[i].name())
                        .arg(plans[i].offset + 1)
                        .arg(plans[i].offset + plans[i].length)
                        .arg(fits)
                        .arg(fileName);
        if (!out.layoutMismatch && out.trailingBytes > 0)
            if (const std::optional<qint64> own = ownRecordLength(head, size, length))
                out.layoutMismatch =
                    QStringLiteral("its data file \"%1\" holds records of %2 bytes, not of the layout's %3 (its %4 "
                                   "bytes are no whole number of %3-byte records): the table's layout does not fit "
                                   "its data file")
                        .arg(fileName, groupedCount(*own), groupedCount(length), groupedCount(size));
    }
    const bool farReach = overhang > kBlockBytes;
    if (!lineMode && !ranged && options.onParseProgress)
        options.onParseProgress(0, records);
    checkCancel(options);
    if (ranged && options.onParseProgress && count > 0)
        options.onParseProgress(0, count);

    const int workers = (lineMode || options.onParseProgress || farReach) ? 1 : workerCount(count);
    // Several parts per thread, taken in turn: a thread the busy machine holds back then delays only
    // the part it has, while the others take the rest.
    const int parts = workers == 1 ? 1 : workers * kPartsPerWorker;
    out.storage.allocate(plans.size(), count, parts, workers);
    const qint64 perPart = out.storage.partRows;
    // A thread may take more than its share of the parts: twice that is reserved, and only what is
    // written is faulted in.
    const qint64 perArena = workers == 1 ? count : (count + workers - 1) / workers * 2;
    const qint64 textPerRecord = textBytesPerRecord(plans);
    for (AclTextArena &arena : out.storage.arenas)
        arena.reserve(std::min<qint64>(perArena * textPerRecord, qint64(1) << 30));
    std::mutex readLock;
    const FixedWidthPass fixed{source,
                               source.readsInParallel() ? nullptr : &readLock,
                               length,
                               first,
                               ranged ? std::min(size, end * length) : size,
                               overhang,
                               farReach ? std::max<qint64>(1, count) : std::max<qint64>(1, kBlockBytes / length),
                               count};
    qint64 unreadable = 0, kept = 0, twoDigitYears = 0;
    QStringList warnings;
    if (workers == 1) {
        AclFieldDecoder pass(out, plans, out.storage, out.storage.arenas[0], 0);
        if (lineMode) {
            for (qint64 i = 0; i < count; ++i) {
                checkCancel(options);
                pass.beginRecord(first + i, i);
                pass.decodeLine(lines.at(i), length);
                const qint64 done = i + 1;
                if (options.onParseProgress && (done % 1000 == 0 || done == count))
                    options.onParseProgress(done, count);
            }
        } else {
            ReadBuffer buffer;
            decodeFixedWidth(pass, fixed, 0, count, options, nullptr, buffer);
        }
        unreadable = pass.unreadable;
        kept = pass.keptAsWritten;
        twoDigitYears = pass.twoDigitYears;
        warnings = pass.warnings;
    } else {
        std::atomic<bool> stop{false};
        std::atomic<int> nextPart{0};
        std::vector<std::unique_ptr<AclFieldDecoder>> passes(static_cast<size_t>(parts));
        std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
        const auto work = [&](int w) {
            try {
                ReadBuffer buffer;
                for (int p = nextPart++; p < parts && !stop.load(std::memory_order_relaxed); p = nextPart++) {
                    out.storage.arenaOfPart[size_t(p)] = w;
                    passes[size_t(p)] =
                        std::make_unique<AclFieldDecoder>(out, plans, out.storage, out.storage.arenas[size_t(w)], p);
                    const qint64 from = std::min(count, perPart * p);
                    decodeFixedWidth(*passes[size_t(p)], fixed, from, std::min(count, from + perPart), options, &stop,
                                     buffer);
                }
            } catch (...) {
                errors[size_t(w)] = std::current_exception();
                stop.store(true);
            }
        };
        // The calling thread takes parts as well; the pool's tasks never wait on the pool, so a decode
        // started from one of its threads, or two at once, cannot hold each other up for good.
        HelperCount helpers(workers - 1);
        for (int w = 1; w < workers; ++w)
            decodingPool().start([&, w] {
                work(w);
                helpers.done();
            });
        work(0);
        helpers.wait();
        for (const std::exception_ptr &error : errors)
            if (error)
                std::rethrow_exception(error);
        checkCancel(options);
        for (const auto &pass : passes) {
            if (!pass)
                continue;
            unreadable += pass->unreadable;
            kept += pass->keptAsWritten;
            twoDigitYears += pass->twoDigitYears;
            for (const QString &warning : pass->warnings)
                if (warnings.size() < 10)
                    warnings.append(warning);
        }
    }
    out.unreadableValues = unreadable;
    out.unreadableKeptAsWritten = kept;
    out.twoDigitYearDates = twoDigitYears;
    out.warnings = warnings;
    // A part of the file (a page, a block of a count) says nothing of its values: the whole table's count
    // is told once, by whoever counts it, and a part's own would contradict it.
    const bool part = options.startRecord.has_value();
    if ((out.unreadableValues > 0 || out.twoDigitYearDates > 0) && !part) {
        printConsoleNotes(fileName, {out.unreadableValues, out.unreadableKeptAsWritten, out.warnings.value(0),
                                     out.twoDigitYearDates});
    } else if (!options.suppressPerRecordLogging) {
        printLine(QStringLiteral("Decoded %1 of %2 record(s) from %3").arg(count).arg(records).arg(fileName));
    }
    return out;
}

} // namespace

std::optional<AclDataFile> AclDataParser::parseData(const AclDataSource &source, const QString &fileName,
                                                    const QList<AclField> &fields,
                                                    std::optional<qint64> layoutRecordLength,
                                                    const AclParseOptions &options) {
    if (fields.isEmpty())
        return std::nullopt;
    try {
        return decode(source, fileName, fields, layoutRecordLength, options);
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error parsing ACL data file: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<AclDataFile> AclDataParser::parseDataFile(const QString &dataFilePath, const QString &projectFilePath,
                                                        const QString &tableName, const AclParseOptions &options) {
    QList<AclField> fields;
    std::optional<qint64> layoutRecordLength;
    bool haveTable = false;
    if (!options.fieldDefinitionsOverride.isEmpty()) {
        if (!options.recordLengthOverride) {
            printLine(QStringLiteral("Error parsing ACL data file: field definitions without a record length"));
            return std::nullopt;
        }
        fields = options.fieldDefinitionsOverride;
        if (*options.recordLengthOverride >= 1) {
            layoutRecordLength = *options.recordLengthOverride;
            haveTable = true;
        }
    } else {
        fields = AclProjectParser::getTableFields(projectFilePath, tableName);
    }
    if (fields.isEmpty())
        return std::nullopt;
    if (!QFileInfo(dataFilePath).isFile())
        return std::nullopt;
    if (!haveTable)
        if (const std::optional<AclTable> table = AclProjectParser::getTable(projectFilePath, tableName))
            layoutRecordLength = table->recordLength;
    const QString fileName = aclPathFileName(dataFilePath);
    try {
        const FileDataSource source(dataFilePath);
        return parseData(source, fileName, fields, layoutRecordLength, options);
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error parsing ACL data file: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<AclDataParser::UnreadableCount> AclDataParser::countUnreadableValues(const QString &dataFilePath,
                                                                                   const QString &projectFilePath,
                                                                                   const QString &tableName,
                                                                                   qint64 totalRecords,
                                                                                   const AclImportCancelToken *cancel) {
    constexpr qint64 kBlock = 100000;
    UnreadableCount count;
    for (qint64 start = 0; start < std::max<qint64>(totalRecords, 1); start += kBlock) {
        AclParseOptions options;
        options.startRecord = start;
        options.endRecord = std::min(totalRecords, start + kBlock);
        options.cancelToken = cancel;
        options.suppressPerRecordLogging = true;
        const std::optional<AclDataFile> block = parseDataFile(dataFilePath, projectFilePath, tableName, options);
        if (!block)
            return std::nullopt;
        if (count.first.isEmpty() && !block->warnings.isEmpty())
            count.first = block->warnings.first();
        count.values += block->unreadableValues;
        count.keptAsWritten += block->unreadableKeptAsWritten;
        count.twoDigitYears += block->twoDigitYearDates;
    }
    printConsoleNotes(QFileInfo(dataFilePath).fileName(), count);
    return count;
}

namespace {
// A decoder's sentence set inside another one loses its own full stop.
QString withoutFinalPeriod(const QString &text) { return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text; }
} // namespace

QString AclDataParser::unreadableValuesText(const UnreadableCount &count) {
    if (count.values <= 0)
        return {};
    const qint64 empty = count.values - count.keptAsWritten;
    QString said;
    if (count.keptAsWritten == 0)
        said = count.values == 1
                   ? QStringLiteral("1 value of this table could not be read and is shown empty")
                   : QStringLiteral("%1 values of this table could not be read and are shown empty").arg(count.values);
    else if (empty == 0)
        said = count.values == 1 ? QStringLiteral("1 value of this table could not be read as a date and is shown "
                                                  "as written")
                                 : QStringLiteral("%1 values of this table could not be read as dates and are shown "
                                                  "as written")
                                       .arg(count.values);
    else
        said = QStringLiteral("%1 values of this table could not be read: %2 shown empty, %3 %4 as written")
                   .arg(count.values)
                   .arg(empty)
                   .arg(count.keptAsWritten)
                   .arg(count.keptAsWritten == 1 ? QStringLiteral("date") : QStringLiteral("dates"));
    return said + (count.first.isEmpty()
                       ? QStringLiteral(".")
                       : QStringLiteral(" (first: ") + withoutFinalPeriod(count.first) + QStringLiteral(")."));
}

QString AclDataParser::twoDigitYearsText(qint64 dates) {
    if (dates <= 0)
        return {};
    return (dates == 1 ? QStringLiteral("1 date of this table is written with a two-digit year")
                       : QStringLiteral("%1 dates of this table are written with two-digit years").arg(dates)) +
           QStringLiteral(": ") + aclTwoDigitYearRule() + QLatin1Char('.');
}

QString AclDataParser::decodeNotesText(const UnreadableCount &count) {
    QStringList said;
    for (const QString &text : {unreadableValuesText(count), twoDigitYearsText(count.twoDigitYears)})
        if (!text.isEmpty())
            said.append(text);
    return said.join(QLatin1Char(' '));
}

QString AclDataParser::noRecordsReason(const QString &dataFilePath, qint64 recordLength) {
    const QFileInfo file(dataFilePath);
    const QString head = QStringLiteral("its data file \"") + file.fileName() + QLatin1Char('"');
    if (file.exists() && file.size() == 0)
        return head + QStringLiteral(" is empty");
    if (recordLength > 0 && file.size() < recordLength)
        return head + QStringLiteral(" holds %1 byte(s), less than one record of %2 bytes")
                          .arg(groupedCount(file.size()), groupedCount(recordLength));
    return head + QStringLiteral(" holds no record that could be read");
}

qint64 AclDataParser::countPhysicalLinesInFile(const QString &path) {
    const std::optional<QByteArray> bytes = [&]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }();
    return bytes ? nonBlankLines(*bytes).size() : 0;
}

} // namespace kto
