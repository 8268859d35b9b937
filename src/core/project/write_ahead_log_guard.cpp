/*
 * Decides, before the engine opens a project, whether the ".wal" file beside it may be replayed,
 * and words what became of it. The constructor moves a log that does not fit the project out of
 * the way, refuses one it cannot place, or copies it and leaves it for the engine. After a good
 * open `opened` gives the notes; after a failed one `setAsideRefused`, `damagedRefusal` and
 * `failedNote` work from the engine's error text and the same stored paths. The decisions rest on
 * a small parser that walks the log's entries. The user's consent to apply a doubtful log passes
 * between objects through one slot guarded by a mutex.
 */
#include "project/write_ahead_log_guard.h"

#include "engine/database.h"
#include "project/command_log_journal.h"
#include "project/session_log_mark.h"
#include "project/project_file_lock.h"
#include "project/project_format_upgrade.h"
#include "text/count_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace kto {

namespace {

// A regular file comes here only with more than one link, since the caller passes over one with a
// single link; the count is therefore part of the text. Sockets, pipes and devices fall through to
// the last answer.
QString kindOf(const struct stat &status) {
    // A hard link is the same file under another name, possibly outside the project: writes reach it too.
    if (S_ISREG(status.st_mode))
        return QStringLiteral("a file with %1 hard links (another name elsewhere shares its contents)")
            .arg(status.st_nlink);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    return QStringLiteral("no plain file");
}

// The field an entry opens with; its value is the entry's type. Bytes that do not start with it
// are not taken for an entry.
constexpr quint16 kTypeField = 100;

// The engine's serialised fields: a 16-bit field id, then the value; integers as unsigned LEB128.
class FieldReader {
public:
    // Keeps a reference to the bytes, so the array must outlive the reader. A negative `end` means
    // the end of the array; a given one confines the reader to a single entry, so a malformed
    // field cannot read on into the next.
    explicit FieldReader(const QByteArray &bytes, qsizetype at = 0, qsizetype end = -1)
        : bytes_(bytes), at_(at), end_(end < 0 ? bytes.size() : end) {}

    // With fewer than two bytes left it returns nothing, which is also what ends the callers'
    // loops over fields.
    std::optional<quint16> field() {
        if (end_ - at_ < 2)
            return std::nullopt;
        const auto id = qFromLittleEndian<quint16>(bytes_.constData() + at_);
        at_ += 2;
        return id;
    }
    // Seven bits come from each byte, the lowest first, and a clear top bit ends the number: the
    // bytes 0xe5 0x01 give 101 + (1 << 7) = 229. It gives up after ten bytes, or when the range
    // ends in the middle of a number.
    std::optional<quint64> varint() {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
            const auto byte = quint8(bytes_[at_++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    }
    // A name: its length, then its bytes.
    std::optional<QString> text() {
        // The length is compared unsigned with what is left before it is narrowed to qsizetype; a
        // huge value could otherwise turn negative and move the position out of the range.
        const std::optional<quint64> length = varint();
        if (!length || *length > quint64(end_ - at_))
            return std::nullopt;
        const QString value = QString::fromUtf8(bytes_.constData() + at_, qsizetype(*length));
        at_ += qsizetype(*length);
        return value;
    }
    qsizetype at() const { return at_; }

private:
    const QByteArray &bytes_;
    qsizetype at_;
    qsizetype end_;
};

// Stands where a field id would and closes an object; the first entry proper begins right after
// the one that closes the version entry.
constexpr quint16 kEndOfObject = 0xffff;
constexpr quint64 kVersionEntry = 98;
constexpr quint64 kFlushEntry = 100;
constexpr qsizetype kEntryHead = 16; // its size and checksum
constexpr quint64 kCreateTableEntry = 1;
constexpr quint64 kDropTableEntry = 2;
constexpr quint64 kUseTableEntry = 25;
constexpr quint64 kFirstDataEntry = 26; // rows inserted, deleted, updated, or written as whole row groups
constexpr quint64 kLastDataEntry = 29;

// The end of the version entry the log begins with: its type, its version, and in later formats the
// database's identifier and checkpoint iteration.
std::optional<qsizetype> versionEntryEnd(const QByteArray &bytes, bool *namesItsDatabase) {
    // This entry has no size in front of it, unlike those after it, so its end can be found only
    // by reading it field by field. An unknown field therefore fails the whole reading: its length
    // cannot be known, and neither can the place where the next one starts.
    FieldReader reader(bytes);
    if (reader.field() != kTypeField || reader.varint() != kVersionEntry)
        return std::nullopt;
    while (const std::optional<quint16> field = reader.field()) {
        if (*field == kEndOfObject)
            return reader.at();
        if (*field == 101 || *field == 103) {
            if (!reader.varint())
                return std::nullopt;
        } else if (*field == 102) {
            *namesItsDatabase = true;
            // A list: its count, then that many varints, read only to step over them. A count
            // above 64 is taken as a sign that this is no version entry.
            const std::optional<quint64> count = reader.varint();
            if (!count || *count > 64)
                return std::nullopt;
            for (quint64 i = 0; i < *count; ++i)
                if (!reader.varint())
                    return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The schema and name of the table a create entry makes: its table object holds a flag, its catalog type,
// catalog and schema names, then flags or the statement's text, then the table's name.
std::optional<QString> createdTable(FieldReader &body) {
    if (body.field() != 101 || !body.varint())
        return std::nullopt;
    QString schema;
    while (const std::optional<quint16> field = body.field()) {
        // These three ids carry text, and of them the schema alone is kept. The others from 100 to
        // 105 carry one varint, which is stepped over. Reading ends at field 200, so with schema
        // "main" and table "notes" the answer is "main.notes"; what follows the name is not looked
        // at.
        if (*field == 102 || *field == 101 || *field == 106) {
            const std::optional<QString> text = body.text();
            if (!text)
                return std::nullopt;
            if (*field == 102)
                schema = *text;
        } else if (*field == 200) {
            const std::optional<QString> table = body.text();
            return table ? std::optional(schema + QLatin1Char('.') + *table) : std::nullopt;
        } else if (*field < 100 || *field > 105 || !body.varint()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// "<schema>.<table>" of a drop or use entry: its schema's name, then its table's.
std::optional<QString> namedTable(FieldReader &body) {
    if (body.field() != 101)
        return std::nullopt;
    const std::optional<QString> schema = body.text();
    if (!schema || body.field() != 102)
        return std::nullopt;
    const std::optional<QString> table = body.text();
    return table ? std::optional(*schema + QLatin1Char('.') + *table) : std::nullopt;
}

// Where each session of ours marks its log: no work of the user's.
const QLatin1String kSessionMarks("kto_meta.write_ahead_log_marks");

// Names in the main schema are shown bare: "main.notes" becomes "notes", while a table of another
// schema keeps its prefix.
QString tableName(const QString &qualified) {
    return qualified.startsWith(QLatin1String("main.")) ? qualified.mid(5) : qualified;
}

// Builds a free name beside the log from the reason and the local time to the second, with hyphens
// for the colons. A second file kept for the same reason within one second gets "_2" before
// ".bak", the next "_3". The link test is needed because `exists` follows links and says no for
// one whose target is gone.
QString keptName(const QString &walPath, const QString &what) {
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), '-');
    QString path = walPath + QLatin1Char('.') + what + QLatin1Char('_') + stamp + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = walPath + QLatin1Char('.') + what + QLatin1Char('_') + stamp + QLatin1Char('_') + QString::number(n) +
               QStringLiteral(".bak");
    return path;
}

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Stops at the first companion file that is not the project's own and names it in the refusal; no
// value means that none of the three stands in the way. It looks and writes nothing, so it has to
// run before anything opens these files for writing.
std::optional<QString> projectSidecarRefusal(const QString &projectPath) {
    const QList<std::pair<QString, QString>> sidecars = {
        {projectPath + QStringLiteral(".wal"), QStringLiteral("write-ahead log")},
        {CommandLogJournal::pathFor(projectPath), QStringLiteral("command-log journal")},
        {ProjectFileLock::lockFilePath(projectPath), QStringLiteral("lock file")},
    };
    for (const auto &[path, what] : sidecars) {
        // lstat looks at the name itself, where stat would follow a link and report its target as
        // a plain file. A name that cannot be looked up, as when the file is absent, is passed
        // over.
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 ||
            (S_ISREG(status.st_mode) && status.st_nlink <= 1))
            continue;
        const QString target =
            S_ISLNK(status.st_mode) ? QStringLiteral(" to ") + QFileInfo(path).symLinkTarget() : QString();
        return QStringLiteral("The project's %1 %2 is %3%4, not a file of the project's own: the engine and this "
                              "program would write into it. The project was not opened, and nothing was written. "
                              "Remove it, and open the project again.")
            .arg(what, path, kindOf(status), target);
    }
    return std::nullopt;
}

// Measures how far the log can be replayed. `replayable` is the end of the last flush entry
// reached, since the entries before a flush count only once it is there. Say the version entry
// ends at 30, an entry of size 20 spans 30 to 66 and a flush of size 4 spans 66 to 86: a file of
// 86 bytes is whole, while one of 100 is cut short at 86, as the 14 bytes left cannot hold an
// entry's head.
WriteAheadLogReadout readWriteAheadLog(const QString &walPath) {
    QFile file(walPath);
    WriteAheadLogReadout readout;
    if (!file.open(QIODevice::ReadOnly)) {
        readout.state = WriteAheadLogReadout::State::unreadable;
        return readout;
    }
    const QByteArray bytes = file.readAll();
    readout.size = bytes.size();
    if (bytes.isEmpty()) {
        readout.state = WriteAheadLogReadout::State::empty;
        return readout;
    }
    const std::optional<qsizetype> start = versionEntryEnd(bytes, &readout.namesItsDatabase);
    if (!start) {
        readout.state = WriteAheadLogReadout::State::unreadable;
        return readout;
    }
    qsizetype at = *start;
    readout.replayable = at;
    while (bytes.size() - at >= kEntryHead) {
        const auto size = qFromLittleEndian<quint64>(bytes.constData() + at);
        // The size does not count the 16 bytes of the head. It is checked unsigned against the
        // bytes left before `at` moves, so a torn or garbage size ends the walk instead of sending
        // it past the array. The checksum beside it is not compared here; a mismatch shows up
        // later as the engine's error.
        if (size == 0 || size > quint64(bytes.size() - at - kEntryHead))
            break;
        FieldReader body(bytes, at + kEntryHead, at + kEntryHead + qsizetype(size));
        if (body.field() != kTypeField)
            break;
        const std::optional<quint64> type = body.varint();
        at += kEntryHead + qsizetype(size);
        if (type == kFlushEntry)
            readout.replayable = at;
    }
    // Bytes after the last flush make the log cut short; with no flush reached at all,
    // `replayable` still stands at the end of the version entry.
    readout.state = readout.replayable == bytes.size() ? WriteAheadLogReadout::State::whole
                    : readout.replayable == *start     ? WriteAheadLogReadout::State::unreadable
                                                       : WriteAheadLogReadout::State::cutShort;
    // A log with its version entry alone holds no change to lose.
    if (readout.replayable == *start && at == bytes.size())
        readout.state = WriteAheadLogReadout::State::whole;
    return readout;
}

// Puts into words what the log would do to the tables, for messages to the user. It walks the
// entries as `readWriteAheadLog` does and steps over the types it does not know by their size. The
// text is empty when the log cannot be parsed or touches nothing but the session marks.
QString writeAheadLogHoldings(const QString &walPath) {
    const QByteArray bytes = fileBytes(walPath);
    bool namesItsDatabase = false;
    const std::optional<qsizetype> start = versionEntryEnd(bytes, &namesItsDatabase);
    if (!start)
        return {};
    // Row entries do not name their table: they belong to the one the last use entry named, which
    // `current` holds. Rows put into a table already listed as created are not listed again as a
    // change, as they are part of the new table.
    QStringList created, changed, dropped;
    QString current;
    for (qsizetype at = *start; bytes.size() - at >= kEntryHead;) {
        const auto size = qFromLittleEndian<quint64>(bytes.constData() + at);
        if (size == 0 || size > quint64(bytes.size() - at - kEntryHead))
            break;
        FieldReader body(bytes, at + kEntryHead, at + kEntryHead + qsizetype(size));
        at += kEntryHead + qsizetype(size);
        if (body.field() != kTypeField)
            break;
        const std::optional<quint64> type = body.varint();
        if (type == kCreateTableEntry) {
            if (const std::optional<QString> table = createdTable(body); table && !created.contains(*table))
                created << *table;
        } else if (type == kDropTableEntry) {
            if (const std::optional<QString> table = namedTable(body); table && !dropped.contains(*table))
                dropped << *table;
        } else if (type == kUseTableEntry) {
            // A use entry that cannot be read clears the name, so the rows after it are not put
            // down to the table before.
            current = namedTable(body).value_or(QString());
        } else if (type >= kFirstDataEntry && type <= kLastDataEntry && !current.isEmpty() &&
                   current != kSessionMarks && !created.contains(current) && !changed.contains(current)) {
            changed << current;
        }
    }
    QStringList parts;
    // Names at most eight tables and counts the others: ten tables give eight names and "and 2
    // more". The minimum is needed because `first` must not be asked for more items than the list
    // has. An empty list adds nothing to the text.
    const auto say = [&parts](const QStringList &tables, const QString &one, const QString &many) {
        QStringList names;
        for (const QString &table : tables.first(std::min<qsizetype>(tables.size(), 8)))
            names << tableName(table);
        if (tables.size() > names.size())
            names << QStringLiteral("and %1 more").arg(groupedCount(tables.size() - names.size()));
        if (!names.isEmpty())
            parts << (names.size() == 1 ? one : many).arg(names.join(QStringLiteral(", ")));
    };
    say(created, QStringLiteral("the new table %1"), QStringLiteral("the new tables %1"));
    // The command log's rows come from a thread of their own, so the order the changed tables meet in the log is
    // not the statements' order: they are named in the order of their names.
    std::sort(changed.begin(), changed.end());
    say(changed, QStringLiteral("changes to the table %1"), QStringLiteral("changes to the tables %1"));
    say(dropped, QStringLiteral("the removal of the table %1"), QStringLiteral("the removal of the tables %1"));
    return parts.join(QStringLiteral(", "));
}

namespace {

// The log the user chose in the window to apply, though nothing could tell whether it is the project's: its
// project, size, time and contents, so that a log changed since is judged afresh.
struct VouchedLog {
    // Compared as plain text, so the call that records the choice and the open that uses it must
    // spell the path alike.
    QString projectPath;
    QByteArray bytes;
    QDateTime modified;
};
// Guards the slot below. There is one slot for the whole process, so a second choice replaces a
// first one not yet used.
std::mutex vouchedMutex;
std::optional<VouchedLog> vouched;

// Uses the choice up whether or not it matches: one consent serves one open at most, and asking
// for another project drops it too. The path and time are compared before the contents, so the log
// is read only when both agree.
bool takeVouched(const QString &projectPath, const QString &walPath) {
    std::lock_guard lock(vouchedMutex);
    const bool matches = vouched && vouched->projectPath == projectPath &&
                         vouched->modified == QFileInfo(walPath).lastModified() && vouched->bytes == fileBytes(walPath);
    vouched.reset();
    return matches;
}

// Shared by `judgeByMark`, which writes the refusal, and `isUnjudgedRefusal`, which knows it again
// by these words. It opens with a space because it follows a comma in the message.
const QLatin1String kUnjudgedLead(" cannot be told to be this project's: the project is in the engine's older storage "
                                  "format, whose logs do not name the file they belong to");

} // namespace

// Has to be called before the replay object for the same project is made, as the constructor is
// where the choice is looked up. It lives in memory alone and does not outlast the process.
void WriteAheadLogReplay::applyAtNextOpen(const QString &projectPath) {
    const QString walPath = projectPath + QStringLiteral(".wal");
    std::lock_guard lock(vouchedMutex);
    vouched = VouchedLog{projectPath, fileBytes(walPath), QFileInfo(walPath).lastModified()};
}

// Must run before the engine opens the project, since the engine replays the log as it opens. The
// cheaper test of the log's kind comes first, then the judgement by session marks, and the copy
// last. On return there was no log, or it was set aside (`setAsidePath_` is filled), or it waits
// for the engine with a copy at `copyPath_`. An exception means the project must not be opened.
WriteAheadLogReplay::WriteAheadLogReplay(const QString &projectPath)
    : walPath_(projectPath + QStringLiteral(".wal")), journalPath_(CommandLogJournal::pathFor(projectPath)) {
    if (!QFileInfo::exists(walPath_))
        return;
    if (const std::optional<QString> why = misfitReason(projectPath)) {
        setAside(notOursText(*why));
        return;
    }
    // A format that cannot be read counts as the one whose logs name their file, so such a project
    // is not treated as older.
    const bool olderFormat =
        projectStorageFormat(projectPath).value_or(kFormatWithLogIdentity) < kFormatWithLogIdentity;
    readout_ = readWriteAheadLog(walPath_);
    // One the engine cannot read applies nothing, whoever wrote it: what it loses is said once the project opens.
    const bool readable = readout_->state == WriteAheadLogReadout::State::whole ||
                          readout_->state == WriteAheadLogReadout::State::cutShort;
    // A log in the older format is judged even when it is empty or unreadable; in the current
    // format one of those goes straight on to the copy. The readout is dropped when the log has
    // been set aside, because it describes a file that is no longer in its place.
    if ((olderFormat || readable) && !judgeByMark(projectPath, olderFormat)) {
        readout_.reset();
        return;
    }
    // An open that failed before kept this very log already: one copy of it is enough.
    const QFileInfo wal(walPath_);
    // Sizes are compared before contents, so a kept copy of another length is not read. The
    // pattern must match the name `keptName` builds from "before-replay" further down, or each
    // failed open would add one more copy.
    const QByteArray bytes = fileBytes(walPath_);
    for (const QFileInfo &earlier :
         wal.dir().entryInfoList({wal.fileName() + QStringLiteral(".before-replay_*.bak")}, QDir::Files | QDir::Hidden))
        if (earlier.size() == wal.size() && fileBytes(earlier.filePath()) == bytes) {
            copyPath_ = earlier.filePath();
            return;
        }
    copyPath_ = keptName(walPath_, QStringLiteral("before-replay"));
    if (!QFile::copy(walPath_, copyPath_))
        throw DuckDbException(QStringLiteral("The write-ahead log beside the project, %1, could not be copied to "
                                             "%2 before the engine replays it, so the project was not opened: "
                                             "free some space on the disk, and try again.")
                                  .arg(walPath_, copyPath_));
}

// True leaves the log to the engine, false means it has been set aside, and an exception means
// that only the user can decide. That last case needs all three: the older format, a verdict of
// `cannotTell` and no recorded consent. Consent is asked for last in the condition, so it is not
// used up by a log that passes without it.
bool WriteAheadLogReplay::judgeByMark(const QString &projectPath, bool olderFormat) {
    const SessionLogVerdict verdict = judgeSessionLog(projectPath);
    using Kind = SessionLogVerdict::Kind;
    if (verdict.kind == Kind::notOwn) {
        QString text = notOursText(verdict.why);
        if (!verdict.holds.isEmpty())
            text +=
                (verdict.replayed ? QStringLiteral(" Applied, it would have made ") : QStringLiteral(" It holds ")) +
                verdict.holds + QLatin1Char('.');
        if (!verdict.detail.isEmpty())
            text += QLatin1Char(' ') + verdict.detail;
        setAside(text);
        return false;
    }
    // A log of the current format that no session of ours marked (an earlier release's) names the file and
    // checkpoint it follows, which the engine checks.
    if (!olderFormat || verdict.kind != Kind::cannotTell || takeVouched(projectPath, walPath_))
        return true;
    // Its work may be the user's own, of a session that did not close: neither applied nor lost unasked.
    throw DuckDbException(
        QStringLiteral("The write-ahead log beside the project, %1 (%2),%3, and no session of this program that had "
                       "the project open left its mark in it (an older release of this program, or another program "
                       "on the engine, leaves such a log).\n%4It was not applied, and the project was not opened; "
                       "nothing was changed.\nTo apply it, open the project in the window, which asks whether the log "
                       "is this project's. To open the project without it, as it was last saved whole, move the log "
                       "out of the project's folder.")
            .arg(walPath_, groupedCount(QFileInfo(walPath_).size()) + QStringLiteral(" bytes"), kUnjudgedLead,
                 verdict.holds.isEmpty()
                     ? QString()
                     : QStringLiteral("Applied, it would make ") + verdict.holds + QStringLiteral(". ")));
}

// Fills in the paths and does nothing else, for a caller that wants the log moved without the
// tests and the copy of the other constructor.
WriteAheadLogReplay::WriteAheadLogReplay(const QString &projectPath, Unjudged)
    : walPath_(projectPath + QStringLiteral(".wal")), journalPath_(CommandLogJournal::pathFor(projectPath)) {}

// Carries out the user's choice to open without the log. It borrows `setAside` and `opened` so
// that the journal moves along and the note reads as it does elsewhere. An empty text means there
// was no log; a rename that fails throws.
QString WriteAheadLogReplay::setAsideAsChosen(const QString &projectPath) {
    WriteAheadLogReplay replay(projectPath, Unjudged{});
    if (!QFileInfo::exists(replay.walPath_))
        return {};
    replay.setAside(QStringLiteral("The write-ahead log beside the project (%1) was set aside, as chosen: its work is "
                                   "not in the project.")
                        .arg(fileName(replay.walPath_)));
    return replay.opened().value(0);
}

// For a project that is only viewed, where the log has to stay in place: instead of moving or
// refusing it, this returns the reason to show the project without it. No value means that the log
// may be applied, or that it holds nothing that could be.
std::optional<QString> WriteAheadLogReplay::leftOutOfReadOnlyView(const QString &projectPath) {
    const QString walPath = projectPath + QStringLiteral(".wal");
    const bool olderFormat =
        projectStorageFormat(projectPath).value_or(kFormatWithLogIdentity) < kFormatWithLogIdentity;
    const WriteAheadLogReadout readout = readWriteAheadLog(walPath);
    if (readout.state != WriteAheadLogReadout::State::whole && readout.state != WriteAheadLogReadout::State::cutShort)
        return std::nullopt; // nothing of it can be applied
    QString why;
    QString holds;
    try {
        const SessionLogVerdict verdict = judgeSessionLog(projectPath);
        using Kind = SessionLogVerdict::Kind;
        // A log without a mark passes in the current format, where the log names its file and the
        // engine checks it, but not in the older one. This matches `judgeByMark`, except that no
        // recorded consent is looked for.
        if (verdict.kind == Kind::own || (verdict.kind == Kind::cannotTell && !olderFormat))
            return std::nullopt;
        why = verdict.kind == Kind::notOwn ? verdict.why
              : verdict.kind == Kind::cannotTell
                  ? QStringLiteral("nothing can tell it to be this project's, since no session of this program that "
                                   "had the project open left its mark in it")
                  : QStringLiteral("the engine cannot apply it to this project's file");
        holds = verdict.holds;
    } catch (const std::exception &error) {
        // A check that fails does not stop the view; the log is left out and the error becomes the
        // reason.
        why = QStringLiteral("it could not be checked (%1)").arg(QString::fromUtf8(error.what()));
    }
    // Filled from the log itself when the verdict did not say, or when the check threw before
    // giving one.
    if (holds.isEmpty())
        holds = writeAheadLogHoldings(walPath);
    return QStringLiteral("The write-ahead log beside the project (%1) was not applied: %2.%3 The project is shown as "
                          "its file holds it; the log is left beside it as it is, since the project is read-only.")
        .arg(fileName(walPath), why,
             holds.isEmpty() ? QString() : QStringLiteral(" It would change ") + holds + QLatin1Char('.'));
}

// Tells this refusal from other errors by its wording. Two pieces are looked for because the path
// and the byte count between them vary, so a change to the message in `judgeByMark` has to keep
// both.
bool WriteAheadLogReplay::isUnjudgedRefusal(const QString &text) {
    return text.contains(QLatin1String("The write-ahead log beside the project, ")) && text.contains(kUnjudgedLead);
}

// `why` is a clause without a full stop, which is added here.
QString WriteAheadLogReplay::notOursText(const QString &why) const {
    return QStringLiteral("The write-ahead log beside the project (%1) is not this project's: %2.")
        .arg(fileName(walPath_), why);
}

std::optional<QString> WriteAheadLogReplay::misfitReason(const QString &projectPath) {
    const QString walPath = projectPath + QStringLiteral(".wal");
    if (!QFileInfo::exists(walPath))
        return std::nullopt;
    const WriteAheadLogReadout readout = readWriteAheadLog(walPath);
    // The engine writes its logs in the format of the file they belong to, and replays a log that names no
    // file over any file: a log whose kind does not fit the project's format was written for another file.
    const std::optional<quint64> format = projectStorageFormat(projectPath);
    const bool readable =
        readout.state == WriteAheadLogReadout::State::whole || readout.state == WriteAheadLogReadout::State::cutShort;
    // A misfit is claimed only when both sides are known, the project's format and a log that can
    // be read. The two fit when the log names a file and the format is one whose logs do, or when
    // neither holds; in the two mixed cases the text below says which way they differ.
    if (!format || !readable || readout.namesItsDatabase == (*format >= kFormatWithLogIdentity))
        return std::nullopt;
    return readout.namesItsDatabase
               ? QStringLiteral("it names a database file, which no log of this project's older format does")
               : QStringLiteral("it names no database file, as every log of this project's format does");
}

// Moves the log out of the engine's reach under a name that keeps its contents, and stores `text`
// for `opened` to report. The log goes first: if its rename fails, the exception leaves the
// journal where it was, still beside the log it belongs to.
void WriteAheadLogReplay::setAside(const QString &text) {
    setAsidePath_ = keptName(walPath_, QStringLiteral("not-applied"));
    if (!QFile::rename(walPath_, setAsidePath_))
        throw DuckDbException(text + QStringLiteral(" It cannot be put aside: rename to %1 failed. The project was not "
                                                    "opened.")
                                         .arg(setAsidePath_));
    setAsideText_ = text;
    // The journal holds the command-log entries of the session that wrote the log, which the open would put
    // back into the project's command log as done: they go aside with the work they record.
    // An empty one is only the room its session took for them.
    if (QFileInfo(journalPath_).size() == 0)
        QFile::remove(journalPath_);
    // The path is stored only after the rename has worked, so that `opened` does not name a file
    // that is not there.
    if (QFileInfo::exists(journalPath_)) {
        const QString kept = keptName(journalPath_, QStringLiteral("not-applied"));
        if (QFile::rename(journalPath_, kept))
            journalSetAsidePath_ = kept;
    }
}

// Called with the error of a failed open. True means the engine turned the log down as not
// matching and it has now been moved, so the project can be opened again without it. False leaves
// all as it was: the error is about something else, the log is already set aside, or there is
// none.
bool WriteAheadLogReplay::setAsideRefused(const QString &engineError) {
    // The engine's refusals are told apart by their wording, so these phrases must stay in step
    // with the messages of the engine in use.
    const bool anotherFile = engineError.contains(QLatin1String("WAL does not match database file"));
    const bool otherCopy = engineError.contains(QLatin1String("WAL checkpoint iteration does not match"));
    if (!setAsidePath_.isEmpty() || (!anotherFile && !otherCopy) || !QFileInfo::exists(walPath_))
        return false;
    if (anotherFile) {
        setAside(notOursText(QStringLiteral("the engine found that it belongs to another database file")));
    } else if (engineError.contains(QLatin1String("created for a newer version"))) {
        // Has to be read before `setAside` renames the log, as nothing is left at `walPath_`
        // afterwards.
        const QString holds = writeAheadLogHoldings(walPath_);
        setAside(QStringLiteral("The write-ahead log beside the project (%1) is this project's or a copy's of it, but "
                                "it continues changes that the project file does not hold: the file is an older copy "
                                "than the one the log was written for (a backup put back, a copy taken before the "
                                "session that wrote the log, or the file a copy was taken from).%2 None of it is in "
                                "the project.")
                     .arg(fileName(walPath_),
                          holds.isEmpty() ? QString() : QStringLiteral(" The log holds ") + holds + QLatin1Char('.')));
    } else {
        setAside(notOursText(QStringLiteral("the engine found that it was written for an older copy of this project, "
                                            "before changes the project file already holds")));
    }
    // Two files with the same contents would otherwise stay beside the project.
    if (!copyPath_.isEmpty())
        QFile::remove(copyPath_); // the log itself is kept
    // Emptied so that `failedNote` does not point to the copy just deleted.
    copyPath_.clear();
    readout_.reset();
    return true;
}

// To be called once the project has opened, with at most one note as the answer. A log set aside
// is reported first; without one and without a readout there was no log, and nothing to say.
QStringList WriteAheadLogReplay::opened() {
    if (!setAsidePath_.isEmpty())
        return {setAsideText_ + QStringLiteral(" It was not applied, and is kept as %1").arg(fileName(setAsidePath_)) +
                (journalSetAsidePath_.isEmpty()
                     ? QStringLiteral(".")
                     : QStringLiteral("; the command-log entries of the session that wrote it are kept with it as %1, "
                                      "not in the project's command log.")
                           .arg(fileName(journalSetAsidePath_)))};
    if (!readout_)
        return {};
    using State = WriteAheadLogReadout::State;
    const QString kept = QStringLiteral(" The log as it was is kept as %1.").arg(fileName(copyPath_));
    switch (readout_->state) {
    // The engine has taken in the whole log by now, so the copy has served its purpose. In the
    // other states it stays, because it is then the record of what was not applied.
    case State::whole: QFile::remove(copyPath_); return {};
    case State::cutShort:
        return {QStringLiteral("The write-ahead log beside the project ends in the middle of a change: the changes "
                               "in its first %1 of %2 were applied, and what came after was not (a session that "
                               "stopped while writing a change leaves that too; a log cut short loses the changes "
                               "after the cut).")
                    .arg(groupedCount(readout_->replayable) + QStringLiteral(" bytes"),
                         groupedCount(readout_->size) + QStringLiteral(" bytes")) +
                kept};
    case State::unreadable:
        return {QStringLiteral("The write-ahead log beside the project (%1) is not one the engine can read: none of "
                               "it was applied, so the work of the session that left it is missing from the "
                               "project.")
                    .arg(groupedCount(readout_->size) + QStringLiteral(" bytes")) +
                kept};
    case State::empty:
        return {QStringLiteral("The write-ahead log beside the project was empty, so no work of the session that "
                               "left it could be applied; work that session did after the project was last saved "
                               "whole may be missing.") +
                kept};
    }
    return {};
}

namespace {
// Shared by `damagedRefusal` and `isDamagedRefusal`, so that the message and the test for it
// cannot drift apart.
const QLatin1String kDamagedLead(" is damaged: one of its entries does not match the checksum stored with it");
} // namespace

// Turns the engine's checksum error into a refusal the user can act on, and moves nothing: the log
// stays in place and so does its copy, which the text names through `failedNote`. Any other error
// gives no value, so the caller can report it in its own way.
std::optional<QString> WriteAheadLogReplay::damagedRefusal(const QString &engineError) const {
    if (!engineError.contains(QLatin1String("does not match stored checksum")))
        return std::nullopt;
    // Applying the log up to the damage could leave half a change; setting it aside drops its work. Neither is
    // done without the user: the window asks, a run says what to do.
    return QStringLiteral("The write-ahead log beside the project, %1,%2, so the engine applied none of it, and the "
                          "project was not opened; nothing was changed.%3 To open the project as it was last saved "
                          "whole, without the work of the session that left the log, open it in the window, which "
                          "offers to set the log aside, or move the log out of the project's folder yourself.")
        .arg(walPath_, kDamagedLead, failedNote());
}

// Works as `isUnjudgedRefusal` does; the lead it looks for is what tells the two refusals apart,
// since both begin with the same words.
bool WriteAheadLogReplay::isDamagedRefusal(const QString &text) {
    return text.contains(QLatin1String("The write-ahead log beside the project, ")) && text.contains(kDamagedLead);
}

// Gives the full path, where `opened` gives the bare file name. It is empty when no copy was made,
// or after `setAsideRefused` has removed it.
QString WriteAheadLogReplay::failedNote() const {
    return copyPath_.isEmpty()
               ? QString()
               : QStringLiteral(" A copy of the write-ahead log as it was is kept as %1.").arg(copyPath_);
}

} // namespace kto
