/*
 * Works out the output fields of an import task from its stored settings, for tasks that have none
 * yet. restoreImportDataOutputFieldsIfNeeded picks the source by the task's inputData: a keyword
 * leads to the matching wizard JSON, other text goes through parseImportDataInput to a file whose
 * header line is read and split into cells. Both ways give fields numbered from 1 in column order.
 * An unusable source mostly gives an empty list, which leaves the task as it was, but a header
 * that is not valid UTF-8 throws.
 */
#include "propagation/import_data_output_fields.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <stdexcept>

namespace kto {

// Accepts a bare path or "CSV|path|delimiter|ignoreRows=n". Keywords, "PARQUET|" texts and blank
// CSV paths give an input with an empty path, which callers take as "no file to read".
ImportDataInput parseImportDataInput(const QString &inputData) {
    static const QStringList keywords = {"PRINT_REPORT", "EXCEL", "REST_API", "JSON", "GOOGLE_SHEETS"};
    ImportDataInput input;
    if (inputData.isEmpty() || keywords.contains(inputData) || inputData.startsWith(QLatin1String("PARQUET|")))
        return input;
    if (!inputData.startsWith(QLatin1String("CSV|"))) {
        input.path = inputData;
        return input;
    }
    QString rest = inputData.mid(4);
    // The row count is cut off first and searched from the end, because the delimiter may itself
    // be a bar: "CSV|a.csv|||ignoreRows=2" leaves "a.csv||", hence path a.csv and delimiter "|".
    const qsizetype mark = rest.lastIndexOf(QLatin1String("|ignoreRows="));
    if (mark >= 0) {
        bool ok = false;
        const int count = rest.mid(mark + 12).toInt(&ok);
        // toInt alone would also take a sign or surrounding blanks, so the text must consist of
        // digits. When the check fails, the suffix is not cut off and stays part of the rest.
        if (ok && !rest.mid(mark + 12).isEmpty() && rest.mid(mark + 12).indexOf(QRegularExpression("\\D")) < 0) {
            input.ignoreRows = count;
            rest = rest.left(mark);
        }
    }
    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
    const QString path = bar < 0 ? rest.trimmed() : rest.left(bar);
    if (path.trimmed().isEmpty())
        return {};
    input.path = path;
    if (bar >= 0) {
        const QString delimiter = rest.mid(bar + 1);
        input.delimiter = delimiter.isEmpty() ? QStringLiteral(",") : delimiter;
    }
    return input;
}

namespace {

// The first `count` lines of a file as raw bytes; a line ends at "\n", "\r\n" or "\r". Reads no further.
QList<QByteArray> leadingLines(QFile &file, int count) {
    QList<QByteArray> lines;
    QByteArray line;
    char c = 0;
    bool any = false;
    while (lines.size() < count && file.getChar(&c)) {
        any = true;
        if (c == '\n' || c == '\r') {
            if (c == '\r') {
                // Peeking leaves a character other than "\n" in the file, so a lone "\r" ends its
                // line without swallowing the start of the next.
                char next = 0;
                if (file.peek(&next, 1) == 1 && next == '\n')
                    file.getChar(&next);
            }
            lines.append(line);
            line.clear();
            any = false;
        } else {
            line.append(c);
        }
    }
    // The last line may lack a line end. A file that ends with one gets no extra empty line, since
    // `any` was reset there.
    if (lines.size() < count && any)
        lines.append(line);
    return lines;
}

} // namespace

FieldList aclFieldsFromCsvPath(const QString &path, const QString &delimiter, int ignoreRows) {
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    // The header is the line after the ignored rows: ignoreRows 2 reads three lines and uses the
    // third. A negative count acts as 0, and a file with too few lines gives no fields.
    const int skip = std::max(ignoreRows, 0);
    const QList<QByteArray> lines = leadingLines(file, skip + 1);
    if (lines.size() <= skip)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoder works lazily: converting to QString does the decoding, so hasError() has to be
    // asked after this line.
    QString header = decoder.decode(lines.at(skip));
    if (decoder.hasError())
        throw std::runtime_error("The header line of " + path.toStdString() + " is not valid UTF-8");
    // A byte order mark can stand only at the start of the file, so it matters just when the first
    // line is the header.
    if (skip == 0 && header.startsWith(QChar(0xFEFF)))
        header.remove(0, 1);
    const QString separator = delimiter == QLatin1String("\\t") ? QStringLiteral("\t") : delimiter;
    FieldList fields;
    const QStringList cells = _parseCsvLine(header, separator);
    for (qsizetype i = 0; i < cells.size(); ++i)
        fields.append(AclField(cells.at(i), QStringLiteral("Character"), i + 1, 50));
    return fields;
}

// Quotes switch splitting off and on and are not kept: a,"b,c",d gives the cells a / b,c / d. With
// an empty delimiter the whole line is one cell.
QStringList _parseCsvLine(const QString &line, const QString &delimiter) {
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            // Inside quotes a doubled quote is one quote character.
            if (quoted && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell.append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && !delimiter.isEmpty() && QStringView(line).mid(i).startsWith(delimiter)) {
            cells.append(cell);
            cell.clear();
            // The loop's own ++i steps over the delimiter's last character.
            i += delimiter.size() - 1;
        } else {
            cell.append(c);
        }
    }
    cells.append(cell);
    return cells;
}

FieldList aclFieldsFromWizardImportJson(const QString &text) {
    const Json json = parseJson(text);
    if (!json.is_object())
        return {};
    const auto array = [&json](const char *key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_array() ? *it : Json::array();
    };
    const Json names = array("columnNames");
    const Json types = array("columnTypes");
    const Json decimals = array("columnDecimals");
    FieldList fields;
    for (size_t i = 0; i < names.size(); ++i) {
        // One name that is not a string rejects the whole definition, so no partial column list
        // comes out.
        if (!names[i].is_string())
            return {};
        const QString name = fromStd(names[i].get<std::string>());
        const QString key = i < types.size() && types[i].is_string() ? fromStd(types[i].get<std::string>())
                                                                      : QStringLiteral("string");
        const qint64 ordinal = static_cast<qint64>(i) + 1;
        // Ignored columns stay in the list with length 0, so later columns keep their position. A
        // missing or unknown type becomes Character; numeric decimals are clamped, 12 to 8 and -1
        // to 0, and are 2 when not given as an integer.
        if (key == QLatin1String("ignore"))
            fields.append(AclField(name, QStringLiteral("Ignore"), ordinal, 0));
        else if (key == QLatin1String("numeric"))
            fields.append(AclField(name, QStringLiteral("Numeric"), ordinal, 24,
                                   i < decimals.size() && decimals[i].is_number_integer()
                                       ? std::clamp(decimals[i].get<int>(), 0, 8)
                                       : 2));
        else if (key == QLatin1String("date"))
            fields.append(AclField(name, QStringLiteral("Date"), ordinal, 10));
        else if (key == QLatin1String("datetime"))
            fields.append(AclField(name, QStringLiteral("Datetime"), ordinal, 20));
        else
            fields.append(AclField(name, QStringLiteral("Character"), ordinal, 255));
    }
    return fields;
}

bool restoreImportDataOutputFieldsIfNeeded(RaruzazizTask &task) {
    if (task.type != QLatin1String("Import Data") || !task.getOutputFields().isEmpty())
        return false;
    const auto fromWizard = [](const std::optional<QString> &json) {
        return json && !json->trimmed().isEmpty() ? aclFieldsFromWizardImportJson(*json) : FieldList{};
    };
    FieldList fields;
    const QString &kind = task.inputData;
    // A stored print report definition decides the source whatever the kind says; reading it belongs to
    // the print report subsystem, so such a task is not restored here.
    if (task.printReportJson && !task.printReportJson->trimmed().isEmpty())
        return false;
    if (kind == QLatin1String("EXCEL"))
        fields = fromWizard(task.excelImportJson);
    else if (kind == QLatin1String("REST_API"))
        fields = fromWizard(task.restApiImportJson);
    else if (kind == QLatin1String("JSON"))
        fields = fromWizard(task.jsonImportJson);
    else if (kind == QLatin1String("GOOGLE_SHEETS"))
        fields = fromWizard(task.googleSheetsImportJson);
    else if (const ImportDataInput input = parseImportDataInput(kind); !input.path.isEmpty())
        fields = aclFieldsFromCsvPath(input.path, input.delimiter, input.ignoreRows);
    // True is returned only if fields were stored; the task is not touched before this point, even
    // when reading the header throws.
    if (fields.isEmpty())
        return false;
    task.setOutputFields(fields);
    task.updateSettingsStatus();
    return true;
}

} // namespace kto
