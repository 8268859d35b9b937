// The ACL project's information and table properties dialogs, the script editor and the script dialogs.

#include "acl/acl_project_dialogs.h"
#include "acl/acl_project_info.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_script_editor.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Checks the ACL project screens against real files in a temporary folder. Project text goes to
// disk, a dialog or editor is built on that path, and its child widgets are then read or driven
// directly. The info and properties dialogs are inspected without being run; the script dialogs
// block, so a queued callback has to answer them. Saved scripts are read back through the parser,
// which ties the screens to what is stored in the file. The fixture supplies only a path, so the
// project exists once a test creates something there.
class AclProjectScreensTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each gets its own folder, deleted along
    // with its contents when the fixture goes.
    QTemporaryDir dir;
    QString project;

    // Sets the path without creating anything, which lets a test put a directory there instead of
    // a file.
    void SetUp() override { project = dir.filePath("Audit.ACL"); }
    // Truncates, so a second call replaces the earlier content. It must stay void because
    // ASSERT_TRUE returns from the function it stands in.
    void write(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // An unreadable file gives the same empty result as an empty one, so compare against non-empty
    // bytes when that difference matters.
    QByteArray read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Collects label texts in the order findChildren returns them; the count checks rely on that
    // order to pair a number with its caption.
    static QStringList labels(QWidget *widget) {
        QStringList texts;
        for (QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
};

TEST_F(AclProjectScreensTest, ProjectInfoCountsTablesWithoutTaskTablesAndNamesTheFile) {
    // task1, Task12 and t_temp_task3 are the tables left out of the count: letter case and the
    // t_temp_ prefix make no difference. taskforce has no digits after "task" and still counts.
    write(project, "@ACL1800\n"
                   "^LAYOUT   Sales   4 D.T,\nA ASCII 1 4\n"
                   "^LAYOUT   task1   4 D.T,\nA ASCII 1 4\n"
                   "^LAYOUT   Task12   4 D.T,\nA ASCII 1 4\n"
                   "^LAYOUT   t_temp_task3   4 D.T,\nA ASCII 1 4\n"
                   "^LAYOUT   taskforce   4 D.T,\nA ASCII 1 4\n"
                   "^BATCH Audit\nOPEN Sales\n");
    std::unique_ptr<QDialog> dialog(AclProjectDialogs::buildProjectInfoDialog(nullptr, std::nullopt, project));
    const QStringList texts = labels(dialog.get());
    EXPECT_TRUE(texts.contains("Audit.ACL")) << "the file as it is named on disk";
    EXPECT_TRUE(texts.contains("ACL Project File loaded"));
    // Tables 2 (Sales and taskforce), Scripts 1, Flows 0, in this order.
    const qsizetype tables = texts.indexOf("Tables");
    // The number is the label just before its caption, so the caption must be found at index 1 or
    // later before tables - 1 is read.
    ASSERT_GE(tables, 1);
    EXPECT_EQ(texts.at(tables - 1), "2");
    EXPECT_EQ(texts.at(texts.indexOf("Scripts") - 1), "1");
    EXPECT_EQ(texts.at(texts.indexOf("Flows") - 1), "0");
    EXPECT_EQ(dialog->width(), 400);

    std::unique_ptr<QDialog> named(AclProjectDialogs::buildProjectInfoDialog(nullptr, QString("Vendors"), project));
    EXPECT_TRUE(labels(named.get()).contains("Audit.ACL")) << "the file's own name, whatever the project is called";
    // With no file at the path the dialog is reduced to a single message label and has no buttons,
    // but a dialog is still returned.
    std::unique_ptr<QDialog> missing(
        AclProjectDialogs::buildProjectInfoDialog(nullptr, QString("X"), dir.filePath("none.ACL")));
    EXPECT_EQ(labels(missing.get()), QStringList{"Selected project file does not exist."});
    EXPECT_TRUE(missing->findChildren<QPushButton *>().isEmpty());
}

TEST_F(AclProjectScreensTest, TablePropertiesShowTheDataFileAndFieldsOrWhatIsUnknown) {
    write(project, "@ACL1800\n^LAYOUT   Items   10 D.T,\n"
                   "CODE   ASCII   1 4\n"
                   "AMT    PACKED  5 6 2\n"
                   "^FORMAT Items Items \"\" \"Items.fil\" 0 ASCII\n"
                   "^LAYOUT   Gone   4 D.T,\nA ASCII 1 4\n"
                   "^FORMAT Gone Gone \"\" \"Gone.fil\" 0 ASCII\n");
    // Each record is 10 bytes, matching the layout length: "C", three digits, then 6 packed bytes.
    // The modulo keeps the number at three digits, so i = 1233 gives C233.
    QByteArray data;
    for (int i = 0; i < 1234; ++i)
        data +=
            QByteArray("C") + QByteArray::number(i % 1000).rightJustified(3, '0') + QByteArray::fromHex("00000001234C");
    write(dir.filePath("Items.fil"), data);
    const AclTableProperties items = AclProjectInfo::tableProperties(project, "Items");
    // Built without a parent, so the unique_ptr is the sole owner and deletes the dialog.
    std::unique_ptr<QDialog> dialog(AclProjectDialogs::buildTablePropertiesDialog(nullptr, items));
    QStringList texts = labels(dialog.get());
    EXPECT_EQ(dialog->windowTitle(), "Table Properties");
    // 1234 records of 10 bytes make 12340 bytes; divided by 1024 that is 12.05 KB, and divided by
    // the record length it gives back 1,234.
    for (const char *text : {"Table Name:", "Items", "File Location:", "File Size:", "12.05 KB",
                             "Record Count:", "1,234", "Field Count:", "2", "Fields:"})
        EXPECT_TRUE(texts.contains(text)) << text << " in " << texts.join("|").toStdString();
    EXPECT_TRUE(texts.join("\n").contains("PACKED (position: 5, length: 6, 2 decimals)"));

    // Gone.fil is never written. The table still gets a dialog, but the location and size rows are
    // dropped and what depends on the data reads "Unable to determine".
    std::unique_ptr<QDialog> gone(
        AclProjectDialogs::buildTablePropertiesDialog(nullptr, AclProjectInfo::tableProperties(project, "Gone")));
    texts = labels(gone.get());
    EXPECT_TRUE(texts.contains("Unable to determine"));
    EXPECT_FALSE(texts.contains("File Location:"));
    EXPECT_FALSE(texts.contains("File Size:"));
}

// The editor shows the script without its folder line and the blank line after it. Saving puts the
// folder line back in front of the edited text, but not that blank line.
TEST_F(AclProjectScreensTest, ScriptEditorHidesTheFolderLineAndWritesItBack) {
    write(project, "@ACL1800\n^BATCH Audit\n[PARENT_FOLDER_ID] 4\n\nOPEN Sales");
    AclScriptEditorInline editor("Audit", project);
    auto *text = editor.findChild<QPlainTextEdit *>("aclScriptText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), "OPEN Sales");
    EXPECT_FALSE(editor.hasChanges());
    int firstChanges = 0, saves = 0;
    QObject::connect(&editor, &AclScriptEditorInline::firstChange, [&] { ++firstChanges; });
    QObject::connect(&editor, &AclScriptEditorInline::saved, [&] { ++saves; });
    // Two separate edits before the save, so a signal sent on every change would be counted twice.
    text->setPlainText("OPEN Sales\nCOUNT");
    text->appendPlainText("TOTAL");
    EXPECT_EQ(firstChanges, 1); // once until the next save
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(editor.hasChanges());
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Audit"),
              QString("[PARENT_FOLDER_ID] 4\nOPEN Sales\nCOUNT\nTOTAL"));
    // The save re-armed the signal, so the next edit is reported as a first change again.
    text->appendPlainText("X");
    EXPECT_EQ(firstChanges, 2);
}

// A script read while the project file could not be read must not be saved as an empty text over the
// stored one: the editor is read-only with the error until Retry reads it.
TEST_F(AclProjectScreensTest, ScriptEditorThatCouldNotReadTheScriptRefusesToSaveUntilRetried) {
    // A directory at the project path exists but cannot be opened as a file, which makes the load
    // in the constructor fail.
    ASSERT_TRUE(QDir().mkdir(project)); // the path cannot be read as a file
    AclScriptEditorInline editor("Audit", project);
    int loadChanges = 0;
    // Connected after construction, so the count covers only what Retry triggers, not the failed
    // first load.
    QObject::connect(&editor, &AclScriptEditorInline::loadStateChanged, [&] { ++loadChanges; });
    auto *text = editor.findChild<QPlainTextEdit *>("aclScriptText");
    auto *problem = editor.findChild<QWidget *>("aclScriptLoadProblem");
    ASSERT_TRUE(text && problem);
    EXPECT_FALSE(editor.canSave());
    EXPECT_TRUE(text->isReadOnly());
    // The editor is never shown, so isVisible() would be false either way; isHidden() reports the
    // widget's own state.
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(editor.findChild<QLabel *>("aclScriptLoadProblemText")->text(),
              "The script could not be loaded: The project file cannot be read");

    ASSERT_TRUE(QDir().rmdir(project));
    const QByteArray stored = "@ACL1800\n^BATCH Audit\n[PARENT_FOLDER_ID] 4\nOPEN Sales";
    write(project, stored);
    // The file is readable again, yet save() must still refuse: the editor holds no loaded text,
    // and writing it would wipe out "OPEN Sales".
    EXPECT_FALSE(editor.save()); // still the text of the failed load
    EXPECT_EQ(read(project), stored);

    editor.findChild<QPushButton *>("aclScriptRetryLoad")->click();
    EXPECT_EQ(loadChanges, 1);
    EXPECT_TRUE(editor.canSave());
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_TRUE(problem->isHidden());
    EXPECT_EQ(text->toPlainText(), "OPEN Sales");
    EXPECT_FALSE(editor.hasChanges()); // the loaded text is not an edit
    text->appendPlainText("COUNT");
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Audit"), QString("[PARENT_FOLDER_ID] 4\nOPEN Sales\nCOUNT"));
}

// Both dialogs block inside the call under test, so the answering callback is queued first and
// runs once the dialog's event loop starts.
TEST_F(AclProjectScreensTest, NewAndDuplicateScriptDialogs) {
    write(project, "@ACL1800\n^BATCH Audit\nOPEN Sales\n^BATCH Audit_2\nX\n^BATCH Audit_3\nY\n");
    QStringList reloads, opened;
    // New: the name is typed with blanks around it and created trimmed.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit *>("nameField")->setText("  Vendors  ");
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Create")
                button->click();
    });
    AclScriptDialogs::createNewScript(
        nullptr, project, [&] { reloads << "new"; }, [] { return true; }, [&](const QString &name) { opened << name; });
    EXPECT_EQ(opened, QStringList{"Vendors"});
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Vendors"), QString("COMMENT New script created\n"));

    // Duplicate: Audit_4 is proposed; an empty name is refused with the dialog kept open.
    QString proposal, emptyError;
    // Capturing locals by reference works because duplicateScript returns only after the dialog
    // closes, while they are still alive.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto *field = dialog->findChild<QLineEdit *>("nameField");
        proposal = field->text();
        QPushButton *create = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Create Duplicate")
                create = button;
        // A single blank counts as an empty name, so the check applies to the trimmed text.
        field->setText(" ");
        create->click();
        emptyError = dialog->findChild<QLabel *>("nameError")->text();
        EXPECT_TRUE(dialog->isVisible());
        field->setText(proposal);
        create->click();
    });
    AclScriptDialogs::duplicateScript(nullptr, project, "Audit", [&] { reloads << "dup"; });
    // Audit_2 and Audit_3 are taken, so the first free number is 4.
    EXPECT_EQ(proposal, "Audit_4");
    EXPECT_EQ(emptyError, "Script name cannot be empty");
    // The copy holds the source's text without its ^BATCH line or the line break before the next
    // script.
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Audit_4"), QString("OPEN Sales"));
    EXPECT_EQ(reloads, (QStringList{"new", "dup"}));
}

} // namespace
} // namespace kto
