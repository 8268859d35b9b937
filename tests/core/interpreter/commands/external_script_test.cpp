#include "../../project/project_fixture.h"
#include "interpreter/commands/external_script_command.h"
#include "interpreter/commands/external_script_run_service.h"
#include "interpreter/script_failure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace kto {
namespace {

QString writeScript(const QString &path, const QByteArray &body, bool executable = false) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

TEST(ExternalScriptCommandTest, RoundTripsAndRejectsIncompleteStatements) {
    const ExternalScriptCommandOptions options{"  /tmp/it's a dir/run.sh ", " Task '3' "};
    const QString text = buildExternalScriptCommand(options);
    EXPECT_EQ(text, "RUN EXTERNAL SCRIPT\nPATH = '/tmp/it''s a dir/run.sh'\nSTATUS_TASK = 'Task ''3''';");
    EXPECT_EQ(parseExternalScriptCommand(text), (ExternalScriptCommandOptions{"/tmp/it's a dir/run.sh", "Task '3'"}));
    EXPECT_EQ(parseExternalScriptCommand("run   external script\n path='a.sh'\n status_task = 'T';"),
              (ExternalScriptCommandOptions{"a.sh", "T"}));
    const std::pair<QString, QString> failures[] = {
        {"RUN SCRIPT\nPATH = 'a'", "Expected command to start with RUN EXTERNAL SCRIPT"},
        {"RUN EXTERNAL SCRIPT\nPATH = a.sh\nSTATUS_TASK = 'T'", "RUN EXTERNAL SCRIPT missing PATH"},
        {"RUN EXTERNAL SCRIPT\nPATH = 'a.sh'\nSTATUS_TASK = '  '", "RUN EXTERNAL SCRIPT missing STATUS_TASK"},
    };
    for (const auto &[statement, message] : failures) {
        try {
            parseExternalScriptCommand(statement);
            ADD_FAILURE() << statement.toStdString();
        } catch (const ScriptFailure &error) {
            EXPECT_EQ(error.kind(), ScriptFailure::Kind::format);
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(ExternalScriptCommandTest, TailKeepsTheLastFiftyLines) {
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QString::number(i);
    EXPECT_EQ(ExternalScriptRunService::tailLines(lines.join('\n')), lines.mid(70).join('\n'));
    const QString fifty = lines.mid(0, 50).join('\n');
    EXPECT_EQ(ExternalScriptRunService::tailLines(fifty), fifty);
    EXPECT_EQ(ExternalScriptRunService::tailLines(fifty + "\n"), lines.mid(1, 49).join('\n'));
    EXPECT_EQ(ExternalScriptRunService::tailLines("\n  \n\n"), "");
    EXPECT_EQ(ExternalScriptRunService::tailLines("a\rb\r\nc\r"), "a\nb\nc");
}

class ExternalScriptRunTest : public testing::ProjectFixture {};

TEST_F(ExternalScriptRunTest, RunsInTheScriptsFolderAndStoresTheExitCode) {
    const QString folder = dir.filePath("it's \"quoted\" dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = writeScript(folder + "/exit three.SH", "pwd\necho oops >&2\nexit 3\n");
    const ExternalScriptRunResult result = ExternalScriptRunService::execute(manager, {script, "Task003"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.workingDirectory, folder);
    EXPECT_EQ(result.stdoutTail, folder);
    EXPECT_EQ(result.stderrTail, "oops");
    EXPECT_EQ(result.statusVariableName, "vScriptStatus.Task003");
    EXPECT_EQ(scalar("SELECT getvariable('vScriptStatus.Task003')").toInt(), 3);

    const QString program = writeScript(folder + "/prog", "#!/bin/sh\nexit 0\n", true);
    EXPECT_EQ(ExternalScriptRunService::execute(manager, {program, "T"}).exitCode, 0);
    EXPECT_EQ(scalar("SELECT getvariable('vScriptStatus.T')").toInt(), 0);
}

// The output is read as it comes, and its tail is what tailLines makes of the whole; where lines were left out or cut,
// the tail says so.
TEST_F(ExternalScriptRunTest, TheOutputsTailIsKeptAsItComesAndSaysWhatWasCut) {
    QStringList numbers;
    for (int i = 1; i <= 120; ++i)
        numbers << QString::number(i);
    const auto range = [&](int from, int to) { return numbers.mid(from - 1, to - from + 1).join('\n'); };
    const struct {
        const char *name;
        QByteArray script;
        QString tail;
    } cases[] = {
        {"line ends of every kind", "printf 'a\\r\\nb\\rc\\n  \\n'\n", "a\nb\nc"},
        {"only blank lines", "printf '\\n  \\n\\n'\n", ""},
        {"120 lines, no final line break", "seq 120 | head -c -1\n",
         range(71, 120) + "\n  (output cut: the last 50 of its 120 lines are kept)"},
        {"50 lines and a final line break", "seq 50\n",
         range(2, 50) + "\n  (output cut: the last 49 of its 50 lines are kept)"},
        {"a long line", "head -c 5000 /dev/zero | tr '\\0' y; echo; echo z\n",
         QString(2000, 'y') + "\nz\n  (output cut: a line longer than 2000 characters keeps its last 2000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = writeScript(dir.filePath("out.sh"), c.script);
        const ExternalScriptRunResult result = ExternalScriptRunService::execute(manager, {script, "T"});
        EXPECT_EQ(result.stdoutTail, c.tail);
        EXPECT_EQ(result.stderrTail, "");
    }
}

// A .sh file runs by the interpreter its first line names, whether it may be executed or not; without such a line
// by /bin/sh. "a=(x y)" is bash's and a syntax error for a plain sh.
TEST_F(ExternalScriptRunTest, AShellScriptRunsByItsFirstLine) {
    const QByteArray bashBody = "a=(x y)\necho \"${a[1]}\"\n";
    const struct {
        const char *file;
        QByteArray body;
        bool executable;
        QString out;
    } cases[] = {
        {"bash.sh", "#!/bin/bash\n" + bashBody, false, "y"},
        {"bash_exec.sh", "#!/bin/bash\n" + bashBody, true, "y"},
        {"env.sh", "#!/usr/bin/env bash\n" + bashBody, false, "y"},
        {"flags.sh", "#! /bin/sh -e\nfalse\necho after\n", false, ""},
        {"plain.sh", "echo \"$0\"\n", false, dir.filePath("plain.sh")},
    };
    for (const auto &c : cases) {
        const QString script = writeScript(dir.filePath(c.file), c.body, c.executable);
        const ExternalScriptRunResult result = ExternalScriptRunService::execute(manager, {script, "T"});
        EXPECT_EQ(result.stdoutTail, c.out) << c.file << ": " << result.stderrTail.toStdString();
        EXPECT_EQ(result.exitCode == 0, c.out != "") << c.file;
    }
    const QString missing = writeScript(dir.filePath("missing.sh"), "#!/no/such/shell\necho hi\n");
    try {
        ExternalScriptRunService::execute(manager, {missing, "T"});
        ADD_FAILURE() << "a missing interpreter ran";
    } catch (const ScriptFailure &error) {
        EXPECT_TRUE(error.message().startsWith("External Script could not be started (/no/such/shell): "))
            << error.message().toStdString();
    }
}

TEST_F(ExternalScriptRunTest, RefusesWhatCannotRunHere) {
    const QString bat = writeScript(dir.filePath("job.BAT"), "exit 1\r\n");
    const QString text = writeScript(dir.filePath("notes.txt"), "exit 1\n");
    const std::pair<QString, QString> cases[] = {
        {"  ", "External Script path is empty."},
        {dir.filePath("missing.bat"), "External Script file not found: " + dir.filePath("missing.bat")},
        {bat,
         "External Script .bat and .cmd files need the Windows command shell, which this system does not have: " + bat},
        {text, "External Script supports executable files and .sh files only: " + text},
    };
    for (const auto &[path, message] : cases) {
        try {
            ExternalScriptRunService::execute(manager, {path, "T"});
            ADD_FAILURE() << path.toStdString();
        } catch (const ScriptFailure &error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    EXPECT_TRUE(manager.query("SELECT getvariable('vScriptStatus.T') AS v").first().value("v").isNull());
}

TEST_F(ExternalScriptRunTest, StopEndsTheChild) {
    const QString script = writeScript(dir.filePath("slow.sh"), "sleep 30\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(ExternalScriptRunService::execute(manager, {script, "T"}, [&] { return timer.elapsed() > 200; }),
                 ScriptFailure);
    EXPECT_LT(timer.elapsed(), 10000);
}

} // namespace
} // namespace kto
