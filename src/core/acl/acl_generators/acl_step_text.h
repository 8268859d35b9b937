#pragma once

// What every ACLScript step generator shares: the context it is handed, the line builder that keeps each
// written value on its own line, the step prologue, the status echo and the source-table rule. The run
// monitor finds a step's completion only because the echo written here and the reader agree.

#include "model/task/generator_task.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// What one step generator is handed: the task, its source task (the one whose output it reads; may be
// null), every task of the script, the comment detail level, the ACL project file's path and, for an
// Import Data task reading a print report, the report's ready ACLScript.
struct AclTaskContext {
    const generator::RaruzazizTask &task;
    const generator::RaruzazizTask *source = nullptr;
    const QList<generator::RaruzazizTask> &allTasks;
    QString commentLevel;
    QString projectPath;
    std::optional<QString> printReportCode = std::nullopt;

    // Explanatory COMMENT lines are written only at "high".
    bool high() const { return commentLevel == QLatin1String("high"); }
};

// One generator per task type: the step's text, ending with a line break (a skip line has none).
using AclTaskGenerator = QString (*)(const AclTaskContext &);

// The lines of one step. Each add() is exactly one ACLScript line: a line break inside a value taken
// from a configuration becomes a blank, so no value can start a command of its own.
class AclLines {
public:
    AclLines &add(const QString &line);
    // Only at the comment level "high".
    AclLines &detail(const AclTaskContext &context, const QString &line);
    // Text built by a trusted generator (several lines); appended as it is.
    AclLines &addBlock(const QString &block);
    // Every line followed by a line break.
    QString text() const;

private:
    QStringList lines_;
};

// CR and LF replaced by blanks.
QString aclOneLine(const QString &text);
bool holdsLineBreak(const QString &text);

// The text in double quotes, every inner double quote doubled.
QString _aclQuotedToken(const QString &text);
// A file path for IMPORT commands: "/" for "\", inner double quotes doubled, in double quotes.
QString _aclQuotedPath(const QString &path);

// The folder that receives the status log: the project path before its last "\" (or, for a path of
// this platform, its last "/"), with the separator it was cut at; none when it holds neither.
struct AclStatusFolder {
    QString folder;
    QChar separator;
};
std::optional<AclStatusFolder> aclStatusFolder(const QString &projectPath);
// The same, preferring "/" (the Import Data step's rule).
std::optional<AclStatusFolder> aclStatusFolderPreferSlash(const QString &projectPath);

// The line that makes ACL append "Status <name>  Complete" to the status log. Throws
// std::runtime_error when the project path has no folder to put the log in.
QString aclStatusEchoLine(const QString &taskName, const QString &projectPath);
QString aclStatusEchoLine(const QString &taskName, const AclStatusFolder &folder,
                          const QString &completeText = QStringLiteral("  Complete >> "));
// Whether a generated line is such a status step (the task's report to the run monitor).
bool isAclStatusEchoLine(const QString &line);
// The name as cmd's echo must see it to print it unchanged: operators (& | < > ^ and ") behind a caret;
// a single quote doubled, as it stands inside the command's single-quoted ACL string.
QString aclEchoEscapedName(const QString &name);

// The step prologue: the detailed task line, and with a source task its detailed line and OPEN.
void aclStepPrologue(AclLines &lines, const AclTaskContext &context, const QString &label);
void aclSourceLines(AclLines &lines, const AclTaskContext &context);

// The table a step reads from its source task. With the task list, a source that only passes its input
// on (Define Field, Set Variable, Comments, Count, Total, Statistics) is replaced by its first
// predecessor, repeatedly.
QString getAclTableNameForTask(const generator::RaruzazizTask &source,
                               const QList<generator::RaruzazizTask> *allTasks = nullptr);
// The table a task writes: its output table name, else its name, in the form ACL takes.
QString aclOutputTableName(const generator::RaruzazizTask &task);

// Text split at `separator`, each part as it stands; a missing part counts as empty.
QString aclSegment(const QStringList &parts, int oneBasedIndex);
// Split at "," when not empty (entries untrimmed, empty ones kept as the configuration holds them).
QStringList aclListOf(const QString &segment);

} // namespace kto
