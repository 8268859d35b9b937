#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_lexing.h"
#include "interpreter/sql_statement_splitter.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kto {

namespace {

using sql_lexing::RegionKind;

const QString kOnlyDropTableOrView =
    QStringLiteral("Access denied: only DROP TABLE / DROP VIEW are allowed through SQL execution.");
const QString kDropTargetUnreadable = QStringLiteral("Access denied: could not determine DROP target table/view name.");
const QString kDropInMetadata = QStringLiteral("Access denied: cannot DROP objects in kto_meta.");
const QString kSwitchToMetadata =
    QStringLiteral("Access denied: switching session schema/search_path to kto_meta is not allowed.");
const QString kMetadataReadOnly = QStringLiteral("Access denied: kto_meta metadata is read-only for SQL execution.");
const QString kExtensionLoad =
    QStringLiteral("Access denied: LOAD and INSTALL of extensions are not allowed through SQL execution.");
const QString kExtensionSetting =
    QStringLiteral("Access denied: extension settings cannot be changed through SQL execution.");
const QString kSeveralStatements =
    QStringLiteral("Access denied: the text holds more than one statement; run one statement at a time.");

// Every statement of a run passes these checks, so each pattern is compiled once per thread.
const QRegularExpression &pattern(const QString &source) {
    thread_local QHash<QString, QRegularExpression> compiled;
    auto found = compiled.find(source);
    if (found == compiled.end())
        found = compiled.insert(source, QRegularExpression(source));
    return *found;
}

bool matches(const QString &text, const QString &source) { return pattern(source).match(text).hasMatch(); }

// Leading white space, line comments and block comments, which the engine skips too.
QString withoutLeadingComments(const QString &sql) {
    int pos = 0;
    while (pos < sql.size()) {
        if (sql[pos].isSpace()) {
            ++pos;
            continue;
        }
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != RegionKind::LineComment && region.kind != RegionKind::BlockComment)
            break;
        pos = region.end;
    }
    return sql.mid(pos);
}

// Whitespace runs to one blank, trimmed, lower case.
QString plainForm(const QString &sql) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return QString(withoutLeadingComments(sql)).replace(whitespace, QStringLiteral(" ")).trimmed().toLower();
}

QString normalizeSqlForPolicyCheck(const QString &sql) {
    QString text = plainForm(sql);
    static const QRegularExpression openFence(QStringLiteral("^```[a-z]*\\s*"));
    static const QRegularExpression closeFence(QStringLiteral("\\s*```$"));
    static const QRegularExpression sqlWord(QStringLiteral("^sql\\s+"));
    for (const QRegularExpression *fence : {&openFence, &closeFence, &sqlWord}) {
        const QRegularExpressionMatch match = fence->match(text);
        if (match.hasMatch())
            text.remove(match.capturedStart(), match.capturedLength());
    }
    return text;
}

// The first present, non-empty group of a three-way name match (double-quoted, single-quoted, bare).
QString firstGroup(const QRegularExpressionMatch &match) {
    for (int group = 1; group <= 3; ++group)
        if (!match.captured(group).isEmpty())
            return match.captured(group);
    return {};
}

QStringList parseDropTableOrViewTargets(const QString &normal) {
    static const QRegularExpression statement(QStringLiteral(
        "^drop\\s+(?:table|view)\\s+(?:if\\s+exists\\s+)?(.+?)(?:\\s+(?:cascade|restrict))?\\s*;?\\s*$"));
    static const QRegularExpression name(QStringLiteral("(?:\"([^\"]+)\"|'([^']+)'|((?:[a-z0-9_]+\\.)*[a-z0-9_]+))"));
    const QRegularExpressionMatch match = statement.match(normal);
    const QString list = match.hasMatch() ? match.captured(1).trimmed() : QString();
    QStringList targets;
    if (list.isEmpty())
        return targets;
    for (auto it = name.globalMatch(list); it.hasNext();) {
        const QString target = firstGroup(it.next());
        if (!target.isEmpty())
            targets << target;
    }
    return targets;
}

std::optional<QString> protectedDropTargetError(const QString &target) {
    static const QSet<QString> protectedNames = {"sql_scripts", "flows",  "command_log",           "visualizations",
                                                 "secrets",     "macros", "pack_mapping_profiles", "table_metadata"};
    const QString name = target.trimmed().remove(QLatin1Char('"')).remove(QLatin1Char('\'')).toLower();
    const QStringList parts = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (name.isEmpty() || parts.isEmpty())
        return kDropTargetUnreadable;
    if (parts.contains(QStringLiteral("kto_meta")))
        return kDropInMetadata;
    if (protectedNames.contains(parts.last()))
        return QStringLiteral("Access denied: cannot DROP protected table/view \"") + parts.last() +
               QStringLiteral("\".");
    return std::nullopt;
}

std::optional<QString> disallowedInterpreterSqlError(const QString &normal) {
    if (normal.isEmpty() || !matches(normal, QStringLiteral("^drop\\b")))
        return std::nullopt;
    if (!matches(normal, QStringLiteral("^drop\\s+(table|view)\\b")))
        return kOnlyDropTableOrView;
    const QStringList targets = parseDropTableOrViewTargets(normal);
    if (targets.isEmpty())
        return kDropTargetUnreadable;
    for (const QString &target : targets)
        if (std::optional<QString> denial = protectedDropTargetError(target))
            return denial;
    return std::nullopt;
}

const QString kNameAfter = QStringLiteral("(?:\"([^\"]+)\"|'([^']+)'|((?:main\\.)?[a-z0-9_]+))");

std::optional<QString> parseCreateTableTargetName(const QString &normal) {
    const QRegularExpressionMatch match =
        pattern(QStringLiteral("^create\\s+(?:or\\s+replace\\s+)?table\\s+") + kNameAfter).match(normal);
    if (!match.hasMatch())
        return std::nullopt;
    return firstGroup(match);
}

QStringList parseFromOrJoinTableNames(const QString &normal) {
    QStringList names;
    // A name followed by "(" calls a table function (range(100), read_csv(...)); it reads no table.
    for (auto it =
             pattern(QStringLiteral("\\b(?:from|join)\\s+") + kNameAfter + QStringLiteral("(?![a-z0-9_]|\\s*\\()"))
                 .globalMatch(normal);
         it.hasNext();) {
        const QString name = firstGroup(it.next());
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QString comparableTableName(const QString &name) {
    QString text = name.trimmed().toLower();
    if (text.startsWith(QLatin1String("main.")))
        text.remove(0, 5);
    return text;
}

std::optional<QString> selfReferentialCreateTableError(const QString &normal) {
    if (normal.isEmpty() || !matches(normal, QStringLiteral("^create\\b")) ||
        !matches(normal, QStringLiteral("\\btable\\b")) || !matches(normal, QStringLiteral("\\bas\\s+")))
        return std::nullopt;
    const std::optional<QString> target = parseCreateTableTargetName(normal);
    if (!target)
        return std::nullopt;
    for (const QString &source : parseFromOrJoinTableNames(normal))
        if (comparableTableName(*target) == comparableTableName(source))
            return QStringLiteral("Access denied: cannot CREATE OR REPLACE TABLE from the same table (\"") + *target +
                   QStringLiteral(
                       "\"). That would overwrite existing data. Write results to a new table name instead.");
    return std::nullopt;
}

// A statement that only reads: the engine's parser must agree with its first word, so a write behind
// a leading WITH or inside EXPLAIN ANALYZE is not taken for a read.
bool isReadOnlyStatement(const QString &sql, const QString &normal) {
    if (!matches(normal, QStringLiteral("^(select|with|show|describe|desc|explain)\\b")))
        return false;
    static const QRegularExpression explain(QStringLiteral("^explain\\s+(?:analyze\\s+)?"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = withoutLeadingComments(sql);
    const QRegularExpressionMatch match = explain.match(text);
    if (match.hasMatch())
        text.remove(0, match.capturedLength());
    return engineReadsOnlyQueries(text);
}

std::optional<QString> metadataProtectionError(const QString &sql, const QString &normal) {
    const QString plain = plainForm(sql);
    if (plain.isEmpty())
        return std::nullopt;
    if (matches(plain, QStringLiteral("^(use\\s+(\"?kto_meta\"?)|set\\s+schema\\s*=?\\s*[\"]?kto_meta[\"]?|"
                                      "set\\s+search_path\\s*=?\\s*[\"][^\"]*\\bkto_meta\\b[^\"]*[\"])")))
        return kSwitchToMetadata;
    if (matches(plain, QStringLiteral("(^|[^a-z0-9_])\"?kto_meta\"?([^a-z0-9_]|$)")) &&
        !isReadOnlyStatement(sql, normal))
        return kMetadataReadOnly;
    return std::nullopt;
}

// The statements the user wrote, as the interpreter splits a script.
int writtenStatementCount(const QString &sql) {
    int count = 0;
    for (const QString &statement : SqlStatementSplitter::splitStatements(sql))
        if (!isCommentOrBlankOnly(statement))
            ++count;
    return count;
}

// The engine expands one PIVOT without an IN list into the enum types it needs, then the pivot itself:
// several engine statements that the user wrote as one. The splitter's count is trusted only where it
// reads the text as the engine does (a backslash may escape a quote in the engine's E'' strings), and
// every part must be of a kind the expansion makes; anything else counted apart is a second statement.
bool isOneExpandedStatement(const QString &sql, const QString &normal, const EngineStatementReading &reading) {
    if (sql.contains(QLatin1Char('\\')) || writtenStatementCount(sql) != 1 ||
        !matches(normal, QStringLiteral("\\bpivot(_wider)?\\b")))
        return false;
    for (qsizetype i = 0; i < reading.types.size(); ++i) {
        const duckdb_statement_type type = reading.types[i];
        const bool last = i + 1 == reading.types.size();
        const bool expansion = type == DUCKDB_STATEMENT_TYPE_CREATE || type == DUCKDB_STATEMENT_TYPE_INVALID;
        if (!expansion && !(last && (type == DUCKDB_STATEMENT_TYPE_SELECT || type == DUCKDB_STATEMENT_TYPE_INSERT)))
            return false;
    }
    return true;
}

// Extensions bring code into the process; the project is opened with them locked down and scripts
// must not undo that.
std::optional<QString> extensionError(const QString &sql, const QString &normal) {
    // Only a LOAD, INSTALL, SET, RESET or PRAGMA can load an extension or change how extensions load;
    // a single statement of any other kind needs no prepare (which costs as much as a short query).
    static const QRegularExpression extensionWord(QStringLiteral("^(?:set|reset|pragma|force|install|load)\\b"));
    if (!extensionWord.match(normal).hasMatch() && countStatementsWithEngine(sql) <= 1)
        return std::nullopt;
    const EngineStatementReading reading = readStatementsWithEngine(sql);
    if (!reading.parsed)
        return std::nullopt; // the engine refuses it when it runs
    if (reading.types.size() > 1 && !isOneExpandedStatement(sql, normal, reading))
        return kSeveralStatements;
    const duckdb_statement_type type = reading.types.last(); // the user's own statement comes last
    if (type == DUCKDB_STATEMENT_TYPE_LOAD ||
        (type == DUCKDB_STATEMENT_TYPE_INVALID && matches(normal, QStringLiteral("^(force\\s+)?(install|load)\\b"))))
        return kExtensionLoad;
    // The setting a SET, RESET or PRAGMA names (a value that merely mentions one is no change of it).
    static const QRegularExpression extensionSetting(
        QStringLiteral("^(?:set|reset|pragma)\\s+(?:(?:global|session|local)\\s+)?\"?(allow_unsigned_extensions|allow_"
                       "community_extensions|allow_extensions_metadata_mismatch|"
                       "autoinstall_known_extensions|autoload_known_extensions|autoinstall_extension_repository|"
                       "custom_extension_repository|extension_directory)\\b"));
    if (type == DUCKDB_STATEMENT_TYPE_SET && extensionSetting.match(normal).hasMatch())
        return kExtensionSetting;
    return std::nullopt;
}

} // namespace

std::optional<QString> SqlExecutor::interpreterCommandPolicyError(const QString &sql) {
    const QString normal = normalizeSqlForPolicyCheck(sql);
    if (std::optional<QString> denial = disallowedInterpreterSqlError(normal))
        return denial;
    if (std::optional<QString> denial = selfReferentialCreateTableError(normal))
        return denial;
    if (std::optional<QString> denial = metadataProtectionError(sql, normal))
        return denial;
    if (normal.isEmpty())
        return std::nullopt;
    return extensionError(sql, normal);
}

} // namespace kto
