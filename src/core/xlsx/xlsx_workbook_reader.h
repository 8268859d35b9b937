#pragma once

#include "xlsx/zip_package.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace kto {

// Reads the parts of a workbook package that the export needs: the sheets in workbook order with
// their worksheet parts, and cell values (text, numbers, booleans).
class XlsxWorkbookReader {
public:
    struct Sheet {
        QString name;
        QString partPath; // such as "xl/worksheets/sheet1.xml"
        int sheetId = 0;
    };

    // Throws a state ScriptFailure when the bytes are not a workbook package.
    explicit XlsxWorkbookReader(const QByteArray &bytes);

    const QList<ZipEntry> &entries() const { return entries_; }
    const QList<Sheet> &sheets() const { return sheets_; }
    QStringList sheetNames() const;
    // The sheet named exactly so, else the first whose name matches ignoring case.
    std::optional<Sheet> findSheet(const QString &name) const;
    std::optional<QByteArray> part(const QString &path) const;
    // The cells of a sheet by row, each row as long as its last cell; an empty cell is an invalid
    // QVariant.
    QList<QVariantList> rows(const QString &sheetName) const;

private:
    QList<ZipEntry> entries_;
    QList<Sheet> sheets_;
    QStringList sharedStrings_;
};

// The zero-based column index written in spreadsheet letters: 0 is "A", 25 "Z", 26 "AA".
QString xlsxColumnLetters(int index);

} // namespace kto
