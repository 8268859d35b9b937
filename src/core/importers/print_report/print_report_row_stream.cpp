#include "importers/print_report/print_report_row_stream.h"

#include "engine/duckdb_exception.h"
#include "text/text_file_encoding.h"
#include "importers/import_typed_text.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_import.h"
#include "platform/cpu_count.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

// A run of whole lines of the report and where it lies in the source (bytes of a file, characters of a text).
struct Block {
    QString owner; // keeps the text alive
    QStringView text;
    qint64 begin = 0;
    qint64 end = 0;
};

// Reads a report from a line start on, in runs of whole lines of about `blockBytes` each. Cut at a line feed
// byte, a run never splits a UTF-8 sequence, so each decodes alone as it would within the whole file.
class BlockReader {
public:
    BlockReader(const QString &path, const std::optional<QString> &text, qint64 from, bool latin1, qsizetype blockBytes)
        : text_(text), latin1_(latin1), blockBytes_(std::max<qsizetype>(blockBytes, 1)), offset_(from) {
        if (text_) {
            total_ = text_->size();
            return;
        }
        file_.setFileName(path);
        if (!QFileInfo(path).isFile() || !file_.open(QIODevice::ReadOnly))
            fail(QStringLiteral("File not found: ") + path);
        total_ = file_.size();
        if (from > 0 && !file_.seek(from))
            fail(QStringLiteral("Could not read %1: %2").arg(path, file_.errorString()));
    }

    qint64 total() const { return total_; }
    void setBlockBytes(qsizetype bytes) { blockBytes_ = std::max<qsizetype>(bytes, 1); }

    bool next(Block &block) { return text_ ? nextOfText(block) : nextOfFile(block); }

private:
    bool nextOfFile(Block &block) {
        for (;;) {
            if (!eof_) {
                if (buffer_.size() < held_ + blockBytes_)
                    buffer_.resize(held_ + blockBytes_);
                const qint64 n = file_.read(buffer_.data() + held_, blockBytes_);
                if (n < 0)
                    fail(QStringLiteral("Could not read %1: %2").arg(file_.fileName(), file_.errorString()));
                eof_ = n == 0;
                held_ += qsizetype(n);
            }
            qsizetype cut = held_;
            if (!eof_) {
                const void *feed = memrchr(buffer_.constData(), '\n', size_t(held_));
                if (!feed) {
                    nulLine_.check(file_.fileName(), QByteArrayView(buffer_.constData(), held_), offset_);
                    continue; // a line longer than a run: read on
                }
                cut = qsizetype(static_cast<const char *>(feed) - buffer_.constData()) + 1;
            }
            nulLine_.lineEnded();
            if (cut == 0)
                return false;
            decode(QByteArrayView(buffer_.constData(), cut), block);
            block.begin = offset_;
            block.end = offset_ + cut;
            offset_ += cut;
            std::memmove(buffer_.data(), buffer_.constData() + cut, size_t(held_ - cut));
            held_ -= cut;
            return true;
        }
    }

    bool nextOfText(Block &block) {
        if (offset_ >= total_)
            return false;
        const QStringView rest = QStringView(*text_).mid(offset_);
        qsizetype cut = rest.size();
        if (cut > blockBytes_) {
            const qsizetype feed = rest.lastIndexOf(u'\n', blockBytes_ - 1);
            const qsizetype after = feed >= 0 ? feed : rest.indexOf(u'\n', blockBytes_);
            cut = after >= 0 ? after + 1 : rest.size();
        }
        block.owner = *text_;
        block.text = rest.first(cut);
        block.begin = offset_;
        block.end = offset_ + cut;
        offset_ += cut;
        return true;
    }

    void decode(QByteArrayView bytes, Block &block) {
        if (latin1_) {
            block.owner = windows1252Text(bytes);
        } else {
            // Only the file's first bytes may hold a byte order mark to drop; further on it is a character.
            QStringDecoder utf8(QStringDecoder::Utf8, offset_ == 0 ? QStringDecoder::Flag::Stateless
                                                                   : QStringDecoder::Flag::Stateless |
                                                                         QStringDecoder::Flag::ConvertInitialBom);
            block.owner = utf8.decode(bytes);
            if (utf8.hasError())
                throw PrintReportRowStream::NotUtf8{};
        }
        block.text = block.owner;
    }

    const std::optional<QString> text_;
    const bool latin1_;
    qsizetype blockBytes_;
    QFile file_;
    QByteArray buffer_;
    ReportNulLineGuard nulLine_;
    qsizetype held_ = 0;
    qint64 offset_ = 0;
    qint64 total_ = 0;
    bool eof_ = false;
};

// One run of lines cut into rows, then typed into chunks.
struct Batch {
    qint64 seq = 0;
    QString text;                    // the run's text
    QString header;                  // the header line in force from before the run
    QString footer;                  // the footer line below the run's last footer, found ahead
    std::vector<QStringView> values; // rows × fields, into the three texts
    qint64 rows = 0;
    qint64 lines = 0;
    qint64 end = 0;
    bool holdsNul = false;
    bool holdsText = false;
    // Typed:
    std::vector<std::unique_ptr<ValueChunk>> chunks;
    qint64 emptied = 0;
    std::exception_ptr error;
    bool last = false; // after the report's last run: carries no rows
};

// Thrown while a run is typed for a Number field held in 18 digits whose value needs up to 38: the run is then typed
// again with that field wide.
struct WideNumber {
    qsizetype field;
};

// A field's value as its column takes it.
class CellWriter {
public:
    // `wide`: a Number field held in DECIMAL(38, d), given as its exact text, which the table's appender casts.
    CellWriter(const FieldDefinition &field, qsizetype index, bool wide) : field_(field), index_(index) {
        if (field.fieldType == QLatin1String("Number"))
            kind_ = wide ? ChunkColumnType::Kind::text : ChunkColumnType::Kind::decimal18;
        else if (field.fieldType == QLatin1String("Date"))
            kind_ = ChunkColumnType::Kind::date;
        else if (field.fieldType == QLatin1String("DateTime"))
            kind_ = ChunkColumnType::Kind::timestamp;
        else if (field.fieldType == QLatin1String("Boolean"))
            kind_ = ChunkColumnType::Kind::boolean;
        wide_ = wide && field.fieldType == QLatin1String("Number");
        scale_ = std::clamp(field.decimals.value_or(2), 0, 8);
    }

    ChunkColumnType type() const { return {kind_, kind_ == ChunkColumnType::Kind::decimal18 ? scale_ : 0}; }

    // Leaves the cell NULL for an empty text; returns false when a text did not read as the type.
    bool write(ValueChunk &chunk, int column, QStringView value) {
        if (value.isEmpty())
            return true;
        if (wide_)
            return writeWide(chunk, column, value);
        switch (kind_) {
        case ChunkColumnType::Kind::text: chunk.set(column, utf8Of(value)); return true;
        case ChunkColumnType::Kind::decimal18: {
            qint64 whole = 0;
            if (!plainDecimal(value, whole)) {
                const std::optional<QString> digits = printReportDecimalText(value, scale_);
                if (!digits)
                    return false;
                whole = wholeOf(*digits);
            }
            chunk.setWhole(column, whole);
            return true;
        }
        default: break;
        }
        if (kind_ == ChunkColumnType::Kind::timestamp)
            if (const std::optional<qint64> micros = plainTimestamp(value.trimmed())) {
                chunk.setWhole(column, *micros);
                return true;
            }
        const PrintReportValue v = printReportValueForField(field_.fieldType, value, field_.decimals,
                                                            field_.dateFormatId, field_.dateTimeFormatId);
        switch (v.kind) {
        case PrintReportValue::Kind::date: chunk.setDate(column, qint32(v.date.toJulianDay() - kEpochJulianDay)); break;
        case PrintReportValue::Kind::timestamp: chunk.setWhole(column, v.timestamp.toMSecsSinceEpoch() * 1000); break;
        case PrintReportValue::Kind::boolean: chunk.setBoolean(column, v.boolean); break;
        default: return false;
        }
        return true;
    }

private:
    static constexpr qint64 kEpochJulianDay = 2440588;             // 1970-01-01
    static constexpr qint64 kDecimalLimit = 1000000000000000000LL; // 10^18: DECIMAL(18, s) holds less
    static constexpr int kWideDigits = 38;                         // DECIMAL(38, s)

    static int significantDigits(const QString &digits) {
        int significant = 0;
        for (const QChar c : digits)
            if (c >= u'0' && c <= u'9' && (significant > 0 || c != u'0'))
                ++significant;
        return significant;
    }

    bool writeWide(ValueChunk &chunk, int column, QStringView value) {
        const std::optional<QString> digits = printReportDecimalText(value, scale_);
        if (!digits)
            return false;
        if (significantDigits(*digits) > kWideDigits)
            throw DuckDbException(QStringLiteral("Could not convert string \"%1\" to DECIMAL(%2,%3)")
                                      .arg(*digits)
                                      .arg(kWideDigits)
                                      .arg(scale_));
        chunk.set(column, utf8Of(*digits));
        return true;
    }

    // The text's UTF-8, without NUL characters (the engine's text holds none).
    QByteArrayView utf8Of(QStringView value) {
        const qsizetype n = value.size();
        bytes_.resize(size_t(n));
        bool plain = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = value[i].unicode();
            if (c >= 0x80 || c == 0) {
                plain = false;
                break;
            }
            bytes_[size_t(i)] = char(c);
        }
        if (!plain) {
            const QByteArray utf8 = value.toUtf8();
            bytes_.assign(utf8.constData(), size_t(utf8.size()));
            bytes_.erase(std::remove(bytes_.begin(), bytes_.end(), '\0'), bytes_.end());
        }
        return QByteArrayView(bytes_.data(), qsizetype(bytes_.size()));
    }

    // A plain ISO date-time in ASCII as its microseconds, read as the general reader reads it (whatever the field's
    // format, which names only the reader tried first) without its patterns and its texts on the way.
    static std::optional<qint64> plainTimestamp(QStringView v) {
        constexpr qsizetype kLongest = 23;
        if (v.size() > kLongest)
            return std::nullopt;
        char ascii[kLongest];
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v[i].unicode() >= 0x80)
                return std::nullopt;
            ascii[i] = char(v[i].unicode());
        }
        return importIsoTimestampFromText(QByteArrayView(ascii, v.size()));
    }

    // "[-]digits[.digits]" as the scaled whole number, rounded half away from zero as the general reader rounds;
    // false for any other form (commas included, which that reader judges), and for one too large for the
    // column, which the general reader then writes out for the failure.
    bool plainDecimal(QStringView v, qint64 &out) const {
        qsizetype i = 0;
        const qsizetype n = v.size();
        const bool negative = v[0] == u'-';
        if (negative)
            ++i;
        quint64 whole = 0;
        int wholeDigits = 0;
        bool digits = false;
        for (; i < n; ++i) {
            const char16_t c = v[i].unicode();
            if (c < u'0' || c > u'9')
                break;
            digits = true;
            if (whole == 0 && c == u'0')
                continue;
            if (++wholeDigits > 18)
                return false;
            whole = whole * 10 + (c - u'0');
        }
        quint64 fraction = 0;
        int taken = 0;
        bool roundUp = false;
        if (i < n && v[i] == u'.') {
            for (++i; i < n; ++i) {
                const char16_t c = v[i].unicode();
                if (c < u'0' || c > u'9')
                    break;
                digits = true;
                if (taken < scale_)
                    fraction = fraction * 10 + (c - u'0');
                else if (taken == scale_)
                    roundUp = c >= u'5';
                ++taken;
            }
        }
        if (i != n || !digits)
            return false;
        for (; taken < scale_; ++taken)
            fraction *= 10;
        static constexpr quint64 powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        const unsigned __int128 value =
            static_cast<unsigned __int128>(whole) * powers[scale_] + fraction + (roundUp ? 1 : 0);
        if (value >= static_cast<unsigned __int128>(kDecimalLimit))
            return false;
        out = negative ? -qint64(value) : qint64(value);
        return true;
    }

    // Digits as printReportDecimalText writes them ("-1234.50") as the scaled whole number; a number that needs up to
    // 38 digits asks for the field wide, and one larger fails as the engine fails such a text.
    qint64 wholeOf(const QString &digits) const {
        qint64 value = 0;
        int significant = 0;
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9')
                continue;
            if (value == 0 && c == u'0')
                continue;
            if (++significant > 18)
                break;
            value = value * 10 + (c.unicode() - u'0');
        }
        if ((significant > 18 || value >= kDecimalLimit) && significantDigits(digits) <= kWideDigits)
            throw WideNumber{index_};
        if (significant > 18 || value >= kDecimalLimit)
            throw DuckDbException(
                QStringLiteral("Could not convert string \"%1\" to DECIMAL(18,%2)").arg(digits).arg(scale_));
        return digits.startsWith(u'-') ? -value : value;
    }

    const FieldDefinition &field_;
    qsizetype index_ = 0;
    ChunkColumnType::Kind kind_ = ChunkColumnType::Kind::text;
    bool wide_ = false;
    int scale_ = 2;
    std::string bytes_;
};

} // namespace

QList<ChunkColumnType> PrintReportRowStream::columnTypes(const ReportReaderController &definition,
                                                         const QList<bool> &wideNumbers) {
    QList<ChunkColumnType> types;
    const QList<FieldDefinition> &fields = definition.fields();
    for (qsizetype f = 0; f < fields.size(); ++f)
        types.append(CellWriter(fields[f], f, wideNumbers.value(f)).type());
    return types;
}

class PrintReportRowStream::Pipeline {
public:
    Pipeline(const ReportReaderController &definition, const QString &path, const std::optional<QString> &text,
             const PrintReportStreamOptions &options)
        : definition_(definition), fields_(definition.fields()), path_(path), text_(text), options_(options),
          reader_(path, text, 0, options.latin1, options.blockBytes), wide_(options.wideNumbers) {
        wide_.resize(fields_.size());
        stats_.bytesTotal = reader_.total();
        for (const FieldDefinition &field : fields_) {
            wantsHeader_ = wantsHeader_ || field.rowType == LineType::header;
            wantsFooter_ = wantsFooter_ || field.rowType == LineType::footer;
        }
        int workers = options.workers;
        if (workers <= 0)
            workers = std::clamp(availableCpuCount() / 2, 1, 4);
        mostInFlight_ = workers + 2;
        producer_ = std::thread([this] { produce(); });
        for (int w = 0; w < workers; ++w)
            workers_.emplace_back([this] { work(); });
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            stop_.store(true, std::memory_order_relaxed);
        }
        changed_.notify_all();
        producer_.join();
        for (std::thread &worker : workers_)
            worker.join();
    }

    ValueChunk *next() {
        std::unique_lock lock(mutex_);
        if (given_)
            giveBack(std::move(given_));
        for (;;) {
            if (current_ && chunkAt_ < current_->chunks.size()) {
                given_ = std::move(current_->chunks[chunkAt_++]);
                if (chunkAt_ == current_->chunks.size())
                    finishCurrent();
                return given_.get();
            }
            if (current_)
                finishCurrent();
            changed_.wait(lock, [&] { return done_.contains(nextOut_); });
            auto found = done_.find(nextOut_);
            std::unique_ptr<Batch> batch = std::move(found->second);
            done_.erase(found);
            ++nextOut_;
            if (batch->error)
                std::rethrow_exception(batch->error);
            if (batch->last)
                return nullptr;
            current_ = std::move(batch);
            chunkAt_ = 0;
        }
    }

    const PrintReportStreamStats &stats() const { return stats_; }

private:
    // Counts a run's rows once its last chunk is handed out (at once when it has none) and frees its place.
    void finishCurrent() {
        stats_.rows += current_->rows;
        stats_.emptiedValues += current_->emptied;
        stats_.lines += current_->lines;
        stats_.bytesRead = current_->end;
        stats_.holdsNul = stats_.holdsNul || current_->holdsNul;
        stats_.holdsText = stats_.holdsText || current_->holdsText;
        current_.reset();
        --inFlight_;
        changed_.notify_all();
    }

    void giveBack(std::unique_ptr<ValueChunk> chunk) {
        chunk->clear();
        free_.push_back(std::move(chunk));
    }

    // Waits for room and queues a run for the workers; false once the stream stops.
    bool queue(std::unique_ptr<Batch> batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || inFlight_ < mostInFlight_; });
        if (stopping_)
            return false;
        ++inFlight_;
        batch->seq = nextIn_++;
        waiting_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }

    void end(std::exception_ptr error) {
        auto batch = std::make_unique<Batch>();
        batch->last = true;
        batch->error = std::move(error);
        std::lock_guard lock(mutex_);
        batch->seq = nextIn_++;
        done_.emplace(batch->seq, std::move(batch));
        changed_.notify_all();
    }

    void produce() {
        try {
            Block block;
            std::vector<std::pair<QStringView, LineType>> lines;
            QString header; // the header line in force, kept past its run
            qint64 rowsSoFar = 0;
            while (reader_.next(block)) {
                auto batch = std::make_unique<Batch>();
                batch->text = block.owner;
                batch->header = header;
                batch->end = block.end;
                lines.clear();
                const QStringView text = block.text;
                for (qsizetype start = 0; start < text.size();) {
                    qsizetype feed = text.indexOf(u'\n', start);
                    if (feed < 0)
                        feed = text.size();
                    const QStringView line = text.sliced(start, feed - start);
                    lines.emplace_back(line, definition_.classifyLine(line));
                    start = feed + 1;
                }
                batch->lines = qint64(lines.size());
                cut(*batch, lines, block.end);
                if (wantsHeader_)
                    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
                        if (line->second == LineType::header) {
                            header = line->first.toString();
                            break;
                        }
                // What a refusal says of a report without rows, looked for only while none was found.
                if (rowsSoFar == 0 && batch->rows == 0) {
                    batch->holdsNul = text.contains(QChar(u'\0'));
                    batch->holdsText = !text.trimmed().isEmpty();
                }
                rowsSoFar += batch->rows;
                if (!queue(std::move(batch)))
                    return;
            }
            end(nullptr);
        } catch (const Stopped &) {
            // The consumer is gone; nobody waits for the end.
        } catch (...) {
            end(std::current_exception());
        }
    }

    // The rows of one run: each data line with the header line in force and the footer line below.
    void cut(Batch &batch, const std::vector<std::pair<QStringView, LineType>> &lines, qint64 runEnd) {
        const qsizetype fieldCount = fields_.size();
        QStringView header = batch.header;
        bool hasHeader = !batch.header.isNull();
        size_t footer = 0; // the nearest footer at or below the current line; lines.size() for one past the run
        bool footerAhead = false, lookedAhead = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const LineType type = lines[i].second;
            if (type == LineType::header) {
                header = lines[i].first;
                hasHeader = true;
                continue;
            }
            if (type != LineType::data)
                continue;
            if (wantsFooter_ && footer <= i) {
                footer = i + 1;
                while (footer < lines.size() && lines[footer].second != LineType::footer)
                    ++footer;
                if (footer == lines.size() && !lookedAhead) {
                    lookedAhead = true;
                    if (const std::optional<QString> below = footerAfter(runEnd)) {
                        batch.footer = *below;
                        footerAhead = true;
                    }
                }
            }
            for (qsizetype f = 0; f < fieldCount; ++f) {
                const FieldDefinition &field = fields_[f];
                QStringView source;
                bool found = false;
                if (field.rowType == LineType::data) {
                    source = lines[i].first;
                    found = true;
                } else if (field.rowType == LineType::header) {
                    source = header;
                    found = hasHeader;
                } else if (field.rowType == LineType::footer) {
                    if (footer < lines.size()) {
                        source = lines[footer].first;
                        found = true;
                    } else if (footerAhead) {
                        source = batch.footer;
                        found = true;
                    }
                }
                QStringView value;
                if (found && field.startCol < source.size())
                    value =
                        source.sliced(field.startCol, std::min<qsizetype>(field.endCol, source.size()) - field.startCol)
                            .trimmed();
                batch.values.push_back(value);
            }
            ++batch.rows;
        }
    }

    // The first footer line at or after `from`: read ahead in runs that grow, so a footer a few lines on costs a
    // few lines and one far down costs no more memory than a run. The last search is remembered, so a long stretch
    // without a footer is read ahead once, not once for each of its runs.
    std::optional<QString> footerAfter(qint64 from) {
        if (ahead_ && ahead_->searchedFrom <= from && from <= ahead_->runBegin)
            return ahead_->footer;
        BlockReader reader(path_, text_, from, options_.latin1, 4096);
        qsizetype step = 4096;
        Block block;
        std::optional<QString> found;
        qint64 runBegin = std::numeric_limits<qint64>::max();
        while (!found && reader.next(block)) {
            if (stop_.load(std::memory_order_relaxed))
                throw Stopped{};
            const QStringView text = block.text;
            for (qsizetype start = 0; start < text.size();) {
                qsizetype feed = text.indexOf(u'\n', start);
                if (feed < 0)
                    feed = text.size();
                const QStringView line = text.sliced(start, feed - start);
                if (definition_.classifyLine(line) == LineType::footer) {
                    found = line.toString();
                    runBegin = block.begin;
                    break;
                }
                start = feed + 1;
            }
            step = std::min(step * 2, std::max<qsizetype>(options_.blockBytes, 4096));
            reader.setBlockBytes(step);
        }
        ahead_ = Ahead{from, runBegin, found};
        return found;
    }

    void work() {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (stopping_)
                    return;
                batch = std::move(waiting_.front());
                waiting_.pop_front();
            }
            try {
                type(*batch);
            } catch (...) {
                batch->error = std::current_exception();
            }
            batch->values = {};
            std::lock_guard lock(mutex_);
            const qint64 seq = batch->seq;
            done_.emplace(seq, std::move(batch));
            changed_.notify_all();
        }
    }

    // A free chunk of the given column types; one of the types fields held before they turned wide is dropped.
    std::unique_ptr<ValueChunk> takeChunk(const QList<ChunkColumnType> &types) {
        {
            std::lock_guard lock(mutex_);
            while (!free_.empty()) {
                std::unique_ptr<ValueChunk> chunk = std::move(free_.back());
                free_.pop_back();
                if (sameTypes(chunk->types(), types))
                    return chunk;
            }
        }
        return std::make_unique<ValueChunk>(types);
    }

    static bool sameTypes(const QList<ChunkColumnType> &a, const QList<ChunkColumnType> &b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const ChunkColumnType &x, const ChunkColumnType &y) { return x.kind == y.kind && x.scale == y.scale; });
    }

    // Types the run with the fields wide that any run found wide so far; a run that meets an amount past 18 digits
    // in a field still held in 18 is typed again with the field wide, and the runs typed after it start so. The
    // runs typed before keep their narrower column, which the table's appender casts.
    void type(Batch &batch) {
        QList<bool> wide;
        {
            std::lock_guard lock(mutex_);
            wide = wide_;
        }
        for (;;) {
            try {
                typeAs(batch, wide);
                return;
            } catch (const WideNumber &number) {
                for (std::unique_ptr<ValueChunk> &chunk : batch.chunks)
                    chunk.reset();
                batch.chunks.clear();
                batch.emptied = 0;
                wide[number.field] = true;
                std::lock_guard lock(mutex_);
                wide_[number.field] = true;
            }
        }
    }

    void typeAs(Batch &batch, const QList<bool> &wide) {
        const qsizetype fieldCount = fields_.size();
        const QList<ChunkColumnType> types = columnTypes(definition_, wide);
        std::vector<CellWriter> writers;
        writers.reserve(size_t(fieldCount));
        for (qsizetype f = 0; f < fieldCount; ++f)
            writers.emplace_back(fields_[f], f, wide.value(f));
        std::unique_ptr<ValueChunk> chunk;
        for (qint64 row = 0; row < batch.rows; ++row) {
            if (!chunk)
                chunk = takeChunk(types);
            const QStringView *values = batch.values.data() + row * fieldCount;
            for (qsizetype f = 0; f < fieldCount; ++f)
                if (!writers[size_t(f)].write(*chunk, int(f), values[f]))
                    ++batch.emptied;
            if (chunk->endRow())
                batch.chunks.push_back(std::exchange(chunk, nullptr));
        }
        if (chunk)
            batch.chunks.push_back(std::exchange(chunk, nullptr));
    }

    // Ends a long read ahead once the stream stops.
    struct Stopped {};

    struct Ahead {
        qint64 searchedFrom = 0;
        qint64 runBegin = 0; // where the run holding the footer begins; the end of the report when none
        std::optional<QString> footer;
    };

    const ReportReaderController &definition_;
    const QList<FieldDefinition> fields_;
    const QString path_;
    const std::optional<QString> text_;
    const PrintReportStreamOptions options_;
    BlockReader reader_;
    QList<bool> wide_; // per field: held wide from the next run typed on (under mutex_)
    bool wantsHeader_ = false, wantsFooter_ = false;
    std::optional<Ahead> ahead_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> waiting_;
    std::map<qint64, std::unique_ptr<Batch>> done_;
    std::vector<std::unique_ptr<ValueChunk>> free_;
    std::unique_ptr<Batch> current_;
    size_t chunkAt_ = 0;
    std::unique_ptr<ValueChunk> given_;
    qint64 nextIn_ = 0, nextOut_ = 0;
    int inFlight_ = 0, mostInFlight_ = 3;
    bool stopping_ = false;
    std::atomic<bool> stop_ = false; // stopping_ for the reads that hold no lock
    PrintReportStreamStats stats_;
    std::thread producer_;
    std::vector<std::thread> workers_;
};

PrintReportRowStream::PrintReportRowStream(const ReportReaderController &definition, const QString &path,
                                           const std::optional<QString> &text, const PrintReportStreamOptions &options)
    : pipeline_(std::make_unique<Pipeline>(definition, path, text, options)) {}

PrintReportRowStream::~PrintReportRowStream() = default;

ValueChunk *PrintReportRowStream::next() { return pipeline_->next(); }

const PrintReportStreamStats &PrintReportRowStream::stats() const { return pipeline_->stats(); }

} // namespace kto
