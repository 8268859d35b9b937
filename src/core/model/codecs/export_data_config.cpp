/*
 * Interprets and rewrites the stored text of export tasks, and judges the paths held in it. The
 * text is a format token, "|" and a payload whose first segment is the path; migrateLoadedTask
 * brings older task types to that form, using payloadWithoutFormat to strip a token and encode to
 * put one on. The path checks build on each other: exportTaskLacksFolder extracts the path,
 * exportFileStem completes it, and pathNamesItsFolder and isRelativeWithFolder decide whether it
 * says where the file goes. The work is on strings alone, with no look at the disk for whether a
 * file or folder exists.
 */
#include "model/codecs/export_data_config.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace kto {

namespace {

// Task types are compared with these words exactly, including case, so changing one would stop
// stored tasks from being recognised.
const QString kExportData = QStringLiteral("Export Data");
const QString kExportToExcel = QStringLiteral("Export to Excel");
const QString kExportToDelimited = QStringLiteral("Export to Delimited");

// Without a "|" this is the whole text.
QString firstSegment(const QString &text) { return text.section(QLatin1Char('|'), 0, 0); }

} // namespace

QString exportDataFormatToken(ExportDataFormat format) {
    switch (format) {
    case ExportDataFormat::csv: return QStringLiteral("csv");
    case ExportDataFormat::parquet: return QStringLiteral("parquet");
    case ExportDataFormat::excel: break;
    }
    return QStringLiteral("excel");
}

QString exportDataFormatExtension(ExportDataFormat format) {
    // Only Excel has an extension that differs from its token; the others reuse the token.
    return QLatin1Char('.') +
           (format == ExportDataFormat::excel ? QStringLiteral("xlsx") : exportDataFormatToken(format));
}

std::optional<ExportDataFormat> ExportDataConfig::formatFromToken(const QString &token) {
    const QString word = token.trimmed().toLower();
    // Comparing with exportDataFormatToken keeps the words in one place, but a new format must
    // also be added to this list to be readable.
    for (ExportDataFormat format : {ExportDataFormat::excel, ExportDataFormat::csv, ExportDataFormat::parquet})
        if (word == exportDataFormatToken(format))
            return format;
    return std::nullopt;
}

ExportDataFormat ExportDataConfig::parseFormat(const QString &text, ExportDataFormat fallback) {
    if (text.trimmed().isEmpty())
        return fallback;
    // An unknown first segment, such as the path of a payload stored without a token, also gives
    // the fallback.
    return formatFromToken(firstSegment(text)).value_or(fallback);
}

QString ExportDataConfig::encode(ExportDataFormat format, const QString &payload) {
    return exportDataFormatToken(format) + QLatin1Char('|') + payload;
}

bool ExportDataConfig::pathNamesItsFolder(const QString &path) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    QString forward = path.trimmed();
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // QDir::isAbsolutePath follows the platform it runs on, so the pattern is needed to accept
    // "C:\out" elsewhere. It is tested on the copy with forward slashes.
    return forward.contains(QStringLiteral("{{")) || QDir::isAbsolutePath(forward) || drive.match(forward).hasMatch();
}

bool ExportDataConfig::isRelativeWithFolder(const QString &path) {
    QString forward = path.trimmed();
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = forward.lastIndexOf(QLatin1Char('/'));
    // The last slash must have text on both sides: "data/out" passes, while "/out" and "data/" do
    // not.
    return !pathNamesItsFolder(forward) && slash > 0 && slash < forward.size() - 1 &&
           !forward.startsWith(QLatin1String("~")) && !pathIsDatabaseConnection(forward);
}

QString ExportDataConfig::exportFileStem(const QString &path, const QString &extension, const QString &projectPath) {
    // The added name removes the trailing separator, so the call repeats only once: "data/"
    // continues as "data/export".
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return exportFileStem(path + QStringLiteral("export"), extension, projectPath);
    QString stem = path;
    if (stem.endsWith(extension, Qt::CaseInsensitive))
        stem.chop(extension.size());
    // Runs read and write in the project's folder, wherever the program was started.
    if (!projectPath.trimmed().isEmpty() && isRelativeWithFolder(stem))
        stem = QDir::cleanPath(QFileInfo(projectPath).absoluteDir().filePath(stem));
    return stem;
}

// The text before "|||" is tested as a whole first, then piece by piece between slashes. In
// "C:/out/odbc:DSN=Sales" the whole text matches neither pattern, but its last piece begins with a
// scheme.
bool ExportDataConfig::pathIsDatabaseConnection(const QString &path) {
    // A driver's scheme ("odbc:", "oci:", a saved connection's "aka:"), or the keys of a connection string.
    static const QRegularExpression scheme(
        QStringLiteral("^(?:odbc|oci|aka|ado|oledb|sqlserver|mssql|mysql|pg|postgres|postgresql|sqlite|snowflake|"
                       "redshift|teradata|hana|dcm):(?![/\\\\])"),
        QRegularExpression::CaseInsensitiveOption);
    // A key counts only at the start or after ";", and only with "=" behind it, so a file merely
    // named "server" is not taken for a connection.
    static const QRegularExpression keyword(
        QStringLiteral("(?:^|;)\\s*(?:DSN|DRIVER|SERVER|DATA SOURCE|PROVIDER|UID|USER ID|PWD|PASSWORD|DATABASE|"
                       "INITIAL CATALOG)\\s*="),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const QString text = path.section(QStringLiteral("|||"), 0, 0).trimmed();
    // A folder put before the connection leaves it as the file name, though its own text may hold a "/".
    if (keyword.match(text).hasMatch() || scheme.match(text).hasMatch())
        return true;
    const QStringList segments = text.split(separator);
    return std::any_of(segments.begin(), segments.end(),
                       [](const QString &segment) { return scheme.match(segment.trimmed()).hasMatch(); });
}

bool ExportDataConfig::exportTaskLacksFolder(const QString &taskType, const QString &inputData) {
    // An Export to PNG task stores its path first, before any "||datetime|footer".
    QString path;
    if (taskType == QLatin1String("Export to PNG"))
        path = inputData.section(QLatin1Char('|'), 0, 0);
    else if (isExportDataFamily(taskType))
        path = payloadWithoutFormat(inputData).section(QLatin1Char('|'), 0, 0);
    else
        return false;
    // A relative folder ("data/x.csv", "data/") is the project's own, where the run writes.
    path = path.trimmed();
    // The stem is built without a project path, so it stays relative and can still be judged.
    // "data/" passes as "data/export", while "x.csv" or an empty path is reported as lacking a
    // folder.
    return !pathNamesItsFolder(path) && !isRelativeWithFolder(exportFileStem(path, {}));
}

QString ExportDataConfig::missingFolderNote() {
    return QStringLiteral("Needs attention: choose the folder to export to (the path names no folder).");
}

QString ExportDataConfig::payloadWithoutFormat(const QString &text) {
    // Text is cut only when it starts with a known token, so an older payload that begins with its
    // path is returned whole.
    if (text.isEmpty() || !formatFromToken(firstSegment(text)))
        return text;
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    // A token standing alone, such as "csv", has an empty payload.
    return bar < 0 ? QString() : text.mid(bar + 1);
}

ExportDataMigration ExportDataConfig::migrateLoadedTask(const QString &inputData, const QString &taskType) {
    // Any token already present is removed before the new one is added, so migrating a result
    // again does not stack tokens.
    const auto migrated = [&](ExportDataFormat format, bool legacy) {
        return ExportDataMigration{format, encode(format, payloadWithoutFormat(inputData)), kExportData, legacy};
    };
    if (taskType == kExportToExcel)
        return migrated(ExportDataFormat::excel, true);
    if (taskType == kExportToDelimited)
        return migrated(ExportDataFormat::csv, true);
    // The current type takes its format from the text, with Excel when no token is readable; the
    // older types above fix the format by their name.
    if (taskType == kExportData)
        return migrated(parseFormat(inputData), false);
    // Other tasks pass through unchanged, and the format given here says nothing about them.
    return {ExportDataFormat::excel, inputData, taskType, false};
}

bool ExportDataConfig::isLegacyExportType(const QString &taskType) {
    return taskType == kExportToExcel || taskType == kExportToDelimited;
}

bool ExportDataConfig::isExportDataFamily(const QString &taskType) {
    return taskType == kExportData || isLegacyExportType(taskType);
}

QString ExportDataConfig::adjustPayloadPathExtension(const QString &payload, ExportDataFormat format) {
    if (payload.isEmpty())
        return payload;
    QStringList segments = payload.split(QLatin1Char('|'));
    // Splitting a non-empty text gives at least one segment, so the first exists. Only the path
    // changes: "a.csv|f1,f2" becomes "a.xlsx|f1,f2" for Excel.
    segments[0] = adjustPathExtension(segments.at(0), format);
    return segments.join(QLatin1Char('|'));
}

QString ExportDataConfig::adjustPathExtension(const QString &path, ExportDataFormat format) {
    QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const QString extension = exportDataFormatExtension(format);
    for (const char *known : {".xlsx", ".xls", ".csv", ".del", ".parquet", ".txt"}) {
        const QLatin1String ending(known);
        // The old ending is replaced whatever its case, so "out.CSV" becomes "out.parquet" for
        // Parquet.
        if (trimmed.endsWith(ending, Qt::CaseInsensitive))
            return trimmed.left(trimmed.size() - ending.size()) + extension;
    }
    const bool endsWithSeparator = trimmed.endsWith(QLatin1Char('\\')) || trimmed.endsWith(QLatin1Char('/'));
    // Tested before the dot rule below, so a folder such as "v1.2/" still gets a file name, the
    // same "export" that exportFileStem uses.
    if (endsWithSeparator)
        return trimmed + QStringLiteral("export") + extension;
    // A dot elsewhere (a folder such as "v1.2" or a foreign extension) leaves the path as the user wrote it.
    return trimmed.contains(QLatin1Char('.')) ? trimmed : trimmed + extension;
}

} // namespace kto
