#pragma once

#include "viewer/table_page_reader.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace kto {

class AclField;

// The table viewer's reads of an ACL table, synchronous, for a worker thread: the rows come from the
// table's data file, decoded a range of records at a time, so a large file is never decoded whole.
class AclTablePageReader {
public:
    struct FirstLoad {
        QString dataFilePath;
        QString layoutName; // the table's name as the project spells it
        QList<ViewerColumn> columns;
        QList<std::optional<int>> decimals;
        qint64 totalRecords = 0;
        QList<QVariantList> rows; // records 0 up to `pageSize`, or all of a smaller file
    };

    // Throws std::runtime_error with the text the viewer shows: "No data file found for table: " and the
    // name, or "Failed to parse ACL data file".
    static FirstLoad readFirst(const QString &projectPath, const QString &tableName, int pageSize);
    // Records start .. start+count-1 of a data file that readFirst found, each in column order.
    static QList<QVariantList> readPage(const FirstLoad &source, const QString &projectPath, qint64 start,
                                        qint64 count);

    // "Computed", or the category with the length: "Character (20)".
    static QString columnType(const AclField &field);
    // The decimals a column shows: a Numeric field's, or a PRINT or NUMERIC one's, held to 0..8.
    static std::optional<int> columnDecimals(const AclField &field);
};

} // namespace kto
