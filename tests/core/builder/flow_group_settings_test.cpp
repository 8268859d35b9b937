// The loop settings dialog's choices and Save, and what the caller prepares from the canvas.

#include "builder/builder_flow.h"
#include "builder/flow_group_settings.h"
#include "sqlgen/extract_append.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

RaruzazizTask task(const QString &id, const QString &type, const QString &name, const QString &filter = {},
                   const QString &output = {}) {
    return RaruzazizTask({.id = id, .type = type, .name = name, .filter = filter, .outputTableName = output});
}

FlowGroupDialogInputs existingLoop(const QStringList &columns, const std::optional<QString> &driver,
                                   const QList<FlowGroupAppendClearTarget> &targets, const FlowGroupConfig &stored) {
    return {stored, columns, driver, targets, false};
}

} // namespace

TEST(FlowGroupSettings, CallerInputsFromTheCanvas) {
    BuilderFlow flow;
    RaruzazizTask source = task("s", "Open Table", "Task001", {}, "customers");
    source.setOutputFields({AclField("Region", "Character", 0, 0), AclField(" ", "Character", 0, 0),
                            AclField("Amount", "Numeric", 0, 0)});
    flow.tasks << source << task("a", "Extract Data", "Task002", setExtractAppendMode("", true), "all_rows")
               << task("b", "Extract Data", "Task003", setExtractAppendMode("", true), "all_rows")
               << task("c", "Extract Data", "Task004") << task("d", "Extract Data", "Task005", setExtractAppendMode("", true));
    flow.connections << TaskConnection{"s", "a"} << TaskConnection{"a", "b"} << TaskConnection{"s", "c"}
                     << TaskConnection{"c", "d"};

    const FlowGroupDialogInputs created = flowGroupDialogInputs(flow, {"a", "b", "c", "d"}, std::nullopt, 1700000000000);
    EXPECT_TRUE(created.isNew);
    EXPECT_EQ(created.driverTable, "customers");
    EXPECT_EQ(created.driverColumns, (QStringList{"Region", "Amount"}));
    EXPECT_EQ(created.appendTargets, (QList<FlowGroupAppendClearTarget>{{"Task002", "all_rows"}, {"Task005", "Task005"}}))
        << "one switch per table; the task name when no output table is set";
    EXPECT_EQ(created.initial.id, "grp_1700000000000");
    EXPECT_EQ(created.initial.name, "Loop");
    EXPECT_EQ(created.initial.loopMode, MacroLoopMode::none);
    EXPECT_EQ(created.initial.clearAppendTables, (QStringList{"all_rows", "Task005"}));

    // Two different feeders: no upstream task; an edited loop keeps its stored driver table.
    flow.tasks << task("t", "Open Table", "Task009", {}, "orders");
    flow.connections << TaskConnection{"t", "d"};
    FlowGroupConfig stored;
    stored.id = "grp_1";
    stored.driverTable = " older ";
    const FlowGroupDialogInputs edited = flowGroupDialogInputs(flow, {"a", "b", "c", "d"}, stored, 0);
    EXPECT_FALSE(edited.isNew);
    EXPECT_EQ(edited.driverTable, "older");
    EXPECT_TRUE(edited.driverColumns.isEmpty());
    EXPECT_EQ(edited.initial.id, "grp_1");
}

TEST(FlowGroupSettings, StartingChoicesAndTexts) {
    FlowGroupConfig stored;
    stored.name = "Per region";
    stored.loopMode = MacroLoopMode::distinctRow;
    stored.sourceColumn = " Region ";
    stored.clearAppendTables = {"t1"};
    const QList<FlowGroupAppendClearTarget> targets{{"Task002", "t1"}, {"Task003", "t2"}};
    FlowGroupSettingsModel model(existingLoop({"Region"}, QString("customers"), targets, stored));
    EXPECT_EQ(model.title(), "Loop Settings");
    EXPECT_EQ(model.saveLabel(), "Save");
    EXPECT_EQ(model.sourceColumn, "Region");
    EXPECT_EQ(model.fieldLabel(), "Loop on field (unique values)");
    EXPECT_EQ(model.formulaNote(), "Optional: also use Region = getvariable('vGroupField') or {{vGroupField}} in formulas / paths.");
    EXPECT_TRUE(model.clearAppendSelected.contains("t1"));
    EXPECT_FALSE(model.clearAppendSelected.contains("t2")) << "the stored list names the tables switched on";
    EXPECT_TRUE(model.showsClearSection());
    model.loopMode = MacroLoopMode::none;
    EXPECT_FALSE(model.showsClearSection());

    stored.sourceColumn = "Gone";
    FlowGroupSettingsModel stale(existingLoop({"Region"}, QString("customers"), targets, stored));
    EXPECT_EQ(stale.sourceColumn, "") << "a field the upstream task no longer has is not selected";
    EXPECT_EQ(stale.formulaNote().left(29), "Optional: also use Customer =");
    stored.clearAppendTables.clear();
    FlowGroupSettingsModel allOn(existingLoop({}, std::nullopt, targets, stored));
    EXPECT_EQ(allOn.clearAppendSelected.size(), 2) << "an empty stored list switches every target on";
}

TEST(FlowGroupSettings, SaveChecksAndResults) {
    const QList<FlowGroupAppendClearTarget> targets{{"Task002", "t1"}, {"Task003", "t2"}};
    FlowGroupConfig stored;
    stored.id = "grp_7";
    stored.memberTaskIds = {"a", "b"};
    stored.name = "Loop";
    stored.driverTable = "stored_driver";
    stored.sourceColumn = "Region";
    stored.loopMode = MacroLoopMode::everyRow;
    stored.clearAppendTables = {"t1", "t2"};
    struct Case {
        const char *what;
        QString name;
        MacroLoopMode mode;
        QString column;
        std::optional<QString> driver;
        QString storedDriver;
        QSet<QString> switchedOn;
        QString notice; // empty: saved
        QString driverOut, columnOut;
        QStringList tablesOut;
    } cases[] = {
        {"a blank name", "  ", MacroLoopMode::none, "", QString("d"), "", {}, "Enter a loop name.", "", "", {}},
        {"None needs only a name and clears the loop", " Weekly ", MacroLoopMode::none, "Region", QString("d"), "x",
         {"t1", "t2"}, "", "", "", {}},
        {"a loop without a field", "L", MacroLoopMode::everyRow, " ", QString("d"), "", {}, "Select the upstream field to loop on.",
         "", "", {}},
        {"a loop without an upstream table", "L", MacroLoopMode::distinctRow, "Region", std::nullopt, " ", {},
         "Connect an upstream task before enabling a loop.", "", "", {}},
        {"the stored driver stands in", "L", MacroLoopMode::distinctRow, "Region", std::nullopt, " stored ", {"t2"}, "",
         "stored", "Region", {"t2"}},
        {"tables in target order", "L", MacroLoopMode::everyRow, " Region ", QString(" cust "), "", {"t2", "t1", "old"}, "",
         "cust", "Region", {"t1", "t2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FlowGroupConfig initial = stored;
        initial.driverTable = c.storedDriver;
        FlowGroupSettingsModel model(existingLoop({"Region"}, c.driver, targets, initial));
        model.name = c.name;
        model.loopMode = c.mode;
        model.sourceColumn = c.column;
        model.clearAppendSelected = c.switchedOn;
        const auto result = model.save();
        if (!c.notice.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), c.notice);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<FlowGroupConfig>(result)) << std::get<QString>(result).toStdString();
        const FlowGroupConfig &saved = std::get<FlowGroupConfig>(result);
        EXPECT_EQ(saved.id, "grp_7");
        EXPECT_EQ(saved.memberTaskIds, (QStringList{"a", "b"}));
        EXPECT_EQ(saved.name, c.name.trimmed());
        EXPECT_EQ(saved.loopMode, c.mode);
        EXPECT_EQ(saved.driverTable, c.driverOut);
        EXPECT_EQ(saved.sourceColumn, c.columnOut);
        EXPECT_EQ(saved.clearAppendTables, c.tablesOut);
    }
}
