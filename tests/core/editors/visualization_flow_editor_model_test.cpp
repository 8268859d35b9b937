// A Visualization task's chart dialog: the table its rows come from and the configuration its Save
// writes, with the stored chart's id kept.

#include "editors/visualization_flow_editor_model.h"
#include "model/task/raruzaziz_task.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Input connections and status are not parameters. Tests that need them set them on the returned
// task.
RaruzazizTask make(const QString &id, const QString &type, const QString &name, const QString &inputData = {},
                   const QString &output = {}) {
    return RaruzazizTask({.id = id, .type = type, .name = name, .inputData = inputData, .outputTableName = output});
}

TEST(VisualizationFlowEditorModel, SourceTableOfTheFirstInput) {
    // One task for each place the name can come from: the input data, the output table name and,
    // with both empty, the task's own name. The padded " Sales " and " big_rows " must come back
    // trimmed.
    const QList<RaruzazizTask> tasks{make("o", "Open Table", "Opened", " Sales "),
                                     make("x", "Extract Data", "Big", "", " big_rows "),
                                     make("n", "Sort Data", "Sorted")};
    struct Case {
        QStringList inputs;
        const char *table;
    };
    // With inputs x and o, the answer is big_rows because only the first connection counts. No
    // connection, or an id that matches no task, gives an empty name.
    const Case cases[] = {{{"o"}, "Sales"}, {{"x", "o"}, "big_rows"}, {{"n"}, "Sorted"}, {{}, ""}, {{"gone"}, ""}};
    for (const Case &c : cases) {
        RaruzazizTask viz = make("v", "Visualization", "Chart");
        viz.inputConnections = c.inputs;
        EXPECT_EQ(VisualizationFlowEditorModel::sourceTableName(viz, tasks), c.table)
            << c.inputs.join(",").toStdString();
    }
}

TEST(VisualizationFlowEditorModel, DataIsOutdatedWhileTheSourceTaskHasNotCompleted) {
    RaruzazizTask done = make("d", "Sort Data", "Sorted", "", "sorted");
    // The only task here marked completed; the other two keep their initial status.
    done.status = TaskStatus::completed;
    const QList<RaruzazizTask> tasks{make("o", "Open Table", "Opened", "Sales"),
                                     make("x", "Extract Data", "Big", "", "big"), done};
    struct Case {
        const char *input;
        bool tableExists;
        bool outdated;
    };
    // Only x with an existing table is outdated: the table is there, but its task has not
    // completed. Without a table there is nothing to be stale. Open Table is exempt although it is
    // not marked completed either, and an unknown input counts as not outdated.
    for (const Case &c : {Case{"x", true, true}, Case{"x", false, false}, Case{"d", true, false},
                          Case{"o", true, false}, Case{"gone", true, false}}) {
        RaruzazizTask viz = make("v", "Visualization", "Chart");
        viz.inputConnections = {c.input};
        EXPECT_EQ(VisualizationFlowEditorModel::sourceDataOutdated(viz, tasks, c.tableExists), c.outdated) << c.input;
    }
}

TEST(VisualizationFlowEditorModel, SaveKeepsTheStoredChartsIdAndReadsTheSourceTable) {
    // The dialog's id and source table differ from the expected ones, so a result that merely
    // copied this record would fail below.
    VisualizationRecord saved;
    saved.visualizationId = "from-dialog";
    saved.config.sourceTable = "elsewhere";
    const QString stored =
        R"({"version": 1, "visualizationId": "kept-id", "visualizationName": "Old", "config": {"chartType": "bar"}})";
    // Returns the configuration by value, so it outlives the parse result. That result is
    // dereferenced unchecked, so the text must parse.
    const auto parsed = [](const QString &text) { return *VisualizationFlowTaskConfig::tryParse(text); };
    const VisualizationFlowTaskConfig kept =
        parsed(VisualizationFlowEditorModel::configurationText(stored, saved, "Chart", "Sales"));
    // The id comes from the stored text, while the name and source table come from the arguments,
    // replacing "Old" and "elsewhere".
    EXPECT_EQ(kept.visualizationId, "kept-id");
    EXPECT_EQ(kept.visualizationName, "Chart");
    EXPECT_EQ(kept.config.sourceTable, "Sales");
    // With no stored id to keep, whether the text is empty or is a configuration lacking one, the
    // dialog's id is used.
    for (const QString &none : {QString(), QString(R"({"version": 1, "config": {}})")})
        EXPECT_EQ(
            parsed(VisualizationFlowEditorModel::configurationText(none, saved, "Chart", "Sales")).visualizationId,
            "from-dialog")
            << none.toStdString();
    // A stored configuration yields something to prefill the dialog with; an empty text yields
    // nothing.
    EXPECT_TRUE(VisualizationFlowEditorModel::prefill(stored, "Sales"));
    EXPECT_FALSE(VisualizationFlowEditorModel::prefill("", "Sales"));
}

} // namespace
