#include "importers/import_kto_commands.h"

#include "interpreter/commands/command_text.h"
#include "interpreter/script_failure.h"
#include "interpreter/sql_statement_splitter.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

namespace kto {

namespace {

constexpr auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
const QString kQuoted = QStringLiteral("('(?:[^']++|'')*+')");

QString commentLine(ImportConfigKind kind) {
    switch (kind) {
    case ImportConfigKind::excel: return QStringLiteral("-- Import Data (Excel) - app-interpreted command");
    case ImportConfigKind::googleSheets:
        return QStringLiteral("-- Import Data (Google Sheets) - app-interpreted command");
    case ImportConfigKind::json: return QStringLiteral("-- Import Data (JSON) - app-interpreted command");
    case ImportConfigKind::restApi: return QStringLiteral("-- Import Data (REST API) - app-interpreted command");
    case ImportConfigKind::odbc: return QStringLiteral("-- ODBC Import Wizard - app-interpreted command");
    case ImportConfigKind::printReport:
        return QStringLiteral("-- Import Data (Print Report) - app-interpreted command");
    }
    return {};
}

QString keywordPattern(const QString &keywords) { return QString(keywords).replace(QLatin1Char(' '), "\\s+"); }

// Trimmed, with every trailing ";" removed; the comment-skipping variant also drops leading blank and
// comment lines.
QString normalizeAppImportCommand(const QString &text, bool skipComments) {
    QString normalized = text.trimmed();
    while (normalized.endsWith(QLatin1Char(';')))
        normalized = normalized.chopped(1).trimmed();
    if (!skipComments)
        return normalized;
    QStringList lines = splitScriptLines(normalized);
    while (!lines.isEmpty() && (lines.first().trimmed().isEmpty() || lines.first().trimmed().startsWith("--")))
        lines.removeFirst();
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString parseIdentifier(const QString &text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw formatFailure(QStringLiteral("Missing identifier"));
    if (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        return trimmed.mid(1, trimmed.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return trimmed;
}

QString parseSingleQuoted(const QString &text, const QString &what = QStringLiteral("value")) {
    const QString trimmed = text.trimmed();
    if (trimmed.size() > 1 && trimmed.startsWith(QLatin1Char('\'')) && trimmed.endsWith(QLatin1Char('\'')))
        return unquoteSingleQuoted(trimmed);
    throw formatFailure(QStringLiteral("Expected single-quoted ") + what + QStringLiteral(": ") + text);
}

QString doubledDoubleQuotes(const QString &name) { return QString(name).replace('"', QStringLiteral("\"\"")); }

QHash<QString, QString> parseOptions(const QString &text) {
    QHash<QString, QString> options;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0 || equals == entry.size() - 1)
            throw formatFailure(QStringLiteral("Invalid OPTIONS entry: ") + entry);
        options.insert(entry.left(equals).trimmed().toUpper(), entry.mid(equals + 1).trimmed());
    }
    return options;
}

// "IMPORT ACL|KTO INTO target FROM PROJECT 'path' SOURCE table", on one line with single blanks.
QRegularExpression projectTablePattern(const QString &keyword) {
    return QRegularExpression(QStringLiteral("^IMPORT\\s+") + keyword +
                                  QStringLiteral("\\s+INTO\\s+(.+?)\\s+FROM\\s+PROJECT\\s+") + kQuoted +
                                  QStringLiteral("\\s+SOURCE\\s+(.+?)$"),
                              QRegularExpression::CaseInsensitiveOption);
}

ImportProjectTableOptions parseProjectTableCommand(const QRegularExpression &pattern, const QString &text,
                                                   const QString &expected) {
    QString normalized = text.trimmed();
    if (normalized.endsWith(QLatin1Char(';')))
        normalized = normalized.chopped(1).trimmed();
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+")), blanks(QStringLiteral("\\s+"));
    normalized.replace(lineBreaks, QStringLiteral(" ")).replace(blanks, QStringLiteral(" "));
    const QRegularExpressionMatch match = pattern.match(normalized);
    if (!match.hasMatch())
        throw formatFailure(expected);
    return {parseIdentifier(match.captured(1)), parseSingleQuoted(match.captured(2), QStringLiteral("path")),
            parseIdentifier(match.captured(3))};
}

} // namespace

QString importConfigKeywords(ImportConfigKind kind) {
    switch (kind) {
    case ImportConfigKind::excel: return QStringLiteral("EXCEL");
    case ImportConfigKind::googleSheets: return QStringLiteral("GOOGLE SHEETS");
    case ImportConfigKind::json: return QStringLiteral("JSON");
    case ImportConfigKind::restApi: return QStringLiteral("REST API");
    case ImportConfigKind::odbc: return QStringLiteral("ODBC");
    case ImportConfigKind::printReport: return QStringLiteral("PRINT REPORT");
    }
    return {};
}

QString buildImportConfigSqlCommand(ImportConfigKind kind, const QString &tableName, const QString &configJson) {
    return commentLine(kind) + QStringLiteral("\nIMPORT ") + importConfigKeywords(kind) + QStringLiteral(" INTO \"") +
           doubledDoubleQuotes(tableName) + QStringLiteral("\" FROM CONFIG '") + doubleSingleQuotes(configJson) +
           QStringLiteral("';");
}

namespace {

// Each kind's "IMPORT kind INTO target FROM CONFIG '...'" pattern, compiled once: every statement of a
// run is tried against them.
const QRegularExpression &importConfigPattern(ImportConfigKind kind) {
    static const auto patterns = [] {
        std::array<QRegularExpression, 6> compiled;
        for (const ImportConfigKind each :
             {ImportConfigKind::excel, ImportConfigKind::googleSheets, ImportConfigKind::json,
              ImportConfigKind::restApi, ImportConfigKind::odbc, ImportConfigKind::printReport})
            compiled[static_cast<size_t>(each)] = QRegularExpression(
                QStringLiteral("^IMPORT\\s+") + keywordPattern(importConfigKeywords(each)) +
                    QStringLiteral("\\s+INTO\\s+(.+?)\\s+FROM\\s+CONFIG\\s+") + kQuoted + QStringLiteral("\\s*$"),
                kPatternOptions);
        return compiled;
    }();
    return patterns[static_cast<size_t>(kind)];
}

} // namespace

std::optional<ImportConfigCommand> tryParseImportConfigCommand(ImportConfigKind kind, const QString &text) {
    // Excel and print reports keep comment lines: their callers pass the text from the command's line on.
    const bool skipComments = kind != ImportConfigKind::excel && kind != ImportConfigKind::printReport;
    const QRegularExpressionMatch match =
        importConfigPattern(kind).match(normalizeAppImportCommand(text, skipComments));
    if (!match.hasMatch())
        return std::nullopt;
    return ImportConfigCommand{parseIdentifier(match.captured(1)), parseSingleQuoted(match.captured(2))};
}

ImportConfigCommand parseImportConfigCommand(ImportConfigKind kind, const QString &text) {
    if (std::optional<ImportConfigCommand> command = tryParseImportConfigCommand(kind, text))
        return *command;
    throw formatFailure(QStringLiteral("Expected IMPORT ") + importConfigKeywords(kind) +
                        QStringLiteral(" INTO \"table\" FROM CONFIG '{...}';"));
}

namespace {

template <typename Config>
Config renamed(const Config &config, const QString &tableName) {
    return config.copyWith(tableName);
}
ExcelImportConfig renamed(const ExcelImportConfig &config, const QString &tableName) {
    return config.copyWith({.tableName = tableName});
}
OdbcImportConfig renamed(const OdbcImportConfig &config, const QString &tableName) {
    return config.copyWith({.tableName = tableName});
}

template <typename Config>
std::optional<Config> tryParseConfigCommand(ImportConfigKind kind, const QString &text) {
    const std::optional<ImportConfigCommand> command = tryParseImportConfigCommand(kind, text);
    if (!command)
        return std::nullopt;
    const Config config = Config::fromJsonString(command->configJson);
    if (config.tableName == command->tableName)
        return config;
    return renamed(config, command->tableName);
}

} // namespace

QString buildImportExcelSqlCommand(const ExcelImportConfig &config) {
    return buildImportConfigSqlCommand(ImportConfigKind::excel, config.tableName, config.toCommandLogJsonString());
}

QString buildImportGoogleSheetsSqlCommand(const GoogleSheetsImportConfig &config) {
    return buildImportConfigSqlCommand(ImportConfigKind::googleSheets, config.tableName, config.toJsonString());
}

QString buildImportJsonSqlCommand(const JsonImportConfig &config) {
    return buildImportConfigSqlCommand(ImportConfigKind::json, config.tableName, config.toJsonString());
}

QString buildImportRestApiSqlCommand(const RestApiImportConfig &config) {
    return buildImportConfigSqlCommand(ImportConfigKind::restApi, config.tableName,
                                       config.toCommandPayloadJsonString());
}

QString buildImportOdbcSqlCommand(const OdbcImportConfig &config) {
    return buildImportConfigSqlCommand(ImportConfigKind::odbc, config.tableName, config.toJsonString());
}

QString buildImportPrintReportSqlCommand(const QString &definitionJson, const QString &tableName) {
    return buildImportConfigSqlCommand(ImportConfigKind::printReport, tableName, definitionJson);
}

std::optional<ExcelImportConfig> tryParseExcelImportConfigFromCommand(const QString &text) {
    return tryParseConfigCommand<ExcelImportConfig>(ImportConfigKind::excel, text);
}

std::optional<GoogleSheetsImportConfig> tryParseGoogleSheetsImportConfigFromCommand(const QString &text) {
    return tryParseConfigCommand<GoogleSheetsImportConfig>(ImportConfigKind::googleSheets, text);
}

std::optional<JsonImportConfig> tryParseJsonImportConfigFromCommand(const QString &text) {
    return tryParseConfigCommand<JsonImportConfig>(ImportConfigKind::json, text);
}

std::optional<RestApiImportConfig> tryParseRestApiImportConfigFromCommand(const QString &text) {
    return tryParseConfigCommand<RestApiImportConfig>(ImportConfigKind::restApi, text);
}

std::optional<OdbcImportConfig> tryParseOdbcImportConfigFromCommand(const QString &text) {
    return tryParseConfigCommand<OdbcImportConfig>(ImportConfigKind::odbc, text);
}

ImportPrintReportOptions parseImportPrintReportCommand(const QString &text) {
    if (std::optional<ImportConfigCommand> config = tryParseImportConfigCommand(ImportConfigKind::printReport, text))
        return *config;
    static const QRegularExpression jsonForm(
        QStringLiteral("^IMPORT\\s+PRINT\\s+REPORT\\s+INTO\\s+(.+?)\\s+FROM\\s+JSON\\s+") + kQuoted +
            QStringLiteral("\\s*$"),
        kPatternOptions);
    const QRegularExpressionMatch match = jsonForm.match(normalizeAppImportCommand(text, false));
    if (!match.hasMatch())
        throw formatFailure(QStringLiteral("Expected IMPORT PRINT REPORT INTO ... FROM CONFIG ..."));
    return {parseIdentifier(match.captured(1)), parseSingleQuoted(match.captured(2))};
}

ImportExcelOptions parseImportExcelCommand(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^IMPORT\\s+EXCEL\\s+INTO\\s+(.+?)\\s+FROM\\s+") + kQuoted +
                                                QStringLiteral("\\s+SHEET\\s+") + kQuoted +
                                                QStringLiteral("(?:\\s+OPTIONS\\s*\\((.*?)\\))?\\s*$"),
                                            kPatternOptions);
    const QRegularExpressionMatch match = pattern.match(normalizeAppImportCommand(text, false));
    if (!match.hasMatch())
        throw formatFailure(QStringLiteral("Expected IMPORT EXCEL INTO ... FROM ... SHEET ..."));
    ImportExcelOptions options{parseIdentifier(match.captured(1)), parseSingleQuoted(match.captured(2)),
                               parseSingleQuoted(match.captured(3))};
    if (match.captured(4).trimmed().isEmpty())
        return options;
    const QHash<QString, QString> entries = parseOptions(match.captured(4));
    if (entries.contains("HEADER")) {
        const QString value = entries.value("HEADER");
        const QString lower = value.toLower();
        if (lower == QLatin1String("true") || lower == QLatin1String("1"))
            options.hasHeader = true;
        else if (lower == QLatin1String("false") || lower == QLatin1String("0"))
            options.hasHeader = false;
        else
            throw formatFailure(QStringLiteral("Invalid HEADER option value: ") + value);
    }
    bool isInteger = false;
    const int ignore = entries.value("IGNORE_ROWS").toInt(&isInteger);
    options.ignoreRows = isInteger && ignore > 0 ? ignore : 0;
    return options;
}

ImportAclOptions parseImportAclCommand(const QString &text) {
    static const QRegularExpression pattern = projectTablePattern(QStringLiteral("ACL"));
    return parseProjectTableCommand(
        pattern, text,
        QStringLiteral(
            "Expected: IMPORT ACL INTO \"Table\" FROM PROJECT 'path\\to\\file.acl' SOURCE \"AclTableName\""));
}

ImportKtoOptions parseImportKtoCommand(const QString &text) {
    static const QRegularExpression pattern = projectTablePattern(QStringLiteral("KTO"));
    return parseProjectTableCommand(
        pattern, text,
        QStringLiteral(
            "Expected: IMPORT KTO INTO \"Table\" FROM PROJECT 'path\\to\\file.kto' SOURCE \"SourceTableName\""));
}

QString buildImportProjectTableCommand(bool acl, const ImportProjectTableOptions &options) {
    const QString path = doubleSingleQuotes(QString(options.projectPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return (acl ? QStringLiteral("-- Import Data (ACL) - app-interpreted command\nIMPORT ACL INTO \"")
                : QStringLiteral("-- Import Data (Korvel) - app-interpreted command\nIMPORT KTO INTO \"")) +
           doubledDoubleQuotes(options.tableName) + QStringLiteral("\" FROM PROJECT '") + path +
           QStringLiteral("' SOURCE \"") + doubledDoubleQuotes(options.sourceTable) + QStringLiteral("\";");
}

} // namespace kto
