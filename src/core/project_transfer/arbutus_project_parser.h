#pragma once

#include "acl/acl_project_parser.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// One importable table of an Arbutus folder: a data file and the format file that describes it.
struct ArbutusTableDescriptor {
    QString name;
    QString filPath;
    QString fmtPath;
    bool operator==(const ArbutusTableDescriptor &) const = default;
};

// A parsed .FMT: the data file it names, its record length and its fields (physical and COMPUTED).
struct ArbutusFmtDocument {
    QString fileName;
    qint64 recordLength = 0;
    QList<AclField> fields;
    QList<AclField> physicalFields() const;
};

// Reads Arbutus table formats and finds a folder's tables. Nothing here writes a file.
class ArbutusProjectParser {
public:
    // The folder's tables whose .FIL has a .FMT naming exactly that file, sorted by name.
    static QList<ArbutusTableDescriptor> discoverTables(const QString &folderPath);
    static std::optional<ArbutusFmtDocument> parseFmtFile(const QString &fmtPath);
    // None without a FILE_NAME or without any field. Without a RECORD_LENGTH of 1 or more, the record
    // length is the last byte any physical field reaches (start + length - 1).
    static std::optional<ArbutusFmtDocument> parseFmtContent(const QString &content);
    // The physical fields and record length of the format, when it names the expected table.
    static std::optional<AclTable> parseTableFromFmt(const QString &fmtPath, const QString &expectedTableName);
    static std::optional<QString> resolveFmtPath(const QString &folderPath, const QString &baseName);
    static bool namesMatch(const QString &a, const QString &b);
};

} // namespace kto
