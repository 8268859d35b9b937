// The AI settings page and the assistant's help, driven as a user would; the connection tests talk to a
// loopback server that plays the provider. KTO_SCREENSHOT_DIR keeps renders in both themes.

#include "ai/ai_assistant_help_dialog.h"
#include "ai/ai_service.h"
#include "ai/chat_conversation.h"
#include "ai/define_field_ai_request.h"
#include "ai/sql_error_ai_assist.h"
#include "ai/ai_settings_page.h"
#include "ai_screen_support.h"
#include "app/shell/modal_helper.h"
#include "support/loopback_http_server.h"
#include "support/wheel_input.h"
#include "widgets/wheel_guard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::LoopbackHttpServer;

namespace {

// A page over a record, whose store writes into `file` (or fails while `storeWorks` is false).
struct PageFixture {
    // The page edits this record in place, so tests read it to see an edit before anything is
    // saved.
    AppSettings settings;
    // Plays the stored settings. It is kept apart from the record so that a test can tell an edit
    // from a save.
    AppSettings file;
    bool storeWorks = true;
    // Counts attempts, failed ones included, because it goes up before storeWorks is looked at.
    int stored = 0;
    // Declared last so that it is destroyed first, while the record and the members its store
    // callback uses still exist.
    std::unique_ptr<AiSettingsPage> page;

    // Settings a test wants the page to start from must be set before this call, since the page
    // reads the record as it is built.
    void open() {
        page = std::make_unique<AiSettingsPage>(settings);
        // The page passes a change, not a whole record. Applying it to the file keeps fields the
        // page knows nothing of, and the returned copy lets the page take them over. An empty
        // result tells the page that storing failed.
        page->store = [this](const AiSettingsPage::Change &change) -> std::optional<AppSettings> {
            ++stored;
            if (!storeWorks)
                return std::nullopt;
            change(file);
            return file;
        };
        page->resize(900, 1000);
        page->show();
    }
    // A missing widget is reported by name but does not end the test, and null is returned. A test
    // that would go on to use the pointer needs its own ASSERT to stop there.
    template <typename T>
    T *find(const char *name) const {
        T *widget = page->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // For "OpenAI" this looks up "aiSectionOpenAIHeader", whose checked state means the section is
    // open. The temporary byte array lives until the whole expression is done, so the name stays
    // valid during the lookup.
    bool expanded(const char *section) const {
        return find<QToolButton>((QString("aiSection") + section + "Header").toUtf8().constData())->isChecked();
    }
};

} // namespace

TEST(AiSettingsPage, GeminiModelsOfTheRecordAreSanitised) {
    // Four of the six stored names, the empty one among them, come up as gemini-3.5-flash. The
    // other two are kept, the last one without its leading space.
    for (const auto &[stored, shown] :
         {std::pair{"gemini-1.5-pro", "gemini-3.5-flash"}, std::pair{" gemini-2.5-pro ", "gemini-3.5-flash"},
          std::pair{"made-up", "gemini-3.5-flash"}, std::pair{"", "gemini-3.5-flash"},
          std::pair{"gemini-3.1-flash-lite", "gemini-3.1-flash-lite"},
          std::pair{" gemini-3.6-flash", "gemini-3.6-flash"}}) {
        PageFixture f;
        f.settings.aiEnabled = true;
        f.settings.geminiModel = stored;
        f.open();
        // Opening the page corrects the record itself, not just the choice shown in the list.
        EXPECT_EQ(f.settings.geminiModel, shown) << stored;
        EXPECT_EQ(f.find<QComboBox>("aiGeminiModel")->currentData().toString(), shown) << stored;
    }
}

TEST(AiSettingsPage, MasterSwitchIsStoredAtOnceAndGoesBackWhenItCannotBe) {
    PageFixture f;
    f.file.themeMode = "dark"; // a field of another page the record does not know
    f.open();
    auto *enabled = f.find<QCheckBox>("aiEnabled");
    // With the assistant switched off, as it is in a fresh record, the engine choice is not shown.
    EXPECT_FALSE(f.find<QComboBox>("aiProvider")->isVisible());
    // One click must reach the store without Save, and the change must land in the file as well as
    // on the screen.
    enabled->click();
    EXPECT_EQ(f.stored, 1);
    EXPECT_TRUE(f.file.aiEnabled);
    EXPECT_EQ(f.settings.themeMode, "dark") << "the record takes the stored settings";
    EXPECT_TRUE(f.find<QComboBox>("aiProvider")->isVisible());

    // The click below unticks the box, the store refuses, and the page has to tick it again. The
    // record and the visible engine choice must follow the box back, or the page would show a
    // state that was not stored.
    f.storeWorks = false;
    enabled->click();
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(f.settings.aiEnabled);
    EXPECT_TRUE(f.find<QComboBox>("aiProvider")->isVisible());
    EXPECT_TRUE(test::noticesOn(f.page.get()).contains("Could not save AI preference"));
}

TEST(AiSettingsPage, EditsGoIntoTheRecordAndSaveStoresThem) {
    PageFixture f;
    f.settings.aiEnabled = true;
    f.settings.aiApiKey = "sk-old-key-0123456789";
    f.open();
    EXPECT_TRUE(f.expanded("OpenAI"));
    EXPECT_FALSE(f.expanded("Ollama"));

    // Choosing another engine moves the open section and the badge.
    auto *provider = f.find<QComboBox>("aiProvider");
    // The entry is looked up by its data, so the test does not depend on the list's order or
    // wording.
    provider->setCurrentIndex(provider->findData("ollama"));
    EXPECT_EQ(f.settings.aiProvider, AIProvider::ollama);
    EXPECT_FALSE(f.expanded("OpenAI"));
    EXPECT_TRUE(f.expanded("Ollama"));

    // Token limits: out of range or not a number leaves the last accepted value.
    auto *response = f.find<QLineEdit>("aiMaxResponseTokens");
    // The rows build on each other, so their order matters. "50" is refused and leaves the default
    // 1000, "500" is taken, "abc" leaves 500, "800" is taken, and "8001" leaves 800.
    for (const auto &[typed, kept] : {std::pair{"50", 1000}, std::pair{"500", 500}, std::pair{"abc", 500},
                                      std::pair{"800", 800}, std::pair{"8001", 800}}) {
        response->setText(typed);
        EXPECT_EQ(f.settings.aiMaxResponseTokens, kept) << typed;
    }
    auto *context = f.find<QLineEdit>("aiMaxContextTokens");
    // The same rule for the context limit, starting from 4000. The last two rows mark the upper
    // end: 16000 is taken and 16001 leaves it in place.
    for (const auto &[typed, kept] :
         {std::pair{"999", 4000}, std::pair{"1600", 1600}, std::pair{"16000", 16000}, std::pair{"16001", 16000}}) {
        context->setText(typed);
        EXPECT_EQ(f.settings.aiMaxContextTokens, kept) << typed;
    }

    // Blank fields store their defaults, or no key.
    f.find<QLineEdit>("aiOllamaBaseUrl")->clear();
    // Spaces alone count as blank. The model goes back to llama3.2, the OpenAI key becomes no
    // value at all rather than an empty text, and the Gemini key loses its outer spaces, as the
    // saved file shows below.
    f.find<QLineEdit>("aiOllamaModel")->setText("  ");
    f.find<QLineEdit>("aiOpenAiKey")->setText("   ");
    f.find<QLineEdit>("aiGeminiKey")->setText(" AIza-key ");
    auto *gemini = f.find<QComboBox>("aiGeminiModel");
    gemini->setCurrentIndex(gemini->findData("gemini-2.5-pro"));
    EXPECT_EQ(f.settings.ollamaBaseUrl, AppSettings::defaultOllamaBaseUrl());
    EXPECT_EQ(f.settings.ollamaModel, "llama3.2");
    EXPECT_FALSE(f.settings.aiApiKey.has_value());
    EXPECT_EQ(f.stored, 0) << "edits are not stored before Save";

    bool saved = false;
    // The flag turns true only on a finished signal that reports success, so after the failed save
    // it must still be false.
    QObject::connect(f.page.get(), &AiSettingsPage::finished, [&](bool ok) { saved = ok; });
    // A failed save must leave the page usable: the notice appears, the button has its normal text
    // again, and the edits remain for the next try.
    f.storeWorks = false;
    f.find<QPushButton>("aiSaveSettings")->click();
    EXPECT_FALSE(saved);
    EXPECT_TRUE(test::noticesOn(f.page.get()).contains("Failed to save AI settings"));
    EXPECT_EQ(f.find<QPushButton>("aiSaveSettings")->text(), "Save AI Settings");

    // The second click saves the same edits with nothing typed again. The checks then read the
    // file, because the record already held these values before the save.
    f.storeWorks = true;
    f.find<QPushButton>("aiSaveSettings")->click();
    EXPECT_TRUE(saved);
    EXPECT_EQ(f.file.aiProvider, AIProvider::ollama);
    EXPECT_EQ(f.file.geminiApiKey, "AIza-key");
    EXPECT_EQ(f.file.geminiModel, "gemini-2.5-pro");
    EXPECT_FALSE(f.file.aiApiKey.has_value());
    EXPECT_EQ(f.file.aiMaxResponseTokens, 800);
    EXPECT_EQ(f.file.aiMaxContextTokens, 16000);
}

// The back arrow leaves at once when nothing was edited; with edits it asks first: Keep Editing stays with
// the edits, Discard leaves with the record as stored. Nothing is written either way.
TEST(AiSettingsPage, TheBackArrowAsksBeforeDroppingEdits) {
    // Lives as long as the test and is asked at the end whether it fired. The first press of the
    // arrow has no handler waiting, since no box is expected there.
    test::ModalWatchdog watchdog;
    PageFixture f;
    f.settings.aiEnabled = true;
    f.settings.ollamaModel = "llama3.2";
    f.open();
    int left = 0;
    // Each departure in this test is one without saving, so the signal must carry false both
    // times. The counter tells leaving from staying.
    QObject::connect(f.page.get(), &AiSettingsPage::finished, [&left](bool saved) {
        EXPECT_FALSE(saved);
        ++left;
    });
    auto *back = f.find<QAbstractButton>("aiSettingsBack");
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(left, 1) << "nothing to lose, nothing asked";

    f.find<QLineEdit>("aiOllamaModel")->setText("mistral");
    f.find<QLineEdit>("aiMaxContextTokens")->setText("3000");
    // Keep Editing comes first because Discard ends the edits. The count stays at 1 and then goes
    // to 2, while the context limit stays 3000 and then returns to the 4000 the page opened with.
    const struct {
        const char *answer;
        int left;
        QString model;
        int context;
    } answers[] = {{"Keep Editing", 1, "mistral", 3000}, {"Discard", 2, "llama3.2", 4000}};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.answer);
        // Empty again in each round, so a box that never appears fails the text check below
        // instead of passing on the previous round's text.
        QString asked;
        // Armed before the click, because the click does not return until the box is closed. That
        // also makes capturing local variables by reference sound here.
        test::whenModalNamed<QMessageBox>("aiSettingsDiscardChanges", [&](QMessageBox *box) {
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == a.answer)
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(asked, "Discard the changes to the AI settings?");
        EXPECT_EQ(left, a.left);
        // Edits go straight into the record, so Discard has to put the old values back, not merely
        // close the page.
        EXPECT_EQ(f.settings.ollamaModel, a.model);
        EXPECT_EQ(f.settings.aiMaxContextTokens, a.context);
    }
    EXPECT_EQ(f.stored, 0);
    EXPECT_FALSE(watchdog.fired());
}

// A context limit the page accepts but under which an assist could send nothing is said to be so while it is
// typed, naming each assist that lacks the room with the least it needs; a limit with room for both says
// nothing. The limits stand in view whichever engine is active, outside the engines' collapsed sections.
TEST(AiSettingsPage, AContextLimitTooSmallForAnAssistIsSaidToBeSo) {
    PageFixture f;
    f.settings.aiEnabled = true;
    // With Gemini active the OpenAI section starts closed, which lets the test show that the
    // limits do not sit inside it.
    f.settings.aiProvider = AIProvider::gemini;
    f.open();
    EXPECT_FALSE(f.expanded("OpenAI"));
    auto *note = f.find<QLabel>("aiContextTokensNote");
    auto *context = f.find<QLineEdit>("aiMaxContextTokens");
    // Both pointers are used from here on, and find alone would let the test continue with null.
    ASSERT_TRUE(note && context);
    EXPECT_TRUE(context->isVisible()) << "the limits are hidden in the collapsed OpenAI section";
    // The numbers in the note carry English digit grouping, so the expected text is built the same
    // way whatever the system's locale is.
    const QLocale locale(QLocale::English);
    const int field = defineFieldAiLeastContextTokens(f.settings.aiMaxResponseTokens);
    // The instructions and the answer's room together. A limit of exactly this size leaves no
    // token for the request, hence "more than" in the note and sql + 1 as the first limit that
    // works.
    const int sql = estimateTokenCount(AIService::systemPrompt(buildSqlErrorAiSystemContext()).value_or(QString())) +
                    f.settings.aiMaxResponseTokens;
    // Without this gap the third row below would expect the wrong note: sql + 1 has to be enough
    // for one assist and still too little for the other.
    ASSERT_GT(field, sql + 1) << "the Define Field assist needs more than the SQL error assist";
    const QString both = "The SQL error assist needs Max Context Tokens of more than " + locale.toString(sql) +
                         " and the Define Field assist at least " + locale.toString(field) +
                         " with this response limit (their instructions and the answer's room); below that they send "
                         "nothing.";
    const QString fieldOnly = "The Define Field assist needs Max Context Tokens of at least " + locale.toString(field) +
                              " with this response limit (its instructions and the answer's room); below that it "
                              "sends nothing.";
    // From ample to too small for both, then the two edges: sql + 1 clears just the SQL error
    // assist, and exactly field clears the Define Field assist too, since its bound is inclusive.
    for (const auto &[typed, said] :
         {std::pair{QString("16000"), QString()}, std::pair{QString("1000"), both},
          std::pair{QString::number(sql + 1), fieldOnly}, std::pair{QString::number(field), QString()}}) {
        context->setText(typed);
        EXPECT_EQ(note->isVisible(), !said.isEmpty()) << typed.toStdString();
        if (!said.isEmpty())
            EXPECT_EQ(note->text(), said) << typed.toStdString();
    }
}

TEST(AiSettingsPage, KeyFieldsAreHiddenUntilTheEyeIsPressed) {
    PageFixture f;
    f.settings.aiEnabled = true;
    f.open();
    auto *key = f.find<QLineEdit>("aiOpenAiKey");
    auto *eye = f.find<QAction>("aiOpenAiKeyEye");
    // The tooltip names what the next press will do, not the present state, so it changes together
    // with the echo mode.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(eye->toolTip(), "Show API key");
    eye->trigger();
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->toolTip(), "Hide API key");
}

TEST(AiSettingsPage, ConnectionTestUsesTheFieldsAndShowsItsLog) {
    LoopbackHttpServer server;
    // The list holds just mistral:latest. A typed "mistral" must match it without the tag, while
    // llama3.2, tried later, is not there.
    server.get("/api/tags", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"models":[{"name":"mistral:latest"}]})", "application/json");
    });
    server.post("/api/chat", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"message":{"content":"Hi"}})", "application/json");
    });
    PageFixture f;
    f.settings.aiEnabled = true;
    f.settings.aiProvider = AIProvider::ollama;
    f.open();
    // The record still holds other values for the address when the page opens. The test has to go
    // by what stands in the fields.
    f.find<QLineEdit>("aiOllamaBaseUrl")->setText(server.base());
    f.find<QLineEdit>("aiOllamaModel")->setText(" mistral ");
    auto *test = f.find<QPushButton>("aiTestOllama");
    auto *log = f.find<QPlainTextEdit>("aiDebugLogOllama");
    test->click();
    // The click returns while the test is still running, so the busy state can be checked right
    // away. The button becoming enabled again is the sign that the test is over, here and in the
    // tests below.
    EXPECT_FALSE(test->isEnabled());
    EXPECT_EQ(test->text(), "Testing Ollama...");
    EXPECT_TRUE(log->toPlainText().startsWith("Starting Ollama connection test..."));
    ASSERT_TRUE(test::waitFor([&] { return test->isEnabled(); }, 15000));
    EXPECT_TRUE(log->toPlainText().endsWith("\u2705 Connection successful!")) << log->toPlainText().toStdString();
    EXPECT_TRUE(log->toPlainText().contains("mistral"));
    EXPECT_TRUE(test::noticesOn(f.page.get()).contains("\u2705 Ollama connection successful!"));

    // The chat route would answer for this model as well, so the failure comes from its absence in
    // the model list.
    f.find<QLineEdit>("aiOllamaModel")->setText("llama3.2");
    test->click();
    ASSERT_TRUE(test::waitFor([&] { return test->isEnabled(); }, 15000));
    EXPECT_TRUE(log->toPlainText().endsWith("\u274C Connection failed"));
    EXPECT_TRUE(
        test::noticesOn(f.page.get()).contains("\u274C Ollama connection failed. Check the debug log for details."));
    EXPECT_EQ(f.stored, 0) << "a test stores nothing";
}

TEST(AiSettingsPage, BaseAddressesOfEveryEngineAreEditedTestedAndStored) {
    LoopbackHttpServer server;
    // An empty model list does not make the OpenAI test fail: the run below still ends in success.
    server.get("/v1/models", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"data":[]})", "application/json");
    });
    server.post("/v1/chat/completions", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"choices":[{"message":{"content":"Hello"}}]})", "application/json");
    });
    PageFixture f;
    f.settings.aiEnabled = true;
    // An address put in the record by hand must appear as it is, not be replaced by the default.
    f.settings.openAiBaseUrl = "http://hand.edited:1";
    f.settings.geminiBaseUrl = "http://gemini.example:2";
    f.open();
    auto *openAiUrl = f.find<QLineEdit>("aiOpenAiBaseUrl");
    EXPECT_EQ(openAiUrl->text(), "http://hand.edited:1") << "the page shows what the file holds";
    EXPECT_EQ(f.find<QLineEdit>("aiGeminiBaseUrl")->text(), "http://gemini.example:2");

    // The test goes where the field says, before anything is saved.
    openAiUrl->setText(" " + server.base() + " ");
    // The key has to pass the form check, with its "sk-" start and 27 characters, or the test
    // would send nothing and the request count would be 0.
    f.find<QLineEdit>("aiOpenAiKey")->setText("sk-test-0123456789abcdefKEY");
    auto *test = f.find<QPushButton>("aiTestOpenAI");
    test->click();
    ASSERT_TRUE(test::waitFor([&] { return test->isEnabled(); }, 15000));
    EXPECT_TRUE(f.find<QPlainTextEdit>("aiDebugLogOpenAI")->toPlainText().endsWith("\u2705 Connection successful!"));
    EXPECT_EQ(server.requests().size(), 2u);

    f.find<QLineEdit>("aiGeminiBaseUrl")->clear();
    f.find<QPushButton>("aiSaveSettings")->click();
    // The stored address equals the server's own, so the spaces typed around it were removed. Both
    // engines' addresses are saved, though just one engine is active.
    EXPECT_EQ(f.file.openAiBaseUrl, server.base());
    EXPECT_EQ(f.file.geminiBaseUrl, defaultGeminiBaseUrl()) << "a blank address stores the default";
}

TEST(AiSettingsPage, AKeyOfTheWrongFormIsSaidToBeSoAndNeverSent) {
    // No routes are set up. The server is here to record a request if one is made, and the base
    // address points to it so that a key sent out would be noticed.
    LoopbackHttpServer server;
    PageFixture f;
    f.settings.aiEnabled = true;
    f.settings.openAiBaseUrl = server.base();
    f.open();
    auto *format = f.find<QLabel>("aiOpenAiKeyFormat");
    // An empty field is no wrong key, so nothing is said until something is typed.
    EXPECT_FALSE(format->isVisible());
    f.find<QLineEdit>("aiOpenAiKey")->setText("sk-0123456789abcd"); // 17 characters
    EXPECT_TRUE(format->isVisible());
    EXPECT_EQ(format->text(), "This key holds 17 characters: an OpenAI API key starts with \"sk-\" and holds at least "
                              "20 characters.");

    auto *test = f.find<QPushButton>("aiTestOpenAI");
    test->click();
    ASSERT_TRUE(test::waitFor([&] { return test->isEnabled(); }, 15000));
    const QString log = f.find<QPlainTextEdit>("aiDebugLogOpenAI")->toPlainText();
    EXPECT_TRUE(log.contains("format check before testing")) << log.toStdString();
    EXPECT_TRUE(log.contains("the key was not sent to the service")) << log.toStdString();
    // This is a third outcome beside success and failure: the service was never asked, so the log
    // must not claim that the connection failed.
    EXPECT_TRUE(log.endsWith("\u274C Connection not tested")) << log.toStdString();
    EXPECT_TRUE(server.requests().empty());
    const QStringList notices = test::noticesOn(f.page.get());
    EXPECT_TRUE(notices.contains("\u274C OpenAI connection not tested. Check the debug log for details."))
        << notices.join(" | ").toStdString();

    // 23 characters after the same start, above the least of 20, so the warning goes away as soon
    // as the text changes.
    f.find<QLineEdit>("aiOpenAiKey")->setText("sk-0123456789abcdefghij");
    EXPECT_FALSE(format->isVisible());
}

// A Gemini key of the wrong form is said to be so while it is typed, and its connection test sends nothing.
TEST(AiSettingsPage, AGeminiKeyOfTheWrongFormIsSaidToBeSoAndNeverSent) {
    LoopbackHttpServer server;
    PageFixture f;
    f.settings.aiEnabled = true;
    f.settings.aiProvider = AIProvider::gemini;
    f.settings.geminiBaseUrl = server.base();
    f.open();
    auto *format = f.find<QLabel>("aiGeminiKeyFormat");
    // isHidden asks for the label's own state. isVisible would also be false inside a closed
    // section, and the check could then pass for the wrong reason.
    EXPECT_TRUE(format->isHidden());
    auto *test = f.find<QPushButton>("aiTestGemini");
    // Where the form's parts stand below the key's field (the page may scroll to the field typed in): the
    // warning's coming moves none of them.
    auto *key = f.find<QLineEdit>("aiGeminiKey");
    const auto placeOf = [&f, key](QWidget *widget) {
        // Waiting layout work is done first, so the place measured is the one after the warning
        // has appeared.
        QApplication::processEvents();
        return widget->mapTo(f.page.get(), QPoint(0, 0)) - key->mapTo(f.page.get(), QPoint(0, 0));
    };
    const QPoint testBefore = placeOf(test);
    const QPoint saveBefore = placeOf(f.find<QPushButton>("aiSaveSettings"));
    // Keys are sent one by one, as a user types, so the warning has to come from typing and not
    // from leaving the field.
    QTest::keyClicks(key, "not-a-gemini-key");
    EXPECT_FALSE(format->isHidden());
    EXPECT_EQ(placeOf(test), testBefore);
    EXPECT_EQ(placeOf(f.find<QPushButton>("aiSaveSettings")), saveBefore);
    test::renderScreen(
        [] {
            // The page keeps using the record it was given and outlives this lambda, so the record
            // must be static.
            static AppSettings kept;
            kept.aiEnabled = true;
            kept.aiProvider = AIProvider::gemini;
            auto shown = std::make_unique<AiSettingsPage>(kept);
            shown->resize(900, 1100);
            shown->findChild<QLineEdit *>("aiGeminiKey")->setText("not-a-gemini-key");
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "ai_settings_gemini_key_warning");
    EXPECT_EQ(format->text(), "This key does not start with \"AIza\": a Google Gemini API key starts with \"AIza\" "
                              "and holds 39 letters, digits, \"-\" or \"_\".");
    test->click();
    ASSERT_TRUE(test::waitFor([&] { return test->isEnabled(); }, 15000));
    const QString log = f.find<QPlainTextEdit>("aiDebugLogGemini")->toPlainText();
    EXPECT_TRUE(log.contains("the key was not sent to the service")) << log.toStdString();
    // A key held back must not read as a success anywhere in the log.
    EXPECT_FALSE(log.contains("successful")) << log.toStdString();
    EXPECT_TRUE(server.requests().empty());

    // The four letters "AIza" and 35 more make exactly the 39 characters the warning asks for.
    f.find<QLineEdit>("aiGeminiKey")->setText("AIza" + QString(35, 'x'));
    EXPECT_TRUE(format->isHidden());
}

TEST(AiSettingsPage, ScrollingOverTheModelListScrollsThePageAndKeepsTheModel) {
    // Installed on the application, not on the page. Without it a combo box under the pointer
    // takes the wheel for itself and moves to another entry.
    WheelGuard::install(qApp);
    PageFixture f;
    f.settings.aiEnabled = true;
    f.open();
    // Made low on purpose: the page needs something to scroll, or the wheel would have no effect
    // to measure.
    f.page->resize(900, 400);
    f.page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.page.get()));
    auto *model = f.find<QComboBox>("aiOpenAiModel");
    auto *scroll = f.page->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // The new size has to be laid out before the scroll bar's range can be trusted.
    QApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page is taller than its window";
    const QString before = model->currentData().toString();
    // One step down. The model must stay the same in both the list and the record, and the page
    // must have left its top position.
    test::turnWheel(model, -1);
    EXPECT_EQ(model->currentData().toString(), before);
    EXPECT_EQ(f.settings.aiModel, before);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

TEST(AiAssistantHelpDialog, TheLinkClosesTheDialogAndOpensTheSettings) {
    QWidget parent;
    int opened = 0;
    // Armed first, because the help dialog holds the call below until it is closed.
    test::whenModalNamed<QDialog>("aiAssistantHelpDialog",
                                  [](QDialog *d) { d->findChild<QPushButton *>("aiHelpOpenSettings")->click(); });
    showAiAssistantHelpDialog(&parent, [&] { ++opened; });
    EXPECT_EQ(opened, 1);

    // Closing the dialog without the link must not open the settings, so the counter stays at 1.
    test::whenModalNamed<QDialog>("aiAssistantHelpDialog", [](QDialog *d) { d->reject(); });
    showAiAssistantHelpDialog(&parent, [&] { ++opened; });
    EXPECT_EQ(opened, 1);
    test::renderScreen(
        [] {
            AppSettings settings;
            settings.aiEnabled = true;
            // Static because the page returned from here goes on using it. It is set afresh in
            // each call, so the render in the second theme starts from the same settings as the
            // first.
            static AppSettings kept;
            kept = settings;
            auto page = std::make_unique<AiSettingsPage>(kept);
            page->resize(900, 1100);
            return std::unique_ptr<QWidget>(std::move(page));
        },
        "ai_settings");
}
