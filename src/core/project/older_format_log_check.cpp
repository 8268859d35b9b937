/*
 * Judges whether a write-ahead log belongs to the project file it lies beside, and writes the
 * marks that make this possible. The judgement reads a private copy of the file twice, first alone
 * and then with the log replayed over it, and compares the marks and contents of the two readings.
 * Marking runs on the session's own connection and depends on its order: one row goes in before a
 * checkpoint, its twin after. Both halves share the table named by kMarks.
 */
#include "project/older_format_log_check.h"

#include "engine/database.h"
#include "project/database_contents.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

namespace kto {

namespace {

const QString kMarks = QStringLiteral("kto_meta.write_ahead_log_marks");
// The marks table's entry in the database contents, taken out of both readings before they are
// compared.
const QString kMarksKey = QStringLiteral("table kto_meta.write_ahead_log_marks");

struct Marks {
    QSet<QString> checkpoint; // stored in the file by the checkpoint of a session's open
    QSet<QString> log;        // written after it
};

// Gives two empty sets when the database has no marks table; the catalog is asked first because
// selecting from a missing table would throw.
Marks marksIn(Connection &conn, const QString &database) {
    Marks marks;
    if (conn.query(QStringLiteral("SELECT count(*) FROM duckdb_tables() WHERE database_name = %1 AND schema_name = "
                                  "'kto_meta' AND table_name = 'write_ahead_log_marks'")
                       .arg(duckDbSqlStringLiteral(database)))
            .value(0, 0)
            .toInt() == 0)
        return marks;
    const Result rows = conn.query(QStringLiteral("SELECT mark, written FROM ") + sqlQuoteIdentifier(database) +
                                   QStringLiteral(".kto_meta.write_ahead_log_marks"));
    // Any value of written other than "checkpoint" counts as a log mark.
    for (qint64 row = 0; row < rows.rowCount(); ++row)
        (rows.value(row, 1).toString() == QLatin1String("checkpoint") ? marks.checkpoint : marks.log)
            .insert(rows.value(row, 0).toString());
    return marks;
}

// QFile::copy never overwrites, so an existing target also ends here.
void copyOrThrow(const QString &from, const QString &to) {
    if (!QFile::copy(from, to))
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project could not be checked: %1 could "
                                             "not be copied to the temporary folder %2 (is the disk full?). The "
                                             "project was not opened, and nothing was changed.")
                                  .arg(from, QFileInfo(to).absolutePath()));
}

bool projectTablesIn(Connection &conn) {
    // Both tables must be there: a file with just one of them counts as no project.
    return conn.query(QStringLiteral("SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() "
                                     "AND schema_name = 'kto_meta' AND table_name IN ('sql_scripts', 'flows')"))
               .value(0, 0)
               .toInt() == 2;
}

} // namespace

OlderFormatLogVerdict judgeOlderFormatLog(const QString &projectPath) {
    // The engine replays a log as it attaches the file, even read-only, without writing it; the copy keeps the
    // project's own file and log out of reach of anything the judgement does.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("kto-log-check-XXXXXX")));
    if (!folder.isValid())
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project could not be checked: no "
                                             "private folder could be made in %1. The project was not opened, and "
                                             "nothing was changed.")
                                  .arg(QDir::tempPath()));
    const QString copy = folder.filePath(QStringLiteral("judged.kto"));
    copyOrThrow(projectPath, copy);
    // Declared after the folder, so the connection and database are gone before the folder is
    // deleted.
    Database memory;
    Connection conn(memory);
    const QString attach = QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy);
    conn.execute(attach + QStringLiteral(" AS kto_before (READ_ONLY)"));
    const Marks before = marksIn(conn, QStringLiteral("kto_before"));
    DatabaseContents beforeContents = databaseContents(conn, QStringLiteral("kto_before"));
    // The file must be let go before the log is put beside it: only a new attach replays the log.
    conn.execute(QStringLiteral("DETACH kto_before"));
    copyOrThrow(projectPath + QStringLiteral(".wal"), copy + QStringLiteral(".wal"));
    OlderFormatLogVerdict verdict;
    // Only this attach is caught. A failure to attach the file without its log leaves the function
    // as an exception.
    try {
        conn.execute(attach + QStringLiteral(" AS kto_after (READ_ONLY)"));
    } catch (const DuckDbException &error) {
        // The engine names the copy it replayed; the user knows the log by its own name.
        const QString text = QString::fromUtf8(error.what())
                                 .replace(copy + QStringLiteral(".wal"), projectPath + QStringLiteral(".wal"));
        if (text.contains(QLatin1String("does not match stored checksum"))) {
            verdict.kind = OlderFormatLogVerdict::Kind::engineSays;
            return verdict;
        }
        verdict.kind = OlderFormatLogVerdict::Kind::notOwn;
        verdict.why = QStringLiteral("the engine cannot apply it to this project's file (%1)").arg(text);
        return verdict;
    }
    const Marks after = marksIn(conn, QStringLiteral("kto_after"));
    DatabaseContents afterContents = databaseContents(conn, QStringLiteral("kto_after"));
    // Without this the marks table's own change would be listed as work the log holds.
    beforeContents.remove(kMarksKey);
    afterContents.remove(kMarksKey);
    verdict.holds = contentsAddedText(beforeContents, afterContents);
    // Log marks already in the file don't count. With checkpoint mark A in the file, a log adding
    // A gives {A}, its own; one adding B gives {B}, not its own; if the file already held A as a
    // log mark, nothing is added and the verdict is cannotTell.
    const QSet<QString> added = after.log - before.log;
    // The size test below comes before cbegin() is dereferenced, so a file without a checkpoint
    // mark never reads from an empty set and ends as notOwn.
    if (added.isEmpty())
        verdict.kind = OlderFormatLogVerdict::Kind::cannotTell;
    else if (before.checkpoint.size() == 1 && added.contains(*before.checkpoint.cbegin()))
        verdict.kind = OlderFormatLogVerdict::Kind::own;
    else {
        verdict.kind = OlderFormatLogVerdict::Kind::notOwn;
        verdict.why = QStringLiteral("it was written by a session of this program that had another project open, or "
                                     "an older copy of this one");
    }
    return verdict;
}

bool markOlderFormatLog(Connection &conn) {
    if (!projectTablesIn(conn))
        return false;
    // The engine's threshold is per database; the session's own checkpoints mark the log again.
    conn.execute(QStringLiteral("SET checkpoint_threshold = '1000000GB'"));
    const QString mark = duckDbSqlStringLiteral(QUuid::createUuid().toString(QUuid::WithoutBraces));
    conn.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (mark VARCHAR NOT NULL, written VARCHAR NOT NULL)").arg(kMarks));
    // Clears the marks of earlier sessions, since the judgement accepts a file only with exactly
    // one checkpoint mark.
    conn.execute(QStringLiteral("DELETE FROM ") + kMarks);
    conn.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'checkpoint')").arg(kMarks, mark));
    // Moves the first row into the file. The second must follow: written earlier, it would be
    // stored there too and be subtracted as already known.
    conn.execute(QStringLiteral("CHECKPOINT"));
    conn.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'log')").arg(kMarks, mark));
    return true;
}

// Finds the word anywhere in the text, in any case, so a later statement of a script counts. An
// underscore is a word character, so "SET checkpoint_threshold" does not match.
bool isCheckpointStatement(const QString &sql) {
    static const QRegularExpression checkpoint(QStringLiteral("\\b(CHECKPOINT|VACUUM)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    return checkpoint.match(sql).hasMatch();
}

} // namespace kto
