/*
 * Drives the secrets screens against a real DuckDB project file in a temporary directory: the
 * manager dialog with its form, the name picker, the placeholder picker and the link that opens
 * the manager. The fixture creates the file and closes it; a test then seeds it, works the widgets
 * as a user would and reads the result back from the widgets or the file. The tests share one
 * process-wide project manager, so whether the project is open at a given moment is part of what
 * they check. Handlers for modal windows are registered before the call that opens the window,
 * because that call blocks until the window closes.
 */
#include "../busy_engine.h"
#include "../shell/modal_helper.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/import_secrets_manager_link.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "secrets/secret_name_picker.h"
#include "secrets/secrets_manager_dialog.h"
#include "secrets/secrets_repository.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// A closed project file that the screens open and close through the process-wide manager.
class SecretsScreensTest : public ::testing::Test {
protected:
    // Deleted together with the fixture, which happens after TearDown has closed the project file
    // inside it.
    QTemporaryDir dir;
    QString project;

    // The folder override is set before anything else, so code that looks up the support folder
    // from here on gets one inside the temporary directory.
    void SetUp() override {
        UserFolders::setAppSupportOverride(dir.filePath("support"));
        project = dir.filePath("Screens.kto");
        // A separate local manager builds the schema, so the process-wide one has not opened the
        // file when a test begins.
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.closeProject();
    }
    void TearDown() override {
        // The process-wide manager outlives the test. A failed ASSERT leaves a test early, so the
        // project may still be open at this point.
        DuckDbManager::instance().closeProject();
        UserFolders::setAppSupportOverride({});
    }

    // Opens the project in the process-wide manager, runs the work and returns its result by
    // value. It closes the project afterwards even if the project was open before, so don't call
    // it where a test needs the project to stay open.
    template <typename Work>
    auto withProject(Work work) {
        DuckDbManager &manager = DuckDbManager::instance();
        manager.ensureOpen(project);
        // Closes in a destructor, so the project is released when the work throws as well. The
        // return value is built before that happens, so it must not refer to anything that needs
        // the open project.
        struct Closer {
            DuckDbManager &m;
            ~Closer() { m.closeProject(); }
        } closer{manager};
        return work(manager);
    }
    // The name must exist, because the lookup's result is dereferenced directly.
    KtoSecret stored(const QString &name) {
        return withProject(
            [&](DuckDbManager &m) { return *SecretsRepository(DpapiSecretEncryption::instance()).getByName(m, name); });
    }
    // The project is already closed again when decryption starts, as only the encrypted value read
    // from the row is needed.
    QString decrypted(const QString &name) {
        return DpapiSecretEncryption::instance().decryptSecret(stored(name).encryptedSecret);
    }
    // Turns each row into one string, so a single comparison covers the name, type, user name,
    // masked value and description. Every cell needs an item, even one with nothing to show, which
    // holds a dash.
    QStringList rowTexts(QTableWidget *table) {
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << table->item(r, c)->text();
            rows << cells.join(" | ");
        }
        return rows;
    }
};

// Sends one key press per character straight to the widget. sendEvent returns only after the press
// is handled, so a picker opened by one character has finished before the next is sent.
void type(QWidget *field, const QString &text) {
    for (QChar c : text) {
        // Qt's codes for letters are those of the capitals: 'u' becomes 'U', which is Qt::Key_U.
        // The event's text still carries the character as typed.
        const int key = c == QLatin1Char('{') ? Qt::Key_BraceLeft : c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

TEST_F(SecretsScreensTest, ManagerAddsEditsAndDeletesThroughItsForms) {
    SecretsManagerDialog dialog(project);
    EXPECT_EQ(dialog.messageLabel()->text(), "No secrets saved yet.\nClick Add Secret to store a password or token.");
    EXPECT_FALSE(DuckDbManager::instance().isOpen()); // closed again after every action

    // The real form: Save with a blank name or no value does nothing; a dotted name is refused on the spot.
    test::whenModal<SecretFormDialog>([](SecretFormDialog *form) {
        EXPECT_EQ(form->windowTitle(), "Add Secret");
        EXPECT_EQ(form->valueField()->echoMode(), QLineEdit::Password);
        // The note names what protects the values here, not the other platform's store.
        QStringList notes;
        for (QLabel *label : form->findChildren<QLabel *>())
            notes << label->text();
        EXPECT_TRUE(notes.contains("Values are encrypted with a key kept for your user only (libsodium) and never "
                                   "displayed after save."))
            << notes.join('|').toStdString();
        form->save();
        EXPECT_TRUE(form->isVisible());
        // Dots separate the parts of a placeholder such as {{SECRET.Db1.Password}}, so a name
        // can't contain one.
        form->nameField()->setText("db.prod");
        form->valueField()->setText(" s3cret ");
        form->save();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->nameProblemLabel()->isVisibleTo(form));
        // The blanks around the name are dropped on saving, unlike those around the value: the row
        // reads "SQL_Prod", while the decrypted value keeps its spaces.
        form->nameField()->setText("  SQL_Prod ");
        form->descriptionField()->setText("Main warehouse");
        form->typeChoice()->setCurrentIndex(2);
        // A successful save closes the form, which lets the blocked addSecret call return.
        form->findChild<QPushButton *>("secretFormSave")->click();
    });
    dialog.addSecret();
    EXPECT_EQ(rowTexts(dialog.table()), QStringList{"SQL_Prod | Connection String | — | ******** | Main warehouse"});
    EXPECT_EQ(decrypted("SQL_Prod"), " s3cret "); // the value exactly as typed

    // A name that exists already: the engine's error as a red notice, the list unchanged.
    dialog.setFormRunner([](QWidget *, const std::optional<KtoSecret> &) {
        // Stands in for the modal form, so addSecret receives a finished result without any window
        // and goes straight on to saving.
        return std::optional(SecretFormResult{"SQL_Prod", KtoSecretType::password, {}, {}, "other", false});
    });
    dialog.addSecret();
    EXPECT_TRUE(dialog.lastSaveError().startsWith("Error saving secret: ")) << dialog.lastSaveError().toStdString();
    EXPECT_TRUE(dialog.lastSaveError().contains("SQL_Prod")) << dialog.lastSaveError().toStdString();
    EXPECT_EQ(dialog.table()->rowCount(), 1);

    // Editing with the value left empty keeps the value and its re-entry flag.
    withProject([](DuckDbManager &m) {
        // Sets the flag directly in the file, so the edit below has something to preserve.
        SecretsRepository(DpapiSecretEncryption::instance()).markRequiresReentry(m, "SQL_Prod");
        return 0;
    });
    test::whenModal<SecretFormDialog>([](SecretFormDialog *form) {
        EXPECT_EQ(form->windowTitle(), "Edit Secret");
        EXPECT_FALSE(form->nameField()->isEnabled());
        EXPECT_TRUE(form->valueField()->text().isEmpty());
        EXPECT_EQ(form->descriptionField()->text(), "Main warehouse");
        form->usernameField()->setText("etl");
        form->findChild<QPushButton *>("secretFormSave")->click();
    });
    // The first dialog now has a replaced form runner, so a new dialog is needed to get the real
    // form back.
    SecretsManagerDialog fresh(project);
    fresh.editSecret("SQL_Prod");
    EXPECT_EQ(rowTexts(fresh.table()), QStringList{"SQL_Prod | Connection String | etl | ******** | Main warehouse"});
    EXPECT_TRUE(stored("SQL_Prod").requiresReentry);
    EXPECT_EQ(decrypted("SQL_Prod"), " s3cret ");

    // A new value replaces the old and clears the flag; an emptied user name is stored as NULL.
    test::whenModal<SecretFormDialog>([](SecretFormDialog *form) {
        // The field holds "etl" from the previous edit. Clearing it must read back as no value,
        // not as an empty string, and the table then shows the dash.
        form->usernameField()->clear();
        form->valueField()->setText("n3w");
        form->findChild<QPushButton *>("secretFormSave")->click();
    });
    fresh.editSecret("SQL_Prod");
    EXPECT_FALSE(stored("SQL_Prod").requiresReentry);
    EXPECT_EQ(stored("SQL_Prod").username, std::nullopt);
    EXPECT_EQ(decrypted("SQL_Prod"), "n3w");
    EXPECT_EQ(fresh.table()->item(0, 2)->text(), "—");

    // Deleting a secret a flow names asks first and lists the flow.
    withProject([](DuckDbManager &m) {
        // The flow refers to the secret only inside its JSON, yet the question below must list it
        // by its name, "Nightly".
        return m.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', "
                         "'{\"secretName\":\"SQL_Prod\"}')");
    });
    QStringList questions;
    fresh.setDeleteConfirmer([&](QWidget *, const QString &question) {
        questions << question;
        // Refuses the first question and accepts the second: the count is 1 after the first, and 1
        // > 1 is false; after the second, 2 > 1 is true.
        return questions.size() > 1;
    });
    fresh.deleteSecret("SQL_Prod");
    // The refusal leaves the row in place, so the second attempt still has a secret to delete.
    EXPECT_EQ(fresh.table()->rowCount(), 1);
    test::whenModal<SecretFormDialog>(
        [](SecretFormDialog *form) { form->findChild<QPushButton *>("secretFormDelete")->click(); });
    fresh.editSecret("SQL_Prod"); // the form's Delete button leads to the same question
    // Stops the test here if a question is missing, since the next line indexes into the list.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], "Secret \"SQL_Prod\" is referenced by:\n\n• Flow: Nightly\n\nDelete anyway?");
    EXPECT_EQ(fresh.messageLabel()->text(), "No secrets saved yet.\nClick Add Secret to store a password or token.");
    // With no references the question shrinks to one line, without the list or "anyway".
    EXPECT_EQ(SecretsManagerDialog::deleteQuestion("db", {}), "Delete secret \"db\"?");
}

// While the manager is open the window behind it is dimmed, so the sidebar's text at the dialog's edge reads as the
// page's, not as text cut short; the page is as it was once the manager closes.
TEST_F(SecretsScreensTest, TheManagerDimsTheWindowBehindItWhileOpen) {
    QWidget window;
    window.resize(1280, 800);
    window.show();
    // After the manager closes this is only compared with null, because the widget is gone by
    // then. Its geometry is therefore copied while it still exists.
    QWidget *scrimWhileOpen = nullptr;
    QRect covered;
    test::whenModalNamed<QDialog>("secretsManager", [&](QDialog *dialog) {
        scrimWhileOpen = window.findChild<QWidget *>("modalScrim");
        if (scrimWhileOpen)
            covered = scrimWhileOpen->geometry();
        // Ends the modal window; without it the show call below would not return.
        dialog->reject();
    });
    SecretsManagerDialog::show(&window, project);
    ASSERT_NE(scrimWhileOpen, nullptr);
    EXPECT_EQ(covered, window.rect());
    // findChild finds hidden children too, so a null result means the scrim was removed, not
    // merely hidden.
    EXPECT_EQ(window.findChild<QWidget *>("modalScrim"), nullptr);
}

TEST_F(SecretsScreensTest, NamePickerListsSecretsAndReloadsOnRequest) {
    SecretNamePicker picker;
    std::vector<std::optional<QString>> choices;
    // Records every reported choice, with nullopt standing for the "None" entry.
    picker.setOnChanged([&](const std::optional<QString> &name) { choices.push_back(name); });
    picker.setProjectPath(std::nullopt);
    EXPECT_TRUE(picker.isHidden());

    withProject([](DuckDbManager &m) {
        SecretsRepository repository(DpapiSecretEncryption::instance());
        repository.addSecret(m, "Api1", KtoSecretType::apiToken, "t", {}, {});
        repository.addSecret(m, "Old", KtoSecretType::password, "p", {}, {});
        repository.markRequiresReentry(m, "Old");
        return 0;
    });
    // The name is set before there is a list to find it in; the picker must keep it and select it
    // once the list arrives.
    picker.setSelectedName("Old");
    picker.setProjectPath(project);
    EXPECT_FALSE(picker.isHidden());
    ASSERT_TRUE(test::waitFor([&] { return !picker.isLoading(); }));
    QComboBox *combo = picker.comboBox();
    // The "None" entry comes first, then the two secrets: Api1 at index 1 and Old at index 2.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "None — enter password manually");
    EXPECT_EQ(combo->itemText(2), "Old (requires re-entry)");
    EXPECT_EQ(combo->currentIndex(), 2);
    // Qt emits activated only for a user's choice, not for a change made in code, so the test
    // emits it by hand.
    emit combo->activated(1);
    emit combo->activated(0);
    // Exactly two entries also shows that setting the name and loading the list reported nothing.
    EXPECT_EQ(choices, (std::vector<std::optional<QString>>{QString("Api1"), std::nullopt}));

    withProject([](DuckDbManager &m) {
        SecretsRepository(DpapiSecretEncryption::instance()).addSecret(m, "New", KtoSecretType::other, "n", {}, {});
        return 0;
    });
    // The picker does not follow changes in the file by itself; a new reload counter value makes
    // it read again.
    EXPECT_EQ(combo->count(), 3);
    picker.setReloadCounter(1);
    ASSERT_TRUE(test::waitFor([&] { return !picker.isLoading(); }));
    EXPECT_EQ(combo->count(), 4);
    EXPECT_FALSE(DuckDbManager::instance().isOpen());
}

// A configuration that names a secret the project no longer holds still sends its placeholder, so the
// picker shows that name as missing, not "None".
TEST_F(SecretsScreensTest, NamePickerShowsAStoredNameThatIsNotListedAsMissing) {
    withProject([](DuckDbManager &m) {
        SecretsRepository(DpapiSecretEncryption::instance()).addSecret(m, "Api1", KtoSecretType::apiToken, "t", {}, {});
        return 0;
    });
    std::vector<std::optional<QString>> choices;
    SecretNamePicker picker;
    picker.setOnChanged([&](const std::optional<QString> &name) { choices.push_back(name); });
    picker.setSelectedName("Gone");
    picker.setProjectPath(project);
    ASSERT_TRUE(test::waitFor([&] { return !picker.isLoading(); }));
    QComboBox *combo = picker.comboBox();
    // "None", Api1 and an extra entry for the name that was not found.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Gone (missing)");
    // The item's data holds the bare name, so the "(missing)" suffix stays a matter of display.
    EXPECT_EQ(combo->currentData().toString(), "Gone");
    emit combo->activated(0);
    EXPECT_EQ(choices, (std::vector<std::optional<QString>>{std::nullopt}));
}

TEST_F(SecretsScreensTest, TypingTwoBracesOpensThePickerAndLeavesNoBrace) {
    QLineEdit field;
    field.setText("https://h/?t=");
    SecretAwareVariableF2Scope scope(&field, project);
    // The first request gets a placeholder and the second an empty answer, which the lambda turns
    // into a cancel. A third request reads past the end, where QStringList::value returns an empty
    // string, so it cancels too.
    QStringList answers{"{{SECRET.Api1.API}}", ""};
    int asked = 0;
    scope.setPicker([&](QWidget *, const QString &path) -> std::optional<QString> {
        EXPECT_EQ(path, project);
        const QString answer = answers.value(asked++);
        return answer.isEmpty() ? std::nullopt : std::optional(answer);
    });
    field.setCursorPosition(field.text().size());
    // The placeholder brings its own two braces, so a typed brace left behind would show up as a
    // third.
    type(&field, "{{");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(field.text(), "https://h/?t={{SECRET.Api1.API}}");
    EXPECT_EQ(field.cursorPosition(), field.text().size());
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&field, &f2); // cancelled: nothing inserted
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(field.text(), "https://h/?t={{SECRET.Api1.API}}");
    type(&field, "&u={{"); // cancelled: neither brace stays
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(field.text(), "https://h/?t={{SECRET.Api1.API}}&u=");
    // The last argument marks the press as an auto-repeat.
    QKeyEvent held(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&field, &held); // a held key opens nothing
    EXPECT_EQ(asked, 3);

    QLineEdit plain;
    SecretAwareVariableF2Scope none(&plain, std::nullopt);
    none.setPicker([&](QWidget *, const QString &) -> std::optional<QString> {
        ADD_FAILURE() << "no picker without a project";
        return std::nullopt;
    });
    // Without a project the braces are ordinary text and stay in the field.
    type(&plain, "{{");
    EXPECT_EQ(plain.text(), "{{");
}

TEST_F(SecretsScreensTest, PickerDialogGroupsSearchesAndInsertsPlaceholders) {
    withProject([](DuckDbManager &m) {
        SecretsRepository(DpapiSecretEncryption::instance())
            .addSecret(m, "Db1", KtoSecretType::password, "p", "ann", {});
        return 0;
    });
    SecretAwareVariablePickerDialog picker(project);
    ASSERT_TRUE(test::waitFor([&] { return !picker.loading(); }));
    QStringList texts;
    for (int i = 0; i < picker.list()->count(); ++i)
        texts << picker.list()->item(i)->text();
    EXPECT_EQ(texts,
              (QStringList{"Secrets", "{{SECRET.Db1.Password}}\nPassword", "{{SECRET.Db1.Username}}\nPassword"}));
    // Without flags the header can be neither selected nor clicked, so it can't be chosen as a
    // placeholder.
    EXPECT_EQ(picker.list()->item(0)->flags(), Qt::NoItemFlags);
    picker.searchField()->setText("nothing");
    EXPECT_EQ(picker.messageLabel()->text(), "No matches.");
    // The lower-case search matches "Username". The group's header stays above the match, hence
    // two rows with the match at index 1.
    picker.searchField()->setText("user");
    ASSERT_EQ(picker.list()->count(), 2);
    emit picker.list()->itemClicked(picker.list()->item(1));
    EXPECT_EQ(picker.chosen(), "{{SECRET.Db1.Username}}");
    EXPECT_FALSE(DuckDbManager::instance().isOpen());
}

// Both pickers read their lists off the UI thread: while a run holds the project the window goes on
// answering and the pickers show that they are loading; the lists arrive once the engine is free.
TEST_F(SecretsScreensTest, PickersLoadTheirListsWhileTheProjectIsBusy) {
    withProject([](DuckDbManager &m) {
        SecretsRepository(DpapiSecretEncryption::instance()).addSecret(m, "Db1", KtoSecretType::password, "p", {}, {});
        return 0;
    });
    DuckDbManager &manager = DuckDbManager::instance();
    // Opened directly and not through withProject, which would close the project again before the
    // pickers start.
    manager.openProject(project); // the window's own project, as while a flow runs
    {
        // Everything in this block is destroyed before the project is closed below, the pickers
        // included.
        test::BusyEngine busy(manager);
        test::UiHeartbeat heartbeat;
        SecretNamePicker picker;
        picker.setProjectPath(project);
        SecretAwareVariablePickerDialog dialog(project);
        // The condition is never true, so the wait runs to its limit and gives the heartbeat time
        // to record any gap.
        test::waitFor([] { return false; }, 300);
        EXPECT_LT(heartbeat.longestGapMs(), test::kAnsweringGapMs);
        EXPECT_TRUE(picker.isLoading());
        EXPECT_FALSE(picker.comboBox()->isEnabled());
        EXPECT_TRUE(dialog.loading());
        // The engine has to be released before the next wait, or neither list could arrive.
        busy.release();
        ASSERT_TRUE(test::waitFor([&] { return !picker.isLoading() && !dialog.loading(); }));
        // "None" and Db1.
        EXPECT_EQ(picker.comboBox()->count(), 2);
        EXPECT_TRUE(picker.comboBox()->isEnabled());
        EXPECT_EQ(dialog.list()->count(), 2); // the group's header and the password
    }
    // Compare the earlier tests, where the pickers opened the project themselves and it was closed
    // again after loading.
    EXPECT_TRUE(manager.isOpen()) << "the pickers leave a project they did not open";
    manager.closeProject();
}

TEST_F(SecretsScreensTest, UpdateSecretsLinkOpensTheManagerAndReportsItsClose) {
    int closed = 0;
    ImportSecretsManagerLink hidden(
        std::nullopt, [&] { ++closed; }, true);
    EXPECT_TRUE(hidden.isHidden());
    // The blanks around the path are deliberate: the opener must receive the path without them.
    ImportSecretsManagerLink link(
        "  " + project + " ", [&] { ++closed; }, false);
    EXPECT_FALSE(link.isHidden());
    EXPECT_EQ(link.button()->text(), "Update secrets");
    QStringList opened;
    // Replaces the manager window and returns at once, which the link treats as the manager having
    // closed, so one click raises the counter to 1.
    link.setOpener([&](QWidget *, const QString &path) { opened << path; });
    link.button()->click();
    EXPECT_EQ(opened, QStringList{project});
    EXPECT_EQ(closed, 1);
}

} // namespace
