/*
 * Serves the cell values of a workbook from a package held whole in memory. The constructor takes
 * the zip entries, follows the workbook's relationships to find each sheet's part, and reads the
 * shared strings into a list. `rows()` then finds the sheet by name and parses its part into a DOM
 * tree on each call, looking up shared strings by their position in that list. After construction
 * nothing changes the reader's state, so its other methods can be called in any order.
 */
#include "xlsx/xlsx_workbook_reader.h"

#include "interpreter/script_failure.h"
#include "xlsx/xlsx_workbook_stream.h"

#include <QDomDocument>
#include <QRegularExpression>

namespace kto {

namespace {

// Elements are matched by these URIs and not by prefix, so it makes no difference which prefix a
// file binds to them.
const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

ScriptFailure notAWorkbook(const QString &why) {
    return {ScriptFailure::Kind::state, QStringLiteral("The file is not a readable workbook: ") + why};
}

// Parses with namespace processing on; without it the namespace lookups in `elements()` would find
// nothing.
QDomDocument parsePart(const QByteArray &bytes, const QString &name) {
    QDomDocument document;
    if (!document.setContent(bytes, true))
        throw notAWorkbook(name + QStringLiteral(" cannot be parsed"));
    return document;
}

// Finds descendants at any depth, in document order. The root may be a document or a single
// element, and each has its own lookup method, hence the test of which one it is.
QList<QDomElement> elements(const QDomNode &root, const QString &ns, const QString &localName) {
    QList<QDomElement> found;
    const QDomNodeList list = root.toDocument().isNull() ? root.toElement().elementsByTagNameNS(ns, localName)
                                                         : root.toDocument().elementsByTagNameNS(ns, localName);
    for (int i = 0; i < list.size(); ++i)
        found.push_back(list.at(i).toElement());
    return found;
}

// All text of the element's <t> descendants (rich text runs included).
QString textOf(const QDomElement &element) {
    QString text;
    // Escapes are decoded run by run before joining, so characters at the end of one run and the
    // start of the next can't combine into an escape.
    for (const QDomElement &t : elements(element, kMainNs, QStringLiteral("t")))
        text += QString::fromUtf8(decodeXlsxTextEscapes(t.text().toUtf8()));
    return text;
}

// Reads the leading letters as a base 26 number whose digits run from 1 to 26, stopping at the
// first character that is not a letter. "AB7" gives 1, then 1 * 26 + 2 = 28, so the index is 27.
// An empty reference gives -1, which `rows()` takes as "no reference".
int columnIndex(const QString &reference) {
    int index = 0;
    for (QChar c : reference) {
        if (!c.isLetter())
            break;
        index = index * 26 + (c.toUpper().unicode() - 'A' + 1);
    }
    return index - 1;
}

} // namespace

QString xlsxColumnLetters(int index) {
    QString letters;
    // The reverse of `columnIndex()`. There is no zero digit, so 1 is taken off before each
    // remainder and division: index 27 starts as n = 28, gives "B", goes on with n = 1 and gives
    // "A", hence "AB".
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters;
}

XlsxWorkbookReader::XlsxWorkbookReader(const QByteArray &bytes) : entries_(readZipPackage(bytes)) {
    const std::optional<QByteArray> workbook = part(QStringLiteral("xl/workbook.xml"));
    const std::optional<QByteArray> rels = part(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !rels)
        throw notAWorkbook(QStringLiteral("the workbook part is missing"));
    // Sheets name their part by relationship id only, so the targets must be gathered before the
    // sheets are read.
    QHash<QString, QString> targets;
    for (const QDomElement &rel : elements(parsePart(*rels, "workbook.xml.rels"), kPackageRelNs, "Relationship")) {
        QString target = rel.attribute(QStringLiteral("Target")).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A target with a leading slash counts from the package root, any other from the
        // workbook's folder: "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both become
        // "xl/worksheets/sheet1.xml", the form `part()` compares with.
        target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
        targets.insert(rel.attribute(QStringLiteral("Id")), target);
    }
    for (const QDomElement &sheet : elements(parsePart(*workbook, "workbook.xml"), kMainNs, "sheet")) {
        const QString target = targets.value(sheet.attributeNS(kRelNs, QStringLiteral("id")));
        // A sheet without a name, or whose id has no relationship, is left out, so `sheets_` holds
        // only entries with a target path.
        if (!sheet.attribute("name").isEmpty() && !target.isEmpty())
            sheets_.push_back({sheet.attribute("name"), target, sheet.attribute("sheetId").toInt()});
    }
    // The part is optional. One string is kept for each item, empty ones too, because cells refer
    // to strings by position.
    if (const std::optional<QByteArray> shared = part(QStringLiteral("xl/sharedStrings.xml")))
        for (const QDomElement &si : elements(parsePart(*shared, "sharedStrings.xml"), kMainNs, "si"))
            sharedStrings_.push_back(textOf(si));
}

QStringList XlsxWorkbookReader::sheetNames() const {
    QStringList names;
    for (const Sheet &sheet : sheets_)
        names.push_back(sheet.name);
    return names;
}

std::optional<XlsxWorkbookReader::Sheet> XlsxWorkbookReader::findSheet(const QString &name) const {
    // The exact pass runs over all sheets before the one ignoring case, so with sheets "Data" and
    // "data" a search for "data" finds the second.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const Sheet &sheet : sheets_)
            if (sheet.name.compare(name, cs) == 0)
                return sheet;
    return std::nullopt;
}

std::optional<QByteArray> XlsxWorkbookReader::part(const QString &path) const {
    for (const ZipEntry &entry : entries_)
        if (entry.name == path)
            return entry.data;
    return std::nullopt;
}

QList<QVariantList> XlsxWorkbookReader::rows(const QString &sheetName) const {
    const std::optional<Sheet> sheet = findSheet(sheetName);
    const std::optional<QByteArray> xml = sheet ? part(sheet->partPath) : std::nullopt;
    if (!xml)
        return {};
    QList<QVariantList> rows;
    for (const QDomElement &row : elements(parsePart(*xml, sheet->partPath), kMainNs, "row")) {
        // Row numbers are written from 1. A missing or unreadable number becomes 0 here, then -1,
        // and the row is skipped.
        const int r = row.attribute("r").toInt() - 1;
        if (r < 0)
            continue;
        // Rows absent from the part become empty lists, so a row's place in the result equals its
        // index even when the sheet has gaps.
        while (rows.size() <= r)
            rows.push_back({});
        QVariantList &cells = rows[r];
        int col = -1;
        for (const QDomElement &c : elements(row, kMainNs, "c")) {
            // A cell without its reference follows the one before it.
            const int given = columnIndex(c.attribute("r"));
            // After a cell at B, one without a reference lands on C; the first cell of a row
            // without one lands on A, as the count starts from -1.
            col = given >= 0 ? given : col + 1;
            const QString type = c.attribute("t");
            const QString v = c.firstChildElement("v").text();
            // Stays invalid for a cell with neither a type handled below nor a value element,
            // which is how an empty cell is reported.
            QVariant value;
            if (type == QLatin1String("inlineStr"))
                value = textOf(c);
            else if (type == QLatin1String("s"))
                value = sharedStrings_.value(v.toInt());
            else if (type == QLatin1String("b"))
                value = v == QLatin1String("1");
            else if (type == QLatin1String("str"))
                value = v;
            else if (!c.firstChildElement("v").isNull())
                value = v.toDouble();
            // Columns skipped between cells are filled with invalid values, so the list index is
            // the column index.
            while (cells.size() <= col)
                cells.push_back({});
            cells[col] = value;
        }
    }
    return rows;
}

} // namespace kto
