#include "ai/chat_conversation.h"
#include "ai/kto_sql_dialect_for_ai.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(ChatConversationTest, TokenEstimatesRoundUpPerMessage) {
    const std::pair<QString, int> cases[] = {
        {"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {QString::fromUtf8("\xF0\x9F\x98\x80"), 1}};
    for (const auto &[text, tokens] : cases)
        EXPECT_EQ(estimateTokenCount(text), tokens) << text.toStdString();
    ChatConversation conversation{ChatSettings{}};
    for (const int length : {3, 4, 9})
        conversation = conversation.addMessage(ChatMessage::create(QString(length, 'x'), ChatMessageRole::user));
    EXPECT_EQ(conversation.estimatedTokenCount(), 5);
}

TEST(ChatConversationTest, OperationsReturnNewConversations) {
    ChatConversation original{ChatSettings{}};
    const ChatConversation added = original.addMessage(ChatMessage::create("hi", ChatMessageRole::user));
    EXPECT_TRUE(original.messages().isEmpty()) << "the old conversation keeps its list";
    EXPECT_EQ(added.messages().size(), 1);
    EXPECT_EQ(added.id(), original.id());
    EXPECT_TRUE(added.id().startsWith("conv_"));
    EXPECT_EQ(added.title(), "New Conversation");

    ChatSettings other;
    other.maxContextTokens = 123;
    const ChatConversation resettled = added.copyWith(std::nullopt, other);
    EXPECT_EQ(resettled.messages().size(), 1);
    EXPECT_EQ(resettled.lastUpdated(), added.lastUpdated());
    EXPECT_EQ(resettled.settings().maxContextTokens, 123);

    const ChatConversation cleared = resettled.clearMessages();
    EXPECT_TRUE(cleared.messages().isEmpty());
    EXPECT_EQ(cleared.estimatedTokenCount(), 0);
    EXPECT_EQ(cleared.createdAt(), original.createdAt());
    EXPECT_EQ(cleared.id(), original.id());
}

TEST(ChatConversationTest, JsonFormsKeepTheirKeyOrder) {
    ChatSettings ollama;
    ollama.provider = AIProvider::ollama;
    ollama.model = "llama3.2";
    EXPECT_EQ(ollama.toJson().dump(), R"({"provider":"ollama","apiKey":null,"customGptId":null,"model":"llama3.2",)"
                                      R"("ollamaBaseUrl":null,"maxResponseTokens":1000,"maxContextTokens":4000})");
    ChatMessage message = ChatMessage::create("SELECT 1", ChatMessageRole::assistant);
    message.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 15, 2, 7));
    message.sqlCode = "SELECT 1";
    const Json json = message.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "content", "role", "timestamp", "isCodeBlock", "codeLanguage",
                                              "isError", "ktoFlow", "sqlCode"}));
    EXPECT_EQ(json["timestamp"], "2026-03-04T09:15:02.007");
    EXPECT_EQ(json["role"], "assistant");
    EXPECT_TRUE(json["ktoFlow"].is_null());
    EXPECT_TRUE(QString::fromStdString(json["id"]).startsWith("msg_"));
}

TEST(KtoSqlDialectTest, OneFixedBlockWithItsSectionsInOrder) {
    const QString text = buildKtoSqlDialectForAi();
    EXPECT_EQ(text, buildKtoSqlDialectForAi());
    EXPECT_EQ(text, text.trimmed());
    EXPECT_TRUE(text.startsWith(
        "<kto_sql_dialect>\nKorvel Zivavador (Korvel) scripts mix standard DuckDB SQL with app-interpreted"));
    EXPECT_TRUE(text.endsWith("\n</kto_sql_dialect>"));
    EXPECT_FALSE(text.contains('\r'));
    qsizetype at = 0;
    for (const char *heading :
         {"## App-interpreted commands (not sent to DuckDB as-is)", "## Flow / interpreter commands",
          "## Variables and placeholders", "## Formula / expression extensions (Define Field and similar)",
          "## Quoting (DuckDB / Korvel)"}) {
        const qsizetype next = text.indexOf(QString::fromUtf8(heading));
        EXPECT_GT(next, at) << heading;
        EXPECT_EQ(text.mid(next - 2, 2), "\n\n") << heading;
        at = next;
    }
    for (const char *form : {"- IMPORT EXCEL INTO \"Table\" FROM CONFIG '{...}';", "- DO SCRIPT 'ScriptName'",
                             "[MAP '{\u2026}']", "- Fetch(field, offset[, default])", "\u2192", "\u2014",
                             "- Double quotes for identifiers when required: \"My Table\""})
        EXPECT_TRUE(text.contains(QString::fromUtf8(form))) << form;
    EXPECT_EQ(text.count("\n\n## "), 5);
}

} // namespace
