#pragma once

#include "acl/acl_data_file.h"
#include "acl/acl_data_parser.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kto {

// The phase of an ACL or Arbutus import, in the order the progress view compares them.
enum class AclToKtoImportPhase { preparing, parsingFil, insertingRows, importingScriptsFlows };

// One progress report of an ACL or Arbutus import.
struct AclToKtoTableImportProgress {
    AclToKtoImportPhase phase = AclToKtoImportPhase::preparing;
    QString tableName;
    qint64 totalRecords = 0;
    qint64 insertedRecords = 0;
    qint64 parsedRecords = 0;
    bool operator==(const AclToKtoTableImportProgress &) const = default;
};

using AclImportProgressCallback = std::function<void(const AclToKtoTableImportProgress &)>;

// Given a wanted name and the names taken, a name that is not taken.
using NameConflictResolver = std::function<QString(const QString &, const QStringList &)>;

// The name itself when free, else name + "_<n>" for the first free n from `firstSuffix` on; names are
// compared exactly. The project import numbers from 2, the Arbutus import from 1.
QString resolveNameConflict(const QString &name, const QStringList &existing, int firstSuffix = 2);

// Reports go through here: a cancel requested before or while the report is handled ends the import.
void reportImportProgress(const AclImportCancelToken *token, const AclImportProgressCallback &callback,
                          const AclToKtoTableImportProgress &progress);
void throwIfImportCancelled(const AclImportCancelToken *token);

} // namespace kto
