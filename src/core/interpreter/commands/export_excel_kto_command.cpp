#include "interpreter/commands/export_excel_kto_command.h"

#include "interpreter/commands/command_text.h"
#include "interpreter/script_failure.h"

#include <QRegularExpression>

namespace kto {

namespace {

QString flag(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

QString commandWorksheetName(const ExportExcelOptions &options) {
    if (options.worksheetNameFromTable)
        return {};
    const QString name = options.worksheetName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

void applyKey(ExportExcelOptions &options, const QString &key, const QString &value) {
    if (key == QLatin1String("FOLDER"))
        options.outputFolder = unquoteSingleQuoted(value);
    else if (key == QLatin1String("FILE_NAME"))
        options.fileName = unquoteSingleQuoted(value);
    else if (key == QLatin1String("WORKSHEET_NAME"))
        options.worksheetName = unquoteSingleQuoted(value);
    else if (key == QLatin1String("INCLUDE_DATETIME"))
        options.includeDateTime = parseCommandBool(value);
    else if (key == QLatin1String("WORKSHEET_NAME_FROM_TABLE"))
        options.worksheetNameFromTable = parseCommandBool(value);
    else if (key == QLatin1String("FREEZE_TOP_ROW"))
        options.freezeTopRow = parseCommandBool(value);
    else if (key == QLatin1String("AUTO_FILTER_HEADER_ROW"))
        options.autoFilterHeaderRow = parseCommandBool(value);
    else if (key == QLatin1String("AUTO_COLUMN_WIDTHS"))
        options.autoColumnWidths = parseCommandBool(value);
    else if (key == QLatin1String("INCLUDE_FIELDS")) {
        // A bare "*" is how SQL says every field; a column named "*" is written quoted.
        options.includeAllFields =
            value.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0 || value.trimmed() == QLatin1String("*");
        options.selectedFieldNames.clear();
        if (!options.includeAllFields)
            options.selectedFieldNames = splitCommandNames(value);
    } else if (key == QLatin1String("GROUP_BY")) {
        const bool none = value.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0;
        options.groupingMode = none ? ExportGroupingMode::none : ExportGroupingMode::alternatingGroups;
        options.groupField = none ? std::nullopt : std::optional<QString>(unquoteCommandName(value));
    }
}

} // namespace

QString buildExportExcelCommand(const ExportExcelOptions &options) {
    QStringList names;
    for (const QString &name : options.selectedFieldNames)
        names.push_back(commandName(name));
    const QString fields = options.includeAllFields ? QStringLiteral("ALL") : names.join(", ");
    const QString groupBy = options.groupingMode == ExportGroupingMode::none
                                ? QStringLiteral("NONE")
                                : commandName(options.groupField.value_or(QString()).trimmed());
    const QStringList lines = {
        QStringLiteral("EXPORT TO EXCEL"),
        QStringLiteral("FROM ") + options.sourceTableName,
        QStringLiteral("OUTPUT:"),
        QStringLiteral("  FOLDER = '") + doubleSingleQuotes(options.outputFolder) + QLatin1Char('\''),
        QStringLiteral("  FILE_NAME = '") + doubleSingleQuotes(options.fileName) + QLatin1Char('\''),
        QStringLiteral("  INCLUDE_DATETIME = ") + flag(options.includeDateTime),
        QStringLiteral("  WORKSHEET_NAME_FROM_TABLE = ") + flag(options.worksheetNameFromTable),
        QStringLiteral("  WORKSHEET_NAME = '") + doubleSingleQuotes(commandWorksheetName(options)) + QLatin1Char('\''),
        QStringLiteral("DATA:"),
        QStringLiteral("  INCLUDE_FIELDS = ") + fields,
        QStringLiteral("FORMAT:"),
        QStringLiteral("  FREEZE_TOP_ROW = ") + flag(options.freezeTopRow),
        QStringLiteral("  AUTO_FILTER_HEADER_ROW = ") + flag(options.autoFilterHeaderRow),
        QStringLiteral("  AUTO_COLUMN_WIDTHS = ") + flag(options.autoColumnWidths),
        QStringLiteral("  GROUP_BY = ") + groupBy + QLatin1Char(';'),
    };
    return lines.join(QLatin1Char('\n')).trimmed();
}

ExportExcelOptions parseExportExcelCommand(const QString &text) {
    static const QRegularExpression start(QStringLiteral("^EXPORT\\s+TO\\s+EXCEL"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fromLine(QStringLiteral("^FROM\\s+(.+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QStringList headers = {"EXPORT TO EXCEL", "OUTPUT:", "DATA:", "FORMAT:"};
    const QString trimmed = text.trimmed();
    if (!start.match(trimmed).hasMatch())
        throw formatFailure(QStringLiteral("Expected command to start with EXPORT TO EXCEL"));
    ExportExcelOptions options;
    // A quoted name whose closing quote comes on a later line holds a line break: read line by line it
    // would lose all after the break and keep its opening quote, so it is refused.
    QString openQuote;
    for (const QString &line : commandLines(trimmed)) {
        if (headers.contains(line.toUpper())) {
            openQuote.clear();
            continue;
        }
        if (const QRegularExpressionMatch m = fromLine.match(line); m.hasMatch()) {
            options.sourceTableName = m.captured(1).trimmed();
            openQuote.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            if (!openQuote.isEmpty() && line.contains(QLatin1Char('\'')))
                throw formatFailure(openQuote + QStringLiteral(" must not contain a line break"));
            continue;
        }
        const QString key = line.left(equals).trimmed().toUpper();
        const QString value = line.mid(equals + 1).trimmed();
        applyKey(options, key, value);
        const bool quotedName = key == QLatin1String("FOLDER") || key == QLatin1String("FILE_NAME") ||
                                key == QLatin1String("WORKSHEET_NAME");
        openQuote =
            quotedName && value.startsWith(QLatin1Char('\'')) && unquoteSingleQuoted(value) == value ? key : QString();
    }
    if (options.sourceTableName.isEmpty())
        throw formatFailure(QStringLiteral("Missing or empty FROM clause"));
    if (options.outputFolder.isEmpty())
        throw formatFailure(QStringLiteral("Missing or empty FOLDER"));
    if (options.fileName.isEmpty())
        throw formatFailure(QStringLiteral("Missing or empty FILE_NAME"));
    if (options.worksheetNameFromTable) {
        options.worksheetName.reset();
    } else {
        const QString name = options.worksheetName.value_or(QString()).trimmed();
        options.worksheetName = name.isEmpty() ? QStringLiteral("Sheet1") : name;
    }
    return options;
}

ExportExcelOptions resolveExportExcelValues(const ExportExcelOptions &options,
                                            const std::function<QString(const QString &)> &resolve) {
    ExportExcelOptions resolved = options;
    resolved.sourceTableName = resolve(options.sourceTableName);
    resolved.outputFolder = resolve(options.outputFolder);
    resolved.fileName = resolve(options.fileName);
    if (options.worksheetName)
        resolved.worksheetName = resolve(*options.worksheetName);
    if (options.groupField)
        resolved.groupField = resolve(*options.groupField);
    for (QString &name : resolved.selectedFieldNames)
        name = resolve(name);
    return resolved;
}

} // namespace kto
