/*
 * Reads a workbook from bytes in memory by walking its zip entries and XML directly.
 * tryLoadExcelOoxmlCells unpacks the package, maps sheet names to parts, reads the shared strings
 * and then passes each sheet to worksheetCells, which keeps a sparse map of cells;
 * tryLoadExcelOoxml spreads those maps into grids. The XML helpers share one forward-only reader,
 * and each must leave it on the end tag of the element it was given, or the caller's loop loses
 * its place. Helpers report trouble by throwing, and tryLoadExcelOoxmlCells turns that into error
 * texts per sheet or for the workbook.
 */
#include "importers/excel/excel_ooxml_preview_loader.h"

#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/zip_package.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace kto {

namespace {

void ooxmlLog(const QString &message) { printLine(QStringLiteral("[ExcelImport] [OOXML] ") + message); }

ScriptFailure missingEntry(const QString &name) {
    return {ScriptFailure::Kind::state, QStringLiteral("Missing zip entry: ") + name};
}

// Makes entry names comparable whatever their case or slash: "XL\Workbook.xml" and
// "xl/workbook.xml" give the same key.
QString entryKey(QString name) { return name.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower(); }

// The pointer refers into `entries`, so the list must outlive it unchanged. When two names have
// the same key, the first entry wins.
const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name) {
    const QString wanted = entryKey(name);
    for (const ZipEntry &entry : entries)
        if (entryKey(entry.name) == wanted)
            return &entry;
    return nullptr;
}

QByteArray requiredEntry(const QList<ZipEntry> &entries, const QString &name) {
    const ZipEntry *entry = findEntry(entries, name);
    if (!entry)
        throw missingEntry(name);
    return entry->data;
}

// To be called after a read loop: atEnd() is also true once the reader hits an error, so without
// this check a part cut off halfway would pass for a complete one.
void throwIfBroken(const QXmlStreamReader &xml, const QString &part) {
    if (xml.hasError())
        throw ScriptFailure(ScriptFailure::Kind::state,
                            part + QStringLiteral(" cannot be parsed: ") + xml.errorString());
}

QString decoded(const QString &text) { return QString::fromUtf8(decodeXlsxTextEscapes(text.toUtf8())); }

// The text of the element just started and of every element inside it. The reader ends on the element's end
// tag, however deep its children nest: it is read in one loop, as the reader's own way of reading it recurses
// once per level and a few kilobytes of nested tags would end the process.
QString elementText(QXmlStreamReader &xml) {
    QString out;
    // Depth starts at 1 because the element's start tag is already consumed; its own end tag
    // brings it to 0. The atEnd() test ends the loop on malformed XML, which leaves the error in
    // the reader for throwIfBroken.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: out += xml.text(); break;
        default: break;
        }
    }
    return out;
}

// The texts of every `t` inside the element just started, at any depth, phonetic readings included; the
// reader ends on the element's end tag.
QString allTexts(QXmlStreamReader &xml) {
    QString out;
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // elementText consumes the end tag of the `t` too, so depth is raised only for other
            // elements, whose end tags this loop will meet itself.
            if (xml.name() == u"t")
                out += elementText(xml);
            else
                ++depth;
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    return decoded(out);
}

// Cells refer to these strings by position, so each `si` adds one entry even when its text is
// empty. A workbook without the part gives an empty list, not a failure.
QStringList sharedStrings(const QList<ZipEntry> &entries, const QString &named) {
    const ZipEntry *part = findEntry(entries, named);
    // The usual name is tried as a second choice, unless it is the one that was just looked up.
    if (!part && entryKey(named) != QLatin1String("xl/sharedstrings.xml"))
        part = findEntry(entries, QStringLiteral("xl/sharedStrings.xml"));
    if (!part)
        return {};
    QStringList strings;
    QXmlStreamReader xml(part->data);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            strings.append(allTexts(xml));
    throwIfBroken(xml, part->name);
    return strings;
}

// The row and column of a reference such as "B3": letters then digits and nothing else.
std::pair<qint64, int> cellReference(const QString &given) {
    const QString ref = given.trimmed();
    qsizetype letters = 0;
    while (letters < ref.size() && ref[letters].unicode() < 128 && ref[letters].isLetter())
        ++letters;
    // There must be at least one letter and something after the letters, so "B" and "3" both fail
    // here.
    bool ok = letters > 0 && letters < ref.size();
    for (qsizetype i = letters; ok && i < ref.size(); ++i)
        ok = ref[i] >= QLatin1Char('0') && ref[i] <= QLatin1Char('9');
    const int column = ok ? xlsxColumnIndexFromLetters(QStringView(ref).first(letters)) : -1;
    if (!ok || column < 0)
        throw ScriptFailure(ScriptFailure::Kind::state, QStringLiteral("Invalid cell reference: ") + given);
    // Both indexes count from 0: "B3" gives row 2 and column 1. "B0" gives row -1, and so does a
    // row number too large for 64 bits, since toLongLong then returns 0; worksheetCells drops such
    // cells.
    return {QStringView(ref).sliced(letters).toLongLong() - 1, column};
}

// One cell's text by its type: shared strings by index, inline strings from their runs, booleans in capitals,
// everything else as its value is written.
// `noResult` tells whether the cell is a formula the workbook holds no result of (no value, or an empty one that
// only a text result can be).
QString cellText(QXmlStreamReader &xml, const QStringList &strings, bool &noResult) {
    const QString type = xml.attributes().value(QLatin1String("t")).toString();
    // Optional, so that a cell without a `v` can be told from one whose `v` is empty.
    std::optional<QString> value, inlineText;
    bool formula = false;
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Only direct children of the cell count, and the first `v` or `is` wins. Each branch
            // consumes its child up to the end tag, so the next end tag seen here is the cell's
            // own.
            if (depth == 1 && xml.name() == u"v" && !value)
                value = elementText(xml);
            else if (depth == 1 && xml.name() == u"is" && !inlineText)
                inlineText = allTexts(xml);
            else {
                formula = formula || (depth == 1 && xml.name() == u"f");
                xml.skipCurrentElement();
            }
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    // A formula with no `v` has no result. An empty `v` also means none for a number or boolean,
    // but with type "str" it is a valid empty text.
    noResult = formula && (!value || (value->trimmed().isEmpty() && type != u"str" && type != u"inlineStr"));
    if (type == u"s") {
        bool ok = false;
        const qint64 index = value ? value->trimmed().toLongLong(&ok) : -1;
        // A missing, unreadable or out-of-range index gives an empty text and the sheet goes on:
        // with 3 strings, index 3 is already outside.
        return ok && index >= 0 && index < strings.size() ? strings.at(index) : QString();
    }
    // Inline text was decoded by allTexts, so only the raw value is decoded here; a second pass
    // could change text that merely looks like an escape.
    if (type == u"inlineStr" || type == u"str")
        return inlineText ? *inlineText : decoded(value.value_or(QString()));
    if (type == u"b" && value)
        return value->trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return value.value_or(QString());
}

// The cells of one worksheet part: only those it holds, so a lone cell far down and right is one entry.
ExcelOoxmlSheetCells worksheetCells(const QByteArray &part, const QString &partName, const QStringList &strings,
                                    int maxRows, ExcelOoxmlSheetCells &formulasWithoutResult) {
    QXmlStreamReader xml(part);
    ExcelOoxmlSheetCells cells;
    bool inSheetData = false, stop = false;
    // Both positions start one before the first, so a row or cell without a reference lands on
    // index 0 when incremented.
    qint64 row = -1;
    int column = -1;
    // `maxRows` is a count and `r` an index from 0: with 50, rows 0 to 49 are kept. A negative
    // count sets no limit.
    const auto limited = [&](qint64 r) { return maxRows >= 0 && r >= maxRows; };
    while (!stop && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Nothing after the sheet data is read, so whatever follows it in the part cannot fail the
        // sheet.
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData")
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!inSheetData) {
            inSheetData = xml.name() == u"sheetData";
            continue;
        }
        if (xml.name() == u"row") {
            bool ok = false;
            const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
            // A row without a readable number follows the one before it: after r="5" (index 4) the
            // next becomes index 5.
            row = ok ? r - 1 : row + 1;
            column = -1;
            // The first row at the limit ends the whole read, so later rows are not looked at,
            // whatever their numbers.
            stop = limited(row);
        } else if (xml.name() == u"c") {
            const QXmlStreamAttributes attributes = xml.attributes();
            if (!attributes.hasAttribute(QLatin1String("r")))
                ++column;
            else
                std::tie(row, column) = cellReference(attributes.value(QLatin1String("r")).toString());
            bool noResult = false;
            // Read before the row is checked, because the reader has to be moved past the cell's
            // contents even when the cell is dropped.
            const QString text = cellText(xml, strings, noResult);
            if (limited(row) || row < 0)
                continue;
            // The grid is as large as its farthest cell: one outside any worksheet fails the sheet.
            if (row >= 1048576 || column >= 16384)
                throw ScriptFailure(ScriptFailure::Kind::state,
                                    QStringLiteral("Cell %1%2 lies outside a worksheet, which ends at column XFD and "
                                                   "row 1,048,576.")
                                        .arg(xlsxColumnLetters(column))
                                        .arg(row + 1));
            // A second cell with the same reference replaces the text of the first.
            cells[row][column] = text;
            if (noResult)
                formulasWithoutResult[row][column] = QString();
        } else {
            // Rows are not skipped, so that their cells come up in this same loop; other elements
            // are passed over with everything inside them.
            xml.skipCurrentElement();
        }
    }
    throwIfBroken(xml, partName);
    return cells;
}

// The grid of a sheet's cells: as many rows as the farthest cell's row, each as long as the farthest column.
TextGrid gridOf(const ExcelOoxmlSheetCells &cells) {
    int highestColumn = -1;
    // rbegin() needs a non-empty row. That holds because worksheetCells creates a row only by
    // storing a cell in it.
    for (const auto &[row, texts] : cells)
        highestColumn = std::max(highestColumn, texts.rbegin()->first);
    TextGrid grid;
    if (cells.empty())
        return grid;
    for (qint64 r = 0; r <= cells.rbegin()->first; ++r) {
        // Each row gets the full width, also those without cells: a lone cell at C5 makes five
        // rows of three texts, with the last text of the last row filled.
        QStringList texts(highestColumn + 1);
        if (const auto found = cells.find(r); found != cells.end())
            for (const auto &[column, text] : found->second)
                texts[column] = text;
        grid.append(texts);
    }
    return grid;
}

} // namespace

// A sheet that failed to read has an empty cell map, so its grid is empty while its name stays in
// the list; the result's error is set only when the workbook as a whole failed.
ExcelWorkbookData tryLoadExcelOoxml(const QByteArray &bytes, const QString &path, int maxRowsPerSheet) {
    const ExcelOoxmlCells read = tryLoadExcelOoxmlCells(bytes, path, maxRowsPerSheet);
    ExcelWorkbookData data;
    data.filePath = path;
    data.error = read.error;
    data.sheetNames = read.sheetNames;
    for (const QString &name : read.sheetNames)
        data.rowsBySheet.insert(name, gridOf(read.cellsBySheet.value(name)));
    return data;
}

ExcelOoxmlCells tryLoadExcelOoxmlCells(const QByteArray &bytes, const QString &path, int maxRowsPerSheet) {
    ExcelOoxmlCells data;
    try {
        const QList<ZipEntry> entries = readZipPackage(bytes);
        const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
        const QString bookName = QStringLiteral("xl/workbook.xml");
        // Both parts are required: without either one there is no way from a sheet name to its
        // part, and the whole read fails.
        const XlsxPackageMap map =
            readXlsxPackageMap(requiredEntry(entries, relsName), requiredEntry(entries, bookName));
        // Read once, before the sheets that index into it. A broken string part throws to the
        // outer handler and fails the workbook, whereas a broken sheet costs only itself.
        const QStringList strings = sharedStrings(
            entries, map.sharedStringsPart.isEmpty() ? QStringLiteral("xl/sharedStrings.xml") : map.sharedStringsPart);
        if (map.sheetNames.isEmpty()) {
            ooxmlLog(QStringLiteral("no worksheets in workbook.xml"));
            data.error = QStringLiteral("No worksheets found in this workbook.");
            return data;
        }
        for (qsizetype i = 0; i < map.sheetNames.size(); ++i) {
            const QString &name = map.sheetNames[i];
            ExcelOoxmlSheetCells cells, formulas;
            // This inner handler keeps the failure to one sheet. The assignment to `cells` does
            // not happen when worksheetCells throws, so no half-read sheet is stored.
            try {
                cells = worksheetCells(requiredEntry(entries, map.sheetParts[i]), map.sheetParts[i], strings,
                                       maxRowsPerSheet, formulas);
            } catch (const std::exception &error) {
                ooxmlLog(QStringLiteral("sheet \"") + name + QStringLiteral("\" at ") + map.sheetParts[i] +
                         QStringLiteral(" failed: ") + failureText(error));
                data.sheetErrors.insert(name, failureText(error));
            }
            data.cellsBySheet.insert(name, cells);
            if (!formulas.empty())
                data.formulasWithoutResultBySheet.insert(name, formulas);
        }
        // Names are set after the loop, in workbook order, which the hashes do not keep.
        data.sheetNames = map.sheetNames;
        ooxmlLog(QStringLiteral("success sheets=%1 sharedStrings=%2").arg(map.sheetNames.size()).arg(strings.size()));
    } catch (const std::exception &error) {
        const QString message = error.what() ? QString::fromUtf8(error.what()) : QString();
        ooxmlLog(QStringLiteral("failed: ") + message);
        // Names and cells are cleared together so that a workbook error does not come with part of
        // its sheets.
        data.sheetNames.clear();
        data.cellsBySheet.clear();
        data.error = QStringLiteral("Could not read workbook (OOXML): ") + message;
    }
    return data;
}

} // namespace kto
