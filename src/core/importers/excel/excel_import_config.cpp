/*
 * Turns Excel import settings into JSON and back, and cuts a sheet's rows to the data that such
 * settings select. The saved form and the command-log form share one writer, and one reader takes
 * both. The row functions build on each other: the skip comes first, then the first remaining row
 * may serve as header, and the rest is data. They hold no state and return new grids, leaving the
 * caller's rows as they were.
 */
#include "importers/excel/excel_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

// A change that is set wins even when it is 0, false or an empty text; one left unset keeps the
// current value. Sheet name, version and column lists carry over with the initial copy.
ExcelImportConfig ExcelImportConfig::copyWith(const Changes &changes) const {
    ExcelImportConfig copy = *this;
    copy.filePath = changes.filePath.value_or(filePath);
    copy.ignoreFirstRows = changes.ignoreFirstRows.value_or(ignoreFirstRows);
    copy.tableName = changes.tableName.value_or(tableName);
    copy.useFirstRowAsHeader = changes.useFirstRowAsHeader.value_or(useFirstRowAsHeader);
    return copy;
}

Json ExcelImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["filePath"] = toStd(filePath);
    json["sheetName"] = toStd(sheetName);
    json["tableName"] = toStd(tableName);
    json["useFirstRowAsHeader"] = useFirstRowAsHeader;
    json["ignoreFirstRows"] = ignoreFirstRows;
    json["columnNames"] = stringArray(columns.columnNames);
    columns.writeTypesAndFormats(json);
    return json;
}

QString ExcelImportConfig::toJsonString() const { return dumpJson(toJson()); }

Json ExcelImportConfig::toCommandLogJson() const {
    Json json = toJson();
    json.erase("tableName");
    return json;
}

QString ExcelImportConfig::toCommandLogJsonString() const { return dumpJson(toCommandLogJson()); }

ExcelImportConfig ExcelImportConfig::fromJson(const Json &object) {
    ExcelImportConfig config;
    config.columns = ImportColumnLists::read(object);
    config.filePath = requiredString(object, "filePath");
    config.sheetName = requiredString(object, "sheetName");
    // Optional because the command-log form is written without it; the name is then left empty for
    // the caller to fill.
    config.tableName = optionalString(object, "tableName").value_or(QString());
    config.useFirstRowAsHeader = boolOr(object, "useFirstRowAsHeader", false);
    config.ignoreFirstRows = static_cast<int>(integerOr(object, "ignoreFirstRows", 0));
    config.version = static_cast<int>(integerOr(object, "version", 1));
    return config;
}

ExcelImportConfig ExcelImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The Excel import configuration"));
}

} // namespace kto

namespace kto {

namespace {

TextGrid rowsAfterSkip(const TextGrid &rows, int skip) {
    if (rows.isEmpty())
        return rows;
    // A negative skip counts as 0. With 3 rows, a skip of 2 leaves the last row and a skip of 3
    // leaves an empty grid.
    skip = std::max(skip, 0);
    return skip < rows.size() ? rows.mid(skip) : TextGrid();
}

} // namespace

QStringList previewColumnHeadersForRaw(const TextGrid &rows, bool useFirstRowAsHeader) {
    qsizetype width = 0;
    for (const QStringList &row : rows)
        width = std::max(width, row.size());
    QStringList headers;
    for (qsizetype i = 0; i < width; ++i) {
        // front() is reached only with a width above 0, so a first row exists. value(i) gives an
        // empty text past the end of a short header row: "Id" above a row of three cells yields
        // "Id", "Column 2", "Column 3".
        const QString cell = useFirstRowAsHeader ? rows.front().value(i).trimmed() : QString();
        headers.append(cell.isEmpty() ? QStringLiteral("Column ") + QString::number(i + 1) : cell);
    }
    return headers;
}

TextGrid previewDataRowsForRaw(const TextGrid &rows, bool useFirstRowAsHeader) {
    if (rows.isEmpty() || !useFirstRowAsHeader)
        return rows;
    return rows.mid(1);
}

// The header flag alters only the header texts, never their number, so the count is the same with
// it on or off.
int excelColumnCountForOptions(const TextGrid &rows, int ignoreFirstRows, bool useFirstRowAsHeader) {
    return static_cast<int>(
        previewColumnHeadersForRaw(rowsAfterSkip(rows, ignoreFirstRows), useFirstRowAsHeader).size());
}

TextGrid excelDataRowsForImport(const TextGrid &rows, int ignoreFirstRows, bool useFirstRowAsHeader, int columnCount) {
    TextGrid out;
    for (const QStringList &row : previewDataRowsForRaw(rowsAfterSkip(rows, ignoreFirstRows), useFirstRowAsHeader)) {
        QStringList cells;
        cells.reserve(columnCount);
        // With a columnCount of 2, a row of three cells loses its third and a row of one gains an
        // empty text.
        for (int i = 0; i < columnCount; ++i)
            cells.append(i < row.size() ? row[i] : QString());
        out.append(cells);
    }
    return out;
}

} // namespace kto
