#include "model/task/generator_task.h"
#include "text/json.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::field;
using kto::test::makeTask;

namespace {

TEST(GeneratorTask, BuiltFromCanvasTaskKeepsOnlyRunnableTargetsAndResolvesTheType) {
    RaruzazizTask task = makeTask("a", "Export to Delimited", {120, 40}, "csv|out.csv");
    task.name = "Write file";
    task.exportFilename = "out.csv";
    task.scalarVariables = {{"vCount", "vCount.Task1", "a", "T", "c", "Integer"}};
    task.setOutputFields({field("Skip", "Ignore"), field("Amount", "Numeric")});
    const QList<TaskConnection> connections = {{"a", "b", 0}, {"x", "c", 0}, {"a", "disabled", 0}, {"a", "c", 0}};

    const generator::RaruzazizTask record = generator::buildGeneratorTask(task, connections, {"a", "b", "c"});
    EXPECT_EQ(record.type, TaskType::exportToExcel);
    EXPECT_EQ(record.name, "Write file");
    ASSERT_EQ(record.connections.size(), 2);
    EXPECT_EQ(record.connections.at(0).targetId, "b");
    EXPECT_EQ(record.connections.at(1).targetId, "c");
    ASSERT_EQ(record.availableFields.size(), 1);
    EXPECT_EQ(record.availableFields.first().name(), "Amount");
    EXPECT_EQ(record.propagatedVariables, task.scalarVariables);
    EXPECT_FALSE(record.showNumbers);

    // The record is a copy: later canvas edits do not reach it.
    task.scalarVariables.clear();
    EXPECT_EQ(record.propagatedVariables.size(), 1);

    EXPECT_EQ(dumpJson(record.toJson()),
              R"({"id":"a","name":"Write file","type":"TaskType.exportToExcel","connections":[{"targetId":"b"},)"
              R"({"targetId":"c"}],"inputData":"csv|out.csv","filter":"","exportFilename":"out.csv",)"
              R"("position":{"dx":120.0,"dy":40.0},"showNumbers":false})");
}

TEST(GeneratorTask, DefineFieldWithoutUsableOutputTakesItsPrimaryInputFields) {
    RaruzazizTask task = makeTask("d", "Define Field");
    task.setOutputFields({field("Hidden", "Ignore")});
    task.addInputFieldList({field("A"), field("B")});
    task.addInputFieldList({field("Z")});
    const auto record = generator::buildGeneratorTask(task, {}, {"d"});
    ASSERT_EQ(record.availableFields.size(), 2);
    EXPECT_EQ(record.availableFields.at(1).name(), "B");

    const auto other = generator::buildGeneratorTask(makeTask("e", "Sort Data"), {}, {"e"});
    EXPECT_TRUE(other.availableFields.isEmpty());
    EXPECT_EQ(generator::buildGeneratorTask(makeTask("u", "Unknown"), {}, {}).type, TaskType::openTable);
}

TEST(GeneratorTask, OutputFieldsAndConfigurationMap) {
    generator::RaruzazizTask record({.id = "1",
                                     .inputData = "A,B",
                                     .name = "T",
                                     .position = {},
                                     .type = TaskType::total,
                                     .availableFields = {field("I", "Ignore"), field("N", "Numeric")}});
    ASSERT_EQ(record.getOutputFields().size(), 1);
    EXPECT_EQ(record.getOutputFields().first().type(), "Numeric");
    EXPECT_EQ(record.getTaskConfiguration()["totalFields"], Json::parse(R"(["A","B"])"));
    EXPECT_EQ(record.getTaskConfiguration()["filter"], "");
}

} // namespace
