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

// Where a table's values came from, decided when the table is made and kept with it: the scripts and flows its
// creation ran in, whether a model's script or flow was among them, and whether it read a file of the
// application's settings and keys (the file itself, by its identity, whatever name or link led there) or a table
// that did. Such a table is never described to a model, and a table made from it is one too.
struct CreationProvenance {
    CreationFrames through;
    bool modelMade = false;
    bool settingsRead = false;
    bool operator==(const CreationProvenance &) const = default;
};

// The provenance every creation record written on this thread takes while the scope lives, for the records
// that the application commands of a run write (the imports of every kind) without being told the run's chain.
class CreationScope {
public:
    explicit CreationScope(CreationProvenance provenance);
    ~CreationScope();
    CreationScope(const CreationScope &) = delete;
    CreationScope &operator=(const CreationScope &) = delete;
    // The innermost scope's provenance; none outside every scope.
    static const CreationProvenance *current();

private:
    CreationProvenance provenance_;
    const CreationProvenance *outer_;
};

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
    // Made by a model's script or flow (any of createdThrough), as decided when it was made: kept when the
    // script or flow is gone or the table has moved to another project.
    bool modelMade = false;
    // Its values came from a file of the application's settings and keys, or from a table that did.
    bool settingsRead = false;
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
                                       const CreationProvenance &provenance = {});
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
                                             const CreationProvenance &provenance = {});
    // The writes of a logged statement on the open project, its provenance judged as it is about to run: a
    // table it makes, or one it adds rows to, from a settings file or a table made from one is kept as such.
    static QList<Write> loggedStatementWrites(DuckDbManager &manager, const std::optional<QString> &flowId,
                                              const std::optional<QString> &scriptId, const QString &source,
                                              const QString &statement, const QString &creationSql,
                                              const CreationFrames &through);
    static QList<Write> benfordTagWrites(const QString &tableName, const QString &sourceTable,
                                         const QString &analyzedField, int leadingDigits,
                                         const std::optional<QString> &createdSourceOverride = {});
    static QList<Write> deleteWrites(const QString &tableName);
    static QList<Write> renameWrites(const QString &newName, const QString &oldName);
    static void recordCreation(DuckDbManager &manager, const QString &tableName, const QString &source,
                               const QString &creationSql, const std::optional<QString> &createdFlowId = {},
                               const std::optional<QString> &createdScriptId = {},
                               const CreationProvenance &provenance = {});
    // What a creation by `command` (a statement, or an import's command with its source's path) comes from:
    // the chain it runs in (`through`, else the current CreationScope's), whether a model's script or flow is
    // in it, and whether it reads a file of the settings and keys (every quoted path of the text, judged by
    // the file it leads to now, as the engine is about to read it) or names a table that did. `given` is
    // merged in: what it says is kept.
    static CreationProvenance provenanceOf(DuckDbManager &manager, const QString &command,
                                           const CreationProvenance &given = {});
    // True when a quoted text of `command` is a path (or a pattern matching one) that leads to a file of the
    // application's settings and keys, by its place or as a second name of one.
    static bool namesSettingsFile(const QString &command, const QString &projectFolder);
    // True when a model's answer made one of the scripts or flows, as the project's reviews keep them.
    static bool framesMadeByModel(DuckDbManager &manager, const CreationFrames &frames);
    // True when `command` names a table whose record says its values came from a settings file.
    static bool namesSettingsTable(DuckDbManager &manager, const QString &command);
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
