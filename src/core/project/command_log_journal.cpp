#include "project/command_log_journal.h"

#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/project_open_log.h"
#include "project/table_metadata_registry.h"
#include "text/readable_message.h"
#include "text/json.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace kto {

namespace {

Json jsonTime(const QDateTime &time) { return toStd(time.toUTC().toString(Qt::ISODateWithMs)); }

QDateTime timeOf(const Json &value) {
    return value.is_string() ? QDateTime::fromString(fromStd(value.get<std::string>()), Qt::ISODateWithMs)
                             : QDateTime();
}

std::optional<QString> optionalText(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::optional(fromStd(it->get<std::string>())) : std::nullopt;
}

std::optional<qint64> optionalNumber(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? std::optional(it->get<qint64>()) : std::nullopt;
}

// A bound value keeps its kind: the metadata statements bind texts, numbers and one time stamp.
Json jsonValue(const QVariant &value) {
    if (value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong();
    case QMetaType::Double: return Json{{"double", value.toDouble()}};
    case QMetaType::QDateTime: return Json{{"time", jsonTime(value.toDateTime())}};
    default: return toStd(value.toString());
    }
}

QVariant valueOf(const Json &value) {
    if (value.is_null())
        return {};
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return QVariant::fromValue(value.get<qint64>());
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_object() && value.contains("double"))
        return value.at("double").get<double>();
    if (value.is_object() && value.contains("time"))
        return timeOf(value.at("time"));
    return {};
}

Json outcomeOf(const QString &status, const std::optional<QString> &summary, std::optional<qint64> rows,
               std::optional<qint64> duration, const std::optional<QString> &error,
               const std::optional<QString> &hash) {
    return Json{{"status", toStd(status)},      {"summary", jsonOptional(summary)},
                {"rows", jsonOptional(rows)},   {"duration", jsonOptional(duration)},
                {"error", jsonOptional(error)}, {"hash", jsonOptional(hash)}};
}

CommandLogWriter::Entry entryOf(const Json &line) {
    if (line.contains("row")) {
        return CommandLogRow{.logId = line.at("row").get<qint64>(),
                             .at = timeOf(line.at("at")),
                             .flowId = optionalText(line, "flow"),
                             .stepId = optionalText(line, "step"),
                             .commandText = jsonString(line, "command"),
                             .source = jsonString(line, "source"),
                             .status = jsonString(line, "status"),
                             .rowsAffected = optionalNumber(line, "rows"),
                             .durationMs = optionalNumber(line, "duration"),
                             .resultSummary = optionalText(line, "summary"),
                             .errorMessage = optionalText(line, "error"),
                             .hashOfResult = optionalText(line, "hash")};
    }
    CommandLogEnd end{.logId = line.at("end").get<qint64>(),
                      .status = jsonString(line, "status"),
                      .resultSummary = optionalText(line, "summary"),
                      .rowsAffected = optionalNumber(line, "rows"),
                      .durationMs = optionalNumber(line, "duration").value_or(0),
                      .errorMessage = optionalText(line, "error"),
                      .hashOfResult = optionalText(line, "hash")};
    if (const auto side = line.find("metadata"); side != line.end() && side->is_array()) {
        for (const Json &statement : *side) {
            QVariantList params;
            for (const Json &value : statement.at(1))
                params.append(valueOf(value));
            end.sideWrites.statements.append({fromStd(statement.at(0).get<std::string>()), params});
        }
        end.sideWrites.warning = jsonString(line, "warning");
    }
    return end;
}

qint64 idOf(const CommandLogWriter::Entry &entry) {
    return std::visit([](const auto &item) { return item.logId; }, entry);
}

// What the command log holds of the ids: the status of each row found.
std::unordered_map<qint64, QString> statusesOf(DuckDbManager &manager, const std::vector<qint64> &of) {
    std::unordered_map<qint64, QString> statuses;
    constexpr size_t kChunk = 500;
    for (size_t start = 0; start < of.size(); start += kChunk) {
        QStringList marks;
        QVariantList ids;
        for (size_t i = start; i < std::min(of.size(), start + kChunk); ++i) {
            marks.append(QStringLiteral("?"));
            ids.append(of[i]);
        }
        for (const ResultRow &row :
             manager.query(QStringLiteral("SELECT log_id, status FROM kto_meta.command_log WHERE log_id IN (%1)")
                               .arg(marks.join(QStringLiteral(", "))),
                           ids))
            statuses[row.value(QStringLiteral("log_id")).toLongLong()] = row.value(QStringLiteral("status")).toString();
    }
    return statuses;
}

// The entries the log lacks: a row it does not hold (finished by a later end when the journal has one),
// and the end of a row it holds as pending. A row the log holds finished has its end and metadata
// already, since the writer puts an end and its metadata in one transaction.
std::vector<CommandLogWriter::Entry> missingEntries(const std::vector<CommandLogWriter::Entry> &entries,
                                                    const std::unordered_map<qint64, QString> &statuses) {
    std::vector<CommandLogWriter::Entry> missing;
    std::unordered_set<qint64> restoredRows;
    for (const CommandLogWriter::Entry &entry : entries) {
        const qint64 id = idOf(entry);
        const auto found = statuses.find(id);
        if (std::holds_alternative<CommandLogRow>(entry)) {
            if (found == statuses.end()) {
                missing.push_back(entry);
                restoredRows.insert(id);
            }
        } else if (restoredRows.count(id) || (found != statuses.end() && found->second == QLatin1String("pending"))) {
            missing.push_back(entry);
        }
    }
    return missing;
}

std::unordered_map<qint64, QString> statusesOf(DuckDbManager &manager,
                                               const std::vector<CommandLogWriter::Entry> &entries) {
    std::vector<qint64> ids;
    ids.reserve(entries.size());
    for (const CommandLogWriter::Entry &entry : entries)
        ids.push_back(idOf(entry));
    return statusesOf(manager, ids);
}

// Deletes the pending rows whose finished copies committed (the kill came between that commit and the
// delete) and returns their ids; a copy that never committed leaves its pending row to be marked.
std::unordered_set<qint64> removeReplacedRows(DuckDbManager &manager,
                                              const std::vector<CommandLogReplacement> &replacements) {
    std::vector<qint64> copies;
    copies.reserve(replacements.size());
    for (const CommandLogReplacement &replacement : replacements)
        copies.push_back(replacement.by);
    const std::unordered_map<qint64, QString> found = statusesOf(manager, copies);
    std::unordered_set<qint64> replaced;
    for (const CommandLogReplacement &replacement : replacements)
        if (found.count(replacement.by)) {
            manager.execute(QStringLiteral("DELETE FROM kto_meta.command_log WHERE log_id = ?"),
                            {replacement.replaced});
            replaced.insert(replacement.replaced);
        }
    return replaced;
}

} // namespace

CommandLogJournal::CommandLogJournal(QString path) : path_(std::move(path)) {}

CommandLogJournal::~CommandLogJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString CommandLogJournal::pathFor(const QString &projectPath) { return projectPath + QStringLiteral(".cmdlog"); }

void CommandLogJournal::append(const CommandLogRow &row) {
    Json line{{"row", row.logId},
              {"at", jsonTime(row.at)},
              {"flow", jsonOptional(row.flowId)},
              {"step", jsonOptional(row.stepId)},
              {"command", toStd(row.commandText)},
              {"source", toStd(row.source)}};
    line.update(
        outcomeOf(row.status, row.resultSummary, row.rowsAffected, row.durationMs, row.errorMessage, row.hashOfResult));
    write(QByteArray::fromStdString(line.dump()));
}

void CommandLogJournal::append(const CommandLogEnd &end) {
    Json line{{"end", end.logId}};
    line.update(
        outcomeOf(end.status, end.resultSummary, end.rowsAffected, end.durationMs, end.errorMessage, end.hashOfResult));
    if (!end.sideWrites.statements.isEmpty()) {
        Json statements = Json::array();
        for (const auto &[sql, params] : end.sideWrites.statements) {
            Json values = Json::array();
            for (const QVariant &value : params)
                values.push_back(jsonValue(value));
            statements.push_back(Json::array({toStd(sql), values}));
        }
        line["metadata"] = statements;
        line["warning"] = toStd(end.sideWrites.warning);
    }
    write(QByteArray::fromStdString(line.dump()));
}

void CommandLogJournal::append(const CommandLogReplacement &replacement) {
    write(QByteArray::fromStdString(Json{{"replaced", replacement.replaced}, {"by", replacement.by}}.dump()));
}

bool CommandLogJournal::openFile() {
    if (fd_ >= 0)
        return true;
    // Never through a link: the lines would go into whatever file it names.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat opened {};
    if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || opened.st_nlink > 1)) {
        ::close(fd_);
        fd_ = -1;
        errno = EMLINK;
    }
    return fd_ >= 0;
}

void CommandLogJournal::takeRoom() {
    // Room past the end of the file: its size stays that of its lines, and appends fill the room first.
    if (reserved_ > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(reserved_)) != 0)
        reserved_ = 0;
}

void CommandLogJournal::reserve() {
    std::lock_guard lock(mutex_);
    if (failed_ || !openFile())
        return;
    struct statvfs disk {};
    if (::fstatvfs(fd_, &disk) != 0)
        return;
    const qint64 left = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    reserved_ = std::min(kReserve, left / 8) / 4096 * 4096;
    takeRoom();
}

void CommandLogJournal::write(const QByteArray &line) {
    std::lock_guard lock(mutex_);
    if (failed_)
        return;
    openFile();
    const QByteArray bytes = line + '\n';
    // One write for the whole line: a kill leaves it whole or not at all in all but the rarest case,
    // and a cut line is skipped when the journal is read.
    if (fd_ < 0 || ::write(fd_, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        const int error = errno;
        failed_ = true;
        // A full disk still lets the file grow by a hole, which takes no room: the next open reads it as the mark
        // that lines are missing.
        struct stat status {};
        if (fd_ >= 0 && (error == ENOSPC || error == EDQUOT) && ::fstat(fd_, &status) == 0)
            (void)::ftruncate(fd_, status.st_size + 1);
        printProjectLine(QStringLiteral("Warning: The command log journal cannot be written (%1): %2. A crash may "
                                        "now lose the log entries not yet in the project file.")
                             .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    written_ = true;
}

void CommandLogJournal::clear() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || failed_ || kept_ || !written_)
        return;
    if (::ftruncate(fd_, 0) != 0) {
        printProjectLine(QStringLiteral("Warning: The command log journal cannot be emptied: ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    written_ = false;
    takeRoom(); // the truncation gave the room back
}

void CommandLogJournal::keep() {
    std::lock_guard lock(mutex_);
    kept_ = true;
}

void CommandLogJournal::remove() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!kept_)
        QFile::remove(path_);
}

CommandLogJournal::Contents CommandLogJournal::read(const QString &path) {
    Contents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.contains('\0')) {
            contents.diskRefusedLines = true;
            line.removeIf([](char c) { return c == '\0'; });
        }
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        try {
            const Json parsed = Json::parse(line.toStdString());
            if (parsed.is_object() && parsed.contains("replaced")) {
                contents.replacements.push_back({parsed.at("replaced").get<qint64>(), parsed.at("by").get<qint64>()});
                continue;
            }
            if (!parsed.is_object() || !(parsed.contains("row") || parsed.contains("end")))
                throw std::invalid_argument("not a journal line");
            contents.entries.push_back(entryOf(parsed));
        } catch (const std::exception &) {
            ++contents.unreadableLines;
        }
    }
    return contents;
}

QString CommandLogJournal::interruptedMessage(const QDateTime &openedAt) {
    return QStringLiteral("Interrupted: the application ended before this statement finished (found when the "
                          "project was opened again, %1)")
        .arg(utcDiagnosticTime(openedAt));
}

namespace {

// A statement's first line, cut to what a notice shows.
QString firstLineOf(const QString &statement) {
    QString line = statement.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > 120)
        line = line.left(119) + QChar(0x2026);
    return line;
}

QString unkeptTableText(const CommandLogJournal::Recovery::UnkeptTable &table) {
    return (table.exists ? QStringLiteral("table \"%1\" is as it was before.")
                         : QStringLiteral("no table \"%1\" was made."))
        .arg(table.name);
}

} // namespace

std::optional<QString> CommandLogJournal::Recovery::lostFailureNotice() const {
    if (!lostFailure)
        return std::nullopt;
    const LostFailure &lost = *lostFailure;
    QString text = lost.flowName ? QStringLiteral("The last run of flow \"%1\"").arg(*lost.flowName)
                                 : QStringLiteral("The last run");
    text += lost.error.startsWith(kDiskFull)       ? QStringLiteral(" stopped on a full disk")
            : lost.error.contains(kProjectGivenUp) ? QStringLiteral(" stopped when the engine gave up on the project")
                                                   : QStringLiteral(" stopped at a failed statement");
    text += QStringLiteral(" before the command log could take how it ended; the log has it now. ");
    const bool import = lost.unkeptTable && lost.unkeptTable->import;
    const QString what = import ? QStringLiteral("the import into \"%1\"").arg(lost.unkeptTable->name)
                                : QStringLiteral("the statement \"%1\"").arg(firstLineOf(lost.statement));
    if (lost.task) {
        text += QStringLiteral("Its task \"%1\" did not finish: %2 failed").arg(*lost.task, what);
    } else {
        text += what.front().toUpper() + what.mid(1) + QStringLiteral(" did not finish");
    }
    if (!lost.unkeptTable)
        return text + QStringLiteral(". See the command log for its error.");
    return text + QStringLiteral(", so none of it was kept: ") + unkeptTableText(*lost.unkeptTable);
}

std::optional<QString> CommandLogJournal::Recovery::refusedLinesNotice() const {
    if (!diskRefusedLines)
        return std::nullopt;
    return QStringLiteral("The command log may lack entries of the last session: the disk was full, so the journal "
                          "that keeps them until the project file has them could not take them all.");
}

std::optional<QString> CommandLogJournal::Recovery::interruptedNotice() const {
    if (interrupted <= 0)
        return std::nullopt;
    const QString statement = firstLineOf(interruptedStatements.value(0));
    QString text = QStringLiteral("Command log recovered after an unfinished session: %1 marked interrupted, since the "
                                  "application ended before ")
                       .arg(interrupted);
    text += interrupted == 1 ? QStringLiteral("the statement \"%1\" finished").arg(statement)
                             : QStringLiteral("they finished (the first: \"%1\")").arg(statement);
    if (!unkeptTable)
        return text + QStringLiteral(". Its work may be incomplete: see the command log.");
    text +=
        unkeptTable->import
            ? QStringLiteral(". The import into \"%1\" did not finish, so none of it was kept: ").arg(unkeptTable->name)
            : QStringLiteral(". It did not finish, so none of it was kept: ");
    return text + unkeptTableText(*unkeptTable);
}

namespace {

// The table an import command of the application loads in one transaction ("IMPORT JSON INTO "t" ...", below the
// comment line it is logged with), none for any other text.
std::optional<QString> oneTransactionImportTarget(const QString &command) {
    static const QRegularExpression import(
        QStringLiteral(
            R"(^(?:\s*--[^\n]*\n)*\s*IMPORT\s+(?:JSON|EXCEL|REST\s+API|GOOGLE\s+SHEETS|ODBC|PRINT\s+REPORT|ACL)\s+)"
            R"re(INTO\s+"((?:[^"]|"")+)")re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = import.match(command);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

std::optional<CommandLogJournal::Recovery::UnkeptTable> unkeptTableNamed(DuckDbManager &manager, const QString &name,
                                                                         bool import) {
    const ResultRows found = manager.query(
        QStringLiteral(
            "SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main' AND lower(table_name) = lower(?)"),
        {name});
    return CommandLogJournal::Recovery::UnkeptTable{
        name, !found.isEmpty() && found.first().values().first().toLongLong() > 0, import};
}

// The table a single CREATE TABLE statement of the project's main schema makes, or an import of the application's
// loads; none for any other text. A statement in its own transaction that never finished left nothing of itself in
// the project. An import writes its own entry in its load's transaction: with `since` (the time the unfinished entry
// was written), an entry of the import's from then on says the load committed, and the table is then the new one.
std::optional<CommandLogJournal::Recovery::UnkeptTable> unkeptTableOf(DuckDbManager &manager, const QString &command,
                                                                      const QVariant &since = {}) {
    if (const std::optional<QString> target = oneTransactionImportTarget(command)) {
        if (since.isValid()) {
            const ResultRows loaded = manager.query(
                QStringLiteral(
                    "SELECT count(*) FROM kto_meta.command_log WHERE status = 'success' AND ts_utc >= ? AND "
                    "starts_with(result_summary, 'Imported ') AND (contains(result_summary, ' into table \"' "
                    "|| ? || '\"') OR contains(result_summary, ' into \"' || ? || '\"'))"),
                {since, *target, *target});
            if (loaded.isEmpty() || loaded.first().values().first().toLongLong() > 0)
                return std::nullopt;
        }
        return unkeptTableNamed(manager, *target, true);
    }
    static const QRegularExpression create(
        QStringLiteral(R"(^\s*CREATE\s+(?:OR\s+REPLACE\s+)?TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?(?:main\.)?)"
                       R"re((?:"((?:[^"]|"")+)"|([A-Za-z_][A-Za-z0-9_]*))\s+AS\b)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = create.match(command);
    if (!match.hasMatch())
        return std::nullopt;
    try {
        Database parser;
        Connection connection(parser);
        if (connection.statementCount(command) != 1)
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    static const QRegularExpression reader(QStringLiteral(R"(\bread_(?:csv|csv_auto|parquet|json|json_auto)\s*\()"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1).replace("\"\"", "\"");
    return unkeptTableNamed(manager, name, reader.match(command).hasMatch());
}

// The last of the restored entries that ended a statement as failed, read back from the log as it holds it now.
std::optional<CommandLogJournal::Recovery::LostFailure>
lostFailureOf(DuckDbManager &manager, const std::vector<CommandLogWriter::Entry> &restored) {
    QStringList marks;
    QVariantList ids;
    for (const CommandLogWriter::Entry &entry : restored) {
        marks.append(QStringLiteral("?"));
        ids.append(idOf(entry));
    }
    const ResultRows rows = manager.query(
        QStringLiteral(
            "SELECT command_text, coalesce(error_message, '') AS error, step_id, "
            "(SELECT name FROM kto_meta.flows f WHERE f.flow_id = l.flow_id) AS flow "
            "FROM kto_meta.command_log l WHERE status = 'error' AND log_id IN (%1) ORDER BY log_id DESC LIMIT 1")
            .arg(marks.join(QStringLiteral(", "))),
        ids);
    if (rows.isEmpty())
        return std::nullopt;
    const ResultRow &row = rows.first();
    const auto text = [&row](const char *column) {
        const QVariant value = row.value(QLatin1String(column));
        return value.isNull() ? std::nullopt : std::optional(value.toString());
    };
    const QString statement = row.value(QStringLiteral("command_text")).toString();
    return CommandLogJournal::Recovery::LostFailure{statement, row.value(QStringLiteral("error")).toString(),
                                                    text("flow"), text("step_id"), unkeptTableOf(manager, statement)};
}

} // namespace

CommandLogJournal::Recovery CommandLogJournal::recover(DuckDbManager &manager, const QString &journalPath,
                                                       const QDateTime &openedAt) {
    Recovery recovery;
    ResultRows pending;
    try {
        pending = manager.query(QStringLiteral("SELECT log_id FROM kto_meta.command_log WHERE status = 'pending'"));
    } catch (const DuckDbException &) {
        QFile::remove(journalPath); // no command log: nothing was ever written from the journal's entries
        return recovery;
    }
    Contents contents = read(journalPath);
    recovery.diskRefusedLines = contents.diskRefusedLines;
    if (!contents.replacements.empty()) {
        const std::unordered_set<qint64> replaced = removeReplacedRows(manager, contents.replacements);
        std::erase_if(contents.entries,
                      [&](const CommandLogWriter::Entry &entry) { return replaced.count(idOf(entry)) > 0; });
        recovery.restored += int(replaced.size());
    }
    if (!contents.entries.empty()) {
        const std::vector<CommandLogWriter::Entry> missing =
            missingEntries(contents.entries, statusesOf(manager, contents.entries));
        if (!missing.empty()) {
            if (std::any_of(missing.begin(), missing.end(), [](const CommandLogWriter::Entry &entry) {
                    const auto *end = std::get_if<CommandLogEnd>(&entry);
                    return end && !end->sideWrites.statements.isEmpty();
                }))
                TableMetadataRegistry::ensureSchema(manager);
            CommandLogWriter writer(
                [&manager](const QString &sql, const QVariantList &params) {
                    manager.execute(sql, params);
                    return qint64(0);
                },
                printProjectLine, false, {},
                [](const CommandLogWriter::Statements &writes, const CommandLogWriter::Execute &execute) {
                    TableMetadataRegistry::applyWrites(TableMetadataRegistry::combinedWrites(writes), execute);
                });
            writer.writeNow(missing);
            recovery.restored += int(missing.size());
            recovery.lostFailure = lostFailureOf(manager, missing);
        }
    }
    if (!contents.entries.empty() || !contents.replacements.empty())
        pending = manager.query(QStringLiteral("SELECT log_id FROM kto_meta.command_log WHERE status = 'pending'"));
    if (!pending.isEmpty()) {
        QVariant startedAt; // of the one statement that never ended
        for (const ResultRow &row : manager.query(QStringLiteral(
                 "SELECT command_text, ts_utc FROM kto_meta.command_log WHERE status = 'pending' ORDER BY log_id"))) {
            recovery.interruptedStatements.append(row.values().first().toString());
            startedAt = row.values().at(1);
        }
        manager.execute(QStringLiteral("UPDATE kto_meta.command_log SET status = 'interrupted', error_message = ? "
                                       "WHERE status = 'pending'"),
                        {interruptedMessage(openedAt)});
        recovery.interrupted = int(pending.size());
        if (recovery.interrupted == 1)
            recovery.unkeptTable = unkeptTableOf(manager, recovery.interruptedStatements.first(), startedAt);
    }
    QFile::remove(journalPath);
    if (recovery.restored > 0 || recovery.interrupted > 0 || contents.unreadableLines > 0)
        printProjectLine(
            QStringLiteral("Command log recovered after an unfinished session: %1 entries restored from "
                           "the journal, %2 marked interrupted%3")
                .arg(recovery.restored)
                .arg(recovery.interrupted)
                .arg(contents.unreadableLines > 0
                         ? QStringLiteral(", %1 cut-short journal lines skipped").arg(contents.unreadableLines)
                         : QString()));
    return recovery;
}

} // namespace kto
