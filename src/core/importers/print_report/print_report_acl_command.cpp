#include "importers/print_report/print_report_acl_command.h"

#include "text/text_file_encoding.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "model/task/raruzaziz_task.h"
#include "platform/console.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <stdexcept>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

struct AclRecord {
    LineType type;
    const char *name;
    int number;
};
constexpr AclRecord kRecords[] = {
    {LineType::data, "Detail", 0}, {LineType::header, "Header1", 1}, {LineType::footer, "Footer1", 2}};

QString sourcePath(const ReportReaderController &controller) {
    return controller.fromFile() ? QString(*controller.fromFile()).replace(u'\\', u'/') : QStringLiteral("Report.txt");
}

std::optional<QString> unsafeValue(const QString &what, const QString &value) {
    QString held;
    if (value.contains(u'"'))
        held = QStringLiteral("a double quote");
    else if (value.contains(u'\n') || value.contains(u'\r'))
        held = QStringLiteral("a line break");
    else
        return std::nullopt;
    return what + QStringLiteral(" \"") + QString(value).replace(u'\n', u' ').replace(u'\r', u' ') +
           QStringLiteral("\" holds ") + held + QStringLiteral(", which the ACL IMPORT PRINT command cannot carry.");
}

// The test of a record: its kind's first filter, else a default at the first field.
std::pair<int, QString> recordTest(const ReportReaderController &controller, LineType type,
                                   const FieldDefinition &first) {
    for (const LineFilter &filter : controller.filters())
        if (filter.lineType == type)
            return {filter.position + 1, filter.literal};
    switch (type) {
    case LineType::header: return {first.startCol + 1, QStringLiteral("Product Class:")};
    case LineType::footer: return {first.startCol + 1, QStringLiteral("Class Totals:")};
    default: return {first.endCol, QStringLiteral(".")};
    }
}

QString fieldClause(const FieldDefinition &field) {
    QString letter = QStringLiteral("C");
    int dec = 0;
    if (field.fieldType == QLatin1String("Number")) {
        letter = QStringLiteral("N");
        dec = printReportFieldDecimals(field.fieldType, field.decimals).value_or(2);
    } else if (field.fieldType == QLatin1String("Date") || field.fieldType == QLatin1String("DateTime")) {
        letter = QStringLiteral("D");
    } else if (field.fieldType == QLatin1String("Boolean")) {
        letter = QStringLiteral("L");
    }
    const int width = field.endCol - field.startCol;
    const QString n = QString::number(width);
    // Built by concatenation: a name may hold "%1" and must come out as written.
    return QStringLiteral("FIELD \"") + field.name + QStringLiteral("\" ") + letter + QStringLiteral(" AT 1,") +
           QString::number(field.startCol + 1) + QStringLiteral(" SIZE ") + n + QStringLiteral(",1 DEC ") +
           QString::number(dec) + QStringLiteral(" WID ") + n + QStringLiteral("  PIC \"\" AS \"\" ");
}

QString matchLabel(MatchType type) {
    switch (type) {
    case MatchType::exact: return QStringLiteral("Exact match");
    case MatchType::blank: return QStringLiteral("Blank");
    case MatchType::notBlank: return QStringLiteral("Not blank");
    case MatchType::numeric: return QStringLiteral("Numeric");
    case MatchType::text: return QStringLiteral("Text");
    case MatchType::contains: return QStringLiteral("Contains");
    case MatchType::startsWith: return QStringLiteral("Starts with");
    case MatchType::endsWith: return QStringLiteral("Ends with");
    case MatchType::regex: break;
    }
    return QStringLiteral("Regular expression");
}

QString kindLabel(LineType type) {
    switch (type) {
    case LineType::header: return QStringLiteral("header");
    case LineType::footer: return QStringLiteral("footer");
    default: return QStringLiteral("data");
    }
}

QString linesText(qsizetype n) { return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n); }

} // namespace

QStringList printReportAclFilterNotes(const ReportReaderController &controller) {
    QStringList notes;
    for (const AclRecord &record : kRecords) {
        bool hasFields = false;
        for (const FieldDefinition &field : controller.fields())
            hasFields |= field.rowType == record.type;
        const LineFilter *written = nullptr;
        for (const LineFilter &filter : controller.filters())
            if (filter.lineType == record.type && !written)
                written = &filter;
        if (!hasFields || !written || written->matchType == MatchType::exact)
            continue;
        const LineFilter asAcl(record.type, written->position, written->literal, MatchType::exact);
        qsizetype reader = 0, acl = 0;
        for (const ReportLine &line : controller.lines()) {
            reader += line.lineType == record.type;
            acl += asAcl.matches(line.text);
        }
        notes.append(QStringLiteral("The %1 line filter \"%2\" at column %3 cannot be written in ACL's IMPORT PRINT "
                                    "command, which tests for an exact text: it is written as the text \"")
                         .arg(kindLabel(record.type), matchLabel(written->matchType))
                         .arg(written->position + 1) +
                     written->literal +
                     QStringLiteral("\" at column %1, so of the lines read here ACL keeps %2 as %3 lines where the "
                                    "reader keeps %4. Only an Exact match filter carries into ACL as the reader "
                                    "applies it.")
                         .arg(written->position + 1)
                         .arg(linesText(acl), kindLabel(record.type), linesText(reader)));
    }
    return notes;
}

std::optional<QString> printReportAclCommandProblem(const ReportReaderController &controller) {
    if (auto problem = unsafeValue(QStringLiteral("The table name"), controller.tableName()))
        return problem;
    if (auto problem = unsafeValue(QStringLiteral("The report path"), sourcePath(controller)))
        return problem;
    for (const FieldDefinition &field : controller.fields())
        if (auto problem = unsafeValue(QStringLiteral("The field name"), field.name))
            return problem;
    // Only the first filter of a kind with fields is written.
    for (const AclRecord &record : kRecords) {
        const FieldDefinition *first = nullptr;
        for (const FieldDefinition &field : controller.fields())
            if (field.rowType == record.type && !first)
                first = &field;
        if (first)
            if (auto problem =
                    unsafeValue(QStringLiteral("The line test"), recordTest(controller, record.type, *first).second))
                return problem;
    }
    return std::nullopt;
}

QString generatePrintReportAclCode(const ReportReaderController &controller) {
    if (const std::optional<QString> problem = printReportAclCommandProblem(controller))
        throw std::runtime_error(problem->toStdString());
    const QString &table = controller.tableName();
    QString code = QStringLiteral("IMPORT PRINT TO ") + table + QStringLiteral(" \"C:/ACL/") + table +
                   QStringLiteral(".FIL\" FROM \"") + sourcePath(controller) + QStringLiteral("\" 0 ");
    for (const AclRecord &record : kRecords) {
        QList<const FieldDefinition *> fields;
        for (const FieldDefinition &field : controller.fields())
            if (field.rowType == record.type)
                fields.append(&field);
        if (fields.isEmpty())
            continue;
        const auto [column, literal] = recordTest(controller, record.type, *fields.front());
        const QString third = record.type == LineType::data ? QString::number(column) : QStringLiteral("0");
        code += QStringLiteral("RECORD \"") + QLatin1String(record.name) + QStringLiteral("\" ") +
                QString::number(record.number) + QStringLiteral(" 1 0 TEST 0 0 AT 1,") + QString::number(column) +
                QLatin1Char(',') + third + QStringLiteral(" 7 \"") + literal + QStringLiteral("\" ");
        for (const FieldDefinition *field : fields)
            code += fieldClause(*field);
    }
    while (code.endsWith(u' '))
        code.chop(1);
    return code;
}

std::optional<std::pair<qsizetype, qsizetype>> findPrintReportAclFieldClause(const QString &code,
                                                                             const QString &fieldName) {
    // The clause's shape as fieldClause writes it, so the name alone cannot match inside another value.
    const QRegularExpression clause(QStringLiteral("FIELD\\s+\"") + QRegularExpression::escape(fieldName) +
                                    QStringLiteral("\"\\s+[A-Z]\\s+AT\\s+\\d+,\\d+\\s+SIZE\\s+\\d+,\\d+\\s+"
                                                   "DEC\\s+\\d+\\s+WID\\s+\\d+\\s+PIC\\s+\"\"\\s+AS\\s+\"\""));
    const QRegularExpressionMatch match = clause.match(code);
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair{match.capturedStart(), match.capturedLength()};
}

QString printReportAclCodeFromJson(const QString &json, QString *tableName, QStringList *filterNotes) {
    const auto readReport = [](const QString &path, std::optional<int>) {
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error((QStringLiteral("Report file not found: ") + path).toStdString());
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        return utf8.hasError() ? windows1252Text(bytes) : text;
    };
    ReportReaderController controller;
    loadPrintReportFromJson(controller, json, readReport);
    QString code = generatePrintReportAclCode(controller);
    if (tableName)
        *tableName = controller.tableName();
    if (filterNotes)
        *filterNotes = printReportAclFilterNotes(controller);
    return code;
}

QHash<QString, QString> buildPrintReportAclCodeByTaskId(const QList<RaruzazizTask> &tasks, QStringList *filterNotes) {
    QHash<QString, QString> codes;
    for (const RaruzazizTask &task : tasks) {
        if (task.type != QLatin1String("Import Data") || !task.printReportJson ||
            task.printReportJson->trimmed().isEmpty())
            continue;
        try {
            QStringList notes;
            codes.insert(task.id, printReportAclCodeFromJson(*task.printReportJson, nullptr, &notes));
            if (filterNotes)
                for (const QString &note : notes)
                    filterNotes->append(task.name + QStringLiteral(": ") + note);
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Failed to generate ACL for print report task ") + task.name +
                      QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    return codes;
}

} // namespace kto
