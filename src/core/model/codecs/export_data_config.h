#pragma once

#include <QString>
#include <optional>

namespace kto {

enum class ExportDataFormat { excel, csv, parquet };

QString exportDataFormatToken(ExportDataFormat format);     // "excel", "csv", "parquet"
QString exportDataFormatExtension(ExportDataFormat format); // ".xlsx", ".csv", ".parquet"

// What a flow loader puts in place of a task's type and configuration.
struct ExportDataMigration {
    ExportDataFormat format = ExportDataFormat::excel;
    QString inputData;
    QString taskType;
    bool wasLegacy = false;
};

// Operations on the Export Data configuration text: a format token, "|", then the format's payload
// (path|fields|datetime|...). Older export task types store the payload without the token.
class ExportDataConfig {
public:
    static std::optional<ExportDataFormat> formatFromToken(const QString &token);
    static ExportDataFormat parseFormat(const QString &text, ExportDataFormat fallback = ExportDataFormat::excel);
    static QString encode(ExportDataFormat format, const QString &payload);
    static QString payloadWithoutFormat(const QString &text);
    static ExportDataMigration migrateLoadedTask(const QString &inputData, const QString &taskType);
    static bool isLegacyExportType(const QString &taskType);
    static bool isExportDataFamily(const QString &taskType);
    static QString adjustPayloadPathExtension(const QString &payload, ExportDataFormat format);
    static QString adjustPathExtension(const QString &path, ExportDataFormat format);
    // Whether the path names the folder it is written to: an absolute path (a Windows drive path on any
    // platform), or one that uses a {{variable}}, which may hold the folder. Without one the file would go to
    // whatever folder the program was started in.
    static bool pathNamesItsFolder(const QString &path);
    // An export task whose path names no folder, nor one of the project's own: it fails when it runs, so
    // the canvas marks it before. Export Data and Export to PNG alike.
    static bool exportTaskLacksFolder(const QString &taskType, const QString &inputData);
    // What the canvas says of such a task's mark.
    static QString missingFolderNote();
    // Whether the path's file name is a database connection ("odbc:DSN=Sales;UID=ann;PWD=...", with or
    // without a folder put before it): no file of that name is meant, and the export would write one.
    static bool pathIsDatabaseConnection(const QString &path);
    // A relative path with a folder of its own ("data/out", "data\\out"), no placeholder in it: within a
    // project, a place in the project's folder.
    static bool isRelativeWithFolder(const QString &path);
    // The file an export writes for the path its task names, without its extension (".csv", ".xlsx",
    // ".png"): a path that ends in a folder separator names the file "export" there; one that ends in the
    // extension already has it; a relative path with a folder of its own lies in the folder of the project
    // at `projectPath`, written out in full, when a project is given.
    static QString exportFileStem(const QString &path, const QString &extension, const QString &projectPath = {});
};

} // namespace kto
