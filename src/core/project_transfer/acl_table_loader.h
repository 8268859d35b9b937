#pragma once

#include "acl/acl_data_file.h"
#include "project_transfer/project_import_progress.h"

#include <QList>
#include <QString>

namespace kto {

class DuckDbManager;

// Loads decoded ACL or Arbutus records into a new table of the open project. Numeric fields become
// BIGINT (no decimals) or DECIMAL with the layout's decimals, exact, Datetime TIMESTAMP, Date DATE, Logical BOOLEAN,
// anything else VARCHAR of the field's length; a value that does not read as its column's type becomes NULL.
struct AclTableLoader {
    static constexpr int kRowsPerInsert = 250;
    static constexpr int kRowsPerReport = 1000;

    static QString columnType(const AclField &field);
    // Each field's quoted name, a blank and its column type, joined with ", ".
    static QString columnDefinitions(const QList<AclField> &fields);
    // The literal of one decoded value for the field's column.
    static QString valueLiteral(const AclField &field, const AclCell &cell);

    // Creates main.<targetName> with the fields' columns and inserts every record, all in one
    // transaction: the table is complete, or (after a failure or a cancel) absent. Progress is reported
    // as insertingRows every 1000 rows and at the end. Returns the number of rows.
    static qint64 createAndFill(DuckDbManager &manager, const AclImportCancelToken *token,
                                const QList<AclField> &fields, const AclDataFile &data, const QString &targetName,
                                const AclImportProgressCallback &onProgress);

    // The INSERT batches alone, for a table that exists; the caller owns the transaction.
    static void bulkInsertAclRecords(DuckDbManager &manager, const AclImportCancelToken *token,
                                     const QList<AclField> &fields, const AclDataFile &data,
                                     const QString &tableIdentifier, const QString &tableName,
                                     const AclImportProgressCallback &onProgress);
};

} // namespace kto
