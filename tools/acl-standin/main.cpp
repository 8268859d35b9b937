// A stand-in for the ACL program, for tests and trials on a machine without it.
//
// Started as the launcher starts ACL (arguments: the project file, "/X" in script mode, "/b" and a batch
// name; working folder the project's), it reads the batch from the project file, follows its DO SCRIPT
// to the script file and runs the script's lines in order:
//   EXECUTE 'cmd /c echo TEXT >> "FILE"' ...   appends TEXT (cmd's caret escapes undone) to FILE
//   OPEN name                                  makes that table's layout the current record length
//   ... TO name ... (EXTRACT, SORT, ...)        writes name.FIL of KTO_STANDIN_RECORDS records
//   IMPORT ... TO name ...                     adds name to the project: a one-field layout, as ACL adds
//                                              the imported table
// Every command line is also written to the project's log file ("<project>.LOG", "@ " and the command,
// then a time stamp), as ACL keeps one.
//
// Knobs, by environment:
//   KTO_STANDIN_STEP_DELAY_MS   pause before each status line
//   KTO_STANDIN_DROP            task names (comma-separated) whose status line is left out
//   KTO_STANDIN_DUPLICATE       task names whose status line is written twice
//   KTO_STANDIN_REORDER=1       status lines are held back and written in reverse order at the end
//   KTO_STANDIN_FAIL_AT         the task whose step fails: nothing from it on is run
//   KTO_STANDIN_EXIT_CODE       the exit code (1 by default after a failing step, else 0)
//   KTO_STANDIN_STDERR          text written to standard error
//   KTO_STANDIN_RECORDS         records written to each created data file (none when unset)
//   KTO_STANDIN_ARGS_FILE       file that receives the arguments and the working folder, one a line
//   KTO_STANDIN_SKIP_IMPORT=1   IMPORT commands create no table (a workbook ACL could not read)

#include "acl/acl_project_parser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <optional>

namespace {

QString env(const char *name) { return qEnvironmentVariable(name); }

QStringList envList(const char *name) {
    QStringList names;
    for (const QString &entry : env(name).split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            names.append(entry.trimmed());
    return names;
}

bool appendTo(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    file.write(bytes);
    return true;
}

// The batch's lines: the section whose header is "^BATCH", blanks and exactly this name.
std::optional<QStringList> batchLines(const QString &projectPath, const QString &batch) {
    QFile file(projectPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression header(QStringLiteral("^\\^BATCH\\s+(.+)$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = header.match(lines.at(i).trimmed());
        if (!match.hasMatch() || match.captured(1).trimmed() != batch)
            continue;
        QStringList body;
        for (qsizetype k = i + 1; k < lines.size() && !lines.at(k).trimmed().startsWith(QLatin1Char('^')); ++k)
            body.append(lines.at(k).trimmed());
        return body;
    }
    return std::nullopt;
}

// The contents of an ACL single-quoted string: a doubled quote stands for one.
QString unquoteAclString(const QString &quoted) {
    QString text = quoted;
    return text.replace(QStringLiteral("''"), QStringLiteral("'"));
}

// cmd's caret escapes undone: "^x" is "x".
QString uncaret(const QString &text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('^') && i + 1 < text.size())
            ++i;
        plain += text.at(i);
    }
    return plain;
}

struct Echo {
    QString text;
    QString target;
};

// "EXECUTE 'cmd /c echo TEXT >> "FILE"' ASYNC": TEXT as echo prints it and FILE.
std::optional<Echo> echoOf(const QString &line) {
    static const QRegularExpression execute(QStringLiteral("^EXECUTE '((?:[^']|'')*)'"));
    const QRegularExpressionMatch match = execute.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString command = unquoteAclString(match.captured(1));
    static const QRegularExpression echo(QStringLiteral("^cmd /c echo (.*)>> \"([^\"]*)\"$"));
    const QRegularExpressionMatch parts = echo.match(command);
    if (!parts.hasMatch())
        return std::nullopt;
    QString target = parts.captured(2);
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Echo{uncaret(parts.captured(1)), target};
}

// The task an echoed status line names ("Status NAME  Complete" or another tail).
QString statusTaskName(const QString &text) {
    QString name = text.trimmed();
    if (!name.startsWith(QLatin1String("Status ")))
        return {};
    name = name.mid(7);
    for (const char *tail : {"Complete", "Benford Analysis not configured"})
        if (name.endsWith(QLatin1String(tail)))
            return name.left(name.size() - qsizetype(qstrlen(tail))).trimmed();
    return name.trimmed();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (!env("KTO_STANDIN_ARGS_FILE").isEmpty())
        appendTo(env("KTO_STANDIN_ARGS_FILE"), (QFileInfo(app.arguments().value(0)).fileName() + QLatin1Char('\n') +
                                                arguments.join(QLatin1Char('\n')) + QStringLiteral("\ncwd=") +
                                                QDir::currentPath() + QLatin1Char('\n'))
                                                   .toUtf8());
    const QString stderrText = env("KTO_STANDIN_STDERR");
    if (!stderrText.isEmpty())
        std::fprintf(stderr, "%s\n", stderrText.toLocal8Bit().constData());
    if (arguments.isEmpty()) // started for interactive work: nothing to run
        return env("KTO_STANDIN_EXIT_CODE").toInt();

    const QString &projectPath = arguments.first();
    QString batch;
    for (const QString &argument : arguments.mid(1))
        if (argument.startsWith(QLatin1String("/b")))
            batch = argument.mid(2);
    const std::optional<QStringList> body = batchLines(projectPath, batch);
    if (!body) {
        std::fprintf(stderr, "Batch not found: %s\n", batch.toLocal8Bit().constData());
        return 2;
    }
    QStringList script;
    static const QRegularExpression doScript(QStringLiteral("^DO SCRIPT \"([^\"]+)\"$"));
    for (const QString &line : *body) {
        const QRegularExpressionMatch match = doScript.match(line);
        if (!match.hasMatch()) {
            script.append(line);
            continue;
        }
        QFile file(QDir::current().filePath(match.captured(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Script file not found: %s\n", match.captured(1).toLocal8Bit().constData());
            return 3;
        }
        for (const QString &scriptLine : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            script.append(scriptLine.trimmed());
    }

    const int delay = env("KTO_STANDIN_STEP_DELAY_MS").toInt();
    const QStringList dropped = envList("KTO_STANDIN_DROP"), duplicated = envList("KTO_STANDIN_DUPLICATE");
    const bool reorder = env("KTO_STANDIN_REORDER") == QLatin1String("1");
    const QString failAt = env("KTO_STANDIN_FAIL_AT").trimmed();
    const QString records = env("KTO_STANDIN_RECORDS");
    const bool skipImport = env("KTO_STANDIN_SKIP_IMPORT") == QLatin1String("1");
    const QString logPath = QFileInfo(projectPath).absolutePath() + QLatin1Char('/') +
                            QFileInfo(projectPath).completeBaseName() + QStringLiteral(".LOG");
    qint64 recordLength = 0;
    QHash<QString, qint64> written; // tables this run created, by lower-case name: their record length
    QList<Echo> heldBack;
    bool failed = false;
    static const QRegularExpression toTable(QStringLiteral("\\bTO\\s+([A-Za-z_][A-Za-z0-9_]*)\\b"));
    static const QRegularExpression stepHeader(QStringLiteral("^COMMENT -+ Step \\d+ -- (.*) -- TaskType\\."));
    for (const QString &line : script) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1String("COMMENT"))) {
            const QRegularExpressionMatch step = stepHeader.match(line);
            if (step.hasMatch() && !failAt.isEmpty() && step.captured(1) == failAt) {
                failed = true;
                break;
            }
            continue;
        }
        appendTo(logPath,
                 ("@ " + line + "\n" + QDateTime::currentDateTime().toString("HH:mm:ss - dd/MM/yyyy") + "\n").toUtf8());
        if (const std::optional<Echo> echo = echoOf(line)) {
            const QString task = statusTaskName(echo->text);
            if (dropped.contains(task))
                continue;
            if (delay > 0)
                QThread::msleep(ulong(delay));
            const int times = duplicated.contains(task) ? 2 : 1;
            for (int i = 0; i < times; ++i) {
                if (reorder)
                    heldBack.prepend(*echo);
                else
                    appendTo(echo->target, (echo->text + QStringLiteral("\r\n")).toUtf8());
            }
            continue;
        }
        if (line.startsWith(QLatin1String("OPEN ")) && !line.endsWith(QLatin1String(" SECONDARY"))) {
            const QString name = line.mid(5).trimmed();
            const std::optional<kto::AclTable> table = kto::AclProjectParser::getTable(projectPath, name);
            recordLength = table ? table->recordLength : written.value(name.toLower());
            continue;
        }
        const QRegularExpressionMatch target = toTable.match(line);
        if (line.startsWith(QLatin1String("IMPORT ")) && target.hasMatch()) {
            const kto::AclField column(QStringLiteral("Column1"), QStringLiteral("ASCII"), 1, 20);
            if (!skipImport)
                kto::AclProjectParser::saveTableLayout(projectPath, target.captured(1), {column});
            continue;
        }
        if (target.hasMatch() && !records.isEmpty() && recordLength > 0) {
            QFile data(QFileInfo(projectPath).absolutePath() + QLatin1Char('/') + target.captured(1) +
                       QStringLiteral(".FIL"));
            if (data.open(QIODevice::WriteOnly))
                data.write(QByteArray(records.toLongLong() * recordLength, ' '));
            written.insert(target.captured(1).toLower(), recordLength);
        }
    }
    for (const Echo &echo : heldBack)
        appendTo(echo.target, (echo.text + QStringLiteral("\r\n")).toUtf8());
    const QString exitCode = env("KTO_STANDIN_EXIT_CODE");
    return exitCode.isEmpty() ? (failed ? 1 : 0) : exitCode.toInt();
}
