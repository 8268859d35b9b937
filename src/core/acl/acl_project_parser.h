#pragma once

// Reads and changes an ACL project file: table layouts, data file lines, scripts, the application's own
// flow sections and log references. Every reader works on the working copy while it exists and never
// fails on the file's bytes; every writer rewrites the project file itself as a whole, atomically.

#include "model/task/acl_field.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// A table described by a layout section.
struct AclTable {
    QString name;
    QList<AclField> fields;
    qint64 recordLength = 0;
    bool operator==(const AclTable &) const = default;
};

// Table name to data file path as the project writes it (possibly relative), in the order of the
// tables' first format lines.
using AclDataFileMap = QList<QPair<QString, QString>>;

class AclProjectParser {
public:
    // --- the project file and its sections ---
    static QString getActiveAclFilePath(const QString &projectPath);
    static QStringList getTableNames(const QString &projectPath);
    static QStringList getScriptNames(const QString &projectPath);
    static std::optional<QString> getScriptContent(const QString &projectPath, const QString &scriptName);
    static QStringList getFlowNames(const QString &projectPath);
    static std::optional<QString> getFlowJson(const QString &projectPath, const QString &flowName);
    static QStringList getLogFileNames(const QString &projectPath);

    static QString stripFlowJsonStoragePrefix(const QString &stored);
    // The flow document; throws std::runtime_error when even the sanitised text is no JSON object.
    static Json decodeFlowJsonString(const QString &stored);
    static QString sanitizeJsonControlCharsInStrings(const QString &json);

    static bool isLayoutLine(const QString &line);
    static std::optional<QString> parseLayoutLineForTableName(const QString &line);
    // Name and record length of a layout header; none without the "D.T" record length.
    static std::optional<QPair<QString, qint64>> parseLayoutLine(const QString &line);

    // --- table layouts ---
    static QList<AclField> getTableFields(const QString &projectPath, const QString &tableName);
    static QList<AclTable> getAllTables(const QString &projectPath);
    static std::optional<AclTable> getTable(const QString &projectPath, const QString &tableName);
    static QList<AclTable> parseAclFile(const QString &projectPath);
    static QString convertFieldTypeToCategory(const QString &typeWord);
    static bool isNumericType(const QString &typeWord);

    // --- scripts and flows ---
    // Names holding a line break or beginning with "^" are refused, as is a script body with a line that
    // would read as a section header: either would cut the file into sections nobody wrote.
    // `unchanged` tells whether the file already held exactly this (then nothing is written).
    static bool saveScript(const QString &projectPath, const QString &scriptName, const QString &body,
                           bool *unchanged = nullptr);
    static bool deleteScript(const QString &projectPath, const QString &scriptName);
    // `failure` receives why the file could not be written (the backup, the write).
    static bool saveFlow(const QString &projectPath, const QString &flowName, const QString &flowJson,
                         QString *failure = nullptr, bool *unchanged = nullptr);
    static bool deleteFlow(const QString &projectPath, const QString &flowName);
    static bool isWritableSectionName(const QString &name);

    // --- data files ---
    static AclDataFileMap getDataFilePaths(const QString &projectPath);
    static bool updateTableDataFile(const QString &projectPath, const QString &tableName, const QString &newFilPath);
    // The format line for a table whose data file is `fileName` in `directory` (empty: the project folder).
    static QString buildFormatLine(const QString &tableName, const QString &directory, const QString &fileName);

    // --- delimited text into an ACL table ---
    static bool importCsvToAclProject(const QString &projectPath, const QString &csvPath, const QString &delimiter,
                                      const QList<AclField> &fields, int skipLines, const QString &tableName);
    static bool createFilFileFromCsv(const QString &csvPath, const QString &delimiter, const QList<AclField> &fields,
                                     int skipLines, const QString &filPath);
    static QList<AclField> widenFieldsFromCsvData(const QString &csvPath, const QString &delimiter,
                                                  const QList<AclField> &fields, int skipLines);
    static QList<AclField> calculateFieldPositions(const QList<AclField> &fields);
    static qint64 calculateRecordLength(const QList<AclField> &fields);
    static bool saveTableLayout(const QString &projectPath, const QString &tableName, const QList<AclField> &fields,
                                std::optional<qint64> recordLengthOverride = std::nullopt);
    static bool saveTableFormat(const QString &projectPath, const QString &tableName, const QString &filFileName);
    static QString sanitizeFieldName(const QString &name);
    static QString convertCategoryToAclFieldType(const QString &category);
    static QString csvCellForAclWidth(const QString &cell, const AclField &field);
    static QStringList parseCsvLine(const QString &line, const QString &delimiter);
};

// Windows paths as the project stores them: both separators split, a drive letter makes a path absolute.
bool isAbsoluteAclPath(const QString &path);
QString aclPathFileName(const QString &path);
// The data file that `storedPath` names for a project: the path itself when absolute and present, else
// relative to the project folder, else (as the project folder or the folder named like the project file
// may hold it) the file name alone; each lookup ignores letter case. None when nothing exists.
std::optional<QString> resolveAclDataFilePath(const QString &projectPath, const QString &storedPath);

} // namespace kto
