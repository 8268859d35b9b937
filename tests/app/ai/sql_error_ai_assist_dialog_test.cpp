// The SQL error assist dialog against a loopback server that plays an Ollama model.

#include "ai/sql_error_ai_assist_dialog.h"
#include "ai_screen_support.h"
#include "app/shell/modal_helper.h"
#include "support/loopback_http_server.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::LoopbackHttpServer;

namespace {

class SqlErrorAiAssistDialogTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    std::string content;
    QWidget owner;

    void SetUp() override {
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(Json{{"message", {{"content", content}}}}.dump(), "application/json");
        });
        owner.resize(1000, 800);
        owner.show();
    }
    SqlErrorAiAssistRequest request() const {
        SqlErrorAiAssistRequest r;
        r.settings.provider = AIProvider::ollama;
        r.settings.model = "llama3.2";
        r.settings.ollamaBaseUrl = server.base();
        r.errorMessage = "Binder Error: column b not found";
        r.fullSqlScript = "SELECT a FROM t;\nSELECT b FROM t;";
        r.failedStatementNumber = 2;
        return r;
    }
    static bool settled(SqlErrorAiAssistDialog &d) {
        return test::waitFor([&] { return d.phase() != SqlErrorAiAssistDialog::Phase::loading; }, 15000);
    }
    static QPushButton *button(QWidget &d, const char *name) { return d.findChild<QPushButton *>(name); }
};

} // namespace

TEST_F(SqlErrorAiAssistDialogTest, ASuggestionIsCopiedOrReviewedInTheEditor) {
    content = "<sql_error_assist><explanation>b is not a column.</explanation>"
              "<suggested_sql>SELECT a FROM t</suggested_sql></sql_error_assist>";
    QList<SqlErrorAiSuggestion> inserted;
    bool editorTakes = false;
    SqlErrorAiAssistDialog dialog(
        request(),
        [&](const SqlErrorAiSuggestion &s) {
            inserted << s;
            return editorTakes;
        },
        &owner);
    dialog.show();
    EXPECT_NE(dialog.findChild<QWidget *>("aiThinking"), nullptr);
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.phase(), SqlErrorAiAssistDialog::Phase::result);
    EXPECT_EQ(dialog.findChild<QLabel *>("sqlAssistSuggestedSql")->text(), "SELECT a FROM t");
    const std::string sent = Json::parse(server.requests().back().body)["messages"].back()["content"];
    EXPECT_NE(sent.find("<failed_statement_number>2</failed_statement_number>"), std::string::npos);

    button(dialog, "sqlAssistCopy")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "SELECT a FROM t");

    // The editor that cannot place it keeps the dialog open, so the SQL can still be copied.
    button(dialog, "sqlAssistReview")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(test::noticesOn(&dialog).contains(
        "Could not find the failed statement to replace. Use Copy and paste manually."));
    editorTakes = true;
    button(dialog, "sqlAssistReview")->click();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[1].explanation, "b is not a column.");
    EXPECT_TRUE(test::noticesOn(&owner).contains("Review the suggested change in the script editor."));
}

TEST_F(SqlErrorAiAssistDialogTest, AnUnreadableAnswerShowsItsRawTextAndRetryAsksAgain) {
    content = "I think you should fix the column.";
    SqlErrorAiAssistDialog dialog(request(), {}, &owner);
    dialog.show();
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.phase(), SqlErrorAiAssistDialog::Phase::error);
    EXPECT_EQ(dialog.findChild<QLabel *>("sqlAssistError")->text(),
              "AI response did not include a <sql_error_assist> block.");
    EXPECT_EQ(dialog.findChild<QLabel *>("sqlAssistRawResponse")->text(), "I think you should fix the column.");
    EXPECT_EQ(button(dialog, "sqlAssistReview"), nullptr);

    content = "<sql_error_assist><explanation>Nothing to change.</explanation></sql_error_assist>";
    button(dialog, "sqlAssistRetry")->click();
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.phase(), SqlErrorAiAssistDialog::Phase::result);
    EXPECT_EQ(server.requests().size(), 2u);
    // Once the error phase's widgets are gone the dialog is no taller than the result needs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.height(), dialog.sizeHint().height());
    // Blank SQL: neither Copy nor Review.
    EXPECT_EQ(button(dialog, "sqlAssistCopy"), nullptr);
    EXPECT_EQ(button(dialog, "sqlAssistReview"), nullptr);
    test::renderScreen(
        [this] {
            // A script longer than the request has room for, so the picture shows what was left out.
            SqlErrorAiAssistRequest longer = request();
            QStringList statements;
            for (int i = 1; i <= 400; ++i)
                statements << QString("SELECT a, %1 AS n FROM t;").arg(i);
            longer.fullSqlScript = statements.join('\n');
            longer.failedStatementNumber = 200;
            auto d =
                std::make_unique<SqlErrorAiAssistDialog>(longer, [](const SqlErrorAiSuggestion &) { return true; });
            content = "<sql_error_assist><explanation>Column b does not exist in t; use a.</explanation>"
                      "<suggested_sql>SELECT a\nFROM t</suggested_sql></sql_error_assist>";
            d->show();
            settled(*d);
            return std::unique_ptr<QWidget>(std::move(d));
        },
        "sql_error_assist");
}
