#pragma once

#include "xlsx/zip_package.h"

#include <QString>

namespace kto::testing {

// A small workbook package written part by part, so a test can show one odd construct: the sheets'
// XML bodies (inside <sheetData>), optional shared strings, styles and workbook properties.
struct HandZippedWorkbook {
    struct Sheet {
        QString name;
        QString sheetData;  // the rows, "<row r=\"1\">...</row>"
        bool chart = false; // a chart sheet instead of a worksheet
        QString target;     // the relationship target; "worksheets/sheetN.xml" when empty
        QString entryName;  // the zip entry name; the resolved target when empty
        QString columns;    // what comes before <sheetData>, such as "<cols>...</cols>"
        QString prolog;     // what comes before <worksheet>, such as a document type declaration
    };
    QList<Sheet> sheets;
    QStringList sharedStrings; // raw <si> bodies
    QString styles;            // the whole styles part; none when empty
    bool date1904 = false;

    QByteArray bytes() const {
        QList<ZipEntry> entries;
        QString workbook = QStringLiteral("<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                                          "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                                          "officeDocument/2006/relationships\">");
        if (date1904)
            workbook += QStringLiteral("<workbookPr date1904=\"1\"/>");
        workbook += QStringLiteral("<sheets>");
        QString rels = QStringLiteral("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                      "package/2006/relationships\">");
        const QString typeBase = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
        for (int i = 0; i < sheets.size(); ++i) {
            const Sheet &s = sheets[i];
            const QString id = QStringLiteral("rId%1").arg(i + 1);
            const QString target = s.target.isEmpty() ? QStringLiteral("worksheets/sheet%1.xml").arg(i + 1) : s.target;
            workbook +=
                QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"%3\"/>").arg(s.name).arg(i + 1).arg(id);
            rels +=
                QStringLiteral("<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"/>")
                    .arg(id, typeBase, s.chart ? QStringLiteral("chartsheet") : QStringLiteral("worksheet"), target);
            const QString entry = s.entryName.isEmpty() ? QStringLiteral("xl/") + target : s.entryName;
            const QString body = s.chart ? QStringLiteral("<chartsheet xmlns=\"http://schemas.openxmlformats.org/"
                                                          "spreadsheetml/2006/main\"/>")
                                         : s.prolog +
                                               QStringLiteral("<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                                                              "spreadsheetml/2006/main\">") +
                                               s.columns + QStringLiteral("<sheetData>") + s.sheetData +
                                               QStringLiteral("</sheetData></worksheet>");
            entries.append({entry, body.toUtf8()});
        }
        workbook += QStringLiteral("</sheets></workbook>");
        if (!sharedStrings.isEmpty()) {
            rels += QStringLiteral("<Relationship Id=\"rIdS\" Type=\"%1sharedStrings\" Target=\"sharedStrings.xml\"/>")
                        .arg(typeBase);
            QString sst = QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
            for (const QString &si : sharedStrings)
                sst += QStringLiteral("<si>") + si + QStringLiteral("</si>");
            entries.append({QStringLiteral("xl/sharedStrings.xml"), (sst + QStringLiteral("</sst>")).toUtf8()});
        }
        if (!styles.isEmpty()) {
            rels += QStringLiteral("<Relationship Id=\"rIdT\" Type=\"%1styles\" Target=\"styles.xml\"/>").arg(typeBase);
            entries.append({QStringLiteral("xl/styles.xml"), styles.toUtf8()});
        }
        rels += QStringLiteral("</Relationships>");
        entries.prepend({QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8()});
        entries.prepend({QStringLiteral("xl/workbook.xml"), workbook.toUtf8()});
        return writeZipPackage(entries);
    }
};

// Styles whose cell formats are: 0 general, 1 a built-in date (14), 2 a custom date-time, 3 a custom time.
inline QString dateStyles() {
    return QStringLiteral("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
                          "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/></numFmts>"
                          "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                          "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf "
                          "numFmtId=\"165\"/></cellXfs>"
                          "</styleSheet>");
}

} // namespace kto::testing
