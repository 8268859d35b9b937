/*
 * Runs the rename, duplicate and delete commands for a chart in the project and checks the outcome
 * each returns: a kind and the text for the user. Charts are put in through the repository, a
 * command runs, and the repository is read again where the stored result matters. Failures such as
 * an unknown id come back as outcomes, not as exceptions.
 */
#include "visualization/visualization_item_commands.h"
#include "visualization/visualization_record.h"

#include "../project/project_fixture.h"
#include "text/json.h"

#include <QThread>
#include <gtest/gtest.h>

namespace kto {
namespace {

class VisualizationItemCommandsTest : public testing::ProjectFixture {
protected:
    // The id is chosen by the test so that commands can address the chart directly. The name
    // becomes the title through withTitle.
    void store(const QString &id, const QString &name) {
        const VisualizationConfig config = VisualizationConfig::fromJson(
            Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"), "sales");
        VisualizationRepository::insert(manager,
                                        VisualizationRecord::fromConfig(config.withTitle(name), id, "sales", "sales",
                                                                        {}, std::nullopt, std::nullopt));
    }
};

TEST_F(VisualizationItemCommandsTest, RenameChecksOtherNamesWithoutLetterCase) {
    using Kind = VisualizationItemOutcome::Kind;
    store("1", "Sales");
    store("2", "Costs");
    struct Case {
        QString id, name;
        Kind kind;
        QString notice;
    };
    // The order matters: the first case renames chart 1 to "sales", which is allowed because a
    // chart does not clash with itself. The later cases must leave that name in place, as the
    // check after the loop confirms.
    for (const Case &c :
         {Case{"1", "sales", Kind::success, "Visualization renamed to \"sales\""},
          Case{"1", " COSTS ", Kind::warning, "A visualization named \"COSTS\" already exists."},
          Case{"1", "   ", Kind::none, ""},
          Case{"404", "Other", Kind::error, "Error renaming visualization: Visualization not found."}}) {
        const VisualizationItemOutcome outcome = VisualizationItemCommands::rename(manager, path, c.id, c.name);
        EXPECT_EQ(outcome.kind, c.kind) << c.name.toStdString();
        EXPECT_EQ(outcome.notice, c.notice);
    }
    EXPECT_EQ(VisualizationRepository::loadById(manager, "1")->name, "sales");
}

TEST_F(VisualizationItemCommandsTest, DuplicateNamesAreVersionedAndDeleteKeepsTheTable) {
    store("1", "Sales");
    store("2", "Sales v2");
    store("3", "x");
    // The name is emptied by a direct update, since the rename command ignores a blank name.
    VisualizationRecord unnamed = *VisualizationRepository::loadById(manager, "3");
    unnamed.name = "";
    VisualizationRepository::update(manager, unnamed);
    // "Sales v2" is taken, so the copy of "Sales" moves on to v3.
    EXPECT_EQ(VisualizationItemCommands::duplicate(manager, path, "1").notice, "Duplicate created: \"Sales v3\"");
    QThread::msleep(2);
    EXPECT_EQ(VisualizationItemCommands::duplicate(manager, path, "3").notice, "Duplicate created: \"Untitled v2\"");
    EXPECT_EQ(VisualizationItemCommands::duplicate(manager, "", "1").notice, "No Korvel project is open");
    EXPECT_EQ(VisualizationItemCommands::duplicate(manager, path, "404").notice, "Could not read visualization");
    EXPECT_EQ(VisualizationItemCommands::duplicate(manager, path, " ").kind, VisualizationItemOutcome::Kind::none);

    // Gives the chart a real source table, so the last check can show that deleting the chart
    // leaves its data alone.
    manager.execute("CREATE TABLE sales AS SELECT 1 AS Amount");
    EXPECT_EQ(VisualizationItemCommands::remove(manager, path, "1", "Sales").notice, "Deleted visualization \"Sales\"");
    EXPECT_FALSE(VisualizationRepository::loadById(manager, "1"));
    EXPECT_TRUE(VisualizationRepository::tableExists(manager, "sales"));
}

} // namespace
} // namespace kto
