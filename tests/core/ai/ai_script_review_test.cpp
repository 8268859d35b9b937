// The check of a script made from a model's answer before its first run: what it shows for
// confirmation, what it refuses, and what runs without asking.

#include "ai/ai_script_review.h"
#include "importers/google_sheets/google_sheets_url.h"
#include "importers/import_kto_commands.h"
#include "interpreter/commands/export_excel_kto_command.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kto {
namespace {

struct Seen {
    QStringList confirm; // labels
    QStringList refused; // labels
    QStringList notSql;  // lines
};

Seen seen(const AiScriptReview &review) {
    Seen result;
    for (const AiScriptStatement &s : review.toConfirm)
        result.confirm << s.label();
    for (const AiScriptStatement &s : review.refused)
        result.refused << s.label();
    for (const AiScriptStatement &s : review.notSql)
        result.notSql << s.notSqlLine();
    return result;
}

// A UNION of so many SELECTs that the engine's serializer cannot take it whole.
QString longUnion(const QString &first = "SELECT 0 AS n FROM Sales") {
    QStringList parts{first};
    for (int i = 1; i < 1100; ++i)
        parts << QString("SELECT %1 AS n FROM Sales").arg(i);
    return parts.join(" UNION ALL ");
}

TEST(AiScriptReview, ShowsEveryChangeAndRefusesWritesOutsideTheProject) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString in = project.filePath("out.csv");
    const QString out = outside.filePath("out.csv");
    // With "\" read as a separator it names the project; the engine takes "\" as part of a name.
    const QString sideways = outside.path() + "\\..\\" + QFileInfo(project.path()).fileName() + "/out.csv";
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
    } cases[] = {
        {"SELECT * FROM Sales; DROP TABLE Sales;", {"Statement 2 (DROP)"}, {}},
        {"-- tidy up\nDROP TABLE IF EXISTS Sales", {"Statement 1 (DROP)"}, {}},
        {"WITH s AS (SELECT 1) DELETE FROM Sales", {"Statement 1 (WITH)"}, {}},
        {"WITH d AS (SELECT 1) INSERT INTO Sales SELECT * FROM d", {"Statement 1 (WITH)"}, {}},
        {"CREATE OR REPLACE TABLE t AS SELECT 1; UPDATE t SET x = 2",
         {"Statement 1 (CREATE)", "Statement 2 (UPDATE)"},
         {}},
        {"ATTACH '" + outside.filePath("evil.db") + "' AS ev", {}, {"Statement 1 (ATTACH)"}},
        {"ATTACH IF NOT EXISTS '" + project.filePath("side.db") + "' AS side", {"Statement 1 (ATTACH)"}, {}},
        {"ATTACH ':memory:' AS scratch", {"Statement 1 (ATTACH)"}, {}},
        {"COPY Sales TO '" + out + "' (HEADER)", {}, {"Statement 1 (COPY)"}},
        {"COPY (SELECT * FROM range(3)) TO '" + out + "'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '" + project.path() + "/../out.csv'", {}, {"Statement 1 (COPY)"}},
        // A relative path is one of the project's folder, where the runs read and write it.
        {"COPY Sales TO 'relative.csv'", {"Statement 1 (COPY)"}, {}},
        {"COPY Sales TO '../relative.csv'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO 's3://bucket/x.csv'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '{{vPath}}'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales TO '" + in + "'", {"Statement 1 (COPY)"}, {}},
        {"COPY Sales TO '" + sideways + "'", {}, {"Statement 1 (COPY)"}},
        {"SELECT * FROM read_csv('" + sideways + "')", {}, {"Statement 1 (SELECT)"}},
        {"COPY Sales FROM '" + out + "'", {}, {"Statement 1 (COPY)"}},
        {"COPY Sales FROM '" + in + "'", {"Statement 1 (COPY)"}, {}},
        {"EXPORT DATABASE '" + outside.filePath("expdb") + "'", {}, {"Statement 1 (EXPORT)"}},
        {"IMPORT DATABASE '" + outside.path() + "'", {}, {"Statement 1 (IMPORT)"}},
        {"SET file_search_path = '" + outside.path() + "'", {}, {"Statement 1 (SET)"}},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + outside.filePath("evil.sh") + "'\nSTATUS_TASK = 'T1'",
         {},
         {"Statement 1 (RUN)"}},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + project.filePath("tidy.sh") + "'\nSTATUS_TASK = 'T1'",
         {"Statement 1 (RUN)"},
         {}},
        {"INSTALL httpfs; LOAD httpfs", {}, {"Statement 1 (INSTALL)", "Statement 2 (LOAD)"}},
        {"UPDATE kto_meta.sql_scripts SET body = ''", {}, {"Statement 1 (UPDATE)"}},
        {"SELECT 1; -- only a note\nFROM Sales WHERE Amount > {{vMin}}; SHOW TABLES; DESCRIBE Sales", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const Seen result = seen(reviewAiScript(c.script, c.script, project.path()));
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
    }
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("expdb"))) << "a refused EXPORT leaves no folder behind";
}

// Reads hide anywhere a query can stand: the engine's parse tree of each query part is searched.
TEST(AiScriptReview, AnAnswerReadsFilesOnlyInsideTheProjectAndNeverTheSettings) {
    QTemporaryDir project;
    QTemporaryDir outside;
    // A project saved in the folder that holds the settings and keys (as the home folder does).
    const QString settings = project.filePath("settings");
    QDir().mkpath(settings);
    UserFolders::setAppSupportOverride(settings);
    const QString key = settings + "/data_protection.key";
    const QString out = outside.filePath("x.csv");
    const QString in = project.filePath("x.csv");
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
    } cases[] = {
        {"SELECT content FROM read_text('" + settings + "/*.json') UNION ALL SELECT hex(content) FROM read_blob('" +
             key + "')",
         {},
         {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_csv(['" + in + "', '" + out + "'], header = true)", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM '" + out + "'", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM \"" + out + "\"", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_text('~/.ssh/id_rsa')", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM read_text(getvariable('p'))", {}, {"Statement 1 (SELECT)"}},
        {"SELECT * FROM query('SELECT 1')", {}, {"Statement 1 (SELECT)"}},
        {"CALL read_blob('" + key + "')", {}, {"Statement 1 (CALL)"}},
        {"CREATE TABLE k AS FROM read_blob('" + key + "')", {}, {"Statement 1 (CREATE)"}},
        {"UPDATE Sales SET note = (SELECT hex(content) FROM read_blob('" + key + "'))", {}, {"Statement 1 (UPDATE)"}},
        {"INSERT INTO Sales VALUES ((SELECT content FROM read_text('" + out + "')))", {}, {"Statement 1 (INSERT)"}},
        {"COPY (SELECT * FROM read_text('" + key + "')) TO '" + in + "'", {}, {"Statement 1 (COPY)"}},
        {"SELECT * FROM read_csv('" + in + "') JOIN range(3) ON true", {}, {}},
        {"CREATE TABLE k AS SELECT * FROM read_csv('" + in + "')", {"Statement 1 (CREATE)"}, {}},
        {"SELECT * FROM duckdb_tables()", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const Seen result = seen(reviewAiScript(c.script, c.script, project.path()));
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
    }
    const AiScriptReview named = reviewAiScript(cases[0].script, cases[0].script, project.path());
    ASSERT_EQ(named.refused.size(), 1);
    EXPECT_TRUE(named.refused[0].refusal->contains("reads \"" + key + "\", outside the project's folder."))
        << named.refused[0].refusal->toStdString();
    // The user's own read of a file is theirs to run.
    EXPECT_TRUE(reviewAiScript(cases[0].script, "SELECT 1", project.path()).runsWithoutAsking());
    UserFolders::setAppSupportOverride({});
}

// A path is judged where the system would take it: through the links of the project's folder (one to the
// settings and keys, one to a folder elsewhere), a ".." after a link, a link that leads nowhere yet, and a
// pattern of file names, which may match a link whatever its fixed part says.
TEST(AiScriptReview, APathIsJudgedWhereItReallyLeads) {
    QTemporaryDir project;
    QTemporaryDir settings;
    QTemporaryDir outside;
    UserFolders::setAppSupportOverride(settings.path());
    QDir().mkpath(outside.filePath("dir"));
    QDir().mkpath(project.filePath("data"));
    const QString p = project.path();
    ASSERT_TRUE(QFile::link(settings.path(), project.filePath("cfg")));
    ASSERT_TRUE(QFile::link(outside.filePath("dir"), project.filePath("link")));
    ASSERT_TRUE(QFile::link(outside.filePath("not_yet.csv"), project.filePath("dangling.csv")));
    QFile key(settings.filePath("data_protection.key"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("K9x2Secret");
    key.close();
    ASSERT_EQ(::link(QFile::encodeName(key.fileName()).constData(),
                     QFile::encodeName(project.filePath("data/copy.bin")).constData()),
              0);
    QDir().mkpath(project.filePath("mixed"));
    for (const QString &file : {outside.filePath("dir/secret.txt"), settings.filePath("kto.json"),
                                project.filePath("data/a.csv"), project.filePath("mixed/ok.csv")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("a\n1\n");
    }
    ASSERT_TRUE(QFile::link(outside.filePath("dir/secret.txt"), project.filePath("mixed/bad.csv")));
    const QString outsideFolder = "\", outside the project's folder.";
    // Where a link on the way leads, as a refusal names it.
    const auto through = [](const QString &link, const QString &target) {
        return "\", outside the project's folder (\"" + link + "\" is a link to \"" + target + "\").";
    };
    const QString viaCfg = through(p + "/cfg", settings.path());
    const QString viaLink = through(p + "/link", outside.filePath("dir"));
    const struct {
        QString script;
        QStringList confirm;
        QString refusal; // empty: none
    } cases[] = {
        {"SELECT hex(content) FROM read_blob('" + p + "/cfg/data_protection.key')",
         {},
         "reads \"" + p + "/cfg/data_protection.key" + viaCfg},
        // A pattern is judged by every file it matches, named where one leads outside.
        {"SELECT hex(content) FROM read_blob('" + p + "/c*/data_protection.key')",
         {},
         "reads \"" + p + "/c*/data_protection.key\", which matches \"" + p + "/cfg/data_protection.key" + viaCfg},
        {"CREATE TABLE s AS SELECT content FROM read_text('" + p + "/*/secret.txt')",
         {},
         "reads \"" + p + "/*/secret.txt\", which matches \"" + p + "/link/secret.txt" + viaLink},
        {"SELECT * FROM read_json_objects('" + p + "/[c]fg/*.json')",
         {},
         "reads \"" + p + "/[c]fg/*.json\", which matches \"" + p + "/cfg/kto.json" + viaCfg},
        {"SELECT * FROM read_csv('" + p + "/mixed/*.csv')",
         {},
         "reads \"" + p + "/mixed/*.csv\", which matches \"" + p + "/mixed/bad.csv" +
             through(p + "/mixed/bad.csv", outside.filePath("dir/secret.txt"))},
        {"SELECT * FROM read_csv('" + p + "/**/ok.csv')", {}, {}},
        {"SELECT * FROM read_csv('" + p + "/**/*.csv')", {}, "reads \"" + p + "/**/*.csv\", which matches"},
        {"SELECT * FROM read_text('" + p + "/link/*.txt')", {}, "reads \"" + p + "/link/*.txt" + viaLink},
        // Every file matched lies in the folder: the project's to read, as a plain file is.
        {"SELECT * FROM '" + p + "/dat?/*.csv'", {}, {}},
        {"SELECT * FROM read_csv('data/*.csv')", {}, {}},
        {"SELECT * FROM read_csv(['" + p + "/data/a.csv', '" + p + "/data/*.csv'])", {}, {}},
        {"COPY Sales FROM '" + p + "/data/*.csv'", {"Statement 1 (COPY)"}, {}},
        // The key under a second name, a hard link in the project's folder.
        {"SELECT hex(content) FROM read_blob('" + p + "/data/copy.bin')",
         {},
         "reads \"" + p + "/data/copy.bin\", a second name of a file of the application's settings and keys."},
        // The system goes up from where the link leads, not back into the project.
        {"SELECT content FROM read_text('" + p + "/link/../secret.txt')",
         {},
         "reads \"" + p + "/link/../secret.txt" + viaLink},
        // The link is named by its own path, the folders before it gone through.
        {"SELECT hex(content) FROM read_blob('data/../cfg/data_protection.key')",
         {},
         "reads \"data/../cfg/data_protection.key" + viaCfg},
        {"COPY Sales TO '" + p + "/link/../out.csv'", {}, "writes to \"" + p + "/link/../out.csv" + viaLink},
        {"COPY Sales TO '" + p + "/dangling.csv'",
         {},
         "writes to \"" + p + "/dangling.csv" + through(p + "/dangling.csv", outside.filePath("not_yet.csv"))},
        {"COPY Sales TO '" + p + "/later/../../out.csv'",
         {},
         "writes to \"" + p + "/later/../../out.csv" + outsideFolder},
        // Inside and plain: the project's to read and write.
        {"CREATE TABLE d AS SELECT * FROM read_csv('" + p + "/data/a.csv')", {"Statement 1 (CREATE)"}, {}},
        {"COPY Sales TO '" + p + "/data/../out_1.csv'", {"Statement 1 (COPY)"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const AiScriptReview review = reviewAiScript(c.script, c.script, p);
        EXPECT_EQ(seen(review).confirm, c.confirm);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(review.refused.isEmpty());
        } else {
            ASSERT_EQ(review.refused.size(), 1);
            EXPECT_TRUE(review.refused[0].refusal->contains(c.refusal)) << review.refused[0].refusal->toStdString();
        }
    }
    UserFolders::setAppSupportOverride({});
}

// The engine's settings that write a file (the queries' log, the profile) are shown with the file they
// name, in any form the engine takes as a path, and refused outside the project's folder or over its file.
TEST(AiScriptReview, ASettingThatWritesAFileIsJudgedByThatFile) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString p = project.path();
    const QString log = outside.filePath("q.log");
    const struct {
        QString script;
        QStringList places;
        QString refusal; // empty: none
    } cases[] = {
        {"SET log_query_path = '" + log + "'", {"writes to \"" + log + "\""}, "writes to \"" + log + "\", outside"},
        {"SET SESSION log_query_path TO \"" + log + "\"", {"writes to \"" + log + "\""}, "outside"},
        {"PRAGMA profile_output = '" + log + "'", {"writes to \"" + log + "\""}, "outside"},
        {"set Profiling_Output='" + log + "'", {"writes to \"" + log + "\""}, "outside"},
        // A bare name is a file of the project's folder, from where the runs write.
        {"SET log_query_path = queries", {"writes to \"queries\""}, {}},
        {"SET log_query_path = '" + outside.path() + "/' || 'q.log'",
         {},
         "touches a file that its text does not name as one quoted path."},
        {"SET log_query_path = '" + p + "/main.kto'",
         {"writes to \"" + p + "/main.kto\""},
         "writes over the project file"},
        {"SET log_query_path = '" + p + "/queries.log'", {"writes to \"" + p + "/queries.log\""}, {}},
        {"SET log_query_path = ''", {}, {}},
        {"SET VARIABLE log_query_path = '" + log + "'", {}, {}},
        // The engine's log kept in files, turned on by a function: where it writes is the function's.
        {"CALL enable_logging(storage = 'file', storage_path = '" + outside.path() + "')",
         {},
         "calls the table function enable_logging, whose reads this check cannot follow."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const AiScriptReview review = reviewAiScript(c.script, c.script, p);
        const QList<AiScriptStatement> all = review.toConfirm + review.refused;
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].places, c.places);
        if (c.refusal.isEmpty())
            EXPECT_EQ(all[0].refusal, std::nullopt) << all[0].refusal->toStdString();
        else
            EXPECT_TRUE(all[0].refusal && all[0].refusal->contains(c.refusal))
                << all[0].refusal.value_or("(none)").toStdString();
        // The user's own setting is theirs to confirm, with its file named.
        const AiScriptReview own = reviewAiScript(c.script, "SELECT 1", p);
        ASSERT_EQ(own.toConfirm.size(), 1);
        EXPECT_EQ(own.toConfirm[0].places, c.places);
    }
}

// What the review shows is what the engine makes of each statement: a query, however long, changes
// nothing; a text the engine cannot read at all fails without changing anything and is named so, unless
// the run carries it out itself as a command.
TEST(AiScriptReview, AQueryOfAnyLengthIsNoChangeAndATextThatIsNoSqlIsSaidToBeSo) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString evil = outside.filePath("evil.sh");
    const struct {
        QString script;
        QStringList confirm;
        QStringList refused;
        QStringList notSql;
    } cases[] = {
        {longUnion(), {}, {}, {}},
        {longUnion("SELECT length(content) FROM read_blob('" + outside.filePath("k.key") + "')"),
         {},
         {"Statement 1 (SELECT)"},
         {}},
        {"Here is how to do it: sum the rows of Sales.",
         {},
         {},
         {"Statement 1 is not SQL: syntax error at or near \"Here\""}},
        {"SELECT 1; Sorry, I can't see the table's fields.",
         {},
         {},
         {"Statement 2 is not SQL: syntax error at or near \"Sorry\""}},
        {"WITH d AS (DROP TABLE Sales) SELECT 1", {}, {}, {"Statement 1 is not SQL: syntax error at or near \"DROP\""}},
        {"COPY Sales TO getvariable('p')", {}, {}, {"Statement 1 is not SQL: syntax error at or near \"'p'\""}},
        // The run takes a command line wherever it stands: prose before it makes it no less a command.
        {"Run this:\nRUN EXTERNAL SCRIPT\nPATH = '" + evil + "'\nSTATUS_TASK = 'T1'", {}, {"Statement 1 (RUN)"}, {}},
        // A placeholder's value, and the application's own commands, may make SQL of what the parser refuses.
        {"SELECT * FROM {{vTable}}", {"Statement 1 (SELECT)"}, {}, {}},
        {"vTop = Amount FROM Sales", {"Statement 1 (VTOP)"}, {}, {}},
        {"DO SCRIPT 'Nightly'", {"Statement 1 (DO)"}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.left(200).toStdString());
        const AiScriptReview review = reviewAiScript(c.script, c.script, project.path());
        const Seen result = seen(review);
        EXPECT_EQ(result.confirm, c.confirm);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_EQ(result.notSql, c.notSql);
        // Told before the run fails; a query runs without a word.
        EXPECT_EQ(review.runsWithoutAsking(), c.confirm.isEmpty() && c.refused.isEmpty() && c.notSql.isEmpty());
    }
}

// An answer's EXPORT TO EXCEL, as the generator writes one.
QString exportToExcel(const QString &folder, const QString &fileName = "Sales") {
    ExportExcelOptions options;
    options.sourceTableName = "Sales";
    options.outputFolder = folder;
    options.fileName = fileName;
    return buildExportExcelCommand(options);
}

QString importCommand(ImportConfigKind kind, const QString &configJson) {
    return buildImportConfigSqlCommand(kind, "Imported", configJson);
}

QString excelConfig(const QString &file) {
    return R"({"filePath":")" + file + R"(","sheetName":"S","columnNames":["a"],"columnTypes":["string"]})";
}

QString jsonConfig(const QString &file) {
    return R"({"filePath":")" + file + R"(","tableName":"Imported","columnNames":["a"],"columnTypes":["string"]})";
}

QString restConfig(const QString &url) {
    return R"({"url":")" + url + R"(","columnNames":["a"],"columnTypes":["string"]})";
}

QString reportDefinition(const QString &file) {
    return R"({"import":{"fromFile":")" + file +
           R"(","toTable":"Report"},"recordTypes":[{"name":"Detail","fields":[{"name":"a","dataType":"string",)"
           R"("location":{"col":1},"width":5}]}]})";
}

// The application's own commands are read with the parsers that run them: each names the file it writes,
// reads or runs, and a web address or a database is never a place of the project.
TEST(AiScriptReview, AnAnswersCommandsAreCheckedAtTheFilesTheyWouldTouch) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString settings = project.filePath("settings");
    QDir().mkpath(settings);
    UserFolders::setAppSupportOverride(settings);
    const QString in = project.path();
    const QString out = outside.path();
    // Read with "\" as a separator it names the project; the file system takes "\" as part of a name.
    const QString sideways = out + "\\..\\" + QFileInfo(in).fileName();
    const QString sheet = "1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const QString sheetConfig = R"({"spreadsheetUrl":"https://example.org/harmless","spreadsheetId":")" + sheet +
                                R"(","sheetGid":"0","sheetName":"S","tableName":"Imported",)"
                                R"("columnNames":["a"],"columnTypes":["string"]})";
    const struct {
        QString script;
        bool refused;
        QString says; // the refusal's text after the label, or one of the places the review lists
    } cases[] = {
        {exportToExcel(in), false, "writes to \"" + in + "/Sales.xlsx\""},
        {exportToExcel(out), true, "writes to \"" + out + "/Sales.xlsx\", outside the project's folder."},
        {exportToExcel(settings), true, "writes to \"" + settings + "/Sales.xlsx\", outside the project's folder."},
        {exportToExcel(in, "../Sales"), true, "writes to \"" + QDir::cleanPath(in + "/../Sales.xlsx") + "\", outside"},
        {exportToExcel("{{vFolder}}"), true, "writes to \"{{vFolder}}/Sales.xlsx\", outside the project's folder."},
        {exportToExcel(sideways), true, "writes to \"" + sideways + "/Sales.xlsx\", outside the project's folder."},
        {"EXPORT TO EXCEL\nFROM Sales\nOUTPUT:\n  FOLDER = '" + in + "'", true,
         "cannot be read as EXPORT TO EXCEL: Missing or empty FILE_NAME"},
        {"EXPORT TO PNG\n{\"kind\":\"benford\",\"path\":\"" + out + "/digits.png\"}", true,
         "writes to \"" + out + "/digits.png\", outside the project's folder."},
        {"EXPORT TO PNG\n{\"kind\":\"benford\",\"path\":\"" + in + "/digits\"}", false,
         "writes to \"" + in + "/digits.png\""},
        {importCommand(ImportConfigKind::excel, excelConfig(in + "/book.xlsx")), false,
         "reads \"" + in + "/book.xlsx\""},
        {importCommand(ImportConfigKind::excel, excelConfig(out + "/book.xlsx")), true,
         "reads \"" + out + "/book.xlsx\", outside the project's folder."},
        {"IMPORT EXCEL INTO \"Book\" FROM '" + out + "/book.xlsx' SHEET 'S'", true,
         "reads \"" + out + "/book.xlsx\", outside the project's folder."},
        {importCommand(ImportConfigKind::excel, R"({"sheetName":"S"})"), true, "cannot be read as IMPORT EXCEL: "},
        {importCommand(ImportConfigKind::json, jsonConfig(in + "/records.json")), false,
         "reads \"" + in + "/records.json\""},
        {importCommand(ImportConfigKind::json, jsonConfig(settings + "/settings.json")), true,
         "reads \"" + settings + "/settings.json\", outside the project's folder."},
        {"IMPORT JSON INTO \"Imported\" FROM '" + in + "/records.json'", true,
         "cannot be read as IMPORT JSON: Expected IMPORT JSON INTO \"table\" FROM CONFIG '{...}';"},
        {importCommand(ImportConfigKind::json, "{not json"), true, "cannot be read as IMPORT JSON: "},
        {importCommand(ImportConfigKind::printReport, reportDefinition(in + "/ledger.txt")), false,
         "reads \"" + in + "/ledger.txt\""},
        {importCommand(ImportConfigKind::printReport, reportDefinition(settings + "/data_protection.key")), true,
         "reads \"" + settings + "/data_protection.key\", outside the project's folder."},
        {importCommand(ImportConfigKind::printReport, R"({"import":{"toTable":"Report"}})"), true,
         "cannot be read as IMPORT PRINT REPORT: import.fromFile is required"},
        {importCommand(ImportConfigKind::restApi, restConfig("https://api.example.com/rows?key={{SECRET.Api.Key}}")),
         true, "reads the web address \"https://api.example.com/rows?key={{SECRET.Api.Key}}\", outside the project."},
        {importCommand(ImportConfigKind::googleSheets, sheetConfig), true,
         "reads the Google Sheet \"" + buildGoogleSheetEditUrl(sheet) + "\", outside the project."},
        {importCommand(ImportConfigKind::odbc,
                       R"({"connectionMode":"dsn","dsnName":"Ledger","driverName":"SQLite3","sourceTable":"t"})"),
         true, "reads the ODBC data source \"DSN=Ledger"},
        {importCommand(ImportConfigKind::odbc, R"({"connectionMode":"dsn","sourceTable":"t"})"), true,
         "cannot be read as IMPORT ODBC: ODBC CONFIG is missing dsnName."},
        {"IMPORT KTO INTO \"Copied\" FROM PROJECT '" + out + "/other.kto' SOURCE \"Sales\"", true,
         "reads \"" + out + "/other.kto\", outside the project's folder."},
        {"IMPORT ACL INTO \"Copied\" FROM PROJECT '" + in + "/audit.acl' SOURCE \"Ledger\"", false,
         "reads \"" + in + "/audit.acl\""},
        {"RUN EXTERNAL SCRIPT\nPATH = '" + out + "/tidy.sh'", true,
         "cannot be read as RUN EXTERNAL SCRIPT: RUN EXTERNAL SCRIPT missing STATUS_TASK"},
        {"RUN PYTHON\nprint(1)", true, "is RUN PYTHON, which this application does not run."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const AiScriptReview review = reviewAiScript(c.script, c.script, project.path());
        ASSERT_EQ(review.refused.size() + review.toConfirm.size(), 1);
        ASSERT_EQ(review.refused.size(), c.refused ? 1 : 0);
        const AiScriptStatement &statement = c.refused ? review.refused[0] : review.toConfirm[0];
        if (c.refused) {
            const QString after = statement.refusal->mid(statement.label().size() + 1);
            EXPECT_TRUE(after.startsWith(c.says)) << statement.refusal->toStdString();
            EXPECT_EQ(statement.refusal->count(" It also "), 0) << "one reason, the right one";
        } else {
            EXPECT_EQ(statement.places, QStringList{c.says});
        }
    }
    UserFolders::setAppSupportOverride({});
}

// A user's own version of an answer's command is theirs to run, named where it reads.
TEST(AiScriptReview, AnImportTheUserRewroteIsTheirsToConfirm) {
    QTemporaryDir project;
    const QString answer = importCommand(ImportConfigKind::restApi, restConfig("https://api.example.com/rows"));
    const QString mine = importCommand(ImportConfigKind::restApi, restConfig("https://api.example.com/mine"));
    ASSERT_EQ(reviewAiScript(answer, answer, project.path()).refused.size(), 1);
    const AiScriptReview review = reviewAiScript(mine, answer, project.path());
    EXPECT_TRUE(review.refused.isEmpty());
    ASSERT_EQ(review.toConfirm.size(), 1);
    EXPECT_EQ(review.toConfirm[0].label(), "Statement 1 (IMPORT)");
    EXPECT_EQ(review.toConfirm[0].places, QStringList{"reads the web address \"https://api.example.com/mine\""});
}

TEST(AiScriptReview, AStatementTheUserEditedIsTheirsToConfirm) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString answer = "SELECT 1;\nCOPY Sales TO '" + outside.filePath("a.csv") + "';";
    const AiScriptReview asAnswered = reviewAiScript(answer, answer, project.path());
    ASSERT_EQ(asAnswered.refused.size(), 1);
    EXPECT_TRUE(asAnswered.refused[0].fromAnswer);
    EXPECT_TRUE(asAnswered.refused[0].refusal->contains(outside.filePath("a.csv")))
        << asAnswered.refused[0].refusal->toStdString();
    EXPECT_TRUE(aiScriptRefusalText(asAnswered).contains("Statement 2 (COPY)"));

    // Only white space differs: still the model's statement.
    const QString reflowed = "SELECT 1;\nCOPY   Sales\n  TO '" + outside.filePath("a.csv") + "';";
    EXPECT_EQ(reviewAiScript(reflowed, answer, project.path()).refused.size(), 1);
    // A review block: the replaced lines, commented out, stand before the suggestion.
    const QString block = "-- SELECT * FROM Salez\nCOPY Sales TO '" + outside.filePath("a.csv") + "';";
    EXPECT_EQ(reviewAiScript(block, answer, project.path()).refused.size(), 1);

    const QString edited = "SELECT 1;\nCOPY Sales TO '" + outside.filePath("mine.csv") + "';";
    const AiScriptReview review = reviewAiScript(edited, answer, project.path());
    EXPECT_TRUE(review.refused.isEmpty());
    ASSERT_EQ(review.toConfirm.size(), 1);
    EXPECT_FALSE(review.toConfirm[0].fromAnswer);
    EXPECT_EQ(review.toConfirm[0].number, 2);
    EXPECT_EQ(review.toConfirm[0].text, "COPY Sales TO '" + outside.filePath("mine.csv") + "'");

    EXPECT_TRUE(reviewAiScript("SELECT 42", "SELECT 42", project.path()).runsWithoutAsking());
}

} // namespace
} // namespace kto
