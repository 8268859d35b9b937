#pragma once

#include "project/command_log_writer.h"
#include "project/sql_logger.h"

#include <QElapsedTimer>
#include <QString>
#include <exception>
#include <optional>

namespace kto {

class Connection;
class DuckDbManager;

// The command-log entry of an import the application carries out itself (from a flow's Import Data task or a
// wizard). It is reserved "pending" before the import reads anything, as a statement's entry is, so that a process
// that dies in the load leaves it unfinished and the next open says the import did not finish, naming its table;
// it is ended inside the load's transaction, so that the table and its "success" commit together.
class ImportLogEntry {
public:
    // Nothing is logged when `write` is false (the caller logs the command itself) or the project has no log.
    ImportLogEntry(DuckDbManager &manager, bool write, const QString &source, const QString &command,
                   const std::optional<QString> &flowId);
    // Reserves the pending entry, before the import touches the project; what fails before it is the caller's to
    // log (a flow logs a failed import itself).
    void begin();
    ~ImportLogEntry();
    ImportLogEntry(const ImportLogEntry &) = delete;
    ImportLogEntry &operator=(const ImportLogEntry &) = delete;

    // Inside the load's transaction, after its last row: the entry ends as `entry` says. False, writing nothing and
    // leaving the transaction usable, where the log cannot take it there; loaded() then ends it after the load.
    bool endInLoad(Connection &connection, const SqlLogger::ImportEntry &entry);
    // Right after the load's transaction has committed, before anything else writes the log: the writer, kept out
    // while the load ended the entry, takes over again.
    void committed();
    // After the load: the entry ends as `entry` says, unless the load's transaction ended it.
    void loaded(const SqlLogger::ImportEntry &entry);
    // The import failed: its entry ends as an error with the failure's text.
    void failed(const std::exception &error);

    // Whether the last import on this thread that failed ended its own entry, which a caller that logs failed
    // imports then leaves alone; cleared by the call.
    static bool takeFailureLogged();

    const std::optional<QString> &flowId() const { return flowId_; }

private:
    DuckDbManager &manager_;
    std::optional<QString> flowId_;
    QString source_;
    QString command_;
    SqlLogger *logger_ = nullptr;
    std::optional<CommandLogRow> pending_;
    std::optional<CommandLogWriter::Claim> claim_;
    bool ended_ = false;
    QElapsedTimer clock_;
};

} // namespace kto
