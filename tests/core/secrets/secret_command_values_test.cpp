/*
 * Follows secret placeholders through a command run by SqlExecutor: the runner receives real
 * values, while the command log keeps the placeholder and a redacted result. Application commands
 * resolve secrets and variables, whereas plain SQL does not resolve secrets. The tests share a
 * project holding one secret and one variable, and decrypted values are remembered in a
 * process-wide registry.
 */
#include "../project/project_fixture.h"
#include "interpreter/interpreter_services.h"
#include "interpreter/sql_executor.h"
#include "platform/user_folders.h"
#include "project/sql_logger.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"

#include <QTemporaryDir>

using namespace kto;

namespace {

// Resolves the whole command text as its one value and keeps what it got.
class RecordingCommands : public ApplicationCommandRunner {
public:
    QStringList resolved;
    // The result repeats the resolved text, password included, so that the log has something to
    // redact. When resolving throws, nothing is added to the list.
    ApplicationCommandOutcome run(const ApplicationCommandContext &context) override {
        resolved << context.resolveValue(context.payload);
        return {0, QStringLiteral("done: ") + resolved.last()};
    }
};

class SecretCommandValuesTest : public kto::testing::ProjectFixture {
protected:
    QTemporaryDir support;
    RecordingCommands commands;
    TaskVariableServices variables;

    // The base opens the project that the secret is stored in, and the folder override must come
    // before the first encryption so that the key file lands in the temporary folder.
    void SetUp() override {
        ProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(support.path());
        // The password itself contains {{vRegion}}, which would turn into EU if resolved text were
        // scanned a second time.
        SecretsRepository(DpapiSecretEncryption::instance())
            .addSecret(manager, "Db1", KtoSecretType::password, "p{w}d{{vRegion}}", "ann", {});
        manager.execute("SET VARIABLE vRegion = 'EU'");
    }
    void TearDown() override {
        UserFolders::setAppSupportOverride({});
        // The registry outlives the fixture; a password left in it would break the check for an
        // empty registry in another test.
        SecretValueRegistry::clear();
    }
    // The 3 is the statement number, which failures repeat as "Statement 3: ".
    StatementOutcome run(const QString &statement) {
        return SqlExecutor::executeCommand(
            statement, manager, {std::nullopt, std::nullopt, "SQL Script", 3, std::nullopt}, {&variables, &commands});
    }
};

TEST_F(SecretCommandValuesTest, CommandValuesResolveSecretsOnceAndTheLogKeepsThePlaceholder) {
    const QString statement =
        "IMPORT EXCEL INTO \"t\" FROM '/d/{{SECRET.Db1.Password}}/{{vRegion}}/{{SECRET.Db1.Username}}'";
    ASSERT_TRUE(run(statement).success);
    // The statement's own {{vRegion}} becomes EU, but the one inside the password stays as it is.
    EXPECT_EQ(commands.resolved, QStringList{"IMPORT EXCEL INTO \"t\" FROM '/d/p{w}d{{vRegion}}/EU/ann'"});
    const ResultRows log = manager.query("SELECT command_text, result_summary FROM kto_meta.command_log");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].value("command_text").toString(), statement);
    // The password is redacted as a whole; the user name ann is left readable.
    EXPECT_EQ(log[0].value("result_summary").toString(), "done: IMPORT EXCEL INTO \"t\" FROM '/d/[REDACTED]/EU/ann'");
}

TEST_F(SecretCommandValuesTest, SecretFailuresNameTheStatementAndSqlTextIsNeverResolved) {
    // In SQL a secret placeholder is left to the variable resolution, which knows no such variable.
    const StatementOutcome sql = run("CREATE TABLE leak AS SELECT '{{SECRET.Db1.Password}}' AS v");
    EXPECT_FALSE(sql.success);
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'leak'").toInt(), 0);
    EXPECT_TRUE(SecretValueRegistry::isEmpty()); // nothing was decrypted

    // The second field name is misspelt on purpose: the secret exists, the field does not.
    const std::pair<QString, QString> failures[] = {
        {"IMPORT EXCEL INTO \"t\" FROM '{{SECRET.Nope.Password}}'", "Secret not found: Nope"},
        {"IMPORT EXCEL INTO \"t\" FROM '{{SECRET.Db1.Pasword}}'", "Unknown secret field \".Pasword\""},
    };
    for (const auto &[statement, message] : failures) {
        const StatementOutcome outcome = run(statement);
        // Stops here on an unexpected success, because the lines below dereference the error.
        ASSERT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.error->startsWith("Statement 3: ")) << outcome.error->toStdString();
        EXPECT_TRUE(outcome.error->contains(message)) << outcome.error->toStdString();
    }
    EXPECT_TRUE(commands.resolved.isEmpty());
}

} // namespace
