/*
 * Builds the bytes of a workbook that holds one freshly written worksheet, either as a new package
 * or inside a copy of an existing one. The work runs on a list of zip entries: parts are changed
 * or added in that list and then packed by writeZipPackage. Cells refer to their formats by index,
 * so extendStyles has to fill the StyleIds before worksheetXml runs; ids left at 0 mean the
 * default format. An existing package is edited in a fixed order: find or register the sheet,
 * extend the styles, write the sheet, then clean up the calculation chain. Problems with the
 * package surface as state failures, a table that is too large as a validation exception.
 */
#include "xlsx/xlsx_workbook_writer.h"

#include "interpreter/commands/export_excel_options.h"
#include "interpreter/script_failure.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/zip_package.h"

#include <QDateTime>
#include <functional>
#include <QDomDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace kto {

namespace {

const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// Built from kRelNs during static initialization, which follows the order of definition within a
// source file, so it has to stay below kRelNs.
const QString kWorksheetType = kRelNs + QStringLiteral("/worksheet");
const QString kWorksheetContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
// Serves both as the name of the part in a new package and as the name looked up in an existing
// one. A workbook without a part of exactly this name is refused, but just when the sheet needs
// styles.
const QString kStylesPath = QStringLiteral("xl/styles.xml");
constexpr int kDateFormat = 14;     // built-in short date
constexpr int kDateTimeFormat = 22; // built-in date and time

ScriptFailure stateFailure(const QString &message) { return {ScriptFailure::Kind::state, message}; }

// Style indices of the cellXfs that the sheet uses.
struct StyleIds {
    // An id of 0 is the workbook's default format, and writeCell then writes no style attribute.
    // The ids stay 0 when extendStyles is not called, which fits a sheet for which needsStyles is
    // false.
    int header = 0;
    int band = 0;
    int date = 0;
    // A cell carries a single style index, so number format and shading cannot be combined at the
    // cell; each pairing needs a cell format of its own.
    int dateBand = 0;
    int dateTime = 0;
    int dateTimeBand = 0;
};

// Escapes the angle brackets, the ampersand and the double quote, but not the apostrophe, so the
// result belongs in text or in attributes written with double quotes.
QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

// Characters that XML 1.0 cannot hold are dropped rather than producing a part no reader opens.
QString xmlSafe(const QString &text) {
    // Works on UTF-16 units: both halves of a surrogate pair lie above 0x20, so characters outside
    // the basic plane pass through whole. A text of "a", the control character 1 and "b" comes out
    // as "ab".
    QString safe;
    safe.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            safe.append(c);
    return safe;
}

// Counting from 30 December 1899 allows for the 29 February 1900 that spreadsheet programs count
// although it did not exist: 1 March 1900 gives 61, as they number it, and 1 January 2024 gives
// 45292.
double excelSerial(const QDate &date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

double excelSerial(const QDateTime &value) {
    // Date and time of day must both come from the converted value, or an instant near midnight
    // would get the day of one zone and the time of another. 1 January 2024 18:00 UTC gives
    // 45292.75.
    const QDateTime utc = value.toUTC(); // the engine's timestamps are UTC instants of the stored wall time
    return excelSerial(utc.date()) + utc.time().msecsSinceStartOfDay() / 86400000.0;
}

// The stored type of the variant, not its text, decides how the cell is written. A branch opens
// the cell through begin() and leaves it open for the shared end element at the bottom; the one
// branch that writes no cell has to return before that.
void writeCell(QXmlStreamWriter &xml, const QString &ref, const QVariant &value, bool banded, const StyleIds &ids) {
    const int plainStyle = banded ? ids.band : 0;
    auto begin = [&](int style, const char *type) {
        xml.writeStartElement("c");
        xml.writeAttribute("r", ref);
        // A missing style attribute means format 0, so plain cells are written without it.
        if (style)
            xml.writeAttribute("s", QString::number(style));
        // A cell without a type attribute is numeric, which is why numbers and dates pass a null
        // type.
        if (type)
            xml.writeAttribute("t", QString::fromLatin1(type));
    };
    auto number = [&](const QString &text) { xml.writeTextElement("v", text); };
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        // An empty value in an unshaded row needs no cell at all. In a shaded row it still gets
        // one without a value, or the band would show a gap there.
        if (!plainStyle)
            return;
        begin(plainStyle, nullptr);
        break;
    case QMetaType::Bool:
        begin(plainStyle, "b");
        number(value.toBool() ? "1" : "0");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        begin(plainStyle, nullptr);
        number(value.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        begin(plainStyle, nullptr);
        // Seventeen significant digits are enough for a double to be read back unchanged; 0.1 is
        // written as 0.10000000000000001.
        number(QString::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::QDate:
        // Dates take a date format even in unshaded rows, because the cell holds just a day count
        // and would otherwise show as a plain number.
        begin(banded ? ids.dateBand : ids.date, nullptr);
        number(QString::number(excelSerial(value.toDate()), 'g', 17));
        break;
    case QMetaType::QDateTime:
        begin(banded ? ids.dateTimeBand : ids.dateTime, nullptr);
        number(QString::number(excelSerial(value.toDateTime()), 'g', 17));
        break;
    default:
        // Types without a branch of their own end up here as text. The text sits in the cell
        // itself, so an existing workbook's shared strings need no change and their indices stay
        // valid for the other sheets.
        begin(plainStyle, "inlineStr");
        xml.writeStartElement("is");
        xml.writeStartElement("t");
        // Without this attribute a reader may strip spaces at the start and end of the text.
        xml.writeAttribute("xml:space", "preserve");
        // The stream writer escapes markup characters itself, so the text is only filtered here;
        // escaping it first would show the entities to the user.
        xml.writeCharacters(xmlSafe(value.toString()));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// The file format prescribes the order of a worksheet's children: views, default row format,
// columns, rows, then the filter. New elements have to be put in at their place in that order. The
// ids must be final by now, since they are written into the cells as numbers.
QByteArray worksheetXml(const XlsxSheetData &data, const StyleIds &ids) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement("worksheet");
    xml.writeDefaultNamespace(kMainNs);
    xml.writeNamespace(kRelNs, "r");
    xml.writeStartElement("sheetViews");
    xml.writeStartElement("sheetView");
    xml.writeAttribute("workbookViewId", "0");
    if (data.freezeTopRow) {
        // Attributes written after writeEmptyElement still belong to that element until the next
        // one starts, so these lines must directly follow it. One row is split off at the top,
        // which makes A2 the first cell of the scrolling part, and the selection is put there too.
        xml.writeEmptyElement("pane");
        xml.writeAttribute("ySplit", "1");
        xml.writeAttribute("topLeftCell", "A2");
        xml.writeAttribute("activePane", "bottomLeft");
        xml.writeAttribute("state", "frozen");
        xml.writeEmptyElement("selection");
        xml.writeAttribute("pane", "bottomLeft");
        xml.writeAttribute("activeCell", "A2");
        xml.writeAttribute("sqref", "A2");
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEmptyElement("sheetFormatPr");
    xml.writeAttribute("defaultRowHeight", "15");
    // The element is left out when there are no widths, because the format does not allow it to be
    // empty.
    if (!data.columnWidths.isEmpty()) {
        xml.writeStartElement("cols");
        for (int j = 0; j < data.columnWidths.size(); ++j) {
            xml.writeEmptyElement("col");
            // Columns count from 1 in the file, and min and max give a range, here of one column:
            // index 0 becomes 1 to 1.
            xml.writeAttribute("min", QString::number(j + 1));
            xml.writeAttribute("max", QString::number(j + 1));
            xml.writeAttribute("width", QString::number(data.columnWidths[j], 'g', 17));
            xml.writeAttribute("customWidth", "1");
        }
        xml.writeEndElement();
    }
    xml.writeStartElement("sheetData");
    auto writeRow = [&](int rowNumber, const QVariantList &values, bool banded, int headerStyle) {
        xml.writeStartElement("row");
        xml.writeAttribute("r", QString::number(rowNumber));
        for (int j = 0; j < values.size(); ++j) {
            const QString ref = xlsxColumnLetters(j) + QString::number(rowNumber);
            if (headerStyle) {
                // The header borrows the banding path of writeCell: in a copy of the ids the band
                // style is replaced by the header style, and the cell is written as banded. The
                // caller's ids stay as they are for the data rows.
                StyleIds header = ids;
                header.band = headerStyle;
                writeCell(xml, ref, values[j], true, header);
            } else {
                writeCell(xml, ref, values[j], banded, ids);
            }
        }
        xml.writeEndElement();
    };
    // The header names become string variants, so they are written as text even when they look
    // like numbers. A style of 0 sends the row down the ordinary unshaded path.
    writeRow(1, QVariantList(data.header.begin(), data.header.end()), false, data.headerStyled ? ids.header : 0);
    for (int i = 0; i < data.rows.size(); ++i)
        writeRow(i + 2, data.rows[i], data.bandedRows.value(i, false), 0);
    xml.writeEndElement();
    if (data.autoFilterRef) {
        xml.writeEmptyElement("autoFilter");
        xml.writeAttribute("ref", *data.autoFilterRef);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// Tells whether writeCell will use a style id other than 0, so that a plain sheet leaves an
// existing styles part untouched. It has to cover each case that takes an id there: a new styled
// type added to writeCell but not here would be written with format 0.
bool needsStyles(const XlsxSheetData &data) {
    if (data.headerStyled || data.bandedRows.contains(true))
        return true;
    for (const QVariantList &row : data.rows)
        for (const QVariant &value : row)
            if (value.metaType().id() == QMetaType::QDate || value.metaType().id() == QMetaType::QDateTime)
                return true;
    return false;
}

QDomElement firstElement(QDomDocument &document, const QString &localName) {
    // Gives a null element when the name does not occur, because item(0) of an empty list is a
    // null node; the caller tests for that.
    return document.elementsByTagNameNS(kMainNs, localName).item(0).toElement();
}

// Appends the sheet's fonts, fills and cell formats to a styles part; existing indices stay valid, so
// other sheets look as before.
QByteArray extendStyles(const QByteArray &styles, StyleIds &ids) {
    QDomDocument document;
    // Namespace processing has to be on, since the lookups below go by namespace and local name.
    // That way parts that write their elements with a prefix are handled too.
    if (!document.setContent(styles, true))
        throw stateFailure(QStringLiteral("The workbook's styles part cannot be parsed"));
    QDomElement fonts = firstElement(document, "fonts"), fills = firstElement(document, "fills"),
                xfs = firstElement(document, "cellXfs");
    if (fonts.isNull() || fills.isNull() || xfs.isNull())
        throw stateFailure(QStringLiteral("The workbook's styles part has no fonts, fills or cell formats"));
    // Adds an element under the prefix its parent uses and brings the parent's count attribute up
    // to date. The child helper below does the same without a count, for elements that are not
    // list entries.
    const auto append = [&](QDomElement &parent, const QString &name) {
        const QString prefix = parent.prefix();
        QDomElement child = document.createElementNS(kMainNs, prefix.isEmpty() ? name : prefix + ':' + name);
        parent.appendChild(child);
        parent.setAttribute("count", parent.elementsByTagNameNS(kMainNs, name).size());
        return child;
    };
    const auto child = [&](QDomElement &parent, const QString &name) {
        const QString prefix = parent.prefix();
        QDomElement element = document.createElementNS(kMainNs, prefix.isEmpty() ? name : prefix + ':' + name);
        parent.appendChild(element);
        return element;
    };
    // Indices count from 0, so the number of fonts before the new one is added is the index it
    // will get. Fills and cell formats below are numbered the same way, and the count has to be
    // taken before the append.
    const int boldFont = fonts.elementsByTagNameNS(kMainNs, "font").size();
    QDomElement font = append(fonts, "font");
    child(font, "b");
    const auto addFill = [&](const QString &argb) {
        const int index = fills.elementsByTagNameNS(kMainNs, "fill").size();
        QDomElement fill = append(fills, "fill");
        QDomElement pattern = child(fill, "patternFill");
        pattern.setAttribute("patternType", "solid");
        child(pattern, "fgColor").setAttribute("rgb", argb);
        child(pattern, "bgColor").setAttribute("indexed", "64");
        return index;
    };
    const int headerFill = addFill(QStringLiteral("FFBDBDBD"));
    const int bandFill = addFill(QStringLiteral("FFE0E0E0"));
    const auto addXf = [&](int numFmt, int fontId, int fillId) {
        // Counts the formats under cellXfs alone. Those under cellStyleXfs use the same element
        // name but are a separate list, and cells do not index into it.
        const int index = xfs.elementsByTagNameNS(kMainNs, "xf").size();
        QDomElement xf = append(xfs, "xf");
        xf.setAttribute("numFmtId", numFmt);
        xf.setAttribute("fontId", fontId);
        xf.setAttribute("fillId", fillId);
        xf.setAttribute("borderId", 0);
        xf.setAttribute("xfId", 0);
        // The apply flags are set just where the format differs from entry 0 of the respective
        // list.
        if (numFmt)
            xf.setAttribute("applyNumberFormat", 1);
        if (fontId)
            xf.setAttribute("applyFont", 1);
        if (fillId)
            xf.setAttribute("applyFill", 1);
        return index;
    };
    // On the base styles, with one font, two fills and one cell format, the bold font becomes 1,
    // the fills 2 and 3, and these six formats 1 to 6 in this order.
    ids.header = addXf(0, boldFont, headerFill);
    ids.band = addXf(0, 0, bandFill);
    ids.date = addXf(kDateFormat, 0, 0);
    ids.dateBand = addXf(kDateFormat, 0, bandFill);
    ids.dateTime = addXf(kDateTimeFormat, 0, 0);
    ids.dateTimeBand = addXf(kDateTimeFormat, 0, bandFill);
    // An indent of -1 adds no whitespace between the elements.
    return document.toByteArray(-1);
}

// Spreadsheet programs reserve the first two fills for "none" and "gray125", so both must be
// present and come first; fills added later start at index 2. Border 0 and style format 0, which
// the added cell formats refer to, are defined here as well.
const char *kBaseStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

QByteArray newWorkbookPart(const QString &sheetName) {
    // The arg call with several strings fills the placeholders in one pass, so a sheet name that
    // itself contains "%1" is kept as it is. The id rId1 must be the one newPackage gives the
    // worksheet's relationship.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets><sheet name=\"%3\" sheetId=\"1\" r:id=\"rId1\"/>"
               "</sheets></workbook>")
        .arg(kMainNs, kRelNs, xmlEscaped(sheetName))
        .toUtf8();
}

// The parts name one another, so a path changed in one place has to be changed in the content
// types, the relationships and the entry list together. The styles part is included even when no
// cell uses it, as the content types and relationships refer to it.
QList<ZipEntry> newPackage(const QString &sheetName, const QByteArray &sheetXml, const QByteArray &styles) {
    const QByteArray contentTypes =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"%1\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>")
            .arg(kWorksheetContentType)
            .toUtf8();
    const QByteArray rootRels =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
            .arg(kRelNs)
            .toUtf8();
    const QByteArray workbookRels =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"%1\" Target=\"worksheets/sheet1.xml\"/>"
                       "<Relationship Id=\"rId2\" Type=\"%2/styles\" Target=\"styles.xml\"/></Relationships>")
            .arg(kWorksheetType, kRelNs)
            .toUtf8();
    return {{"[Content_Types].xml", contentTypes, true},
            {"_rels/.rels", rootRels, true},
            {"xl/workbook.xml", newWorkbookPart(sheetName), true},
            {"xl/_rels/workbook.xml.rels", workbookRels, true},
            {kStylesPath, styles, true},
            {"xl/worksheets/sheet1.xml", sheetXml, true}};
}

// The name is compared case-sensitively. The reference points into the list and becomes invalid
// once an entry is added or erased, so it should be fetched again after such a change.
ZipEntry &entryNamed(QList<ZipEntry> &entries, const QString &name) {
    for (ZipEntry &entry : entries)
        if (entry.name == name)
            return entry;
    throw stateFailure(QStringLiteral("The workbook has no part ") + name);
}

// Inserts the text before the part's closing tag of `localName` (prefixed or not).
void insertBeforeClosingTag(ZipEntry &entry, const QString &localName, const QString &text) {
    // The part is edited as text rather than parsed and written anew, so everything around the
    // insertion keeps its form. The first matching closing tag is used. An element written as a
    // self-closing tag has none, and the call then fails.
    QString xml = QString::fromUtf8(entry.data);
    const QRegularExpression closing(QStringLiteral("</(?:[\\w.-]+:)?") + localName + QStringLiteral("\\s*>"));
    const QRegularExpressionMatch match = closing.match(xml);
    if (!match.hasMatch())
        throw stateFailure(QStringLiteral("The workbook part cannot take a new sheet: ") + entry.name);
    xml.insert(match.capturedStart(), text);
    entry.data = xml.toUtf8();
}

// Registers a new worksheet part in the workbook, its relationships and the content types.
QString addSheetPart(QList<ZipEntry> &entries, const XlsxWorkbookReader &reader, const QString &sheetName) {
    int number = 1, sheetId = 1;
    // Takes the lowest free number: with sheet1.xml and sheet2.xml in the package the new part is
    // sheet3.xml. The number belongs to the part's file name and is independent of the sheet id.
    auto taken = [&](int n) { return reader.part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(n)).has_value(); };
    while (taken(number))
        ++number;
    // The new id is one above the highest in use, so ids 1 and 5 give 6, and a workbook without
    // sheets gives 1.
    for (const XlsxWorkbookReader::Sheet &sheet : reader.sheets())
        sheetId = std::max(sheetId, sheet.sheetId + 1);
    QString path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(number);
    // A prefix of its own keeps the id apart from the customary rId1, rId2 and so on of the
    // existing relationships.
    const QString relId = QStringLiteral("rIdKto%1").arg(number);
    // The relationship prefix is declared on the element itself, because the workbook part may
    // bind that namespace to another prefix or declare it elsewhere.
    insertBeforeClosingTag(entryNamed(entries, "xl/workbook.xml"), "sheets",
                           QStringLiteral("<sheet xmlns:r=\"%1\" name=\"%2\" sheetId=\"%3\" r:id=\"%4\"/>")
                               .arg(kRelNs, xmlEscaped(sheetName), QString::number(sheetId), relId));
    insertBeforeClosingTag(entryNamed(entries, "xl/_rels/workbook.xml.rels"), "Relationships",
                           QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"worksheets/sheet%3.xml\"/>")
                               .arg(relId, kWorksheetType, QString::number(number)));
    insertBeforeClosingTag(
        entryNamed(entries, "[Content_Types].xml"), "Types",
        QStringLiteral("<Override PartName=\"/%1\" ContentType=\"%2\"/>").arg(path, kWorksheetContentType));
    // The entry starts without data; writeXlsxSheet fills it through the returned path. Adding it
    // may move the list, so references from entryNamed must not be used past this line.
    entries.push_back({path, {}, true});
    return path;
}

// The XML without the `localName` elements for which `drop` is true of the element's text.
QString withoutElements(const QString &xml, const QString &localName,
                        const std::function<bool(const QString &)> &drop) {
    // Matches a self-closed element or one with content up to its first closing tag, so it suits
    // elements that do not nest in themselves. The word boundary keeps "Relationship" from
    // matching the enclosing "Relationships".
    const QRegularExpression element(QStringLiteral("<(?:[\\w.-]+:)?") + localName +
                                         QStringLiteral("\\b[^>]*?(?:/>|>.*?</(?:[\\w.-]+:)?") + localName +
                                         QStringLiteral("\\s*>)"),
                                     QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = element.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!drop(match.captured()))
            continue;
        // Copies what lies between the last dropped element and this one. Kept elements need no
        // step of their own, since "from" does not move past them and they go along with the next
        // copy or the final one.
        out += xml.mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
    }
    return out + xml.mid(from);
}

QString attributeOf(const QString &tag, const QString &name) {
    // The whitespace required before the name keeps "i" from matching the tail of a longer
    // attribute name. Just double-quoted values are found, entities in them are not resolved, and
    // a missing attribute gives an empty string.
    const QRegularExpression attribute(QStringLiteral("\\s") + name + QStringLiteral("\\s*=\\s*\"([^\"]*)\""));
    return attribute.match(tag).captured(1);
}

// The calculation chain lists the formula cells of every sheet; entries of a replaced sheet would point at
// cells that no longer hold formulas, which spreadsheet programs report as a damaged file. They are taken
// out (an entry without a sheet id belongs to the sheet of the entry before it, so what is kept keeps its
// sheets); a chain left empty is removed with its relationship and content type, as the programs rebuild
// it on demand.
void dropCalcChainEntries(QList<ZipEntry> &entries, int sheetId) {
    const QString chainPath = QStringLiteral("xl/calcChain.xml");
    const auto chain =
        std::find_if(entries.begin(), entries.end(), [&](const ZipEntry &e) { return e.name == chainPath; });
    if (chain == entries.end())
        return;
    const QString xml = QString::fromUtf8(chain->data);
    // The word boundary after "c" keeps the root element calcChain from being taken for an entry.
    const QRegularExpression cell(QStringLiteral("<(?:[\\w.-]+:)?c\\b[^>]*?(?:/>|>\\s*</(?:[\\w.-]+:)?c\\s*>)"));
    QString kept;
    // The sheet id carries over from entry to entry. With the entries A1 (i=1), A2 (no id) and B1
    // (i=2), dropping sheet 1 removes the first two. A kept entry without an id follows one of the
    // same sheet, which is kept as well.
    QString currentSheet = QStringLiteral("0");
    bool dropped = false, any = false;
    qsizetype firstCell = -1, lastCellEnd = -1;
    for (auto it = cell.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (firstCell < 0)
            firstCell = match.capturedStart();
        lastCellEnd = match.capturedEnd();
        const QString own = attributeOf(match.captured(), QStringLiteral("i"));
        if (!own.isEmpty())
            currentSheet = own;
        if (currentSheet == QString::number(sheetId)) {
            dropped = true;
            continue;
        }
        kept += match.captured();
        any = true;
    }
    // When the sheet has no entries the part is left alone and keeps its bytes.
    if (!dropped)
        return;
    if (any) {
        // Puts the kept entries between the untouched head and tail of the part; whatever stood
        // between the entries is not carried over.
        chain->data = (xml.left(firstCell) + kept + xml.mid(lastCellEnd)).toUtf8();
        return;
    }
    entries.erase(chain);
    const auto refersToChain = [](const QString &tag) {
        // The whole element is searched, so a hit in the type, the target, the part name or the
        // content type is enough.
        return tag.contains(QLatin1String("calcChain"), Qt::CaseInsensitive);
    };
    for (ZipEntry &entry : entries) {
        if (entry.name == QLatin1String("xl/_rels/workbook.xml.rels"))
            entry.data =
                withoutElements(QString::fromUtf8(entry.data), QStringLiteral("Relationship"), refersToChain).toUtf8();
        else if (entry.name == QLatin1String("[Content_Types].xml"))
            entry.data =
                withoutElements(QString::fromUtf8(entry.data), QStringLiteral("Override"), refersToChain).toUtf8();
    }
}

} // namespace

void checkXlsxSheetSize(qint64 dataRows, qint64 columns) {
    // The header takes one row: 1,048,575 data rows still fit, 1,048,576 do not.
    if (dataRows + 1 > kXlsxMaxRows)
        throw ExportExcelValidationException(
            QStringLiteral("The table has %1 rows; a worksheet holds at most 1,048,576 rows, the header included.")
                .arg(dataRows));
    if (columns > kXlsxMaxColumns)
        throw ExportExcelValidationException(
            QStringLiteral("The table has %1 columns; a worksheet holds at most 16,384.").arg(columns));
}

XlsxWriteResult writeXlsxSheet(const std::optional<QByteArray> &existing, const QString &sheetName,
                               const XlsxSheetData &data) {
    checkXlsxSheetSize(data.rows.size(), data.header.size());
    // A blank name falls back to a default, while other names are used as given, with their
    // surrounding spaces.
    const QString name = sheetName.trimmed().isEmpty() ? QStringLiteral("Sheet1") : sheetName;
    StyleIds ids;
    if (!existing || existing->isEmpty()) {
        // There are no existing bytes to preserve here, so the styles are extended without asking
        // needsStyles. This must come before worksheetXml, which writes the ids.
        const QByteArray styles = extendStyles(kBaseStyles, ids);
        return {writeZipPackage(newPackage(name, worksheetXml(data, ids), styles)), name, false};
    }
    const XlsxWorkbookReader reader(*existing);
    QList<ZipEntry> entries = reader.entries();
    const std::optional<XlsxWorkbookReader::Sheet> match = reader.findSheet(name);
    // On a match the stored spelling wins: asked for "data", a workbook with a sheet "Data" keeps
    // and reports "Data".
    const QString key = match ? match->name : name;
    const QString path = match ? match->partPath : addSheetPart(entries, reader, key);
    if (needsStyles(data)) {
        ZipEntry &styles = entryNamed(entries, kStylesPath);
        styles.data = extendStyles(styles.data, ids);
    }
    // The part is replaced as a whole, so nothing of the old sheet's content or layout carries
    // over. The entry is looked up just now because addSheetPart may have moved the list.
    entryNamed(entries, path).data = worksheetXml(data, ids);
    // A newly added sheet cannot have entries in the chain. The step comes last because it may
    // erase an entry from the list.
    if (match)
        dropCalcChainEntries(entries, match->sheetId);
    return {writeZipPackage(entries), key, true};
}

} // namespace kto
