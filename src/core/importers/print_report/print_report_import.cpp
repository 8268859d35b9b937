#include "importers/print_report/print_report_import.h"

#include <QFile>
#include <QFileInfo>

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "engine/value_chunk.h"
#include "importers/import_load.h"
#include "importers/print_report/print_report_command_json.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/print_report_row_stream.h"
#include "importers/import_kto_commands.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/json.h"
#include "text/number_text.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The typographic minus sign: typesetters print negative amounts with it, and some print every hyphen as it.
constexpr char16_t kMinusSign = u'\u2212';

// Adds one unit in the last place of a digit string ("0.99" to "1.00"); the sign stays outside.
QString roundedUp(QString digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == u'.')
            continue;
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return QStringLiteral("1") + digits;
}

// The ISO form: [+-]year of 4-6 digits, month, day ("-" optional), then optionally " " or "T", a time and a zone.
struct IsoParts {
    QDate date;
    QTime time;
    std::optional<int> offsetSeconds; // a zone was given
};

std::optional<IsoParts> parseIso(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d{2})-?(\\d{2})"
                       "(?:[ T](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?"
                       "\\s*(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    IsoParts parts;
    parts.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!parts.date.isValid())
        return std::nullopt; // no rolling over into the next month or year
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    const int millis = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
    parts.time = QTime(hour, minute, second, millis);
    if (!parts.time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone == QLatin1String("Z")) {
        parts.offsetSeconds = 0;
    } else if (!zone.isEmpty()) {
        const QString digits = zone.mid(1).remove(u':');
        const int seconds = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
        parts.offsetSeconds = zone.front() == u'-' ? -seconds : seconds;
    }
    return parts;
}

QDateTime utcOf(const IsoParts &parts) {
    if (!parts.offsetSeconds)
        return QDateTime(parts.date, parts.time, Qt::UTC);
    return QDateTime(parts.date, parts.time, Qt::OffsetFromUTC, *parts.offsetSeconds).toUTC();
}

std::optional<QDate> isoTextToDate(const std::optional<QString> &iso) {
    if (!iso)
        return std::nullopt;
    const QDate date = QDate::fromString(*iso, Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QDateTime> isoTextToTimestamp(const std::optional<QString> &iso) {
    if (!iso)
        return std::nullopt;
    const std::optional<IsoParts> parts = parseIso(*iso);
    return parts ? std::optional<QDateTime>(utcOf(*parts)) : std::nullopt;
}

PrintReportValue nullValue() { return {}; }

QString noMatchingLineMessage(const QString &path, const PrintReportStreamStats &seen) {
    QString message = QStringLiteral("No line of the report %1 matches the print report definition (%2 lines read); "
                                     "nothing was imported.")
                          .arg(QFileInfo(path).fileName())
                          .arg(seen.lines);
    if (seen.holdsNul)
        message += QStringLiteral(" The file holds NUL bytes: it is not a text report.");
    else if (!seen.holdsText)
        message += QStringLiteral(" The file holds no text.");
    return message;
}

[[noreturn]] void cancelledByUser() { throw DuckDbException(QStringLiteral("Query cancelled by user."), true); }

// Appends the report's rows as the stream gives them into the table just made. Throws NotUtf8 from the stream.
// The steps of an import and where each ends in the whole: a PDF's text first, then the report's lines, then the
// table saved.
const QString kReadingPdfStep = QStringLiteral("Reading the PDF's text");
const QString kReadingReportStep = QStringLiteral("Reading the report");
const QString kSavingStep = QStringLiteral("Saving the table");
constexpr double kPdfTextShare = 40;
constexpr double kReadShare = 95;

// A Number field's column is widened in place when the first chunk holding its amounts as text (one past 18 digits
// among them) comes, so the rows already in keep their amounts and the report is read once.
PrintReportStreamStats appendReportRows(Connection &connection, const std::atomic<bool> &cancelled,
                                        const ReportReaderController &definition, const QString &tableName,
                                        const QString &path, const std::optional<QString> &text,
                                        const PrintReportStreamOptions &streamOptions,
                                        const PrintReportImportOptions &options) {
    std::optional<ChunkAppender> appender;
    appender.emplace(connection, tableName); // no schema named: main, whatever the session uses
    const QList<FieldDefinition> &fields = definition.fields();
    QList<bool> wide = streamOptions.wideNumbers;
    wide.resize(fields.size());
    PrintReportRowStream stream(definition, path, text, streamOptions);
    qint64 reported = -1;
    const double from = text ? kPdfTextShare : 0;
    while (ValueChunk *chunk = stream.next()) {
        for (qsizetype f = 0; f < fields.size(); ++f)
            if (!wide[f] && fields[f].fieldType == QLatin1String("Number") &&
                chunk->types()[f].kind == ChunkColumnType::Kind::text) {
                if (appender) {
                    appender->close();
                    appender.reset();
                }
                widenImportDecimalColumn(connection, tableName, fields[f].name, fields[f].decimals.value_or(2));
                wide[f] = true;
            }
        if (!appender)
            appender.emplace(connection, tableName);
        appender->append(*chunk);
        if (cancelled.load(std::memory_order_relaxed))
            cancelledByUser();
        const PrintReportStreamStats &seen = stream.stats();
        if (seen.bytesRead != reported) {
            reported = seen.bytesRead;
            // The rest of the step from the share read: the whole never falls back, a second read included.
            if (options.steps && seen.bytesTotal > 0)
                options.steps->begin(kReadingReportStep,
                                     from + (kReadShare - from) * double(seen.bytesRead) / double(seen.bytesTotal),
                                     kReadShare);
            if (options.loadProgress && !options.loadProgress({seen.rows, seen.bytesRead, seen.bytesTotal}))
                cancelledByUser();
        }
    }
    // A report none of whose lines the definition recognises is the wrong file or not a report at all; an
    // empty table in its place would pass for a successful import. The old table stays.
    if (stream.stats().rows == 0)
        fail(noMatchingLineMessage(path, stream.stats()));
    appender->close();
    return stream.stats();
}

bool keepsFlowId(const QString &source) {
    return source == QLatin1String("Visual Flow") || source == QLatin1String("Flow");
}

} // namespace

QList<PrintReportFieldDescription> parsePrintReportDataFieldDefs(const QString &json) {
    QList<PrintReportFieldDescription> out;
    try {
        const Json document = Json::parse(toStd(json));
        if (!document.is_object() || !document.contains("recordTypes"))
            return {};
        for (const Json &record : document.at("recordTypes")) {
            const std::string name = record.value("name", std::string());
            if (name != "Detail" && name != "Header1" && name != "Footer1")
                continue;
            if (!record.contains("fields"))
                continue;
            for (const Json &field : record.at("fields")) {
                const QString fieldName = fromStd(field.value("name", std::string()));
                if (fieldName.isEmpty())
                    continue;
                const QString type = printReportFieldTypeFromJson(fromStd(field.value("dataType", std::string())));
                std::optional<int> decimals;
                if (type == QLatin1String("Number")) {
                    qint64 d = 2;
                    if (field.contains("decimals"))
                        d = field.at("decimals").is_number_float() ? qint64(field.at("decimals").get<double>())
                                                                   : field.at("decimals").get<qint64>();
                    decimals = int(std::clamp<qint64>(d, 0, 8));
                }
                out.append({fieldName, type, decimals});
            }
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

QString sqlTypeForFieldType(const QString &fieldType, std::optional<int> decimals) {
    if (fieldType == QLatin1String("Number"))
        return QStringLiteral("DECIMAL(18, %1)").arg(std::clamp(decimals.value_or(2), 0, 8));
    if (fieldType == QLatin1String("Date"))
        return QStringLiteral("DATE");
    if (fieldType == QLatin1String("DateTime"))
        return QStringLiteral("TIMESTAMP");
    if (fieldType == QLatin1String("Boolean"))
        return QStringLiteral("BOOLEAN");
    return QStringLiteral("VARCHAR");
}

std::optional<QString> printReportDecimalText(QStringView value, int decimals) {
    decimals = std::clamp(decimals, 0, 8);
    QString v;
    v.reserve(value.size());
    for (const QChar c : value.trimmed())
        v += c == kMinusSign ? QChar(u'-') : c;
    bool negative = false;
    if (v.size() >= 2 && v.front() == u'(' && v.back() == u')') {
        negative = true;
        v = v.mid(1, v.size() - 2).trimmed();
    } else if (v.size() >= 2 && v.back() == u'-' && v.front() != u'-' && v.front() != u'+') {
        negative = true;
        v.chop(1);
    }
    if (!v.isEmpty() && (v.front() == u'-' || v.front() == u'+')) {
        if (negative)
            return std::nullopt; // "-12-" or "(-12)" is no number
        negative = v.front() == u'-';
        v.remove(0, 1);
    }
    const std::optional<QString> plain = numberTextWithoutThousandsSeparators(v);
    if (!plain)
        return std::nullopt;
    v = *plain;
    // digits [. digits] [e[+-]digits]
    qsizetype i = 0;
    QString whole, fraction;
    while (i < v.size() && isDigit(v[i]))
        whole += v[i++];
    if (i < v.size() && v[i] == u'.') {
        ++i;
        while (i < v.size() && isDigit(v[i]))
            fraction += v[i++];
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    if (i < v.size()) {
        if (v[i] != u'e' && v[i] != u'E')
            return std::nullopt;
        bool ok = false;
        const double number = v.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return std::nullopt;
        const double factor = std::pow(10.0, decimals);
        const double rounded = std::round(std::abs(number) * factor) / factor;
        QString text = QString::number(rounded, 'f', decimals);
        return negative && rounded != 0 ? QStringLiteral("-") + text : text;
    }
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);
    const bool roundUp = fraction.size() > decimals && fraction[decimals] >= u'5';
    fraction = fraction.left(decimals).leftJustified(decimals, u'0');
    QString text = decimals > 0 ? whole + u'.' + fraction : whole;
    if (roundUp)
        text = roundedUp(text);
    const bool zero = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0' || c == u'.'; });
    return negative && !zero ? QStringLiteral("-") + text : text;
}

namespace {

// "YYYY-MM-DD" exactly: its date, or none inside for an impossible one; none outside for any other text.
std::optional<std::optional<QDate>> plainIsoDate(QStringView v) {
    if (v.size() != 10 || v[4] != u'-' || v[7] != u'-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (v[i] < u'0' || v[i] > u'9')
                return std::nullopt;
            parts[p] = parts[p] * 10 + (v[i].unicode() - u'0');
        }
    const QDate date(parts[0], parts[1], parts[2]);
    return date.isValid() ? std::optional<QDate>(date) : std::optional<QDate>();
}

} // namespace

std::optional<QDate> _isoDateFromPrintReportValue(QStringView value) {
    const QStringView v = value.trimmed();
    if (v.isEmpty())
        return std::nullopt;
    if (const std::optional<IsoParts> parts = parseIso(v))
        return parts->offsetSeconds ? utcOf(*parts).date() : parts->date;
    static const QRegularExpression mdy(QStringLiteral("^(\\d{1,2})[/-](\\d{1,2})[/-](\\d{2,4})$"));
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})[/-](\\d{1,2})[/-](\\d{1,2})$"));
    static const QRegularExpression dmy(QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4})$"));
    const auto dateOf = [](int year, int month, int day) -> std::optional<QDate> {
        // Written as ISO and read by the ISO rule, so a three-digit year fails here and the next form is tried.
        const QString iso =
            QStringLiteral("%1-%2-%3").arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
        const std::optional<IsoParts> parts = parseIso(iso);
        return parts ? std::optional<QDate>(parts->date) : std::nullopt;
    };
    if (const QRegularExpressionMatch m = mdy.match(v); m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (year < 100)
            year += 2000;
        if (const auto date = dateOf(year, m.captured(1).toInt(), m.captured(2).toInt()))
            return date;
    }
    if (const QRegularExpressionMatch m = ymd.match(v); m.hasMatch())
        if (const auto date = dateOf(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()))
            return date;
    if (const QRegularExpressionMatch m = dmy.match(v); m.hasMatch())
        if (const auto date = dateOf(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()))
            return date;
    return std::nullopt;
}

QString _formatIsoDate(const QDate &date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString _formatIsoDateTime(const QDateTime &dateTime) {
    const QTime t = dateTime.time();
    QString text = _formatIsoDate(dateTime.date()) + QStringLiteral(" %1:%2:%3")
                                                         .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                                         .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                                         .arg(t.second(), 2, 10, QLatin1Char('0'));
    if (t.msec() != 0)
        text += QStringLiteral(".%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    return text;
}

PrintReportValue printReportValueForField(const QString &fieldType, QStringView value, std::optional<int> decimals,
                                          const std::optional<QString> &dateFormatId,
                                          const std::optional<QString> &dateTimeFormatId) {
    QStringView v = value.trimmed();
    if (v.isEmpty())
        return nullValue();
    QString hyphens; // a date printed as 2024−03−05 is the date 2024-03-05
    if ((fieldType == QLatin1String("Date") || fieldType == QLatin1String("DateTime")) && v.contains(kMinusSign)) {
        hyphens = v.toString().replace(kMinusSign, u'-');
        v = hyphens;
    }
    PrintReportValue out;
    if (fieldType == QLatin1String("Number")) {
        const std::optional<QString> digits = printReportDecimalText(v, decimals.value_or(2));
        if (!digits)
            return nullValue();
        out.kind = PrintReportValue::Kind::decimal;
        out.text = *digits;
        return out;
    }
    if (fieldType == QLatin1String("Boolean")) {
        const QString lower = v.toString().toLower();
        if (lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("yes"))
            out.boolean = true;
        else if (!(lower == QLatin1String("false") || lower == QLatin1String("0") || lower == QLatin1String("no")))
            return nullValue();
        out.kind = PrintReportValue::Kind::boolean;
        return out;
    }
    if (fieldType == QLatin1String("Date")) {
        // The common case, an ISO date read without a format or as ISO, without the general readers.
        const std::optional<TextDateFormat> format = textDateFormatFromStorageId(dateFormatId.value_or(QString()));
        if (!format || *format == TextDateFormat::isoYmd)
            if (const std::optional<std::optional<QDate>> iso = plainIsoDate(v)) {
                if (!*iso)
                    return nullValue();
                out.kind = PrintReportValue::Kind::date;
                out.date = **iso;
                return out;
            }
        std::optional<QDate> date;
        const QString text = v.toString();
        if (format) {
            date = isoTextToDate(parseTextToIsoDate(text, *format));
            if (!date)
                date = isoTextToDate(parseTextToIsoDate(text, TextDateFormat::excelSerial));
        }
        if (!date)
            date = _isoDateFromPrintReportValue(v);
        if (!date)
            return nullValue();
        out.kind = PrintReportValue::Kind::date;
        out.date = *date;
        return out;
    }
    if (fieldType == QLatin1String("DateTime")) {
        const QString text = v.toString();
        const TextDateTimeFormat first = textDateTimeFormatFromStorageId(dateTimeFormatId.value_or(QString()))
                                             .value_or(TextDateTimeFormat::isoDateTimeMs);
        std::optional<QDateTime> stamp = isoTextToTimestamp(parseTextToIsoDateTime(text, first));
        for (const TextDateTimeFormat format :
             {TextDateTimeFormat::isoDateTimeMs, TextDateTimeFormat::isoDateTime, TextDateTimeFormat::isoDateTimeTMs,
              TextDateTimeFormat::isoDateTimeT, TextDateTimeFormat::usMdyDateTimeMs, TextDateTimeFormat::usMdyDateTime})
            if (!stamp && format != first)
                stamp = isoTextToTimestamp(parseTextToIsoDateTime(text, format));
        if (!stamp) {
            QString iso = text;
            if (const qsizetype space = iso.indexOf(u' '); space >= 0)
                iso[space] = u'T';
            if (const std::optional<IsoParts> parts = parseIso(iso))
                stamp = utcOf(*parts);
        }
        if (!stamp)
            return nullValue();
        out.kind = PrintReportValue::Kind::timestamp;
        out.timestamp = *stamp;
        return out;
    }
    out.kind = PrintReportValue::Kind::text;
    out.text = value.toString(); // as extracted (already trimmed)
    return out;
}

void recordPrintReportImportMetadata(DuckDbManager &manager, const QString &createdSource,
                                     const QString &printReportJson, const QString &tableName,
                                     const std::optional<QString> &originFlowId,
                                     const std::optional<QString> &originScriptId) {
    try {
        const QString command =
            buildImportPrintReportSqlCommand(printReportJsonForSqlCommand(printReportJson), tableName);
        const QString source = createdSource.trimmed();
        TableMetadataRegistry::recordCreation(manager, tableName, createdSource, command,
                                              keepsFlowId(source) ? originFlowId : std::nullopt,
                                              source == QLatin1String("SQL Script") ? originScriptId : std::nullopt);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to record print report import table metadata: ") +
                  QString::fromUtf8(error.what()));
    }
}

PrintReportImportResult importPrintReportToDuckDb(DuckDbManager &manager, const QString &printReportJson,
                                                  const QString &tableName, const QString &createdSource,
                                                  const std::optional<QString> &originFlowId,
                                                  const std::optional<QString> &originScriptId,
                                                  const PrintReportImportOptions &options) {
    if (!manager.isOpen())
        fail(QStringLiteral("No Korvel project is currently open."));
    // A text report is read as a stream while its rows go in; only a PDF's text is held, as extracted.
    QString reportPath;
    std::optional<QString> pdfText;
    ReportReaderController controller;
    loadPrintReportFromJson(
        controller, printReportJson,
        [&](const QString &path, std::optional<int>) {
            reportPath = path;
            if (isPdfReportPath(path)) {
                if (options.steps)
                    options.steps->begin(kReadingPdfStep, 0, kPdfTextShare);
                pdfText = extractTextFromPdfFile(path, std::nullopt, [&](int done, int total) {
                    if (options.steps && total > 0)
                        options.steps->begin(kReadingPdfStep, kPdfTextShare * done / total, kPdfTextShare);
                    return !options.readProgress || options.readProgress(done, total);
                });
            } else if (QFile file(path); !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
                fail(QStringLiteral("File not found: ") + path);
            else
                refuseNonTextReportFile(path, file);
            return QString();
        },
        std::nullopt, std::nullopt, tableName);
    const QList<FieldDefinition> &fields = controller.fields();
    if (fields.isEmpty())
        fail(QStringLiteral("Print report JSON defines no fields"));

    const auto create = [&](const QList<bool> &wide) {
        QStringList columns;
        for (qsizetype f = 0; f < fields.size(); ++f)
            columns.append(
                sqlQuoteIdentifier(fields[f].name) + u' ' +
                (wide.value(f) ? QStringLiteral("DECIMAL(38, %1)").arg(std::clamp(fields[f].decimals.value_or(2), 0, 8))
                               : sqlTypeForFieldType(fields[f].fieldType, fields[f].decimals)));
        return QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(tableName) + QStringLiteral(" (") +
               columns.join(QStringLiteral(", ")) + u')';
    };
    PrintReportStreamStats seen;
    if (options.steps)
        options.steps->begin(kReadingReportStep, pdfText ? kPdfTextShare : 0, kReadShare);
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &cancelled) {
        PrintReportStreamOptions streamOptions = options.stream;
        streamOptions.wideNumbers.resize(fields.size());
        for (;;) {
            connection.execute(create(streamOptions.wideNumbers));
            try {
                seen = appendReportRows(connection, cancelled, controller, tableName, reportPath, pdfText,
                                        streamOptions, options);
                if (options.steps)
                    options.steps->begin(kSavingStep, kReadShare, 100);
                return;
            } catch (const PrintReportRowStream::NotUtf8 &) {
                if (streamOptions.latin1)
                    throw std::logic_error("Latin-1 text cannot be invalid");
                // A report file that is not valid UTF-8 throughout is read as single-byte text from its start.
                streamOptions.latin1 = true;
            }
        }
    });
    PrintReportImportResult result;
    result.rowCount = seen.rows;
    result.emptiedValueCount = seen.emptiedValues;
    if (options.loadProgress)
        options.loadProgress({seen.rows, seen.bytesTotal, seen.bytesTotal});
    recordPrintReportImportMetadata(manager, createdSource, printReportJson, tableName, originFlowId, originScriptId);
    if (options.writeCommandLog)
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logPrintReportImport(
                    buildImportPrintReportSqlCommand(printReportJsonForSqlCommand(printReportJson), tableName),
                    result.rowCount, createdSource, tableName);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log the print report import: ") +
                          QString::fromUtf8(error.what()));
            }
        }
    return result;
}

ImportOutcome PrintReportImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    QString table = resolvedImportValue(request, request.tableName).trimmed();
    if (table.isEmpty())
        table = tableNameFromPrintReportJson(request.configuration).value_or(QString());
    if (table.isEmpty())
        fail(QStringLiteral("The print report import names no table."));
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    PrintReportImportOptions options;
    options.writeCommandLog = request.writeCommandLog;
    options.steps = request.progress;
    if (request.shouldStop) {
        options.readProgress = [&](int, int) { return !request.shouldStop(); };
        options.loadProgress = [&](const PrintReportLoadProgress &) { return !request.shouldStop(); };
    }
    const PrintReportImportResult result = importPrintReportToDuckDb(
        manager, request.configuration, table, request.source, request.flowId, request.scriptId, options);
    return {table, result.rowCount, result.emptiedValueCount};
}

} // namespace kto
