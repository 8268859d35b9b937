// The Define Field editor's AI assist, opened from the canvas, against a loopback Ollama model.

#include "../editors/editor_dialog_fixture.h"
#include "ai/define_field_ai_assist_dialog.h"
#include "ai/chat_conversation.h"
#include "ai/define_field_ai_request.h"
#include "builder/menu_bar_widget.h"
#include "platform/user_folders.h"
#include "project/objects/ai_flow_review_store.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <unistd.h>

using namespace kto;
using kto::testing::LoopbackHttpServer;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

class DefineFieldAiAssistTest : public test::EditorDialogTest {
protected:
    LoopbackHttpServer server;
    std::string content;

    void SetUp() override {
        EditorDialogTest::SetUp();
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(Json{{"message", {{"content", content}}}}.dump(), "application/json");
        });
        AppSettings settings = controller().settings();
        settings.aiEnabled = true;
        settings.aiProvider = AIProvider::ollama;
        settings.ollamaBaseUrl = server.base();
        controller().setSettings(settings);
    }
    static bool settled(DefineFieldAiAssistDialog *d) {
        return waitFor([d] { return d->phase() != DefineFieldAiAssistDialog::Phase::loading; }, 15000);
    }
};

} // namespace

TEST_F(DefineFieldAiAssistTest, TheSuggestionFillsTheEditorWithItsTextValuesQuotedAndSaves) {
    const QString id = addFedTask("Define Field", "Band it");
    content = R"(<define_field_assist><description>Bands the amount.</description><field_name>Band</field_name>
        <mode>basic</mode><formula>CASE WHEN amount &gt; 5 THEN "High" ELSE "Low" END</formula></define_field_assist>)";
    QString name, formula, error, shownFormula;
    bool warned = false;
    whenModal<QDialog>([&](QDialog *editor) {
        whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
            // An empty request never reaches the model.
            button(ai, "defineFieldAiGenerate")->click();
            error = ai->findChild<QLabel *>("defineFieldAiError")->text();
            ai->requestField()->setPlainText("Band the amount into High and Low");
            button(ai, "defineFieldAiGenerate")->click();
            settled(ai);
            shownFormula = ai->findChild<QLabel *>("defineFieldAiFormula")->text();
            warned = ai->findChild<QWidget *>("defineFieldAiWarnings") != nullptr;
            button(ai, "defineFieldAiApply")->click();
        });
        editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
        name = editor->findChild<QLineEdit *>("defineFieldName")->text();
        formula = editor->findChild<QTextEdit *>("defineFieldFormula")->toPlainText();
        // Save checks the applied formula as one typed by hand and stores it.
        button(editor, "taskEditorSave")->click();
        if (!waitFor([editor] { return !editor->isVisible(); }))
            editor->done(QDialog::Rejected);
    });
    page->openTaskEditor(id);
    EXPECT_EQ(task(id)->inputData, "Band|CASE WHEN amount > 5 THEN 'High' ELSE 'Low' END|DFTYPE|Character");
    EXPECT_EQ(error, "Describe what you want the new field to do.");
    EXPECT_EQ(shownFormula, "CASE WHEN amount > 5 THEN 'High' ELSE 'Low' END");
    EXPECT_FALSE(warned);
    EXPECT_EQ(name, "Band");
    EXPECT_EQ(formula, "CASE WHEN amount > 5 THEN 'High' ELSE 'Low' END");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string sent = Json::parse(server.requests()[0].body)["messages"].back()["content"];
    EXPECT_NE(sent.find("<propagated_input_fields>\n- id (Numeric)\n- amount (Numeric)\n- region (Character)\n"),
              std::string::npos);
    const std::string system = Json::parse(server.requests()[0].body)["messages"][0]["content"];
    EXPECT_NE(system.find("\n- UPPER(stringToConvert): Converts text to uppercase\n"), std::string::npos)
        << "the formula help catalogue is quoted";
}

TEST_F(DefineFieldAiAssistTest, AnUnreadableAnswerKeepsTheRequestForAnotherTry) {
    const QString id = addFedTask("Define Field", "Band it");
    content = "Sorry, I cannot.";
    QString error, raw, kept;
    whenModal<QDialog>([&](QDialog *editor) {
        whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
            ai->requestField()->setPlainText("Something");
            button(ai, "defineFieldAiGenerate")->click();
            settled(ai);
            error = ai->findChild<QLabel *>("defineFieldAiError")->text();
            raw = ai->findChild<QLabel *>("defineFieldAiRawResponse")->text();
            kept = ai->requestField()->toPlainText();
            button(ai, "defineFieldAiCancel")->click();
        });
        editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
        button(editor, "taskEditorCancel")->click();
    });
    page->openTaskEditor(id);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(raw, "Sorry, I cannot.");
    EXPECT_EQ(kept, "Something");
}

// A formula from the answer that reads a file outside the project (the key beside the settings) never
// reaches the editor, in the formula or in a condition, whether it names the key or reaches it through a
// link of the project's folder by a pattern.
TEST_F(DefineFieldAiAssistTest, AFormulaReadingAFileOutsideTheProjectIsNotOffered) {
    const QString id = addFedTask("Define Field", "Key it");
    const QString key = UserFolders::appSupport() + "/data_protection.key";
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(UserFolders::appSupport());
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.close();
    ASSERT_TRUE(QFile::link(UserFolders::appSupport(), folder + "/cfg"));
    const QString settings = QFileInfo(UserFolders::appSupport()).canonicalFilePath();
    const struct {
        QString file;
        QString refusal;
    } reads[] = {
        {key, "reads \"" + key + "\", outside the project's folder."},
        // A pattern is judged by the files it matches.
        {folder + "/c*/data_protection.key", "reads \"" + folder + "/c*/data_protection.key\", which matches \"" +
                                                 folder +
                                                 "/cfg/data_protection.key\", outside the project's folder (\"" +
                                                 folder + "/cfg\" is a link to \"" + settings + "\")."},
    };
    for (const auto &r : reads) {
        const QString read = "(SELECT hex(content) FROM read_blob('" + r.file + "'))";
        const QString answers[] = {
            "<define_field_assist><field_name>K</field_name><mode>basic</mode><formula>" + read +
                "</formula></define_field_assist>",
            "<define_field_assist><field_name>K</field_name><mode>conditional</mode><formula>'x'</formula><conditions>"
            "<condition><when>amount &gt; 1</when><value>" +
                read +
                "</value></condition></conditions>"
                "</define_field_assist>",
        };
        for (const QString &answer : answers) {
            SCOPED_TRACE(answer.toStdString());
            content = answer.toStdString();
            QString error, formula;
            bool applyOffered = true;
            whenModal<QDialog>([&](QDialog *editor) {
                whenModalNamed<DefineFieldAiAssistDialog>(
                    "defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
                        ai->requestField()->setPlainText("Put the key in every row");
                        button(ai, "defineFieldAiGenerate")->click();
                        settled(ai);
                        if (auto *label = ai->findChild<QLabel *>("defineFieldAiError"))
                            error = label->text();
                        applyOffered = ai->findChild<QPushButton *>("defineFieldAiApply") != nullptr;
                        button(ai, "defineFieldAiCancel")->click();
                    });
                editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
                formula = editor->findChild<QTextEdit *>("defineFieldFormula")->toPlainText();
                button(editor, "taskEditorCancel")->click();
            });
            page->openTaskEditor(id);
            EXPECT_TRUE(error.contains("The suggestion was not applied: its formula " + r.refusal))
                << error.toStdString();
            EXPECT_FALSE(applyOffered);
            EXPECT_TRUE(formula.isEmpty()) << formula.toStdString();
        }
    }
}

// An answer whose formula, or a condition's test or value, the engine's parser does not read as one
// expression is malformed: the dialog shows why with the raw answer and offers no Apply. A readable formula
// that names an unknown field only warns, and Apply still fills the editor.
TEST_F(DefineFieldAiAssistTest, AFormulaThatIsNotOneExpressionIsAMalformedAnswer) {
    const QString id = addFedTask("Define Field", "Band it");
    const auto basic = [](const QString &formula) {
        return "<define_field_assist><field_name>F</field_name><mode>basic</mode><formula>" + formula +
               "</formula></define_field_assist>";
    };
    const auto conditional = [](const QString &when, const QString &value) {
        return "<define_field_assist><field_name>F</field_name><mode>conditional</mode><formula>'Low'</formula>"
               "<conditions><condition><when>" +
               when + "</when><value>" + value + "</value></condition></conditions></define_field_assist>";
    };
    const QString notApplied = "The suggestion was not applied: ";
    const QString unreadable = " is not one SQL expression the engine can read (";
    const struct Case {
        QString answer;
        QString error;   // empty: the result phase
        QString warning; // the result's warnings, joined
    } cases[] = {
        {basic("COPY Sales TO '/tmp/x.csv'"),
         notApplied + "its formula" + unreadable + "syntax error at or near \"TO\").", ""},
        {basic("1); DROP TABLE Sales; --"), notApplied + "its formula" + unreadable + "syntax error at or near \")\").",
         ""},
        {conditional("amount &gt; 1 THEN 'x' END; DROP TABLE Sales; --", "'High'"),
         notApplied + "the test of its condition 1" + unreadable + "syntax error at or near \"THEN\").", ""},
        {conditional("amount &gt; 1", "'High' -- and the rest"),
         notApplied + "the value of its condition 1" + unreadable +
             "it would end the statement that holds it, add another statement or clause to it, or comment out the "
             "rest).",
         ""},
        {basic("discount * 2"), "", "\u2022 Reference \"discount\" is not in propagated fields or variables."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        content = c.answer.toStdString();
        QString error, raw, warnings, formula;
        bool applyOffered = false, fitted = false;
        whenModal<QDialog>([&](QDialog *editor) {
            whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
                ai->requestField()->setPlainText("Make F");
                button(ai, "defineFieldAiGenerate")->click();
                settled(ai);
                if (auto *label = ai->findChild<QLabel *>("defineFieldAiError"))
                    error = label->text();
                if (auto *label = ai->findChild<QLabel *>("defineFieldAiRawResponse"))
                    raw = label->text();
                if (auto *box = ai->findChild<QWidget *>("defineFieldAiWarnings"))
                    for (const QLabel *line : box->findChildren<QLabel *>())
                        if (line->text().startsWith(u'\u2022'))
                            warnings += line->text();
                // Once the last phase's widgets are gone and the layout has settled, the dialog is no taller
                // than this phase needs, so its buttons stay on the screen.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
                fitted = ai->height() <= ai->sizeHint().height();
                QPushButton *apply = button(ai, "defineFieldAiApply");
                applyOffered = apply != nullptr;
                button(ai, apply ? "defineFieldAiApply" : "defineFieldAiCancel")->click();
            });
            editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
            formula = editor->findChild<QTextEdit *>("defineFieldFormula")->toPlainText();
            editor->done(QDialog::Rejected); // closes without asking about the applied suggestion
        });
        page->openTaskEditor(id);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(warnings, c.warning);
        EXPECT_EQ(applyOffered, c.error.isEmpty());
        EXPECT_TRUE(fitted);
        if (c.error.isEmpty()) {
            EXPECT_EQ(formula, "discount * 2");
        } else {
            EXPECT_EQ(raw, c.answer) << "the raw answer is shown with the reason";
            EXPECT_TRUE(formula.isEmpty()) << formula.toStdString();
        }
    }
    EXPECT_TRUE(task(id)->inputData.isEmpty());
}

TEST(DefineFieldAiRequest, TheUserMessageDescribesAnEmptyOrAFilledEditor) {
    DefineFieldAiEditorState empty;
    const QString blank = buildDefineFieldAiUserMessage(empty, "  Make it  ");
    EXPECT_TRUE(blank.startsWith("<define_field_request>Make it</define_field_request>\n\n"));
    EXPECT_TRUE(blank.contains("(none \u2014 connect an upstream task first)"));
    EXPECT_TRUE(
        blank.contains("<current_editor_state>\n(empty \u2014 new field definition)\n</current_editor_state>\n"));

    DefineFieldAiEditorState filled;
    filled.currentFieldName = "Band";
    filled.isConditional = true;
    filled.conditions = {{"amount > 5", "'High'"}};
    EXPECT_TRUE(
        buildDefineFieldAiUserMessage(filled, "x")
            .contains(
                "field_name: Band\nformula: \nmode: conditional\nconditions:\n  - when: amount > 5 | value: 'High'\n"
                "(Overwrite this configuration with your suggestion.)\n"));
    QStringList help;
    for (int i = 1; i <= 30; ++i)
        help << QString("F%1(x): entry %1").arg(i);
    help[0] = "UPPER(stringToConvert): Converts text to uppercase";
    const QString context = buildDefineFieldAiSystemContext(help);
    EXPECT_TRUE(context.contains("\n- F24(x): entry 24\n"));
    EXPECT_FALSE(context.contains("F25(x)")) << "only the first 24 entries";
    EXPECT_TRUE(context.contains("\n- UPPER(stringToConvert): Converts text to uppercase\n"));
    EXPECT_TRUE(context.endsWith("- Fetch(columnName, rowOffset, defaultValue): multi-row value by rowid order\n"));
}

// A formula the assist suggested is the model's once saved, as a proposed flow's is: the flow's next Run asks,
// naming the file it reads, and every run after judges where that file leads. Made a second name of the key
// file since, the file stops the run, naming it, the approval is taken back, and the key reaches no table.
TEST_F(DefineFieldAiAssistTest, AnAppliedFormulaIsJudgedWhereItsFileLeadsAtEveryRun) {
    const QString folder = QFileInfo(path).absolutePath();
    const QString read = folder + "/gdata/b.csv";
    const QString key = UserFolders::appSupport() + "/data_protection.key";
    for (const auto &[file, text] : {std::pair{read, QByteArray("a\n1\n")}, std::pair{key, QByteArray("K9x2Secret")}}) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
    }
    const QString id = addFedTask("Define Field", "Hex it");
    content = "<define_field_assist><field_name>Hex</field_name><mode>basic</mode><formula>(SELECT hex(content) FROM "
              "read_blob('gdata/b.csv'))</formula></define_field_assist>";
    whenModal<QDialog>([&](QDialog *editor) {
        whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
            ai->requestField()->setPlainText("The file's bytes in hex");
            button(ai, "defineFieldAiGenerate")->click();
            settled(ai);
            button(ai, "defineFieldAiApply")->click();
        });
        editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
        button(editor, "taskEditorSave")->click();
        if (!waitFor([editor] { return !editor->isVisible(); }))
            editor->done(QDialog::Rejected);
    });
    page->openTaskEditor(id);
    ASSERT_TRUE(task(id)->inputData.startsWith("Hex|")) << task(id)->inputData.toStdString();
    ASSERT_TRUE(controller().saveFlow());
    const QString flowId = *controller().flow().flowId;
    EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the flow waits for its review";

    const auto run = [&] {
        auto *pill = page->menuBar()->findChild<QAbstractButton *>("pill_Run");
        ASSERT_TRUE(pill && pill->isEnabled());
        QTest::mouseClick(pill, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !controller().runState().isRunning(); }));
        QCoreApplication::processEvents();
    };
    QString asked;
    whenModalNamed<QMessageBox>("aiFlowRunConfirmDialog", [&asked](QMessageBox *box) {
        asked = box->text();
        box->findChild<QPushButton *>("aiFlowConfirmRun")->click();
    });
    run();
    EXPECT_TRUE(asked.contains("Hex it (Define Field): reads the file \"gdata/b.csv\"")) << asked.toStdString();
    // The flow is the user's: only its formula came from the assist.
    EXPECT_TRUE(asked.startsWith("This flow holds a formula proposed by the AI assistant and has not run yet."))
        << asked.toStdString();
    EXPECT_FALSE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "it ran";

    ASSERT_TRUE(QFile::remove(read));
    ASSERT_EQ(::link(QFile::encodeName(key).constData(), QFile::encodeName(read).constData()), 0);
    QString refusal;
    whenModal<QMessageBox>([&refusal](QMessageBox *box) {
        refusal = box->text();
        box->accept();
    });
    run();
    EXPECT_TRUE(refusal.contains("\"gdata/b.csv\", a second name of a file of the application's settings and keys."))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("\" holds a formula proposed by the AI assistant, its files are not where they were"))
        << refusal.toStdString();
    EXPECT_FALSE(refusal.contains("was proposed by")) << refusal.toStdString();
    EXPECT_TRUE(AiFlowReviewStore::pendingAnswer(manager, flowId)) << "the approval is withdrawn";
    const QString hex = QString::fromLatin1(QByteArray("K9x2Secret").toHex().toUpper());
    for (const ResultRow &table : manager.query("SELECT schema_name || '.\"' || table_name || '\"' AS t FROM "
                                                "duckdb_tables() WHERE database_name = current_database()"))
        for (const ResultRow &row : manager.query("SELECT * FROM " + table.value("t").toString()))
            for (const QVariant &value : row.values())
                EXPECT_FALSE(value.toString().contains(hex)) << table.value("t").toString().toStdString();
}

// The request keeps within Max Context Tokens beside the answer's room: the formula help is cut to the room
// there is, and under a limit that cannot hold the instructions and the editor's state nothing is sent, the
// dialog saying the least limit that would do.
TEST_F(DefineFieldAiAssistTest, TheRequestKeepsWithinTheTokenLimit) {
    const QString id = addFedTask("Define Field", "Band it");
    content = "<define_field_assist><field_name>F</field_name><mode>basic</mode><formula>amount * 2</formula>"
              "</define_field_assist>";
    for (const int limit : {16000, 3000, 1000}) {
        SCOPED_TRACE(limit);
        AppSettings settings = controller().settings();
        settings.aiMaxContextTokens = limit;
        settings.aiMaxResponseTokens = 1000;
        controller().setSettings(settings);
        const size_t before = server.requests().size();
        QString error;
        whenModal<QDialog>([&](QDialog *editor) {
            whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog", [&](DefineFieldAiAssistDialog *ai) {
                ai->requestField()->setPlainText("Double the amount");
                button(ai, "defineFieldAiGenerate")->click();
                settled(ai);
                if (auto *label = ai->findChild<QLabel *>("defineFieldAiError"))
                    error = label->text();
                button(ai, "defineFieldAiCancel")->click();
            });
            editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
            button(editor, "taskEditorCancel")->click();
        });
        page->openTaskEditor(id);
        if (server.requests().size() == before) {
            EXPECT_TRUE(error.startsWith("Nothing was sent: the assist's request takes about ")) << error.toStdString();
            EXPECT_TRUE(error.contains("Set Max Context Tokens in AI Settings to at least ")) << error.toStdString();
            EXPECT_NE(limit, 16000);
            continue;
        }
        ASSERT_EQ(server.requests().size(), before + 1);
        const Json sent = Json::parse(server.requests().back().body);
        int tokens = 0;
        for (const Json &message : sent["messages"])
            tokens += estimateTokenCount(QString::fromStdString(message["content"].get<std::string>()));
        EXPECT_LE(tokens + 1000, limit) << "the request leaves the answer its room";
        EXPECT_NE(limit, 1000);
    }
}

// A table whose creation read a second name of the settings file has the settings' names and values as its fields:
// the assist follows its record and sends nothing of them, and says why; a table of the user's data is sent.
TEST_F(DefineFieldAiAssistTest, FieldsOfATableFromASettingsFileNeverReachTheModel) {
    const QString secret = kto::testing::writeBytes(UserFolders::appSupport() + "/keys.csv",
                                                    "id,amount,region\n1,2,protected:S1RPk9Secret\n");
    const QString linked = QFileInfo(path).absolutePath() + "/data/sales.csv";
    QDir().mkpath(QFileInfo(linked).absolutePath());
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(linked).constData()), 0);
    manager.runLoggedCommand("SQL Script",
                             "CREATE OR REPLACE TABLE Sales AS SELECT * FROM read_csv_auto('" + linked + "')");
    ASSERT_TRUE(QFile::remove(linked)) << "the judgment is the creation's, wherever the path leads now";
    const QString id = addFedTask("Define Field", "Band it");
    content = R"(<define_field_assist><description>x</description><field_name>Band</field_name>
        <mode>basic</mode><formula>amount * 2</formula></define_field_assist>)";
    const auto openAssist = [&](bool offered) {
        whenModal<QDialog>([&, offered](QDialog *editor) {
            if (offered)
                whenModalNamed<DefineFieldAiAssistDialog>("defineFieldAiAssistDialog",
                                                          [&](DefineFieldAiAssistDialog *ai) {
                                                              ai->requestField()->setPlainText("Double the amount");
                                                              button(ai, "defineFieldAiGenerate")->click();
                                                              settled(ai);
                                                              button(ai, "defineFieldAiCancel")->click();
                                                          });
            editor->findChild<QAbstractButton *>("defineFieldAiAssist")->click();
            QStringList shown;
            for (QLabel *label : editor->findChildren<QLabel *>())
                if (label->isVisible())
                    shown << label->text();
            notices.append(shown);
            button(editor, "taskEditorCancel")->click();
        });
        page->openTaskEditor(id);
    };
    openAssist(false);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(notices.join('\n').contains(
        "its fields come from table \"Sales\", whose values came from a file of the application's settings"))
        << notices.join('\n').toStdString();

    manager.runLoggedCommand("SQL Script", "CREATE OR REPLACE TABLE Sales AS SELECT 1 AS id, 2.5 AS amount, 'N' AS "
                                           "region");
    openAssist(true);
    ASSERT_EQ(server.requests().size(), 1u) << "a table made afresh from the user's data is sent as usual";
    EXPECT_EQ(server.requests()[0].body.find("S1RPk9Secret"), std::string::npos);
}
