#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <utility>

namespace kto {

class DuckDbManager;

// The Benford facts of a results table.
struct BenfordTableInfo {
    QString tableName;
    QString sourceTable;
    QString analyzedField;
    int leadingDigits = 1;

    bool operator==(const BenfordTableInfo &) const = default;
};

// A saved script or flow that a table's creation ran in.
struct CreationFrame {
    enum class Kind { script, flow };
    Kind kind = Kind::script;
    QString id;
    bool operator==(const CreationFrame &) const = default;
};

// The scripts and flows a statement ran in, its run's own first, then each that a DO SCRIPT or DO FLOW on
// the way called. The last one is the statement's: the tables it makes are that script's or flow's.
using CreationFrames = QList<CreationFrame>;

// The creation record of one project table.
struct TableCreationMetadata {
    QString tableName;
    std::optional<QDateTime> createdAt; // UTC
    QString createdSource;
    QString creationSql;
    std::optional<QString> createdFlowId;
    std::optional<QString> createdScriptId;
    std::optional<QString> createdFlowName;
    std::optional<QString> createdScriptName;
    // Every script and flow the creation went through; empty for a record from before they were kept, or of
    // a table made outside any saved script or flow.
    CreationFrames createdThrough;
    std::optional<QString> tableKind;
    std::optional<QString> benfordSourceTable;
    std::optional<QString> benfordAnalyzedField;
    std::optional<int> benfordLeadingDigits;

    bool isBenfordResults() const;
    bool hasFlowLink() const;
    bool hasScriptLink() const;
};

struct RenamedTable {
    QString newName;
    QString oldName;
};

// Who created each user table of the open project, kept in kto_meta.table_metadata. Every operation
// works on the manager's open project and does nothing when none is open. Values are bound, never
// spliced into the SQL.
class TableMetadataRegistry {
public:
    static void ensureSchema(DuckDbManager &manager);
    // The schema check a session needs once, before writes that are handed to the log writer, which
    // cannot heal a table changed behind it: a statement that drops or alters something in kto_meta
    // (noteStatement sees every statement of the main connection) makes the next write check again.
    static void ensureSchemaOnce(DuckDbManager &manager);
    static void noteStatement(DuckDbManager &manager, const QString &sql);
    // One bound statement; the operations below run theirs on the manager, and the writes of a logged
    // statement can go to the command-log writer instead (see DuckDbManager::runLoggedCommand).
    using Write = std::pair<QString, QVariantList>;
    static QList<Write> creationWrites(const QString &tableName, const QString &source, const QString &creationSql,
                                       const std::optional<QString> &createdFlowId = {},
                                       const std::optional<QString> &createdScriptId = {},
                                       const CreationFrames &createdThrough = {});
    // Runs the writes in order through `execute`, which returns the rows a statement changed; the insert
    // of creation records is left out when the update before it found them all. Writes that run in one
    // transaction of their own (nothing else writes between them) insert a record the update did not
    // find without looking for it again.
    using CountingExecute = std::function<qint64(const QString &sql, const QVariantList &params)>;
    enum class WritesRun { apart, inOneTransaction };
    static void applyWrites(const QList<Write> &writes, const CountingExecute &execute,
                            WritesRun run = WritesRun::apart);
    // The same changes in fewer statements, for the writes of many statements written together (a run's
    // log batch): the creations and deletes of a stretch of writes go in as one delete, one update and
    // one insert, each table ending as its last write leaves it; any other write stays in its place.
    static QList<Write> combinedWrites(const QList<Write> &writes);
    // `creationSql` is what the tables the statement makes are recorded as made by; the statement itself
    // when it is empty. A statement of a script or flow that a DO called (`through` ends in it) makes its
    // tables as that script's or flow's, whatever the run's own source.
    static QList<Write> writesAfterLoggedSql(const std::optional<QString> &flowId,
                                             const std::optional<QString> &scriptId, const QString &source,
                                             const QString &statement, const QString &creationSql = {},
                                             const CreationFrames &through = {});
    static QList<Write> benfordTagWrites(const QString &tableName, const QString &sourceTable,
                                         const QString &analyzedField, int leadingDigits,
                                         const std::optional<QString> &createdSourceOverride = {});
    static QList<Write> deleteWrites(const QString &tableName);
    static QList<Write> renameWrites(const QString &newName, const QString &oldName);
    static void recordCreation(DuckDbManager &manager, const QString &tableName, const QString &source,
                               const QString &creationSql, const std::optional<QString> &createdFlowId = {},
                               const std::optional<QString> &createdScriptId = {},
                               const CreationFrames &createdThrough = {});
    // The automatic path after a successful logged statement.
    static void syncAfterLoggedSql(DuckDbManager &manager, const std::optional<QString> &flowId,
                                   const std::optional<QString> &scriptId, const QString &source,
                                   const QString &statement);
    static void tagBenfordAnalysisTable(DuckDbManager &manager, const QString &tableName, const QString &sourceTable,
                                        const QString &analyzedField, int leadingDigits,
                                        const std::optional<QString> &createdSourceOverride = {});
    static void deleteTable(DuckDbManager &manager, const QString &tableName);
    static void renameTable(DuckDbManager &manager, const QString &newName, const QString &oldName);
    static std::optional<TableCreationMetadata> load(DuckDbManager &manager, const QString &tableName);
    static std::optional<BenfordTableInfo> benfordInfoForTable(DuckDbManager &manager, const QString &tableName);
    static QSet<QString> loadBenfordTableNames(DuckDbManager &manager);

    // Recognition works on the statement with comments and string literals removed, so a statement
    // quoted in a comment or a literal changes nothing.
    static QString stripCommentsAndLiterals(const QString &sql);
    static QStringList parseCreatedTableNames(const QString &sql);
    static std::optional<QString> parseDroppedTableName(const QString &sql);
    static std::optional<RenamedTable> parseRenamedTableNames(const QString &sql);
    static std::optional<BenfordTableInfo> tryParseBenfordCreationSql(const QString &sql);
    static bool looksLikeConfiguredBenfordSql(const QString &sql);
    static bool shouldTagBenfordOutputTable(const QString &statement, const QString &tableName);

    // A zone-less text is a UTC wall-clock time (that is how kto_meta stores them).
    static std::optional<QDateTime> parseMetadataTimestamp(const QString &text);
    static QString formatMetadataTimestampLocal(const std::optional<QDateTime> &time);
    static QString displaySourceLabel(const QString &source);

    static bool isFlowSource(const QString &source);
    static bool isScriptSource(const QString &source);

    // The scratch table a table is rewritten from when a field of it changes in place. The rewrite is a
    // CREATE only because the engine cannot change a column in one atomic statement otherwise; it is the
    // same table changed, so it keeps the record of whoever created it, as an ALTER would.
    static const QString &inPlaceRewriteScratch();
    static bool isInPlaceRewrite(const QString &statement);
};

} // namespace kto
