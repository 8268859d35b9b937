/*
 * Covers the life of stored secrets: adding, listing, updating, deleting, checking after a project
 * is opened, copying from another project and finding where a name is used. The tests act through
 * the repository and then read the table directly, so they see columns and NULLs that the returned
 * objects do not show. Foreign, empty or unreachable encryption is produced by editing rows or
 * changing the key file's permissions. Each fixture has its own key folder, so ciphertext from
 * another folder's key cannot be decrypted with it.
 */
#include "../project/project_fixture.h"
#include "platform/data_protector.h"
#include "platform/user_folders.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_reference_scanner.h"
#include "secrets/secrets_repository.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kto;

namespace {

class SecretsRepositoryTest : public kto::testing::ProjectFixture {
protected:
    // The folder comes first because the encryption takes its path while the members are being
    // built, and the repository is built from the encryption.
    QTemporaryDir keys;
    DpapiSecretEncryption encryption{keys.path()};
    SecretsRepository repository{encryption};

    // Reads columns past the repository. The values come back in the order of the column list, and
    // a name that does not exist gives an empty list. The name is bound as a parameter, but the
    // column list is pasted into the SQL, so pass only literals.
    QVariantList row(const QString &name, const QString &columns) {
        const ResultRows rows =
            manager.query("SELECT " + columns + " FROM kto_meta.secrets WHERE secret_name = ?", {name});
        return rows.isEmpty() ? QVariantList() : rows.first().values();
    }
};

TEST(KtoSecretTypeTest, ReadsStoredTextsAndMemberNamesExactly) {
    // Both the stored text and the member name are accepted, but only in their exact case:
    // "connection string" falls back to other, as do empty and absent texts.
    const std::pair<std::optional<QString>, KtoSecretType> cases[] = {
        {"Password", KtoSecretType::password},
        {"API Token", KtoSecretType::apiToken},
        {"apiToken", KtoSecretType::apiToken},
        {"Connection String", KtoSecretType::connectionString},
        {"connectionString", KtoSecretType::connectionString},
        {"connection string", KtoSecretType::other},
        {"", KtoSecretType::other},
        {std::nullopt, KtoSecretType::other},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(KtoSecretType::fromStorage(text), type) << text.value_or("<none>").toStdString();
}

TEST_F(SecretsRepositoryTest, StoresOnlyTheEncryptedValueAndFindsNamesExactly) {
    // The quote in the name checks that names survive adding, reading and deleting without
    // breaking the SQL.
    const KtoSecret added =
        repository.addSecret(manager, "O'Brien", KtoSecretType::apiToken, "tok-1", "ann", std::nullopt);
    EXPECT_EQ(added.secretName, "O'Brien");
    EXPECT_EQ(added.secretType, KtoSecretType::apiToken);
    EXPECT_EQ(added.username, "ann");
    EXPECT_EQ(added.description, std::nullopt);
    EXPECT_FALSE(added.requiresReentry);
    EXPECT_EQ(encryption.decryptSecret(added.encryptedSecret), "tok-1");
    // A new secret has no test status yet: the column is NULL until a check or a failed decryption
    // writes it.
    EXPECT_EQ(row("O'Brien", "secret_type, dpapi_scope, last_test_status, requires_reentry"),
              (QVariantList{"API Token", "CurrentUser", QVariant(), false}));
    EXPECT_TRUE(row("O'Brien", "secret_id").first().toString().startsWith("sec_"));
    // Searches the stored column for the plain value, which must not appear even as a part of it.
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.secrets WHERE encrypted_secret LIKE '%tok-1%'").toInt(), 0);

    // Names that differ only in case are two separate secrets, each with its own value. An empty
    // username is stored as empty text, not as NULL.
    repository.addSecret(manager, "Prod", KtoSecretType::password, "a", "", "");
    repository.addSecret(manager, "prod", KtoSecretType::password, "b", std::nullopt, std::nullopt);
    EXPECT_EQ(row("Prod", "username, description"), (QVariantList{"", ""})); // empty is not NULL
    QStringList names;
    for (const KtoSecret &secret : repository.listSecrets(manager))
        names << secret.secretName;
    EXPECT_EQ(names, (QStringList{"O'Brien", "Prod", "prod"}));
    EXPECT_EQ(encryption.decryptSecret(repository.getByName(manager, "prod")->encryptedSecret), "b");
    EXPECT_FALSE(repository.getByName(manager, "PROD"));

    repository.deleteSecret(manager, "O'Brien");
    EXPECT_FALSE(repository.getByName(manager, "O'Brien"));
    // A second secret with the same name is refused, and the first one keeps its value.
    EXPECT_THROW(repository.addSecret(manager, "Prod", KtoSecretType::other, "c", {}, {}), std::exception);
    EXPECT_EQ(encryption.decryptSecret(repository.getByName(manager, "Prod")->encryptedSecret), "a");
}

TEST_F(SecretsRepositoryTest, RefusesNamesAPlaceholderCouldNotReach) {
    // A dot separates the parts of a placeholder and braces delimit it, so a secret named db.prod
    // would give four parts and never match. Blank names would leave the middle part empty.
    for (const QString name : {"", "  ", "db.prod", "a{b", "x}", "{{SECRET"}) {
        try {
            repository.addSecret(manager, name, KtoSecretType::password, "v", {}, {});
            ADD_FAILURE() << name.toStdString();
        } catch (const SecretsStateError &error) {
            EXPECT_TRUE(secretsErrorText(error).startsWith("Bad state: "));
        }
    }
    EXPECT_TRUE(repository.listSecrets(manager).isEmpty());
}

TEST_F(SecretsRepositoryTest, SecretsAddedInOneMillisecondGetDistinctIds) {
    // Adding this many in a tight loop makes it likely that several fall into the same
    // millisecond, so an id taken from the clock alone would repeat.
    for (int i = 0; i < 25; ++i)
        repository.addSecret(manager, "S" + QString::number(i), KtoSecretType::password, "v", {}, {});
    EXPECT_EQ(scalar("SELECT count(DISTINCT secret_id) FROM kto_meta.secrets").toInt(), 25);
    // An id from the future (a clock set back) is not reused either.
    manager.execute("UPDATE kto_meta.secrets SET secret_id = 'sec_99999999999999' WHERE secret_name = 'S0'");
    repository.addSecret(manager, "Later", KtoSecretType::password, "v", {}, {});
    // The new id is one above the highest stored number, 99999999999999 + 1 = 100000000000000,
    // although the clock is far behind it. The number grows by a digit here, where comparing ids
    // as text would go wrong.
    EXPECT_EQ(row("Later", "secret_id").first().toString(), "sec_100000000000000");
}

TEST_F(SecretsRepositoryTest, UpdatesMetadataAndValueApart) {
    repository.addSecret(manager, "Db1", KtoSecretType::password, "old", "ann", "first");
    // The last two flags ask for the username and the description to be cleared. With both false,
    // an absent value means keep, so "ann" and "first" stay while the type changes.
    repository.updateMetadata(manager, "Db1", KtoSecretType::connectionString, std::nullopt, std::nullopt, false,
                              false);
    EXPECT_EQ(row("Db1", "secret_type, username, description"), (QVariantList{"Connection String", "ann", "first"}));
    // A clear flag wins over a value passed along with it: "bob" is ignored and the column becomes
    // NULL.
    repository.updateMetadata(manager, "Db1", KtoSecretType::password, "bob", std::nullopt, true, true);
    EXPECT_EQ(row("Db1", "username, description"), (QVariantList{QVariant(), QVariant()}));
    repository.updateMetadata(manager, "Db1", KtoSecretType::password, "bob", "note", false, false);
    EXPECT_EQ(row("Db1", "username, description"), (QVariantList{"bob", "note"}));
    try {
        // Updating the metadata of an unknown name throws, unlike replacing its value further
        // down.
        repository.updateMetadata(manager, "Nope", KtoSecretType::password, {}, {}, false, false);
        ADD_FAILURE();
    } catch (const SecretsStateError &error) {
        EXPECT_EQ(error.toString(), "Bad state: Secret not found: Nope");
    }

    repository.markRequiresReentry(manager, "Db1");
    EXPECT_TRUE(repository.getByName(manager, "Db1")->requiresReentry);
    // The new value comes before the name here, unlike in the other calls. Both are texts, so
    // swapping them would compile.
    repository.replaceSecretValue(manager, "new", "Db1");
    const KtoSecret replaced = *repository.getByName(manager, "Db1");
    EXPECT_FALSE(replaced.requiresReentry);
    EXPECT_EQ(encryption.decryptSecret(replaced.encryptedSecret), "new");
    EXPECT_EQ(row("Db1", "last_test_status").first(), "Requires re-entry"); // until the next check
    repository.replaceSecretValue(manager, "x", "Nope");                    // nothing to change, no error
}

TEST_F(SecretsRepositoryTest, CheckAfterOpenMarksWhatThisUserCannotDecrypt) {
    // A project without secrets gives a count of 0, and 0 gives no notice at all.
    EXPECT_EQ(repository.validateSecretsAfterImport(manager), 0);
    EXPECT_EQ(SecretsImportValidator::reentryNotice(0), std::nullopt);
    repository.addSecret(manager, "Good", KtoSecretType::password, "g", {}, {});
    repository.addSecret(manager, "Foreign", KtoSecretType::password, "f", {}, {});
    repository.addSecret(manager, "Empty", KtoSecretType::password, "e", {}, {});
    QTemporaryDir otherUser;
    manager.execute("UPDATE kto_meta.secrets SET encrypted_secret = ? WHERE secret_name = 'Foreign'",
                    {DpapiSecretEncryption(otherUser.path()).encryptSecret("f")});
    manager.execute("UPDATE kto_meta.secrets SET encrypted_secret = '' WHERE secret_name = 'Empty'");
    // Good carries the mark although its value can be decrypted, to show that the check also
    // removes marks that no longer apply.
    manager.execute("UPDATE kto_meta.secrets SET requires_reentry = TRUE WHERE secret_name = 'Good'");

    // The count covers the secrets that failed, Foreign and Empty. An empty ciphertext counts as
    // one that cannot be decrypted.
    EXPECT_EQ(repository.validateSecretsAfterImport(manager), 2);
    EXPECT_EQ(row("Good", "requires_reentry, last_test_status"), (QVariantList{false, "OK"}));
    EXPECT_EQ(row("Foreign", "requires_reentry, last_test_status"), (QVariantList{true, "Requires re-entry"}));
    EXPECT_EQ(row("Empty", "requires_reentry, last_test_status"), (QVariantList{true, "Requires re-entry"}));
    EXPECT_EQ(SecretsImportValidator::reentryNotice(2),
              "2 secrets could not be decrypted with this user's key and require re-entry. Open Tools > "
              "Secrets Manager.");
    EXPECT_EQ(SecretsImportValidator::reentryNotice(1),
              "One secret could not be decrypted with this user's key and requires re-entry. Open Tools > "
              "Secrets Manager.");
}

TEST_F(SecretsRepositoryTest, AMissingKeyMarksNothingForReentry) {
    repository.addSecret(manager, "Good", KtoSecretType::password, "g", {}, {});
    const QString keyFile = keys.filePath(DataProtector::keyFileName());
    // With group read access the key file is refused, so the failure concerns the key and not the
    // secret.
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFile::permissions(keyFile) | QFileDevice::ReadGroup));
    EXPECT_THROW(repository.validateSecretsAfterImport(manager), WindowsException);
    // The check stopped before writing anything. Otherwise a wrong file permission would ask the
    // user to enter every secret again.
    EXPECT_EQ(row("Good", "requires_reentry, last_test_status"), (QVariantList{false, QVariant()}));
}

TEST_F(SecretsRepositoryTest, OpenCheckOpensAndClosesTheProjectItself) {
    QTemporaryDir support;
    // The check on opening takes no encryption argument, so the secret is written with the shared
    // one, whose key folder is redirected here.
    UserFolders::setAppSupportOverride(support.path());
    SecretsRepository shared(DpapiSecretEncryption::instance());
    shared.addSecret(manager, "A", KtoSecretType::password, "a", {}, {});
    // Inserted by hand to get an empty ciphertext. This row is the one failure expected below,
    // while A can be decrypted.
    manager.execute("INSERT INTO kto_meta.secrets (secret_id, secret_name, secret_type, encrypted_secret) VALUES "
                    "('sec_1', 'B', 'Other', '')");
    // The check opens the project from its path, so the manager has to be closed beforehand; it
    // must be closed again afterwards.
    manager.closeProject();
    QStringList notices;
    EXPECT_EQ(SecretsImportValidator::validateOnProjectOpen(manager, path, [&](const QString &t) { notices << t; }), 1);
    EXPECT_FALSE(manager.isOpen());
    EXPECT_EQ(notices.size(), 1);
    // Undone here because this fixture has no teardown that would reset the process-wide override.
    UserFolders::setAppSupportOverride({});
}

TEST_F(SecretsRepositoryTest, CopiesNewNamesFromAnAttachedProjectAndCountsTheTarget) {
    repository.addSecret(manager, "Mine", KtoSecretType::password, "m", {}, {});
    const QString other = dir.filePath("other.kto");
    {
        DuckDbManager source;
        source.openProject(other);
        QuindleSchemaInitializer::createQuindleSchema(source);
        // One name is new to the target and the other, Mine, exists there with a different value,
        // so copying must tell them apart.
        SecretsRepository(encryption).addSecret(source, "Theirs", KtoSecretType::apiToken, "t", {}, "copied");
        SecretsRepository(encryption).addSecret(source, "Mine", KtoSecretType::other, "x", {}, {});
        source.closeProject();
    }
    // The copy takes no database name as an argument, so the alias src_kto is part of the
    // agreement with its callers.
    manager.execute("ATTACH '" + other + "' AS src_kto (READ_ONLY)");
    // The result is the number of secrets in the target after the copy, Mine and Theirs, not the
    // number copied, which is 1.
    EXPECT_EQ(repository.copyAllFromAttachedSource(manager), 2);
    EXPECT_EQ(encryption.decryptSecret(repository.getByName(manager, "Mine")->encryptedSecret), "m");
    EXPECT_EQ(repository.getByName(manager, "Theirs")->description, "copied");
    // A source id that a target row holds under another name fails the one statement: nothing is copied.
    manager.execute("DETACH src_kto");
    {
        DuckDbManager source;
        source.openProject(other);
        // Only the name changes and the id stays. Renamed looks new to the target, but its id
        // already belongs to Theirs there, so the insert collides.
        source.execute("UPDATE kto_meta.secrets SET secret_name = 'Renamed' WHERE secret_name = 'Theirs'");
        source.closeProject();
    }
    manager.execute("ATTACH '" + other + "' AS src_kto (READ_ONLY)");
    // A failed copy is reported as 0 rather than thrown, even though the target still holds its
    // two secrets.
    EXPECT_EQ(repository.copyAllFromAttachedSource(manager), 0);
    EXPECT_EQ(repository.listSecrets(manager).size(), 2);
    manager.execute("DETACH src_kto");
}

TEST_F(SecretsRepositoryTest, ReferenceScanFindsEveryMentionOfTheName) {
    // f1 mentions the name inside JSON nested as escaped text. f3 is not JSON at all and matches
    // only because "feedback" contains "db", so a hit means the text occurs, not that the secret
    // is truly used.
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Nightly', "
                    "'{\"restApiImportJson\":\"{\\\"secretName\\\":\\\"db\\\"}\"}'), ('f2', 'Other', '{}'), "
                    "('f3', 'Feedback', 'feedback')");
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', "
                    "'SELECT ''{{SECRET.db.Password}}''')");
    EXPECT_EQ(SecretsReferenceScanner::findReferencersForSecret(manager, "db"),
              (QStringList{"Flow: Nightly", "Flow: Feedback", "SQL Script: Load"}));
    // The flow is called Nightly, but nothing is found: the scan searches the flow's content, not
    // its name.
    EXPECT_EQ(SecretsReferenceScanner::findReferencersForSecret(manager, "\"Nightly\""), QStringList{});
    // Quotes are dropped from the name before searching, which is why this one matches the content
    // "feedback".
    EXPECT_EQ(SecretsReferenceScanner::findReferencersForSecret(manager, "\"feed\"back"),
              QStringList{"Flow: Feedback"});
}

} // namespace
