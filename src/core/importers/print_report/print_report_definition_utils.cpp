#include "importers/print_report/print_report_definition_utils.h"

#include "importers/print_report/pdf_report_text.h"
#include "importers/import_kto_commands.h"
#include "interpreter/script_failure.h"
#include "text/json.h"
#include "text/text_file_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kto {

namespace {

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

// The text without its leading blank and comment lines.
QString withoutLeadingComments(const QString &text) {
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    qsizetype first = 0;
    while (first < lines.size()) {
        const QString line = lines[first].trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("--")))
            break;
        ++first;
    }
    QStringList kept = lines.mid(first);
    for (QString &line : kept)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return kept.join(QLatin1Char('\n')).trimmed();
}

// The single-quoted text after the keyword's first occurrence; none when the keyword or the quote is missing.
std::optional<QString> quotedAfter(const QString &text, const QString &keyword) {
    const qsizetype at = text.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + keyword.size();
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i >= text.size() || text[i] != u'\'')
        return std::nullopt;
    QString out;
    for (++i; i < text.size(); ++i) {
        if (text[i] != u'\'') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'\'') {
            out += u'\'';
            ++i;
            continue;
        }
        return out;
    }
    fail(QStringLiteral("Unclosed quoted string in IMPORT PRINT REPORT command"));
}

Json decodeDocument(const QString &payload) {
    try {
        return Json::parse(toStd(payload));
    } catch (const Json::parse_error &error) {
        fail(QString::fromUtf8(error.what()));
    }
}

} // namespace

QString extractPrintReportJsonPayload(const QString &text) {
    const QString body = withoutLeadingComments(text);
    if (body.isEmpty())
        fail(QStringLiteral("JSON is empty"));
    QString payload = body;
    if (body.toUpper().contains(QLatin1String("IMPORT PRINT REPORT"))) {
        std::optional<QString> quoted = quotedAfter(body, QStringLiteral("FROM CONFIG"));
        if (!quoted)
            quoted = quotedAfter(body, QStringLiteral("FROM JSON"));
        if (!quoted) {
            try {
                quoted = parseImportPrintReportCommand(QString(body).replace(u'\n', u' ')).configJson;
            } catch (const ScriptFailure &error) {
                fail(QStringLiteral("Could not parse IMPORT PRINT REPORT command: ") + error.message());
            } catch (const std::exception &error) {
                fail(QStringLiteral("Could not parse IMPORT PRINT REPORT command: ") + QString::fromUtf8(error.what()));
            }
        }
        payload = *quoted;
    }
    const Json document = decodeDocument(payload);
    if (!document.is_object())
        fail(QStringLiteral("Expected a JSON object"));
    auto import = document.find("import");
    if (import == document.end() || !import->is_object())
        fail(QStringLiteral("Expected an \"import\" object in JSON"));
    return payload;
}

QString formatPrintReportJsonForEditor(const QString &text) {
    return fromStd(decodeDocument(extractPrintReportJsonPayload(text)).dump(2));
}

std::optional<PrintReportExpectedFileInfo> expectedFileInfoFromPrintReportJson(const QString &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const QString body = withoutLeadingComments(text);
        QString payload = body;
        if (body.toUpper().contains(QLatin1String("IMPORT PRINT REPORT")))
            payload = extractPrintReportJsonPayload(text);
        const Json document = parseJson(payload);
        if (!document.is_object())
            return std::nullopt;
        PrintReportExpectedFileInfo info;
        const Json import = document.value("import", Json::object());
        info.fromFile = jsonString(import, "fromFile").trimmed();
        info.toTable = jsonString(import, "toTable").trimmed();
        const Json records = document.value("recordTypes", Json::array());
        for (const Json &record : records) {
            if (!record.is_object())
                continue;
            for (const Json &field : record.value("fields", Json::array())) {
                if (!field.is_object())
                    continue;
                const QString name = jsonString(field, "name").trimmed();
                if (name.isEmpty())
                    continue;
                const QString type = field.contains("dataType") ? jsonString(field, "dataType").trimmed()
                                                                : jsonString(field, "type").trimmed();
                info.fields.append({name, type});
            }
        }
        if (info.fromFile.isEmpty() && info.toTable.isEmpty() && info.fields.isEmpty())
            return std::nullopt;
        return info;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> tableNameFromPrintReportJson(const QString &json) {
    if (json.trimmed().isEmpty())
        return std::nullopt;
    const Json document = parseJson(json);
    if (!document.is_object() || !document.contains("import"))
        return std::nullopt;
    const QString table = jsonString(document["import"], "toTable").trimmed();
    return table.isEmpty() ? std::nullopt : std::optional<QString>(table);
}

namespace {

// Bytes no text report holds: the C0 controls but tab, line feed, vertical tab, form feed, carriage return and the
// escape that starts a printer's control sequence, and DEL. NUL bytes are left to the refusals of NUL runs, which
// say where the text ends.
bool isBinaryControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u > 0 && u < 0x20 && u != '\t' && u != '\n' && u != 0x0B && u != 0x0C && u != '\r' && u != 0x1B) ||
           u == 0x7F;
}

} // namespace

void refuseNonTextReportFile(const QString &path, QIODevice &file) {
    const QByteArray start = file.peek(kTextFileHeadBytes);
    if (holdsOnlyNulBytes(start))
        fail(QStringLiteral("The report %1 begins with only NUL bytes: it is not a text report. Nothing was imported.")
                 .arg(QFileInfo(path).fileName()));
    if (start.startsWith(QByteArray("\xFF\xFE", 2)) || start.startsWith(QByteArray("\xFE\xFF", 2)))
        fail(QStringLiteral("The report %1 is UTF-16 text, which the print report reader does not read. Save it as "
                            "UTF-8 or ANSI text and open it again.")
                 .arg(QFileInfo(path).fileName()));
    // Random or compressed bytes hold about one control byte in ten; a text report, a stray one at most.
    const qsizetype controls = std::count_if(start.cbegin(), start.cend(), isBinaryControl);
    if (controls > 0 && controls * 50 > start.size())
        fail(QStringLiteral("The report %1 is not text: %2 of its first %3 bytes are control bytes that no text report "
                            "holds. Nothing was imported.")
                 .arg(QFileInfo(path).fileName())
                 .arg(controls)
                 .arg(start.size()));
}

void ReportNulLineGuard::check(const QString &path, QByteArrayView line, qint64 offset) {
    constexpr qsizetype kLongestNulLine = qsizetype(1) << 20;
    if (!holdsNul_ && line.size() > looked_)
        holdsNul_ = std::memchr(line.data() + looked_, '\0', size_t(line.size() - looked_)) != nullptr;
    looked_ = line.size();
    if (holdsNul_ && line.size() > kLongestNulLine)
        fail(QStringLiteral("The report %1 was not imported: its line from byte %2 on runs past 1 MB. The file holds "
                            "NUL bytes: it is not a text report.")
                 .arg(QFileInfo(path).fileName())
                 .arg(offset + 1));
}

QString readPrintReportSourceFile(const QString &path, std::optional<int> maxLines) {
    if (isPdfReportPath(path))
        return extractTextFromPdfFile(path, maxLines);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("File not found: ") + path);
    refuseNonTextReportFile(path, file);
    const auto decodeUtf8 = [](QByteArrayView bytes, bool atStart, bool &valid) {
        // Only the file's first bytes may hold a byte order mark to drop; further on it is a character.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            atStart ? QStringDecoder::Flag::Stateless
                                    : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(bytes);
        valid = !utf8.hasError();
        return text;
    };
    bool valid = true;
    // A preview keeps its first lines. The rest of the file is only read through, a piece at a time, for whether
    // all of it is UTF-8 (else all of it is Latin-1), so the preview of a long report holds a piece, not the file.
    // Cut after a line feed, a piece never splits a UTF-8 sequence.
    const qint64 keptLines = maxLines && *maxLines > 0 ? *maxLines : std::numeric_limits<qint64>::max();
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    QByteArray kept, piece;
    qsizetype held = 0;
    qint64 feeds = 0, pieceOffset = 0;
    ReportNulLineGuard nulLine;
    bool keeping = true, atStart = true;
    for (bool end = false; !end && (keeping || valid);) {
        piece.resize(held + kPiece);
        const qint64 n = file.read(piece.data() + held, kPiece);
        end = n <= 0;
        held += qsizetype(std::max<qint64>(n, 0));
        qsizetype cut = held;
        if (!end) {
            const void *feed = memrchr(piece.constData(), '\n', size_t(held));
            if (!feed) {
                nulLine.check(path, QByteArrayView(piece.constData(), held), pieceOffset);
                continue;
            }
            cut = qsizetype(static_cast<const char *>(feed) - piece.constData()) + 1;
        }
        nulLine.lineEnded();
        const QByteArrayView lines(piece.constData(), cut);
        if (keeping) {
            qsizetype upTo = cut;
            for (qsizetype i = 0; i < cut; ++i)
                if (lines[i] == '\n' && ++feeds == keptLines) {
                    upTo = i;
                    keeping = false;
                    break;
                }
            kept.append(lines.first(upTo));
        }
        if (valid) {
            bool pieceValid = true;
            decodeUtf8(lines, atStart, pieceValid);
            valid = pieceValid;
        }
        atStart = false;
        std::memmove(piece.data(), piece.constData() + cut, size_t(held - cut));
        held -= cut;
        pieceOffset += cut;
    }
    if (!valid)
        return windows1252Text(kept);
    return decodeUtf8(kept, true, valid);
}

} // namespace kto
