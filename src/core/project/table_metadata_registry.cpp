#include "project/table_metadata_registry.h"

#include "project/duckdb_manager.h"
#include "project/fetch_copy_ledger.h"
#include "platform/console.h"
#include "platform/credential_redaction.h"
#include "project/project_folder_place.h"
#include "text/json.h"
#include "text/sql_statement_names.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <mutex>
#include <set>

namespace kto {

namespace {

// A table name: quoted or bare, optionally behind main. or temp.; a name qualified by another schema
// (kto_meta.x) is not a user table and is not recognised.
const QString kName = QStringLiteral(R"re((?:(?:main|temp)\.)?(?:"([^"]+)"|([A-Za-z0-9_$]++))(?!\s*\.))re");
const QString kPlainName = QStringLiteral(R"re((?:"([^"]+)"|([A-Za-z0-9_$]++)))re");

QRegularExpression pattern(const QString &text) {
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
}

// The words before the table name of the statements that create, drop and rename a table.
const QRegularExpression &createHead() {
    static const auto p =
        pattern(QStringLiteral(R"re(CREATE\s+(?:OR\s+REPLACE\s+)?TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?)re"));
    return p;
}
const QRegularExpression &dropHead() {
    static const auto p = pattern(QStringLiteral(R"re(DROP\s+TABLE\s+(?:IF\s+EXISTS\s+)?)re"));
    return p;
}
const QRegularExpression &alterHead() {
    static const auto p = pattern(QStringLiteral(R"re(ALTER\s+TABLE\s+)re"));
    return p;
}
const QRegularExpression &insertHead() {
    static const auto p = pattern(QStringLiteral(R"re(INSERT\s+(?:OR\s+[A-Za-z]+\s+)?INTO\s+)re"));
    return p;
}
const QRegularExpression &renameToWords() {
    static const auto p = pattern(QStringLiteral(R"re(\s+RENAME\s+TO\s+)re"));
    return p;
}

// The end of `head` when it stands at `pos`, else -1.
qsizetype pastHead(const QRegularExpression &head, const QString &sql, qsizetype pos) {
    const QRegularExpressionMatch match =
        head.match(sql, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() ? match.capturedEnd() : -1;
}

// The user table a dotted name names: the name alone, or behind main. or temp.; a name in another schema
// (kto_meta.x) or catalog is not a user table.
std::optional<QString> userTableName(const std::optional<QStringList> &parts) {
    if (!parts || parts->size() > 2)
        return std::nullopt;
    if (parts->size() == 2 && parts->first().compare(QLatin1String("main"), Qt::CaseInsensitive) != 0 &&
        parts->first().compare(QLatin1String("temp"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString name = parts->last().trimmed();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

// The user table named after `head` where a statement of the text begins with it, for each such statement.
QStringList tablesAfterHead(const QRegularExpression &head, const QString &sql) {
    QStringList names;
    for (const qsizetype start : sqlStatementStarts(sql)) {
        qsizetype pos = pastHead(head, sql, start);
        if (pos < 0)
            continue;
        if (const std::optional<QString> name = userTableName(readSqlQualifiedName(sql, pos)))
            names.append(*name);
    }
    return names;
}

// The statement without the names of the tables it makes or adds rows to, so that what remains names what it
// reads: CREATE OR REPLACE TABLE t AS SELECT 1 reads no t, CREATE OR REPLACE TABLE t AS SELECT * FROM t does.
QString withoutTargetNames(const QString &sql) {
    QString text = sql;
    QList<std::pair<qsizetype, qsizetype>> cuts;
    for (const qsizetype start : sqlStatementStarts(sql))
        for (const QRegularExpression *head : {&createHead(), &insertHead()}) {
            qsizetype pos = pastHead(*head, sql, start);
            if (pos >= 0 && readSqlQualifiedName(sql, pos))
                cuts.append({start, pos});
        }
    std::sort(cuts.begin(), cuts.end());
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        text.replace(it->first, it->second - it->first, QLatin1Char(' '));
    return text;
}

const QRegularExpression &benfordSourcePattern() {
    static const auto p = pattern(QStringLiteral(R"re(\bsrc\s+AS\s*\(\s*SELECT\s+\*\s+FROM\s+)re") + kName);
    return p;
}
const QRegularExpression &benfordFieldPattern() {
    static const auto p =
        pattern(QStringLiteral(R"re(TRY_CAST\s*\(\s*)re") + kPlainName + QStringLiteral(R"re(\s+AS\s+DOUBLE\s*\))re"));
    return p;
}
const QRegularExpression &benfordHeaderPattern() {
    static const auto p =
        pattern(QStringLiteral(R"re(--\s*Task:\s*([^\n]*?)\s*-\s*Benford analysis\s*\(\s*(\d+)\s+leading digit)re"));
    return p;
}
const QRegularExpression &benfordSubstrPattern() {
    static const auto p = pattern(QStringLiteral(R"re(substr\s*\(\s*sig_digits\s*,\s*1\s*,\s*(\d+)\s*\))re"));
    return p;
}

// The first non-blank group from `from` on, trimmed.
QString capturedName(const QRegularExpressionMatch &match, int from = 1, int to = -1) {
    const int last = to < 0 ? match.lastCapturedIndex() : to;
    for (int i = from; i <= last; ++i)
        if (!match.captured(i).trimmed().isEmpty())
            return match.captured(i).trimmed();
    return {};
}

QVariant nullableText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? QVariant(text->trimmed()) : QVariant();
}

std::optional<QString> optionalText(const QVariant &value) {
    return value.isNull() ? std::nullopt : std::optional(value.toString());
}

std::optional<QString> nonBlank(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? std::optional(text->trimmed()) : std::nullopt;
}

// A lookup that only decorates the record: any failure gives none.
std::optional<QString> lookupText(DuckDbManager &manager, const QString &sql, const QVariantList &params) {
    try {
        const ResultRows rows = manager.query(sql, params);
        if (rows.isEmpty() || rows.first().isEmpty())
            return std::nullopt;
        return nonBlank(optionalText(rows.first().values().first()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

int clampDigits(int digits) { return std::clamp(digits, 1, 3); }

const QString kCreationUpdate = QStringLiteral(
    "UPDATE kto_meta.table_metadata SET created_at = ?, created_source = ?, creation_sql = ?, created_flow_id = ?, "
    "created_script_id = ?, created_through = ?, model_made = ?, settings_read = ? WHERE table_name = ?");
const QString kCreationInsert =
    QStringLiteral("INSERT INTO kto_meta.table_metadata (created_at, created_source, creation_sql, created_flow_id, "
                   "created_script_id, created_through, model_made, settings_read, table_name) SELECT ?::TIMESTAMP, ?, "
                   "?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM kto_meta.table_metadata WHERE table_name = ?)");

// The insert of a creation whose update just found no record in the same transaction.
const QString kCreationPlainInsert =
    QStringLiteral("INSERT INTO kto_meta.table_metadata (created_at, created_source, creation_sql, created_flow_id, "
                   "created_script_id, created_through, model_made, settings_read, table_name) VALUES (?::TIMESTAMP, "
                   "?, ?, ?, ?, ?, ?, ?, ?)");
const QString kDelete = QStringLiteral("DELETE FROM kto_meta.table_metadata WHERE table_name = ?");
// The creation values (created_at ... table_name) of several tables, as a relation named v.
const QString kCreationRow =
    QStringLiteral("(?::TIMESTAMP, ?::VARCHAR, ?::VARCHAR, ?::VARCHAR, ?::VARCHAR, ?::VARCHAR, "
                   "?::BOOLEAN, ?::BOOLEAN, ?::VARCHAR)");
const QString kCreationRelation =
    QStringLiteral("(VALUES %1) AS v(created_at, created_source, creation_sql, created_flow_id, created_script_id, "
                   "created_through, model_made, settings_read, table_name)");
constexpr qsizetype kCreationValueCount = 9;
const QString kCombinedUpdate = QStringLiteral(
    "UPDATE kto_meta.table_metadata AS m SET created_at = v.created_at, created_source = v.created_source, "
    "creation_sql = v.creation_sql, created_flow_id = v.created_flow_id, created_script_id = v.created_script_id, "
    "created_through = v.created_through, model_made = v.model_made, settings_read = v.settings_read FROM ");
const QString kCombinedInsert =
    QStringLiteral("INSERT INTO kto_meta.table_metadata (created_at, created_source, creation_sql, created_flow_id, "
                   "created_script_id, created_through, model_made, settings_read, table_name) SELECT * FROM ");

// The frames as stored: a JSON list of {"script": id} and {"flow": id}, none when there are none.
QVariant framesText(const CreationFrames &frames) {
    if (frames.isEmpty())
        return {};
    Json list = Json::array();
    for (const CreationFrame &frame : frames) {
        Json item = Json::object();
        item[frame.kind == CreationFrame::Kind::flow ? "flow" : "script"] = toStd(frame.id);
        list.push_back(item);
    }
    return fromStd(list.dump());
}

CreationFrames framesOf(const QVariant &text) {
    CreationFrames frames;
    if (text.isNull())
        return frames;
    const Json list = parseJson(text.toString());
    if (!list.is_array())
        return frames;
    for (const Json &item : list) {
        if (!item.is_object() || item.size() != 1 || !item.begin().value().is_string())
            continue;
        const std::string &kind = item.begin().key();
        if (kind == "flow" || kind == "script")
            frames.append({kind == "flow" ? CreationFrame::Kind::flow : CreationFrame::Kind::script,
                           fromStd(item.begin().value().get<std::string>())});
    }
    return frames;
}

// How many records the update of a creation (single or combined) is to find when `insert` follows it
// only to add the ones it did not; none when the two are no such pair.
qsizetype recordsOfCreationPair(const TableMetadataRegistry::Write &update,
                                const TableMetadataRegistry::Write &insert) {
    if (update.first == kCreationUpdate && insert.first == kCreationInsert)
        return 1;
    if (update.first.startsWith(kCombinedUpdate) && insert.first.startsWith(kCombinedInsert))
        return update.second.size() / kCreationValueCount;
    return 0;
}

// What a stretch of creation and delete writes leaves of one table's record.
struct RecordChange {
    bool deleted = false;                // the record is removed first
    std::optional<QVariantList> created; // then written with these creation values
};

QList<TableMetadataRegistry::Write> writesOfChanges(const QStringList &tables,
                                                    const QHash<QString, RecordChange> &changes) {
    QStringList deleteMarks, rowMarks;
    QVariantList deleted, rows;
    for (const QString &table : tables) {
        const RecordChange &change = changes.value(table);
        if (change.deleted) {
            deleteMarks << QStringLiteral("?");
            deleted << table;
        }
        if (change.created) {
            rowMarks << kCreationRow;
            rows += *change.created;
        }
    }
    QList<TableMetadataRegistry::Write> writes;
    if (deleted.size() == 1)
        writes.append({kDelete, deleted});
    else if (!deleted.isEmpty())
        writes.append({QStringLiteral("DELETE FROM kto_meta.table_metadata WHERE table_name IN (%1)")
                           .arg(deleteMarks.join(QStringLiteral(", "))),
                       deleted});
    if (rows.isEmpty())
        return writes;
    if (rows.size() == kCreationValueCount) { // one table: a look-up by its key costs less than a join
        writes.append({kCreationUpdate, rows});
        writes.append({kCreationInsert, rows + QVariantList{rows.last()}});
        return writes;
    }
    const QString relation = kCreationRelation.arg(rowMarks.join(QStringLiteral(", ")));
    // As with a single creation, the update keeps what the record holds beyond its creation (a Benford
    // tag) and the insert only adds the records the update did not find.
    writes.append({kCombinedUpdate + relation + QStringLiteral(" WHERE m.table_name = v.table_name"), rows});
    writes.append({kCombinedInsert + relation +
                       QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM kto_meta.table_metadata AS m WHERE "
                                      "m.table_name = v.table_name)"),
                   rows});
    return writes;
}

// Files whose metadata table was made sure of since they were opened. Checking it costs several
// statements, which every created table of a flow run would pay again; a write that fails on a file
// taken for ready checks the table again and retries, so a table dropped or changed meanwhile heals.
class EnsuredSchemas {
public:
    bool contains(DuckDbManager &manager) {
        std::lock_guard lock(mutex_);
        return files_.count(key(manager)) > 0;
    }
    void insert(DuckDbManager &manager) {
        std::lock_guard lock(mutex_);
        files_.insert(key(manager));
    }
    void erase(DuckDbManager &manager) {
        std::lock_guard lock(mutex_);
        files_.erase(key(manager));
    }

private:
    static std::pair<const void *, QString> key(DuckDbManager &manager) { return {&manager, manager.projectPath()}; }
    std::mutex mutex_;
    std::set<std::pair<const void *, QString>> files_;
};

EnsuredSchemas &ensuredSchemas() {
    static EnsuredSchemas schemas;
    return schemas;
}

// Runs a metadata write on a file whose table is ready, checking the table only when it has not been
// checked since the file was opened, or when the write fails.
template <typename Write>
void withMetadataTable(DuckDbManager &manager, Write write) {
    if (!ensuredSchemas().contains(manager)) {
        TableMetadataRegistry::ensureSchema(manager);
        write();
        return;
    }
    try {
        write();
    } catch (const std::exception &) {
        ensuredSchemas().erase(manager);
        TableMetadataRegistry::ensureSchema(manager);
        write();
    }
}

// The innermost CreationScope of this thread.
thread_local const CreationProvenance *currentScope = nullptr;

// `given` with what the thread's CreationScope adds: its chain where `given` names none, and its model.
CreationProvenance withScope(const CreationProvenance &given) {
    CreationProvenance kept = given;
    if (const CreationProvenance *scope = currentScope) {
        if (kept.through.isEmpty())
            kept.through = scope->through;
        kept.modelMade = kept.modelMade || scope->modelMade;
        kept.settingsRead = kept.settingsRead || scope->settingsRead;
    }
    return kept;
}

// The tables this process recorded as made from a settings file, per open file: their records may still wait in
// the command-log writer when the next statement reads from them.
class SessionSettingsTables {
public:
    void note(DuckDbManager &manager, const QString &table, bool settingsRead) {
        std::lock_guard lock(mutex_);
        QSet<QString> &names = tables_[key(manager)];
        if (settingsRead)
            names.insert(table.toLower());
        else
            names.remove(table.toLower());
    }
    void rename(DuckDbManager &manager, const QString &from, const QString &to) {
        std::lock_guard lock(mutex_);
        QSet<QString> &names = tables_[key(manager)];
        if (names.remove(from.toLower()))
            names.insert(to.toLower());
    }
    QSet<QString> names(DuckDbManager &manager) {
        std::lock_guard lock(mutex_);
        return tables_.value(key(manager));
    }

private:
    static QString key(DuckDbManager &manager) {
        return QString::number(quintptr(&manager)) + QLatin1Char('|') + manager.projectPath();
    }
    std::mutex mutex_;
    QHash<QString, QSet<QString>> tables_;
};

SessionSettingsTables &sessionSettingsTables() {
    static SessionSettingsTables tables;
    return tables;
}

// Every quoted text of `command`: SQL literals ('' doubled), and double-quoted texts, SQL names ("" doubled) or
// JSON strings (backslash escapes), as the import commands hold their configuration. Comments are left out.
QStringList quotedTexts(const QString &command) {
    QStringList texts;
    const qsizetype n = command.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = command.at(i);
        const QChar next = i + 1 < n ? command.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && command.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = command.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c != QLatin1Char('\'') && c != QLatin1Char('"')) {
            ++i;
            continue;
        }
        QString text;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QChar d = command.at(j);
            if (c == QLatin1Char('"') && d == QLatin1Char('\\') && j + 1 < n) {
                const QChar escaped = command.at(++j);
                text += escaped == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : escaped;
                continue;
            }
            if (d == c) {
                if (j + 1 < n && command.at(j + 1) == c) {
                    text += c;
                    ++j;
                    continue;
                }
                break;
            }
            text += d;
        }
        // A configuration held in a literal (an import's JSON) names its paths in quotes of its own.
        if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\'')))
            texts += quotedTexts(text);
        texts << text;
        i = j + 1;
    }
    return texts;
}

// A text that may name a file: a folder in it, a home folder, or a name with an extension.
bool looksLikePath(const QString &text) {
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{1,10}$"));
    if (text.isEmpty() || text.size() > 4096 || text.contains(QLatin1Char('\n')))
        return false;
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) || text.startsWith(QLatin1Char('~')) ||
           extension.match(text).hasMatch();
}

// The names where a table may stand in `sql`: bare words and quoted names, lower case; literals and comments left out.
QSet<QString> namedIdentifiers(const QString &sql) {
    static const QRegularExpression word(QStringLiteral(R"re("((?:[^"]|"")+)"|([^\W\d][\w$]*))re"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> names;
    const QString code = TableMetadataRegistry::stripCommentsAndLiterals(sql);
    for (auto it = word.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        names.insert((match.capturedLength(1) > 0
                          ? match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""))
                          : match.captured(2))
                         .toLower());
    }
    return names;
}

} // namespace

bool TableCreationMetadata::isBenfordResults() const {
    return tableKind == QLatin1String("benford_analysis") || nonBlank(benfordAnalyzedField).has_value();
}

bool TableCreationMetadata::hasFlowLink() const {
    return TableMetadataRegistry::isFlowSource(createdSource) && nonBlank(createdFlowId).has_value();
}

bool TableCreationMetadata::hasScriptLink() const {
    return TableMetadataRegistry::isScriptSource(createdSource) && nonBlank(createdScriptId).has_value();
}

bool TableMetadataRegistry::isFlowSource(const QString &source) {
    const QString s = source.trimmed();
    return s == QLatin1String("Visual Flow") || s == QLatin1String("Flow");
}

bool TableMetadataRegistry::isScriptSource(const QString &source) {
    return source.trimmed() == QLatin1String("SQL Script");
}

void TableMetadataRegistry::ensureSchema(DuckDbManager &manager) {
    // A project open read-only keeps the columns it has: its records are read as they are, and nothing is
    // written to it.
    if (!manager.isOpen() || manager.readOnlyReason())
        return;
    static const std::pair<const char *, const char *> kLaterColumns[] = {
        {"created_flow_id", "TEXT"},      {"created_script_id", "TEXT"},      {"table_kind", "TEXT"},
        {"benford_source_table", "TEXT"}, {"benford_analyzed_field", "TEXT"}, {"benford_leading_digits", "INTEGER"},
        {"created_through", "TEXT"},      {"model_made", "BOOLEAN"},          {"settings_read", "BOOLEAN"}};
    // Its statements keep out of a transaction the caller has open (see DuckDbManager::executeBookkeeping).
    const std::optional<QStringList> columns =
        manager.tableColumns(QStringLiteral("kto_meta"), QStringLiteral("table_metadata"));
    if (!columns) {
        // Made whole in one statement: a table made afresh needs no ALTER.
        QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS kto_meta.table_metadata (table_name TEXT PRIMARY "
                                        "KEY, created_at TIMESTAMP NOT NULL DEFAULT now(), created_source TEXT NOT "
                                        "NULL, creation_sql TEXT NOT NULL");
        for (const auto &[name, type] : kLaterColumns)
            create += QStringLiteral(", %1 %2").arg(QLatin1String(name), QLatin1String(type));
        manager.executeBookkeeping(QStringLiteral("CREATE SCHEMA IF NOT EXISTS kto_meta"));
        manager.executeBookkeeping(create + QLatin1Char(')'));
        // A project made afresh holds its schema in its file, not in its log alone, as it did when the later
        // columns were added one by one; in a caller's transaction the checkpoint waits for its end.
        manager.executeBookkeeping(QStringLiteral("CHECKPOINT"));
        ensuredSchemas().insert(manager);
        return;
    }
    bool altered = false;
    for (const auto &[name, type] : kLaterColumns) {
        if (columns->contains(QLatin1String(name)))
            continue;
        manager.executeBookkeeping(QStringLiteral("ALTER TABLE kto_meta.table_metadata ADD COLUMN IF NOT EXISTS %1 %2")
                                       .arg(QLatin1String(name), QLatin1String(type)));
        altered = true;
    }
    // DuckDB 1.4 cannot replay from the write-ahead log an ALTER of a table whose defaults call now()
    // ("GetDefaultDatabase with no default database set"), which would make the file unopenable after
    // a crash; a checkpoint moves the change into the file itself.
    if (altered)
        manager.executeBookkeeping(QStringLiteral("CHECKPOINT"));
    ensuredSchemas().insert(manager);
}

namespace {

void runWrites(DuckDbManager &manager, const QList<TableMetadataRegistry::Write> &writes) {
    if (!manager.isOpen() || writes.isEmpty())
        return;
    withMetadataTable(manager, [&] {
        for (const auto &[sql, params] : writes)
            manager.execute(sql, params);
    });
}

} // namespace

QList<TableMetadataRegistry::Write> TableMetadataRegistry::creationWrites(const QString &tableName,
                                                                          const QString &source,
                                                                          const QString &creationSql,
                                                                          const std::optional<QString> &createdFlowId,
                                                                          const std::optional<QString> &createdScriptId,
                                                                          const CreationProvenance &provenance) {
    if (tableName.trimmed().isEmpty())
        return {};
    const QString name = tableName.trimmed();
    const CreationProvenance kept = withScope(provenance);
    QString maker = source.trimmed();
    std::optional<QString> flow = isFlowSource(maker) ? nonBlank(createdFlowId) : std::nullopt;
    std::optional<QString> script = isScriptSource(maker) ? nonBlank(createdScriptId) : std::nullopt;
    // Made in a script or flow that a DO called, the table is that one's, whatever label its command ran under.
    if (!kept.through.isEmpty()) {
        const CreationFrame &own = kept.through.last();
        const bool ownFlow = own.kind == CreationFrame::Kind::flow;
        if (ownFlow ? own.id != flow.value_or(QString()) : own.id != script.value_or(QString())) {
            maker = ownFlow ? QStringLiteral("Visual Flow") : QStringLiteral("SQL Script");
            flow = ownFlow ? std::optional(own.id) : std::nullopt;
            script = ownFlow ? std::nullopt : std::optional(own.id);
        }
    }
    const QVariantList values{QDateTime::currentDateTimeUtc(),
                              maker,
                              redactSecrets(creationSql.trimmed()),
                              nullableText(flow),
                              nullableText(script),
                              framesText(kept.through),
                              kept.modelMade,
                              kept.settingsRead,
                              name};
    // A flow run mostly replaces tables it made before: updating the row in place is far cheaper in the
    // engine than an insert that meets its key (a delete and an insert in every index), so the insert
    // only adds a row that the update did not find.
    return {{kCreationUpdate, values}, {kCreationInsert, values + QVariantList{name}}};
}

void TableMetadataRegistry::applyWrites(const QList<Write> &writes, const CountingExecute &execute, WritesRun run) {
    qint64 changed = 0;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const Write &write = writes.at(i);
        const qsizetype records = i > 0 ? recordsOfCreationPair(writes.at(i - 1), write) : 0;
        if (records > 0 && changed >= records)
            continue; // every record was found: it would insert nothing, at the cost of a statement
        // The look for the record in the insert costs about as much as the insert itself.
        if (records == 1 && changed == 0 && run == WritesRun::inOneTransaction)
            changed = execute(kCreationPlainInsert, write.second.mid(0, kCreationValueCount));
        else
            changed = execute(write.first, write.second);
    }
}

QList<TableMetadataRegistry::Write> TableMetadataRegistry::combinedWrites(const QList<Write> &writes) {
    QList<Write> combined;
    QStringList tables; // in the order they first appear
    QHash<QString, RecordChange> changes;
    const auto endStretch = [&] {
        combined += writesOfChanges(tables, changes);
        tables.clear();
        changes.clear();
    };
    for (const Write &write : writes) {
        const bool creation = write.first == kCreationUpdate || write.first == kCreationInsert;
        if (!creation && write.first != kDelete) {
            endStretch(); // a rename or a tag depends on what came before it
            combined.append(write);
            continue;
        }
        const QString table = write.second.at(creation ? kCreationValueCount - 1 : 0).toString();
        if (!changes.contains(table))
            tables.append(table);
        RecordChange &change = changes[table];
        if (creation) {
            change.created = write.second.mid(0, kCreationValueCount);
        } else {
            change.deleted = true;
            change.created.reset();
        }
    }
    endStretch();
    return combined;
}

void TableMetadataRegistry::recordCreation(DuckDbManager &manager, const QString &tableName, const QString &source,
                                           const QString &creationSql, const std::optional<QString> &createdFlowId,
                                           const std::optional<QString> &createdScriptId,
                                           const CreationProvenance &provenance) {
    if (!manager.isOpen() || tableName.trimmed().isEmpty())
        return;
    const CreationProvenance made = provenanceOf(manager, creationSql, provenance);
    if (made.settingsRead)
        sessionSettingsTables().note(manager, tableName.trimmed(), true);
    runWrites(manager, creationWrites(tableName, source, creationSql, createdFlowId, createdScriptId, made));
}

CreationScope::CreationScope(CreationProvenance provenance) : provenance_(std::move(provenance)), outer_(currentScope) {
    provenance_ = withScope(provenance_); // an inner scope keeps what the outer one says of the model
    currentScope = &provenance_;
}

CreationScope::~CreationScope() { currentScope = outer_; }

const CreationProvenance *CreationScope::current() { return currentScope; }

bool TableMetadataRegistry::namesSettingsFile(const QString &command, const QString &projectFolder) {
    const QStringList texts = quotedTexts(command);
    return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
        return looksLikePath(text) && isSettingsPlace(text, projectFolder);
    });
}

bool TableMetadataRegistry::framesMadeByModel(DuckDbManager &manager, const CreationFrames &frames) {
    for (const CreationFrame &frame : frames) {
        const bool flow = frame.kind == CreationFrame::Kind::flow;
        const QString table = flow ? QStringLiteral("ai_flow_reviews") : QStringLiteral("ai_script_reviews");
        if (frame.id.trimmed().isEmpty() || !manager.hasTable(QStringLiteral("kto_meta"), table))
            continue;
        if (!manager
                 .query(QStringLiteral("SELECT 1 FROM kto_meta.") + table + QStringLiteral(" WHERE ") +
                            (flow ? QStringLiteral("flow_id") : QStringLiteral("script_id")) +
                            QStringLiteral(" = ? LIMIT 1"),
                        {frame.id.trimmed()})
                 .isEmpty())
            return true;
    }
    return false;
}

bool TableMetadataRegistry::namesSettingsTable(DuckDbManager &manager, const QString &command) {
    QSet<QString> withheld = sessionSettingsTables().names(manager);
    try {
        if (manager.tableColumns(QStringLiteral("kto_meta"), QStringLiteral("table_metadata"))
                .value_or(QStringList())
                .contains(QLatin1String("settings_read")))
            // Read beside the run's connection, which would first write out the bookkeeping a run keeps waiting
            // (the records this process has yet to write are in the session's list).
            for (const ResultRow &row : manager.watchQuery(
                     QStringLiteral("SELECT table_name FROM kto_meta.table_metadata WHERE settings_read"), {},
                     DuckDbManager::LogReads::committed))
                withheld.insert(row.value(QStringLiteral("table_name")).toString().trimmed().toLower());
    } catch (const std::exception &error) {
        // The records cannot be read: the tables this process made are still known.
        printLine(QStringLiteral("Warning: Could not read which tables came from settings files: ") +
                  QString::fromUtf8(error.what()));
    }
    if (withheld.isEmpty())
        return false;
    return namedIdentifiers(withoutTargetNames(command)).intersects(withheld);
}

CreationProvenance TableMetadataRegistry::provenanceOf(DuckDbManager &manager, const QString &command,
                                                       const CreationProvenance &given) {
    CreationProvenance made = withScope(given);
    if (!manager.isOpen())
        return made;
    if (!made.modelMade && !made.through.isEmpty())
        made.modelMade = framesMadeByModel(manager, made.through);
    if (!made.settingsRead)
        made.settingsRead = namesSettingsFile(command, QFileInfo(manager.projectPath()).absolutePath()) ||
                            namesSettingsTable(manager, command);
    return made;
}

QList<TableMetadataRegistry::Write> TableMetadataRegistry::writesAfterLoggedSql(
    const std::optional<QString> &flowId, const std::optional<QString> &scriptId, const QString &source,
    const QString &statement, const QString &creationSql, const CreationProvenance &provenance) {
    const CreationFrames &through = provenance.through;
    if (const auto renamed = parseRenamedTableNames(statement))
        return renameWrites(renamed->newName, renamed->oldName);
    // Define Field's scratch table and the copies Fetch filters read are temporary ones, which never
    // have a record.
    const auto scratch = [](const QString &table) {
        return table.compare(inPlaceRewriteScratch(), Qt::CaseInsensitive) == 0 || FetchCopyLedger::isFetchCopy(table);
    };
    if (const auto dropped = parseDroppedTableName(statement))
        return scratch(*dropped) ? QList<Write>{} : deleteWrites(*dropped);
    const QStringList created = parseCreatedTableNames(statement);
    if (!created.isEmpty() && isInPlaceRewrite(statement))
        return {};
    QList<Write> writes;
    QString maker = source;
    auto flow = isFlowSource(source) ? nonBlank(flowId) : std::nullopt;
    auto script = isScriptSource(source) ? nonBlank(scriptId) : std::nullopt;
    // In a script or flow that a DO called, the statement is that one's, not its caller's.
    if (!through.isEmpty()) {
        const CreationFrame &own = through.last();
        const bool ownFlow = own.kind == CreationFrame::Kind::flow;
        if (ownFlow ? own.id != flow.value_or(QString()) : own.id != script.value_or(QString())) {
            maker = ownFlow ? QStringLiteral("Visual Flow") : QStringLiteral("SQL Script");
            flow = ownFlow ? std::optional(own.id) : std::nullopt;
            script = ownFlow ? std::nullopt : std::optional(own.id);
        }
    }
    for (const QString &name : created)
        writes +=
            creationWrites(name, maker, creationSql.isEmpty() ? statement : creationSql, flow, script, provenance);
    if (created.isEmpty())
        return writes;
    if (const auto benford = tryParseBenfordCreationSql(statement))
        for (const QString &name : created)
            if (shouldTagBenfordOutputTable(statement, name))
                writes += benfordTagWrites(name, benford->sourceTable, benford->analyzedField, benford->leadingDigits);
    return writes;
}

QList<TableMetadataRegistry::Write> TableMetadataRegistry::loggedStatementWrites(
    DuckDbManager &manager, const std::optional<QString> &flowId, const std::optional<QString> &scriptId,
    const QString &source, const QString &statement, const QString &creationSql, const CreationFrames &through) {
    if (const auto renamed = parseRenamedTableNames(statement)) {
        sessionSettingsTables().rename(manager, renamed->oldName, renamed->newName);
        return renameWrites(renamed->newName, renamed->oldName);
    }
    if (const auto dropped = parseDroppedTableName(statement)) {
        sessionSettingsTables().note(manager, *dropped, false);
        return writesAfterLoggedSql(flowId, scriptId, source, statement, creationSql, {through});
    }
    const QStringList created = parseCreatedTableNames(statement);
    const QStringList filled = created.isEmpty() ? tablesAfterHead(insertHead(), statement) : QStringList();
    if (created.isEmpty() && filled.isEmpty())
        return {};
    const CreationProvenance provenance = provenanceOf(manager, statement, {through});
    // Only added here: a record that says otherwise is read beside it, and a table left out would be described.
    if (provenance.settingsRead)
        for (const QString &name : created + filled)
            sessionSettingsTables().note(manager, name, true);
    if (!filled.isEmpty()) {
        // Rows from a settings file make the table one whose values came from there; other rows change nothing.
        QList<Write> writes;
        if (provenance.settingsRead)
            for (const QString &name : filled)
                writes.append({QStringLiteral("UPDATE kto_meta.table_metadata SET settings_read = true WHERE "
                                              "table_name = ?"),
                               {name.trimmed()}});
        return writes;
    }
    return writesAfterLoggedSql(flowId, scriptId, source, statement, creationSql, provenance);
}

void TableMetadataRegistry::syncAfterLoggedSql(DuckDbManager &manager, const std::optional<QString> &flowId,
                                               const std::optional<QString> &scriptId, const QString &source,
                                               const QString &statement) {
    runWrites(manager, writesAfterLoggedSql(flowId, scriptId, source, statement));
}

QList<TableMetadataRegistry::Write>
TableMetadataRegistry::benfordTagWrites(const QString &tableName, const QString &sourceTable,
                                        const QString &analyzedField, int leadingDigits,
                                        const std::optional<QString> &createdSourceOverride) {
    if (tableName.trimmed().isEmpty())
        return {};
    const auto source = nonBlank(createdSourceOverride);
    return {{QStringLiteral("UPDATE kto_meta.table_metadata SET table_kind = 'benford_analysis', "
                            "benford_source_table = ?, benford_analyzed_field = ?, benford_leading_digits = ?, "
                            "created_source = coalesce(?, created_source) WHERE table_name = ?"),
             {sourceTable.trimmed(), analyzedField.trimmed(), clampDigits(leadingDigits),
              source ? QVariant(*source) : QVariant(), tableName.trimmed()}}};
}

void TableMetadataRegistry::tagBenfordAnalysisTable(DuckDbManager &manager, const QString &tableName,
                                                    const QString &sourceTable, const QString &analyzedField,
                                                    int leadingDigits,
                                                    const std::optional<QString> &createdSourceOverride) {
    runWrites(manager, benfordTagWrites(tableName, sourceTable, analyzedField, leadingDigits, createdSourceOverride));
}

QList<TableMetadataRegistry::Write> TableMetadataRegistry::deleteWrites(const QString &tableName) {
    return {{kDelete, {tableName.trimmed()}}};
}

void TableMetadataRegistry::deleteTable(DuckDbManager &manager, const QString &tableName) {
    runWrites(manager, deleteWrites(tableName));
}

QList<TableMetadataRegistry::Write> TableMetadataRegistry::renameWrites(const QString &newName,
                                                                        const QString &oldName) {
    return {{QStringLiteral("UPDATE kto_meta.table_metadata SET table_name = ? WHERE table_name = ?"),
             {newName.trimmed(), oldName.trimmed()}}};
}

void TableMetadataRegistry::renameTable(DuckDbManager &manager, const QString &newName, const QString &oldName) {
    runWrites(manager, renameWrites(newName, oldName));
}

void TableMetadataRegistry::noteStatement(DuckDbManager &manager, const QString &sql) {
    static const QRegularExpression changesMeta(QStringLiteral("\\b(DROP|ALTER)\\b[\\s\\S]*\\bkto_meta\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (changesMeta.match(sql).hasMatch())
        ensuredSchemas().erase(manager);
}

void TableMetadataRegistry::ensureSchemaOnce(DuckDbManager &manager) {
    if (manager.isOpen() && !ensuredSchemas().contains(manager))
        ensureSchema(manager);
}

std::optional<TableCreationMetadata> TableMetadataRegistry::load(DuckDbManager &manager, const QString &tableName) {
    if (!manager.isOpen() || tableName.trimmed().isEmpty())
        return std::nullopt;
    // The table is checked once per open file (three statements), not before every read of it.
    ResultRows rows;
    withMetadataTable(manager, [&] {
        rows = manager.query(
            // SELECT *: a project open read-only may lack the columns added since it was made.
            QStringLiteral("SELECT * FROM kto_meta.table_metadata WHERE table_name = ? LIMIT 1"),
            {tableName.trimmed()});
    });
    if (rows.isEmpty())
        return std::nullopt;
    const ResultRow &row = rows.first();
    TableCreationMetadata meta;
    meta.tableName = row.value(QStringLiteral("table_name")).isNull()
                         ? tableName
                         : row.value(QStringLiteral("table_name")).toString();
    const QVariant created = row.value(QStringLiteral("created_at"));
    meta.createdAt = created.typeId() == QMetaType::QDateTime ? std::optional(created.toDateTime().toUTC())
                                                              : parseMetadataTimestamp(created.toString());
    meta.createdSource = row.value(QStringLiteral("created_source")).toString();
    meta.creationSql = row.value(QStringLiteral("creation_sql")).toString();
    if (isFlowSource(meta.createdSource)) {
        meta.createdFlowId = nonBlank(optionalText(row.value(QStringLiteral("created_flow_id"))));
        if (!meta.createdFlowId && !meta.creationSql.trimmed().isEmpty())
            meta.createdFlowId = lookupText(
                manager,
                QStringLiteral("SELECT flow_id FROM kto_meta.command_log WHERE status = 'success' AND source = "
                               "'Visual Flow' AND flow_id IS NOT NULL AND TRIM(flow_id) != '' AND command_text = ? "
                               "ORDER BY ts_utc DESC LIMIT 1"),
                {meta.creationSql.trimmed()});
    }
    if (isScriptSource(meta.createdSource))
        meta.createdScriptId = optionalText(row.value(QStringLiteral("created_script_id")));
    if (meta.createdFlowId)
        meta.createdFlowName =
            lookupText(manager, QStringLiteral("SELECT name FROM kto_meta.flows WHERE flow_id = ? LIMIT 1"),
                       {*meta.createdFlowId});
    if (nonBlank(meta.createdScriptId))
        meta.createdScriptName =
            lookupText(manager, QStringLiteral("SELECT name FROM kto_meta.sql_scripts WHERE script_id = ? LIMIT 1"),
                       {meta.createdScriptId->trimmed()});
    meta.createdThrough = framesOf(row.value(QStringLiteral("created_through")));
    meta.modelMade = row.value(QStringLiteral("model_made")).toBool();
    meta.settingsRead = row.value(QStringLiteral("settings_read")).toBool();
    meta.tableKind = optionalText(row.value(QStringLiteral("table_kind")));
    meta.benfordSourceTable = optionalText(row.value(QStringLiteral("benford_source_table")));
    meta.benfordAnalyzedField = optionalText(row.value(QStringLiteral("benford_analyzed_field")));
    bool ok = false;
    const int digits = row.value(QStringLiteral("benford_leading_digits")).toString().trimmed().toInt(&ok);
    if (ok)
        meta.benfordLeadingDigits = digits;
    return meta;
}

std::optional<BenfordTableInfo> TableMetadataRegistry::benfordInfoForTable(DuckDbManager &manager,
                                                                           const QString &tableName) {
    const auto meta = load(manager, tableName);
    if (!meta || !meta->isBenfordResults() || !nonBlank(meta->benfordAnalyzedField))
        return std::nullopt;
    return BenfordTableInfo{meta->tableName, meta->benfordSourceTable.value_or(QString()).trimmed(),
                            meta->benfordAnalyzedField->trimmed(), meta->benfordLeadingDigits.value_or(1)};
}

QSet<QString> TableMetadataRegistry::loadBenfordTableNames(DuckDbManager &manager) {
    QSet<QString> names;
    if (!manager.isOpen())
        return names;
    // Read beside a run, which the sidebar and the chart editor ask during long statements. The table is
    // set up when the project opens; a file that lacks it has no Benford tables.
    try {
        for (const ResultRow &row : manager.readBesideRun(
                 manager.projectPath(),
                 QStringLiteral(
                     "SELECT table_name FROM kto_meta.table_metadata WHERE table_kind = 'benford_analysis' OR "
                     "(benford_analyzed_field IS NOT NULL AND TRIM(benford_analyzed_field) != '')"))) {
            const QString name = row.value(QStringLiteral("table_name")).toString().trimmed();
            if (!name.isEmpty())
                names.insert(name);
        }
    } catch (const std::exception &) {
        return {};
    }
    return names;
}

QString TableMetadataRegistry::stripCommentsAndLiterals(const QString &sql) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A string literal loses its content; a quoted identifier is kept whole. Doubled quotes stay inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = std::min(j + 1, n);
            out += c == QLatin1Char('"') ? sql.mid(i, end - i) : QStringLiteral("''");
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

const QString &TableMetadataRegistry::inPlaceRewriteScratch() {
    static const QString name = QStringLiteral("__kto_define_in_place");
    return name;
}

bool TableMetadataRegistry::isInPlaceRewrite(const QString &statement) {
    static const QRegularExpression fromScratch(
        QStringLiteral(R"re(\bFROM\s+"%1"(?![A-Za-z0-9_$"]))re").arg(inPlaceRewriteScratch()),
        QRegularExpression::CaseInsensitiveOption);
    return fromScratch.match(stripCommentsAndLiterals(statement)).hasMatch();
}

QStringList TableMetadataRegistry::parseCreatedTableNames(const QString &sql) {
    QStringList names;
    for (const QString &name : tablesAfterHead(createHead(), sql))
        if (!names.contains(name))
            names.push_back(name);
    return names;
}

std::optional<QString> TableMetadataRegistry::parseDroppedTableName(const QString &sql) {
    const QStringList names = tablesAfterHead(dropHead(), sql);
    return names.isEmpty() ? std::nullopt : std::optional(names.first());
}

std::optional<RenamedTable> TableMetadataRegistry::parseRenamedTableNames(const QString &sql) {
    for (const qsizetype start : sqlStatementStarts(sql)) {
        qsizetype pos = pastHead(alterHead(), sql, start);
        if (pos < 0)
            continue;
        const std::optional<QString> oldName = userTableName(readSqlQualifiedName(sql, pos));
        pos = oldName ? pastHead(renameToWords(), sql, pos) : -1;
        if (pos < 0)
            continue;
        const std::optional<QStringList> newName = readSqlQualifiedName(sql, pos);
        if (newName && newName->size() == 1 && !newName->first().trimmed().isEmpty())
            return RenamedTable{newName->first().trimmed(), *oldName};
    }
    return std::nullopt;
}

bool TableMetadataRegistry::looksLikeConfiguredBenfordSql(const QString &sql) {
    const QString lower = sql.toLower();
    if (lower.contains(QLatin1String("no numeric field configured")))
        return false;
    for (const char *word : {"significant as", "expected_percent", "risk_flag", "sig_digits"})
        if (!lower.contains(QLatin1String(word)))
            return false;
    return true;
}

std::optional<BenfordTableInfo> TableMetadataRegistry::tryParseBenfordCreationSql(const QString &sql) {
    if (!looksLikeConfiguredBenfordSql(sql))
        return std::nullopt;
    const QStringList created = parseCreatedTableNames(sql);
    if (created.isEmpty())
        return std::nullopt;
    const QString code = stripCommentsAndLiterals(sql);
    const auto source = benfordSourcePattern().match(code);
    const auto field = benfordFieldPattern().match(code);
    const QString sourceTable = source.hasMatch() ? capturedName(source) : QString();
    const QString analyzedField = field.hasMatch() ? capturedName(field) : QString();
    if (sourceTable.isEmpty() || analyzedField.isEmpty())
        return std::nullopt;
    int digits = 1;
    // The task header is a comment line, so it is read from the original text.
    if (const auto header = benfordHeaderPattern().match(sql); header.hasMatch())
        digits = header.captured(2).toInt();
    else if (const auto substr = benfordSubstrPattern().match(code); substr.hasMatch())
        digits = substr.captured(1).toInt();
    return BenfordTableInfo{created.first(), sourceTable, analyzedField, clampDigits(digits)};
}

bool TableMetadataRegistry::shouldTagBenfordOutputTable(const QString &statement, const QString &tableName) {
    if (tableName.trimmed().isEmpty())
        return false;
    const auto header = benfordHeaderPattern().match(statement);
    if (header.hasMatch() && !header.captured(1).trimmed().isEmpty())
        return tableName != header.captured(1).trimmed();
    static const QRegularExpression workingTable(QStringLiteral("^Task\\d{3}$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return !workingTable.match(tableName).hasMatch();
}

std::optional<QDateTime> TableMetadataRegistry::parseMetadataTimestamp(const QString &text) {
    static const QRegularExpression iso(
        QStringLiteral(
            R"re(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?\s*(Z|[+-]\d{2}:?\d{2})?$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = iso.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int msec = (m.captured(7) + QStringLiteral("000")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime utc(date, time, QTimeZone::utc());
    const QString zone = m.captured(8);
    if (zone.size() > 1) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int offsetSeconds = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        utc = utc.addSecs(zone.startsWith(QLatin1Char('-')) ? offsetSeconds : -offsetSeconds);
    }
    return utc;
}

QString TableMetadataRegistry::formatMetadataTimestampLocal(const std::optional<QDateTime> &time) {
    if (!time)
        return QStringLiteral("N/A");
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString TableMetadataRegistry::displaySourceLabel(const QString &source) {
    static const QList<QPair<QString, QString>> labels = {
        {"manual_entry", "Ad-hoc SQL"},
        {"Manual entry", "Ad-hoc SQL"},
        {"SQL Script", "SQL Script"},
        {"Visual Flow", "Flow"},
        {"View Tables ad-hoc", "Ad-hoc (View Tables)"},
        {"AI Explorer SQL", "AI Explorer"},
        {"csv_import", "CSV Import Wizard"},
        {"excel_import", "Excel Import Wizard"},
        {"google_sheets_import", "Google Sheets Import Wizard"},
        {"json_import", "JSON Import Wizard"},
        {"print_report_import", "Print Report Import Wizard"},
        {"odbc_import", "ODBC Import Wizard"},
        {"import_from_acl_project", "ACL Project Import"},
        {"import_from_kto_project", "Korvel Project Import"},
        {"import_kto_single_table", "Korvel Table Import"},
        {"acl_table_import", "ACL Table Import"},
        {"Table Context Menu", "Table duplicate"},
        {"table_reload", "Table reload"},
    };
    if (source.trimmed().isEmpty())
        return QStringLiteral("N/A");
    for (const auto &[key, label] : labels)
        if (key == source)
            return label;
    return source;
}

} // namespace kto
