/*
 * Checks that credentials are masked in text before it reaches a log or the console. Masking works
 * in two ways: redactSecrets recognises credentials by the key or scheme written before them, and
 * SecretValueRegistry masks exact values registered earlier, wherever they appear. The registry is
 * shared by the whole process, so the tests also cover how long a value stays in it, and the
 * fixture empties it after each test.
 */
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "platform/credential_redaction.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class CredentialRedactionTest : public ::testing::Test {
protected:
    // Without this, a value registered by one test would still be masked in the next and change
    // its expected text.
    void TearDown() override { SecretValueRegistry::clear(); }
};

TEST_F(CredentialRedactionTest, MasksCredentialsAndLeavesTheRestAsItStands) {
    // Each pair is input and expected output. The key stays and blanks around "=" go: "PASSWORD =
    // hunter2 rest" gives "PASSWORD=[REDACTED] rest". An encrypted_secret of 44 characters is
    // masked while "short" stays, and column names such as secret_name and token_count are not
    // taken for keys.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"Server=db1;User Id=ann;pwd=s3cret;Port=5", "Server=db1;User Id=ann;pwd=[REDACTED];Port=5"},
        {"PASSWORD = hunter2 rest", "PASSWORD=[REDACTED] rest"},
        {"url?api_key=abc&x=1 access_token=zz", "url?api_key=[REDACTED]&x=1 access_token=[REDACTED]"},
        // Brace-quoted ODBC values may hold ";" and "}}"; quoted values may hold blanks.
        {"DRIVER={SQL};PWD={p;a}}ss};UID=u", "DRIVER={SQL};PWD=[REDACTED];UID=u"},
        {"Password='two words';x=1", "Password=[REDACTED];x=1"},
        {"password=\"two words\" next", "password=[REDACTED] next"},
        {"client_secret=abc123", "client_secret=[REDACTED]"},
        {R"({"user":"ann","Password":"p\"w","apiKey": "k"})",
         R"({"user":"ann","Password":"[REDACTED]","apiKey": "[REDACTED]"})"},
        {R"({"access_token":"t1","refresh_token":"t2"})",
         R"({"access_token":"[REDACTED]","refresh_token":"[REDACTED]"})"},
        {"Authorization: Bearer eyJhbGciOi.J9x", "Authorization: Bearer [REDACTED]"},
        {"authorization=Basic YWxhZGRpbjpvcGVu", "authorization=Basic [REDACTED]"},
        {"X-API-Key: k-123 end", "X-API-Key: [REDACTED] end"},
        {"curl -H 'Bearer abcdefghijkl'", "curl -H 'Bearer [REDACTED]'"},
        {"encrypted_secret=" + QString(44, 'A'), "encrypted_secret=[REDACTED]"},
        {"encrypted_secret: " + QString(44, 'B') + " tail", "encrypted_secret: [REDACTED] tail"},
        {"encrypted_secret: short", "encrypted_secret: short"},
        // In an address only the credential's value goes; the parameters after it and the text around stay.
        {"GET https://h/x?token=abc123&page=2#top done", "GET https://h/x?token=[REDACTED]&page=2#top done"},
        {R"({"url":"https://h/x?page=1&access_token=t-9","authMode":"bearer"})",
         R"({"url":"https://h/x?page=1&access_token=[REDACTED]","authMode":"bearer"})"},
        // A placeholder is the unresolved text that logs keep: it stays, and so does all after it.
        {R"(CONFIG '{"url":"https://h/x?token={{SECRET.T.API}}","secretName":"T","columns":["a"]}';)",
         R"(CONFIG '{"url":"https://h/x?token={{SECRET.T.API}}","secretName":"T","columns":["a"]}';)"},
        {"PWD={{SECRET.Db.Password}};UID=u", "PWD={{SECRET.Db.Password}};UID=u"},
        {R"({"token":"{{vToken}}","password":"p"})", R"({"token":"{{vToken}}","password":"[REDACTED]"})"},
        {"SELECT secret_name FROM kto_meta.secrets WHERE token_count > 3",
         "SELECT secret_name FROM kto_meta.secrets WHERE token_count > 3"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(redactSecrets(text), expected) << text.toStdString();
}

TEST_F(CredentialRedactionTest, RegisteredValuesAreMaskedInEveryWrittenForm) {
    // The value has a single quote, which SQL doubles, a double quote, which JSON escapes, and
    // braces that look like a placeholder.
    const QString value = "O'Br\"ien{{x}}";
    // Before registration nothing in the text marks the value as a credential, so it stays.
    EXPECT_EQ(redactSecrets("path /a/" + value), "path /a/" + value);
    SecretValueRegistry::registerValue(value);
    SecretValueRegistry::registerValue(""); // nothing to mask
    EXPECT_EQ(redactSecrets("path /a/" + value + "/b"), "path /a/[REDACTED]/b");
    // In an SQL literal O'Br is written O''Br, and that form must match as well.
    EXPECT_EQ(redactSecrets("SELECT 'O''Br\"ien{{x}}'"), "SELECT '[REDACTED]'");
    // In JSON the double quote is preceded by a backslash; the quotes around the value are kept.
    EXPECT_EQ(redactSecrets(R"({"p":"O'Br\"ien{{x}}"})"), R"({"p":"[REDACTED]"})");
    EXPECT_EQ(SecretValueRegistry::mask("nothing here"), "nothing here");
    // A value that holds another registered one is masked whole.
    SecretValueRegistry::registerValue("Br\"ien");
    // Were the shorter value replaced first, the longer one would no longer match and its ends, O'
    // and {{x}}, would stay readable.
    EXPECT_EQ(SecretValueRegistry::mask(value + " Br\"ien"), "[REDACTED] [REDACTED]");
}

TEST_F(CredentialRedactionTest, ShortValuesAreNotMaskedAndValuesLastAsLongAsTheirProject) {
    // Values of three and four characters are not taken in, while the six characters of Br"ien
    // above are. Masking such short ones would garble ordinary text such as the table name
    // Sales2024.
    for (const char *value : {"2024", "yes", "N/A"})
        SecretValueRegistry::registerValue(value);
    EXPECT_TRUE(SecretValueRegistry::isEmpty());
    EXPECT_EQ(redactSecrets("CREATE TABLE Sales2024 AS SELECT 'yes' AS a, 'N/A' AS b"),
              "CREATE TABLE Sales2024 AS SELECT 'yes' AS a, 'N/A' AS b");

    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("a.kto"));
    SecretValueRegistry::registerValue("hunter22");
    // Closing alone does not drop the values, as the mask after reopening the same file shows.
    manager.closeProject();
    manager.openProject(dir.filePath("a.kto")); // the same project again: still masked
    EXPECT_EQ(SecretValueRegistry::mask("pw hunter22"), "pw [REDACTED]");
    manager.closeProject();
    // Opening a different file is what empties the registry, so hunter22 is plain text again.
    manager.openProject(dir.filePath("b.kto"));
    EXPECT_EQ(SecretValueRegistry::mask("pw hunter22"), "pw hunter22");
    manager.closeProject();
}

TEST_F(CredentialRedactionTest, PrintedLinesAreMaskedOnceAValueIsRegistered) {
    SecretValueRegistry::registerValue("tok-991");
    ::testing::internal::CaptureStdout();
    printLine("resolved: /x/tok-991/y");
    // One line with both kinds: pwd=abc is caught by its key, tok-991 only because it was
    // registered.
    logSecretSafe("pwd=abc tok-991");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "resolved: /x/[REDACTED]/y\npwd=[REDACTED] [REDACTED]\n");
}

} // namespace
