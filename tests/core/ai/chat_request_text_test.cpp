#include "ai/chat_request_text.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(ChatRequestText, InstructionsFollowTheKindTheModeAndTheSelection) {
    const SqlAiSelectionContext selection{"Totals", "s1", 3, 3, "SELECT 1", 0, 8};
    EXPECT_TRUE(chatResponseInstruction(AIResponseType::sql, AppMode::ACL_Raruzaziz, false).isEmpty());
    EXPECT_TRUE(chatResponseInstruction(AIResponseType::sql, AppMode::Quindle, false)
                    .startsWith("\n\nIMPORTANT: Respond with 100% correct DuckDB SQL only"));
    EXPECT_TRUE(chatResponseInstruction(AIResponseType::flow, AppMode::ACL_Raruzaziz, false)
                    .contains("- Join Table: use the full 7-part inputData (primaryKeyFields|secondaryKeyFields|"));
    const QString brief = chatResponseInstruction(AIResponseType::sql, AppMode::Quindle, true);
    EXPECT_TRUE(brief.contains("\n\nKeep your answer SHORT and SUCCINCT."));
    EXPECT_TRUE(brief.endsWith("outside the <sql> tags."));
    EXPECT_FALSE(chatResponseInstruction(AIResponseType::discussion, AppMode::Quindle, true).contains("<sql>"));

    // The label and the kind are shown in the thread, never sent inside the message block.
    const QString request =
        chatRequestText("Fix", "<tables/>", AIResponseType::discussion, AppMode::Quindle, selection);
    EXPECT_TRUE(request.startsWith("<user_message>\nFix\n\nPlease provide"));
    EXPECT_TRUE(request.endsWith("\n</user_message>\n\n<tables/>"));
    EXPECT_FALSE(request.contains("Totals (3)"));
    EXPECT_EQ(chatShownText("Fix", AIResponseType::flow, selection),
              "[Totals (3)]\n\nFix\n\nResponse requested: Flow Diagram");
    EXPECT_EQ(chatShownText("Fix", AIResponseType::sql, std::nullopt), "Fix\n\nResponse requested: SQL code");
}

TEST(ChatRequestText, ProjectContextAndFlowNotices) {
    EXPECT_EQ(chatProjectContext(QString("Claims"), 2, 0, 5),
              "Project: Claims\nCurrent Tables: 2 table(s)\nCurrent Flow: 5 task(s)\n");
    EXPECT_EQ(chatProjectContext(std::nullopt, 0, 1, 0), "Current Scripts: 1 script(s)\nCurrent Flow: 0 task(s)\n");
    EXPECT_EQ(chatFlowLoadedText(Json{{"workflowName", "  Dups "}}), "Workflow \"Dups\" loaded successfully");
    EXPECT_EQ(chatFlowLoadedText(Json{{"workflowName", 3}}), "Workflow \"Untitled Workflow\" loaded successfully");
}
