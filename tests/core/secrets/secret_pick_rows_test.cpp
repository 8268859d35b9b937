/*
 * Checks the rows a picker offers for inserting variables and secrets, and the scope that keeps
 * the project database open while they are read. SecretPickRows::load reads both kinds from the
 * project, filter narrows the loaded rows without reading again, and ProjectDatabaseScope closes
 * the project only if a scope opened it.
 */
#include "../project/project_fixture.h"
#include "platform/user_folders.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_pick_rows.h"
#include "secrets/secrets_repository.h"

#include <QTemporaryDir>
#include <memory>

using namespace kto;

namespace {

class SecretPickRowsTest : public kto::testing::ProjectFixture {
protected:
    QTemporaryDir support;
    void SetUp() override {
        ProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(support.path());
    }
    void TearDown() override { UserFolders::setAppSupportOverride({}); }
};

// Flattens each row to "insert | detail | group", so a mismatch prints all three parts.
QStringList inserts(const QList<SecretPickRow> &rows) {
    QStringList out;
    for (const SecretPickRow &row : rows)
        out << row.insert + " | " + row.detail + " | " + row.group;
    return out;
}

TEST_F(SecretPickRowsTest, OffersVariablesOnceAndEachSecretsFieldWords) {
    // The first two names differ only in letter case and give one row. The two with a task in
    // their name are not offered at all, which leaves vRegion and amount.
    for (const char *sql :
         {"SET VARIABLE vRegion = 'EU'", "SET VARIABLE VREGION = 'x'", "SET VARIABLE \"vCount.Task002\" = 3",
          "SET VARIABLE \"vSum.Task1_Task22\" = 3", "SET VARIABLE amount = 2.5"})
        manager.execute(sql);
    SecretsRepository repository(DpapiSecretEncryption::instance());
    // Added in reverse order to show that the rows are sorted by name. Alpha has no user name and
    // so gets no Username row.
    repository.addSecret(manager, "zeta", KtoSecretType::apiToken, "t", "svc", {});
    repository.addSecret(manager, "Alpha", KtoSecretType::password, "p", std::nullopt, {});
    repository.markRequiresReentry(manager, "Alpha");

    const QList<SecretPickRow> rows = SecretPickRows::load(manager);
    const QStringList all = inserts(rows);
    // Two variables and three secret fields. An ASSERT, since the lines below index into the list.
    ASSERT_EQ(all.size(), 5) << all.join("\n").toStdString();
    EXPECT_TRUE(all[0].startsWith("{{amount}} | DECIMAL")) << all[0].toStdString();
    // Compared in lower case, because the test does not settle which of the two spellings is kept.
    EXPECT_EQ(all[1].section(" | ", 0, 0, QString::SectionSkipEmpty).toLower(), "{{vregion}}");
    EXPECT_EQ(all.mid(2), (QStringList{"{{SECRET.Alpha.Password}} | Password · requires re-entry | Secrets",
                                       "{{SECRET.zeta.API}} | API Token | Secrets",
                                       "{{SECRET.zeta.Username}} | API Token | Secrets"}));

    // The search text is trimmed and matched in any letter case.
    EXPECT_EQ(SecretPickRows::filter(rows, "  SECRETS ").size(), 3); // the group matches
    EXPECT_EQ(
        inserts(SecretPickRows::filter(rows, "api token")),
        (QStringList{"{{SECRET.zeta.API}} | API Token | Secrets", "{{SECRET.zeta.Username}} | API Token | Secrets"}));
    EXPECT_EQ(SecretPickRows::filter(rows, "").size(), 5);
    EXPECT_TRUE(SecretPickRows::filter(rows, "nothing like it").isEmpty());
}

TEST_F(SecretPickRowsTest, ReadsVariableNamesAndTypesFromAnyColumnLayout) {
    ResultRow named;
    // A blank value in a known column is passed over, so the name comes from varname.
    named.insert("variable_name", "  ");
    named.insert("varname", "vX");
    named.insert("typeof", "INTEGER");
    ResultRow positional;
    // With no known column name the first value serves as the variable's name, and the type stays
    // unset.
    positional.insert("whatever", "first");
    ResultRow blank;
    blank.insert("name", " ");
    EXPECT_EQ(SecretPickRows::variableNameFromRow(named), "vX");
    EXPECT_EQ(SecretPickRows::variableTypeFromRow(named), "INTEGER");
    EXPECT_EQ(SecretPickRows::variableNameFromRow(positional), "first");
    EXPECT_EQ(SecretPickRows::variableTypeFromRow(positional), std::nullopt);
    EXPECT_EQ(SecretPickRows::variableNameFromRow(blank), std::nullopt);
    EXPECT_EQ(SecretPickRows::variableNameFromRow(ResultRow()), std::nullopt);
}

TEST_F(SecretPickRowsTest, ScopeClosesOnlyWhatItOpened) {
    {
        ProjectDatabaseScope scope(manager, path);
        EXPECT_TRUE(manager.isOpen());
    }
    EXPECT_TRUE(manager.isOpen()); // it was open already
    // From here on the project is closed, so the next scope has to open it itself and must close
    // it again.
    manager.closeProject();
    {
        ProjectDatabaseScope scope(manager, path);
        EXPECT_TRUE(manager.isOpen());
    }
    EXPECT_FALSE(manager.isOpen());
    // Two loads overlapping (a picker's first load and its reload, on two threads): the one that ends first
    // leaves the project open for the other, and the last one closes it.
    {
        // Held by pointer so that it can end before the second scope; as plain locals they would
        // be destroyed in reverse order and the scope that opened the project would end last.
        auto first = std::make_unique<ProjectDatabaseScope>(manager, path);
        ProjectDatabaseScope second(manager, path);
        first.reset();
        EXPECT_TRUE(manager.isOpen());
    }
    EXPECT_FALSE(manager.isOpen());
}

} // namespace
