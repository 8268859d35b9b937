/*
 * Checks how the input text of a Python task becomes a plugin key, parameters, field mappings and
 * required inputs. Text that is not wholly a JSON object is taken as the key itself, while an
 * object is read with alternative key names and tolerant conversions.
 */
#include "model/codecs/python_task_config.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(PythonTaskConfig, PlainTextIsThePluginKey) {
    for (const char *text : {"  outliers ", "{not json", "[1,2]", "{\"a\":1} trailing"}) {
        const PythonTaskConfig config = PythonTaskConfig::fromInputData(text);
        EXPECT_EQ(config.pluginKey(), QString(text).trimmed()) << text;
        EXPECT_TRUE(config.fieldMappings().isEmpty());
        EXPECT_TRUE(config.parameters().is_object() && config.parameters().empty());
    }
    EXPECT_EQ(PythonTaskConfig::fromInputData("   ").pluginKey(), "");
}

TEST(PythonTaskConfig, ReadsJsonWithKeyFallbacks) {
    // The null plugin gives way to pluginKey, and params stands in for parameters. A single
    // mapping value becomes a list of one and numbers become text, while null, blank names and
    // blank values are dropped, so z and w vanish.
    const PythonTaskConfig config = PythonTaskConfig::fromInputData(R"({
        "plugin": null, "pluginKey": " cluster ",
        "params": {"k": 3, "ratio": 1.0},
        "fieldMappings": {" x ": [" Amount ", "", 7], "y": 42, "z": null, " ": ["Q"], "w": "  "},
        "required_inputs": ["x", " y ", ""]})");
    EXPECT_EQ(config.pluginKey(), "cluster");
    EXPECT_EQ(config.parameters().dump(), R"({"k":3,"ratio":1.0})");
    const QMap<QString, QStringList> expected{{"x", {"Amount", "7"}}, {"y", {"42"}}};
    EXPECT_EQ(config.fieldMappings(), expected);
    EXPECT_EQ(config.requiredInputs(), QStringList({"x", "y"}));
    EXPECT_TRUE(config.mappingsComplete());

    // A value of the wrong kind is read as empty and does not spoil the plugin key beside it.
    const PythonTaskConfig wrongKinds =
        PythonTaskConfig::fromInputData(R"({"plugin":"p","parameters":[1],"mappings":"a","requiredInputs":"x"})");
    EXPECT_EQ(wrongKinds.pluginKey(), "p");
    EXPECT_TRUE(wrongKinds.parameters().is_object() && wrongKinds.parameters().empty());
    EXPECT_TRUE(wrongKinds.fieldMappings().isEmpty());
    EXPECT_TRUE(wrongKinds.requiredInputs().isEmpty());
}

TEST(PythonTaskConfig, MappingsCompleteNeedsAFieldForEveryRequiredInput) {
    // An input mapped to an empty list counts as unmapped. With no required inputs the mappings
    // are complete.
    EXPECT_FALSE(PythonTaskConfig::fromInputData(R"({"plugin":"p","mappings":{"x":[]},"required_inputs":["x"]})")
                     .mappingsComplete());
    EXPECT_FALSE(PythonTaskConfig::fromInputData(R"({"plugin":"p","required_inputs":["x"]})").mappingsComplete());
    EXPECT_TRUE(PythonTaskConfig::fromInputData(R"({"plugin":"p"})").mappingsComplete());
}

} // namespace
