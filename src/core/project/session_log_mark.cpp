#include "project/session_log_mark.h"

#include "engine/database.h"
#include "project/database_contents.h"
#include "project/project_format_upgrade.h"
#include "project/write_ahead_log_guard.h"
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
const QString kMarksKey = QStringLiteral("table kto_meta.write_ahead_log_marks");

struct Marks {
    QSet<QString> checkpoint; // stored in the file by the checkpoint of a session's open
    QSet<QString> log;        // written after it
};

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
    for (qint64 row = 0; row < rows.rowCount(); ++row)
        (rows.value(row, 1).toString() == QLatin1String("checkpoint") ? marks.checkpoint : marks.log)
            .insert(rows.value(row, 0).toString());
    return marks;
}

void copyOrThrow(const QString &from, const QString &to) {
    if (!QFile::copy(from, to))
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project could not be checked: %1 could "
                                             "not be copied to the temporary folder %2 (is the disk full?). The "
                                             "project was not opened, and nothing was changed.")
                                  .arg(from, QFileInfo(to).absolutePath()));
}

bool projectTablesIn(Connection &conn) {
    return conn.query(QStringLiteral("SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() "
                                     "AND schema_name = 'kto_meta' AND table_name IN ('sql_scripts', 'flows')"))
               .value(0, 0)
               .toInt() == 2;
}

// What the engine's replay stopped at, without the engine's frame: "Table with name "s0" already exists!".
QString replayFailure(const QString &engineError) {
    static const QRegularExpression frame(QStringLiteral("^.*Failure while replaying WAL file \"[^\"]*\": "));
    QString text = engineError.section(QLatin1Char('\n'), 0, 0).trimmed();
    text.remove(frame);
    return QStringLiteral("The engine's replay of it stopped at: ") + text;
}

} // namespace

SessionLogVerdict judgeSessionLog(const QString &projectPath) {
    const bool olderFormat =
        projectStorageFormat(projectPath).value_or(kFormatWithLogIdentity) < kFormatWithLogIdentity;
    const QString walPath = projectPath + QStringLiteral(".wal");
    // The engine replays a log as it attaches the file, even read-only, without writing it; the private folder keeps
    // the project's own file and log out of reach of anything the judgement does. A file of the current format is
    // only named there, by a link: it may be large, and the engine reads it only.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("kto-log-check-XXXXXX")));
    if (!folder.isValid())
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project could not be checked: no "
                                             "private folder could be made in %1. The project was not opened, and "
                                             "nothing was changed.")
                                  .arg(QDir::tempPath()));
    const QString copy = folder.filePath(QStringLiteral("judged.kto"));
    if (olderFormat)
        copyOrThrow(projectPath, copy);
    else if (!QFile::link(QFileInfo(projectPath).absoluteFilePath(), copy))
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project could not be checked: no link "
                                             "to the project could be made in the temporary folder %1. The project "
                                             "was not opened, and nothing was changed.")
                                  .arg(folder.path()));
    Database memory;
    Connection conn(memory);
    const QString attach = QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy);
    conn.execute(attach + QStringLiteral(" AS kto_before (READ_ONLY)"));
    const Marks before = marksIn(conn, QStringLiteral("kto_before"));
    DatabaseContents beforeContents;
    if (olderFormat)
        beforeContents = databaseContents(conn, QStringLiteral("kto_before"));
    conn.execute(QStringLiteral("DETACH kto_before"));
    copyOrThrow(walPath, copy + QStringLiteral(".wal"));
    SessionLogVerdict verdict;
    try {
        conn.execute(attach + QStringLiteral(" AS kto_after (READ_ONLY)"));
    } catch (const DuckDbException &error) {
        // The engine names the copy it replayed; the user knows the log by its own name.
        const QString text = QString::fromUtf8(error.what()).replace(copy + QStringLiteral(".wal"), walPath);
        // The engine's open says these itself, in the words the open gives them.
        if (text.contains(QLatin1String("does not match stored checksum")) ||
            text.contains(QLatin1String("WAL does not match database file")) ||
            text.contains(QLatin1String("WAL checkpoint iteration does not match"))) {
            verdict.kind = SessionLogVerdict::Kind::engineSays;
            return verdict;
        }
        verdict.kind = SessionLogVerdict::Kind::notOwn;
        verdict.why = QStringLiteral("its changes do not fit this project's file, so it was written for another "
                                     "project, for a copy of this one, or for this one before changes its file "
                                     "already holds");
        verdict.detail = replayFailure(text);
        verdict.holds = writeAheadLogHoldings(walPath);
        verdict.replayed = false;
        return verdict;
    }
    const Marks after = marksIn(conn, QStringLiteral("kto_after"));
    if (olderFormat) {
        DatabaseContents afterContents = databaseContents(conn, QStringLiteral("kto_after"));
        beforeContents.remove(kMarksKey);
        afterContents.remove(kMarksKey);
        verdict.holds = contentsAddedText(beforeContents, afterContents);
    } else {
        verdict.holds = writeAheadLogHoldings(walPath);
        verdict.replayed = false;
    }
    const QSet<QString> added = after.log - before.log;
    if (added.isEmpty())
        verdict.kind = SessionLogVerdict::Kind::cannotTell;
    else if (before.checkpoint.size() == 1 && added.contains(*before.checkpoint.cbegin()))
        verdict.kind = SessionLogVerdict::Kind::own;
    else {
        verdict.kind = SessionLogVerdict::Kind::notOwn;
        verdict.why = QStringLiteral("it was written by a session of this program that had another project open, a "
                                     "copy of this one, or an older copy of this one");
    }
    return verdict;
}

bool markSessionLog(Connection &conn, bool holdCheckpoints) {
    if (!projectTablesIn(conn))
        return false;
    // The engine's threshold is per database; the session's own checkpoints mark the log again.
    if (holdCheckpoints)
        conn.execute(QStringLiteral("SET checkpoint_threshold = '1000000GB'"));
    const QString mark = duckDbSqlStringLiteral(QUuid::createUuid().toString(QUuid::WithoutBraces));
    conn.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (mark VARCHAR NOT NULL, written VARCHAR NOT NULL)").arg(kMarks));
    conn.execute(QStringLiteral("DELETE FROM ") + kMarks);
    conn.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'checkpoint')").arg(kMarks, mark));
    conn.execute(QStringLiteral("CHECKPOINT"));
    conn.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, 'log')").arg(kMarks, mark));
    return true;
}

bool isCheckpointStatement(const QString &sql) {
    static const QRegularExpression checkpoint(QStringLiteral("\\b(CHECKPOINT|VACUUM)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    return checkpoint.match(sql).hasMatch();
}

} // namespace kto
