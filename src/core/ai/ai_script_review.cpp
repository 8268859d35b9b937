#include "ai/ai_script_review.h"

#include "ai/model_file_access.h"
#include "interpreter/do_commands.h"

#include "commands/excel_export_service.h"
#include "importers/import_kto_commands.h"
#include "importers/json/json_import_config.h"
#include "importers/odbc/odbc_connection_string.h"
#include "importers/google_sheets/google_sheets_url.h"
#include "importers/print_report/print_report_json.h"
#include "interpreter/commands/export_excel_kto_command.h"
#include "interpreter/commands/external_script_command.h"
#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_lexing.h"
#include "interpreter/sql_statement_splitter.h"
#include "text/json.h"
#include "variables/task_variable_placeholder_resolver.h"
#include "visualization/export_png_options.h"
#include "visualization/export_to_png_service.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kto {

namespace {

using sql_lexing::RegionKind;

QString whitespaceFolded(const QString &text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return QString(text).replace(whitespace, QStringLiteral(" ")).trimmed();
}

QString kindName(duckdb_statement_type type) {
    switch (type) {
    case DUCKDB_STATEMENT_TYPE_SELECT: return QStringLiteral("SELECT");
    case DUCKDB_STATEMENT_TYPE_INSERT: return QStringLiteral("INSERT");
    case DUCKDB_STATEMENT_TYPE_UPDATE: return QStringLiteral("UPDATE");
    case DUCKDB_STATEMENT_TYPE_EXPLAIN: return QStringLiteral("EXPLAIN");
    case DUCKDB_STATEMENT_TYPE_DELETE: return QStringLiteral("DELETE");
    case DUCKDB_STATEMENT_TYPE_PREPARE: return QStringLiteral("PREPARE");
    case DUCKDB_STATEMENT_TYPE_CREATE:
    case DUCKDB_STATEMENT_TYPE_CREATE_FUNC: return QStringLiteral("CREATE");
    case DUCKDB_STATEMENT_TYPE_EXECUTE: return QStringLiteral("EXECUTE");
    case DUCKDB_STATEMENT_TYPE_ALTER: return QStringLiteral("ALTER");
    case DUCKDB_STATEMENT_TYPE_TRANSACTION: return QStringLiteral("TRANSACTION");
    case DUCKDB_STATEMENT_TYPE_COPY: return QStringLiteral("COPY");
    case DUCKDB_STATEMENT_TYPE_ANALYZE: return QStringLiteral("ANALYZE");
    case DUCKDB_STATEMENT_TYPE_VARIABLE_SET:
    case DUCKDB_STATEMENT_TYPE_SET: return QStringLiteral("SET");
    case DUCKDB_STATEMENT_TYPE_DROP: return QStringLiteral("DROP");
    case DUCKDB_STATEMENT_TYPE_EXPORT: return QStringLiteral("EXPORT");
    case DUCKDB_STATEMENT_TYPE_PRAGMA: return QStringLiteral("PRAGMA");
    case DUCKDB_STATEMENT_TYPE_VACUUM: return QStringLiteral("VACUUM");
    case DUCKDB_STATEMENT_TYPE_CALL: return QStringLiteral("CALL");
    case DUCKDB_STATEMENT_TYPE_LOAD: return QStringLiteral("LOAD");
    case DUCKDB_STATEMENT_TYPE_ATTACH: return QStringLiteral("ATTACH");
    case DUCKDB_STATEMENT_TYPE_DETACH: return QStringLiteral("DETACH");
    default: return {};
    }
}

// What the text holds outside parentheses, quotes and comments: its words (upper case) and its
// single-quoted literals (unquoted), in order.
struct TopLevelToken {
    bool literal = false;
    QString text;
};

QList<TopLevelToken> topLevelTokens(const QString &sql) {
    QList<TopLevelToken> tokens;
    int depth = 0;
    int pos = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != RegionKind::None) {
            if (depth == 0 && region.kind == RegionKind::SingleQuoted)
                tokens.append(
                    {true, sql.mid(pos + 1, region.end - pos - 2).replace(QStringLiteral("''"), QStringLiteral("'"))});
            else if (depth == 0 && region.kind != RegionKind::LineComment && region.kind != RegionKind::BlockComment)
                tokens.append({false, QStringLiteral("?")}); // a quoted name or dollar string
            pos = region.end;
            continue;
        }
        const QChar c = sql[pos];
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            depth = std::max(0, depth - 1);
        } else if (sql_lexing::isIdentifierChar(c)) {
            int end = pos;
            while (end < sql.size() && sql_lexing::isIdentifierChar(sql[end]))
                ++end;
            if (depth == 0)
                tokens.append({false, sql.mid(pos, end - pos).toUpper()});
            pos = end;
            continue;
        } else if (depth == 0 && !c.isSpace()) {
            tokens.append({false, QString(c)});
        }
        ++pos;
    }
    return tokens;
}

// Where a COPY, EXPORT, IMPORT or ATTACH of the engine reads or writes, and how: an empty path when it
// touches no file (COPY ... FROM DATABASE, ATTACH ':memory:'), none when its text does not say where.
struct FilePlace {
    QString path;
    QString verb;
};

std::optional<FilePlace> filePlace(const QString &kind, const QList<TopLevelToken> &tokens) {
    if (kind == QLatin1String("COPY")) {
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            const bool to = tokens[i].text == QLatin1String("TO");
            if (tokens[i].literal || (!to && tokens[i].text != QLatin1String("FROM")))
                continue;
            const QString verb = to ? QStringLiteral("writes to") : QStringLiteral("reads");
            if (i + 1 < tokens.size() && tokens[i + 1].literal)
                return FilePlace{tokens[i + 1].text, verb};
            if (!to && i + 1 < tokens.size() && tokens[i + 1].text == QLatin1String("DATABASE"))
                return FilePlace{QString(), verb}; // between databases already attached
            return std::nullopt;
        }
        return std::nullopt;
    }
    const QString verb = kind == QLatin1String("ATTACH")   ? QStringLiteral("attaches")
                         : kind == QLatin1String("IMPORT") ? QStringLiteral("reads")
                                                           : QStringLiteral("writes to");
    for (const TopLevelToken &token : tokens)
        if (token.literal)
            return FilePlace{kind == QLatin1String("ATTACH") && token.text == QLatin1String(":memory:") ? QString()
                                                                                                        : token.text,
                             verb};
    return std::nullopt;
}

QString placeLine(const QString &verb, const QString &place) {
    return verb + QStringLiteral(" \"") + place + QLatin1Char('"');
}

// Why an answer may not touch the place: outside the project's folder, or a write over a project's own
// file, which it would destroy; none when it may.
std::optional<QString> refusalAt(const QString &verb, const QString &place, const QString &projectFolder) {
    // A script's patterns are judged again, by the files they match then, at every run.
    if (const std::optional<QString> problem =
            modelPlaceProblem(verb, place, projectFolder, PatternReads::judgedByMatches))
        return placeLine(verb, place) + *problem;
    if (verb == QLatin1String("writes to") && isProjectFile(place))
        return QStringLiteral("writes over the project file \"") + place +
               QStringLiteral("\", which it would destroy.");
    return std::nullopt;
}

std::optional<QString> placeRefusal(const std::optional<FilePlace> &place, const QString &projectFolder) {
    if (!place)
        return QStringLiteral("touches a file that its text does not name as one quoted path.");
    if (place->path.isEmpty())
        return std::nullopt;
    return refusalAt(place->verb, place->path, projectFolder);
}

// Settings that move where the engine finds or keeps files: an answer changing them would move a
// checked relative path, or the home folder, elsewhere.
std::optional<QString> settingRefusal(const QList<TopLevelToken> &tokens) {
    static const QSet<QString> settings{"FILE_SEARCH_PATH",       "HOME_DIRECTORY",        "TEMP_DIRECTORY",
                                        "SECRET_DIRECTORY",       "ALLOWED_DIRECTORIES",   "ALLOWED_PATHS",
                                        "ENABLE_EXTERNAL_ACCESS", "DEFAULT_SECRET_STORAGE"};
    for (const TopLevelToken &token : tokens.mid(1, 2))
        if (!token.literal && settings.contains(token.text))
            return QStringLiteral("changes the setting ") + token.text.toLower() +
                   QStringLiteral(", which decides where files are found or kept.");
    return std::nullopt;
}

// The file a SET or PRAGMA of a setting that writes one names: the queries' log or the profile. Its value
// is a quoted path, or a name the engine takes as one; none when the value is anything else (an
// expression), whose file the text does not say. Not such a setting: no entry.
std::optional<std::optional<FilePlace>> settingFilePlace(const QString &body) {
    static const QRegularExpression head(
        QStringLiteral("^(?:SET\\s+(?:(?:SESSION|LOCAL|GLOBAL)\\s+)?|PRAGMA\\s+)\"?(log_query_path|profile_output|"
                       "profiling_output)\"?\\s*(?:=|\\bTO\\b)\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    const QString value = body.mid(match.capturedEnd()).trimmed();
    const int end = int(value.size());
    const sql_lexing::Region region = sql_lexing::regionAt(value, 0);
    const QString verb = QStringLiteral("writes to");
    if ((region.kind == RegionKind::SingleQuoted || region.kind == RegionKind::DoubleQuoted) && region.end == end &&
        end >= 2) {
        const QString quote = value.left(1);
        return FilePlace{value.mid(1, end - 2).replace(quote + quote, quote), verb};
    }
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (region.kind == RegionKind::None && word.match(value).hasMatch())
        return FilePlace{value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QString() : value, verb};
    return std::optional<FilePlace>();
}

// An engine secret kept beyond the session is a file in the engine's own folder of secrets, outside the
// project's: a CREATE SECRET that is PERSISTENT, or IN a storage other than memory, writes there. A plain
// one lasts the session (an answer may not change the default storage), and the run drops no secret.
std::optional<QString> secretStorageRefusal(const QList<TopLevelToken> &tokens) {
    if (tokens.isEmpty() || tokens.first().text != QLatin1String("CREATE"))
        return std::nullopt;
    qsizetype secret = -1; // CREATE [OR REPLACE] [PERSISTENT | TEMPORARY] SECRET
    for (qsizetype i = 1; i < std::min<qsizetype>(tokens.size(), 5) && secret < 0; ++i)
        if (!tokens[i].literal && tokens[i].text == QLatin1String("SECRET"))
            secret = i;
    if (secret < 0)
        return std::nullopt;
    bool persistent = false;
    for (qsizetype i = 1; i < secret; ++i)
        persistent = persistent || tokens[i].text == QLatin1String("PERSISTENT");
    for (qsizetype i = secret + 1; i + 1 < tokens.size(); ++i)
        if (tokens[i].text == QLatin1String("IN"))
            persistent = tokens[i + 1].text != QLatin1String("MEMORY");
    if (!persistent)
        return std::nullopt;
    return QStringLiteral("keeps a secret in the engine's folder of secrets, outside the project's folder.");
}

bool touchesFiles(const QString &kind) {
    return kind == QLatin1String("COPY") || kind == QLatin1String("EXPORT") || kind == QLatin1String("ATTACH") ||
           kind == QLatin1String("IMPORT");
}

// One file or source a statement would touch: what it does there, as the review names it, and why an
// answer may not, if it may not. A statement whose place cannot be found has only the refusal.
struct Touch {
    QString line; // "writes to "/projects/q1/Sales.xlsx""
    std::optional<QString> refusal;
    QString path; // the file as the statement names it; empty for a source elsewhere
};

// The files of an engine statement: the one a COPY, EXPORT, IMPORT or ATTACH names, and every file its
// query parts read.
QList<Touch> engineTouches(const QString &kind, const QString &body, const QList<TopLevelToken> &tokens,
                           const QString &probe, const QString &projectFolder) {
    QList<Touch> touches;
    std::optional<std::optional<FilePlace>> place;
    if (touchesFiles(kind))
        place = filePlace(kind, tokens);
    else if (kind == QLatin1String("SET") || kind == QLatin1String("PRAGMA"))
        place = settingFilePlace(body);
    if (place && (!*place || !(*place)->path.isEmpty()))
        touches.append({*place ? placeLine((*place)->verb, (*place)->path) : QString(),
                        placeRefusal(*place, projectFolder), *place ? (*place)->path : QString()});
    for (const ModelFileRead &read : modelFileReads(probe, projectFolder, PatternReads::judgedByMatches))
        touches.append(
            {read.path.isEmpty() ? QString() : placeLine(QStringLiteral("reads"), read.path), read.refusal, read.path});
    return touches;
}

// A file or source an application command would touch, as the parser that runs the command reads it.
struct CommandPlace {
    QString verb;        // "writes to", "reads", "runs"; for a source elsewhere, what it reads
    QString place;       // the path as the command hands it on, an address or a data source
    bool remote = false; // a web address or a database: never a place of the project
};

QList<CommandPlace> exportExcelPlaces(const QString &payload) {
    const ExportExcelOptions options = parseExportExcelCommand(payload);
    // The workbook as the export names it, a date and time in its name those of now.
    const QString name = ExcelExportService::outputFileName(options, QDateTime::currentDateTime());
    return {{QStringLiteral("writes to"), QDir::cleanPath(QDir(options.outputFolder).filePath(name))}};
}

QList<CommandPlace> exportPngPlaces(const QString &payload) {
    const Json command = ExportToPngService::parsePayload(payload);
    const auto path = command.find("path");
    const auto dated = command.find("includeDateTime");
    const QString target = path == command.end() ? QString() : jsonValueText(*path).trimmed();
    return {{QStringLiteral("writes to"),
             ExportPngOptions::resolveSavePath(target,
                                               dated != command.end() && dated->is_boolean() && dated->get<bool>())}};
}

QList<CommandPlace> externalScriptPlaces(const QString &payload) {
    return {{QStringLiteral("runs"), parseExternalScriptCommand(payload).path}};
}

// The CONFIG form when the text has it (its configuration decoded as the importer decodes it), else the
// workbook form.
QList<CommandPlace> importExcelPlaces(const QString &payload) {
    if (const std::optional<ImportConfigCommand> command =
            tryParseImportConfigCommand(ImportConfigKind::excel, payload))
        return {{QStringLiteral("reads"), ExcelImportConfig::fromJsonString(command->configJson).filePath}};
    return {{QStringLiteral("reads"), parseImportExcelCommand(payload).filePath.trimmed()}};
}

QList<CommandPlace> importJsonPlaces(const QString &payload) {
    const ImportConfigCommand command = parseImportConfigCommand(ImportConfigKind::json, payload);
    return {{QStringLiteral("reads"), JsonImportConfig::fromJsonString(command.configJson).filePath}};
}

// The report the definition names, read through the definition's own loader.
QList<CommandPlace> importPrintReportPlaces(const QString &payload) {
    ReportReaderController controller;
    QString report;
    loadPrintReportFromJson(controller, parseImportPrintReportCommand(payload).configJson,
                            [&report](const QString &path, std::optional<int>) {
                                report = path;
                                return QString();
                            });
    return {{QStringLiteral("reads"), report}};
}

QList<CommandPlace> importRestApiPlaces(const QString &payload) {
    const ImportConfigCommand command = parseImportConfigCommand(ImportConfigKind::restApi, payload);
    return {
        {QStringLiteral("reads the web address"), RestApiImportConfig::fromJsonString(command.configJson).url, true}};
}

// The sheet as the loader asks for it: by the spreadsheet's id, whatever link the configuration keeps.
QList<CommandPlace> importGoogleSheetsPlaces(const QString &payload) {
    const ImportConfigCommand command = parseImportConfigCommand(ImportConfigKind::googleSheets, payload);
    const GoogleSheetsImportConfig config = GoogleSheetsImportConfig::fromJsonString(command.configJson);
    const QString id = config.spreadsheetId.trimmed();
    return {{QStringLiteral("reads the Google Sheet"),
             id.isEmpty() ? config.spreadsheetUrl.trimmed() : buildGoogleSheetEditUrl(id), true}};
}

// The connection the import opens, without a password (a configuration holds one only as a placeholder).
QList<CommandPlace> importOdbcPlaces(const QString &payload) {
    const ImportConfigCommand command = parseImportConfigCommand(ImportConfigKind::odbc, payload);
    return {
        {QStringLiteral("reads the ODBC data source"),
         buildOdbcConnectionStringFromConfig(OdbcImportConfig::fromJsonString(command.configJson), {}, std::nullopt),
         true}};
}

// The project file the table is copied from; the import of another ACL project reads "\" as "/".
QList<CommandPlace> importAclPlaces(const QString &payload) {
    return {{QStringLiteral("reads"),
             QDir::cleanPath(parseImportAclCommand(payload).projectPath.replace(QLatin1Char('\\'), QLatin1Char('/')))}};
}

QList<CommandPlace> importKtoPlaces(const QString &payload) {
    return {{QStringLiteral("reads"), QDir::cleanPath(parseImportKtoCommand(payload).projectPath)}};
}

using CommandPlaceReader = QList<CommandPlace> (*)(const QString &payload);

// By the label the run hands each command on under.
const QHash<QString, CommandPlaceReader> &commandPlaceReaders() {
    static const QHash<QString, CommandPlaceReader> readers{
        {QStringLiteral("KTO EXPORT TO EXCEL"), exportExcelPlaces},
        {QStringLiteral("KTO EXPORT TO PNG"), exportPngPlaces},
        {QStringLiteral("KTO RUN EXTERNAL SCRIPT"), externalScriptPlaces},
        {QStringLiteral("KTO IMPORT EXCEL"), importExcelPlaces},
        {QStringLiteral("KTO IMPORT JSON"), importJsonPlaces},
        {QStringLiteral("KTO IMPORT PRINT REPORT"), importPrintReportPlaces},
        {QStringLiteral("KTO IMPORT REST API"), importRestApiPlaces},
        {QStringLiteral("KTO IMPORT GOOGLE SHEETS"), importGoogleSheetsPlaces},
        {QStringLiteral("KTO IMPORT ODBC"), importOdbcPlaces},
        {QStringLiteral("KTO IMPORT ACL"), importAclPlaces},
        {QStringLiteral("KTO IMPORT KTO"), importKtoPlaces},
    };
    return readers;
}

// The files and sources of an application command, as the parser that runs it reads its text.
QList<Touch> commandTouches(const SqlExecutor::ApplicationCommand &command, const QString &projectFolder) {
    if (command.label.isEmpty())
        return {{{}, QStringLiteral("is RUN PYTHON, which this application does not run.")}};
    const QString name = QString(command.label).remove(QRegularExpression(QStringLiteral("^KTO ")));
    const CommandPlaceReader reader = commandPlaceReaders().value(command.label);
    if (!reader)
        return {
            {{}, QStringLiteral("is the command ") + name + QStringLiteral(", whose files this check cannot follow.")}};
    QList<CommandPlace> places;
    try {
        places = reader(command.payload);
    } catch (const std::exception &error) {
        return {
            {{}, QStringLiteral("cannot be read as ") + name + QStringLiteral(": ") + QString::fromUtf8(error.what())}};
    }
    QList<Touch> touches;
    for (const CommandPlace &place : places) {
        const QString line = placeLine(place.verb, place.place);
        if (place.place.trimmed().isEmpty())
            touches.append({{}, QStringLiteral("names no file or source for ") + name + QLatin1Char('.')});
        else if (place.remote)
            touches.append({line, line + QStringLiteral(", outside the project.")});
        else
            touches.append({line, refusalAt(place.verb, place.place, projectFolder), place.place});
    }
    return touches;
}

// Why a statement exactly as the model wrote it is refused, or none.
std::optional<QString> answerRefusal(const AiScriptStatement &statement, const QList<Touch> &touches,
                                     const QList<TopLevelToken> &tokens) {
    QStringList reasons;
    for (const Touch &touch : touches)
        if (touch.refusal)
            reasons << *touch.refusal;
    if (statement.kind == QLatin1String("SET") || statement.kind == QLatin1String("RESET"))
        if (std::optional<QString> reason = settingRefusal(tokens))
            reasons << *reason;
    if (std::optional<QString> reason = secretStorageRefusal(tokens))
        reasons << *reason;
    if (reasons.isEmpty())
        return std::nullopt;
    return statement.label() + QLatin1Char(' ') + reasons.join(QStringLiteral(" It also "));
}

// The parser's reason when the engine would refuse the statement as no SQL at all: no command the run
// carries out itself, no placeholder whose value could make it SQL, and the parser stops at its syntax.
// A statement too deep for the parser is no such case: a raised depth limit would run it.
std::optional<QString> notSqlReason(const QString &text, const EngineStatementReading &reading) {
    if (reading.parsed || !reading.parseError || SqlExecutor::runsBeforeTheEngine(text) ||
        text.contains(TaskVariablePlaceholderResolver::placeholderPattern()))
        return std::nullopt;
    // Its first line: the lines after it quote the statement and point at the place.
    QString reason = reading.parseError->section(QLatin1Char('\n'), 0, 0).trimmed();
    reason.remove(QRegularExpression(QStringLiteral("^Parser Error: ")));
    if (!reason.startsWith(QLatin1String("syntax error")) && !reason.startsWith(QLatin1String("unterminated")))
        return std::nullopt;
    return reason;
}

} // namespace

QString AiScriptStatement::label() const {
    return QStringLiteral("Statement ") + QString::number(number) + QStringLiteral(" (") + kind + QLatin1Char(')');
}

QString AiScriptStatement::notSqlLine() const {
    return QStringLiteral("Statement ") + QString::number(number) + QStringLiteral(" is not SQL: ") +
           notSql.value_or(QString());
}

namespace {

AiScriptReview reviewScript(const QString &script, const QString &answerSql, const QString &projectFolder,
                            const CalledScriptBody &calledScript, QStringList &calling);

// What a DO SCRIPT of the answer does through the script it calls, added to the DO statement: the called
// statements' files, its refusals, and its paths among the answer's. A script already on the way is not read again
// (the run refuses the recursion).
void reviewCall(AiScriptStatement &statement, AiScriptReview &review, const QString &projectFolder,
                const CalledScriptBody &calledScript, QStringList &calling) {
    const std::optional<DoScriptPayload> call = DoScriptCommand::tryParseDoScriptOnlyStatement(statement.text);
    if (!call || !calledScript || calling.contains(call->scriptName, Qt::CaseInsensitive) || calling.size() > 10)
        return;
    const std::optional<QString> body = calledScript(call->scriptName);
    if (!body)
        return;
    calling.append(call->scriptName);
    const AiScriptReview called = reviewScript(*body, *body, projectFolder, calledScript, calling);
    calling.removeLast();
    const QString named = QStringLiteral("calls script \"") + call->scriptName + QStringLiteral("\", whose ");
    QStringList refusals;
    for (const QList<AiScriptStatement> *list : {&called.toConfirm, &called.refused})
        for (const AiScriptStatement &inner : *list) {
            for (const QString &place : inner.places)
                statement.places << named + QStringLiteral("statement ") + QString::number(inner.number) +
                                        QLatin1Char(' ') + place;
            if (inner.refusal)
                refusals << named + inner.refusal->left(1).toLower() + inner.refusal->mid(1);
        }
    for (const QString &path : called.answerPaths)
        if (!review.answerPaths.contains(path))
            review.answerPaths << path;
    if (!refusals.isEmpty())
        statement.refusal = (statement.refusal ? *statement.refusal + QStringLiteral(" It also ")
                                               : statement.label() + QLatin1Char(' ')) +
                            refusals.join(QStringLiteral(" It also "));
}

} // namespace

AiScriptReview reviewAiScript(const QString &script, const QString &answerSql, const QString &projectFolder,
                              const CalledScriptBody &calledScript) {
    QStringList calling;
    return reviewScript(script, answerSql, projectFolder, calledScript, calling);
}

namespace {

AiScriptReview reviewScript(const QString &script, const QString &answerSql, const QString &projectFolder,
                            const CalledScriptBody &calledScript, QStringList &calling) {
    QSet<QString> answered;
    // Comments before a statement are no part of it: a review block puts the replaced lines, commented
    // out, right before the suggestion.
    const auto folded = [](const QString &statement) { return whitespaceFolded(splitLeadingComments(statement).body); };
    for (const QString &statement : SqlStatementSplitter::splitStatements(answerSql))
        answered.insert(folded(statement));
    AiScriptReview review;
    const QStringList statements = SqlStatementSplitter::splitStatements(script);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString &text = statements[i];
        if (isCommentOrBlankOnly(text))
            continue;
        // A placeholder is resolved to one literal when the statement runs.
        QString probe = text;
        probe.replace(TaskVariablePlaceholderResolver::placeholderPattern(), QStringLiteral("NULL"));
        const std::optional<QString> denial = SqlExecutor::interpreterCommandPolicyError(text);
        // The run carries out a command wherever its line stands in the statement, prose before it too.
        const std::optional<SqlExecutor::ApplicationCommand> command = SqlExecutor::applicationCommand(text);
        const bool readsOnly = !denial && !command && engineReadsOnlyQueries(probe);
        const bool fromAnswer = answered.contains(folded(text));
        if (readsOnly && !fromAnswer)
            continue;
        AiScriptStatement statement;
        statement.number = int(i) + 1;
        statement.text = text;
        statement.fromAnswer = fromAnswer;
        const QString body = command ? command->payload : splitLeadingComments(text).body;
        const QList<TopLevelToken> tokens = topLevelTokens(body);
        const EngineStatementReading reading = readStatementsWithEngine(probe);
        // The engine refuses it before it could change or read anything: said, not asked.
        statement.notSql = denial ? std::nullopt : notSqlReason(text, reading);
        if (statement.notSql) {
            review.notSql.append(statement);
            continue;
        }
        if (reading.types.size() == 1)
            statement.kind = kindName(reading.types.first());
        // The engine prepares an INSTALL as a LOAD; the user reads the word they see.
        const QString firstWord = !tokens.isEmpty() && !tokens.first().literal ? tokens.first().text : QString();
        if (statement.kind == QLatin1String("LOAD") &&
            (firstWord == QLatin1String("INSTALL") || firstWord == QLatin1String("FORCE")))
            statement.kind = QStringLiteral("INSTALL");
        // Without the project's tables (or its files) most statements do not prepare; their first word
        // names them.
        if (statement.kind.isEmpty())
            statement.kind = firstWord.isEmpty() ? QStringLiteral("?") : firstWord;
        // A command never reaches the engine: what it touches is what its own parser reads in it.
        const QList<Touch> touches = command ? commandTouches(*command, projectFolder)
                                             : engineTouches(statement.kind, body, tokens, probe, projectFolder);
        for (const Touch &touch : touches) {
            if (!touch.line.isEmpty())
                statement.places << touch.line;
            if (fromAnswer && !touch.path.isEmpty() && !review.answerPaths.contains(touch.path))
                review.answerPaths << touch.path;
        }
        if (denial)
            statement.refusal = statement.label() + QStringLiteral(": ") + *denial;
        else if (fromAnswer)
            statement.refusal = answerRefusal(statement, touches, tokens);
        if (fromAnswer && !denial)
            reviewCall(statement, review, projectFolder, calledScript, calling);
        if (readsOnly && !statement.refusal)
            continue;
        (statement.refusal ? review.refused : review.toConfirm).append(statement);
    }
    return review;
}

} // namespace

QString AiScriptReview::scriptReference() const {
    return scriptName.isEmpty() ? QStringLiteral("This script")
                                : QStringLiteral("Script \"") + scriptName + QLatin1Char('"');
}

QString aiScriptRefusalText(const AiScriptReview &review) {
    QStringList lines{review.scriptReference() + QStringLiteral(" holds SQL from an AI answer and was not run.")};
    for (const AiScriptStatement &statement : review.refused)
        lines << QStringLiteral("- ") + *statement.refusal;
    lines << QStringLiteral("Edit or remove these statements in the script, then run it again.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace kto
