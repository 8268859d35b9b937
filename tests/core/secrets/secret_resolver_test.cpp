/*
 * Checks how secret placeholders in text are recognised, replaced and refused, using secrets
 * stored in a project database. The fixture encrypts two secrets with a key in a temporary folder,
 * and the tests send template text through the resolvers and compare either the replaced text or
 * the message of the exception. Later tests swap a stored ciphertext or change the key file's
 * permissions, to keep a value that cannot be decrypted apart from a key that cannot be used.
 * Resolved values also enter a process-wide redaction registry, which teardown empties.
 */
#include "../project/project_fixture.h"
#include "platform/user_folders.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_resolver.h"
#include "secrets/secrets_repository.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QTemporaryDir>

using namespace kto;

namespace {

class SecretResolverTest : public kto::testing::ProjectFixture {
protected:
    // Members are built in this order: the folder must exist before the encryption takes its path,
    // and the encryption before the two objects made from it.
    QTemporaryDir keys;
    DpapiSecretEncryption encryption{keys.path()};
    SecretsRepository repository{encryption};
    SecretResolver resolver{encryption};

    void SetUp() override {
        ProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(keys.path()); // where the shared encryption finds the key
        // The value contains a variable placeholder on purpose. vRegion is set below, so a second
        // substitution pass would betray itself by putting EU into the result.
        repository.addSecret(manager, "Api1", KtoSecretType::apiToken, "tok{{vRegion}}}", "svc", {});
        repository.addSecret(manager, "Db1", KtoSecretType::password, "p{w}d", std::nullopt, {});
        manager.execute("SET VARIABLE vRegion = 'EU'");
    }
    void TearDown() override {
        UserFolders::setAppSupportOverride({});
        // The registry outlives the fixture, so values left in it would still be masked in the
        // output of later tests.
        SecretValueRegistry::clear();
    }

    QString resolve(const QString &text) { return SecretPlaceholderResolver::resolve(text, manager, resolver); }
    // Only the placeholder exception is turned into text. Other exception types pass through, so a
    // test using this helper also pins the type.
    QString failure(const QString &text) {
        try {
            resolve(text);
        } catch (const SecretPlaceholderResolutionException &error) {
            return error.message;
        }
        return "<no failure>";
    }
};

TEST(SecretPlaceholderTest, RecognisesOnlyThreePartSecretPlaceholders) {
    using Parsed = std::optional<std::pair<QString, QString>>;
    // Exactly three non-empty parts count. Blanks around them are trimmed and the first word
    // ignores case, while the field word comes back as written. A dot inside a name gives four
    // parts and no match.
    const std::pair<QString, Parsed> cases[] = {
        {"SECRET.Db1.Password", std::pair<QString, QString>{"Db1", "Password"}},
        {" secret . Db1 . password ", std::pair<QString, QString>{"Db1", "password"}},
        {"Secret.Api1.Token", std::pair<QString, QString>{"Api1", "Token"}},
        {"SECRET.Db1", std::nullopt},
        {"SECRET..Password", std::nullopt},
        {"SECRET.a.b.Password", std::nullopt},
        {"vCount.Task002", std::nullopt},
        {"SECRETS.Db1.Password", std::nullopt},
    };
    for (const auto &[inner, parsed] : cases)
        EXPECT_EQ(SecretPlaceholderResolver::tryParse(inner), parsed) << inner.toStdString();
}

TEST(SecretPlaceholderTest, OffersTheFieldWordsASecretCanFill) {
    // The cases cover a token with a username, a blank username, which is not offered, and a blank
    // ciphertext, which leaves no value field to offer.
    KtoSecret token{"T", KtoSecretType::apiToken, "svc", "enc", {}, false};
    KtoSecret password{"P", KtoSecretType::connectionString, "  ", "enc", {}, false};
    KtoSecret empty{"E", KtoSecretType::password, std::nullopt, " ", {}, false};
    EXPECT_EQ(SecretPlaceholderFields::pickerFieldsFor(token), (QStringList{"Username", "API"}));
    EXPECT_EQ(SecretPlaceholderFields::pickerFieldsFor(password), QStringList{"Password"});
    EXPECT_EQ(SecretPlaceholderFields::pickerFieldsFor(empty), QStringList{});
    for (const QString word : {"password", "API", "Token", "value", " SECRET "})
        EXPECT_TRUE(SecretPlaceholderFields::isSecretValueField(word)) << word.toStdString();
    EXPECT_FALSE(SecretPlaceholderFields::isSecretValueField("Username"));
    EXPECT_TRUE(SecretPlaceholderFields::isUsernameField(" USERNAME"));
}

TEST_F(SecretResolverTest, ReplacesEverySecretPlaceholderInOnePass) {
    // Values holding "{{" or braces are inserted as they are and never resolved again.
    EXPECT_EQ(resolve("https://h/{{SECRET.Api1.Token}}?u={{ SECRET.Api1.Username }}&t={{SECRET.Api1.Token}}"),
              "https://h/tok{{vRegion}}}?u=svc&t=tok{{vRegion}}}");
    // Db1 has no username, so its placeholder becomes empty text between the bars. The plain
    // variable is not a secret and stays untouched here.
    EXPECT_EQ(resolve("{{ secret . Db1 . password }}|{{SECRET.Db1.Username}}|{{vRegion}}"), "p{w}d||{{vRegion}}");
    // This resolver fills variables too: the template's own {{vRegion}} becomes EU, while the same
    // text inside the secret's value stays as it is.
    EXPECT_EQ(ImportPlaceholderResolver::resolve("{{SECRET.Api1.API}}/{{vRegion}}", manager), "tok{{vRegion}}}/EU");
    EXPECT_EQ(ImportPlaceholderResolver::resolve("no placeholders", manager), "no placeholders");
    EXPECT_EQ(ImportPlaceholderResolver::resolveOptional(std::nullopt, manager), std::nullopt);
    // Every value given out is masked from then on.
    EXPECT_EQ(redactSecrets("x p{w}d y tok{{vRegion}}}"), "x [REDACTED] y [REDACTED]");
}

TEST_F(SecretResolverTest, ReportsMissingSecretsBeforeUnknownFieldWords) {
    EXPECT_EQ(failure("{{SECRET.Db1.Pasword}}"),
              "Unknown secret field \".Pasword\" (use Username, Password, API, or Token)");
    // The field word is misspelt here as well, but the missing secret is reported first.
    EXPECT_EQ(failure("{{SECRET.Nope.Pasword}}"), "Secret not found: Nope");
    try {
        ImportPlaceholderResolver::resolve("{{SECRET.Db1}}", manager);
        ADD_FAILURE();
    } catch (const TaskVariableResolutionException &) {
        // left for the variable resolution, which reports it in its own words
    }
}

TEST_F(SecretResolverTest, AValueThatCannotBeDecryptedIsMarkedOnceAndThenRefused) {
    QTemporaryDir otherUser;
    // Ciphertext made with a key from another folder stands in for a project that came from
    // another user.
    manager.execute("UPDATE kto_meta.secrets SET encrypted_secret = ? WHERE secret_name = 'Db1'",
                    {DpapiSecretEncryption(otherUser.path()).encryptSecret("p{w}d")});
    const QString cannot = "This secret cannot be decrypted with this user's key. Please re-enter the "
                           "password/token in Secrets Manager.";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(failure("{{SECRET.Db1.Password}}"), cannot);
    EXPECT_EQ(failure("{{SECRET.Db1.Password}}"), cannot);
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    // Two failed attempts leave one log line: the first marks the secret for re-entry, and the
    // second is refused with the same message but not logged again.
    EXPECT_EQ(out.count("Decrypt failed for secret \"Db1\": CryptUnprotectData failed (13)"), 1) << out.toStdString();
    EXPECT_TRUE(repository.getByName(manager, "Db1")->requiresReentry);
    EXPECT_THROW(resolver.resolveByName(manager, "Db1"), SecretDecryptionException);
    EXPECT_THROW(resolver.resolveByName(manager, "Gone"), SecretsStateError);
    // An API token also serves as a connection password, and the failure of Db1 does not affect
    // it.
    EXPECT_EQ(resolver.resolvePasswordForConnection(manager, "Api1"), "tok{{vRegion}}}");
}

TEST_F(SecretResolverTest, AMissingKeyIsReportedWithoutMarkingTheSecret) {
    const QString keyFile = keys.filePath("data_protection.key");
    // Once others may read the key file, the key is refused. That says nothing about the
    // ciphertext, so the secret must not be marked.
    ASSERT_TRUE(QFile::setPermissions(keyFile, QFile::permissions(keyFile) | QFileDevice::ReadOther));
    EXPECT_THROW(resolve("{{SECRET.Db1.Password}}"), WindowsException);
    EXPECT_FALSE(repository.getByName(manager, "Db1")->requiresReentry);
}

} // namespace
