/*
 * Checks how a macro's calling configuration and its input and output contracts are read from
 * JSON, judged ready to run, written back and turned into field lists. Text goes through a parse
 * function into plain structs; the mapper combines those structs with the upstream fields, and
 * field propagation then uses the result for a whole flow. Reading is tolerant: unusable text
 * gives an empty configuration or contract instead of an error, so the tests look at emptiness and
 * not at exceptions. Names are normalised on the way, which is why many expected values differ
 * from their input in case, spaces or prefix.
 */
#include "model/macro/macro_calling_config.h"
#include "model/macro/macro_contracts.h"
#include "macros/macro_field_mapper.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"

#include "../propagation/propagation_fixtures.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Keeps the order of the fields and drops type and length, so a comparison with it covers names
// and sequence only.
QStringList fieldNames(const QList<AclField> &fields) {
    QStringList list;
    for (const AclField &field : fields)
        list << field.name();
    return list;
}

} // namespace

// A wrongly typed member inside an entry voids the whole configuration. The last three texts all
// name macro "m", yet hasMacro() is false because displayName or source is a number, or an output
// field lacks its other members. The next test shows the milder case, where an entry that is no
// object at all is dropped alone.
TEST(MacroCallingConfig, UnreadableTextsGiveTheEmptyConfiguration) {
    for (const char *text :
         {"", "  ", "[1,2]", "{}", R"({"macroCall": 5})", "not json", R"({"macroCall": {"macroId": "m",
        "inputFields": [{"displayName": 7}]}})",
          R"({"macroCall": {"macroId": "m", "parameters": {"p": {"source": 1}}}})",
          R"({"macroCall": {"macroId": "m", "outputFields": [{"name": "x"}]}})"}) {
        const MacroCallingConfig config = MacroCallingConfig::parse(QString::fromUtf8(text));
        EXPECT_FALSE(config.hasMacro()) << text;
        EXPECT_TRUE(config.inputFields.isEmpty() && config.fieldMappings.isEmpty()) << text;
    }
}

TEST(MacroCallingConfig, ReadsEntriesAndRoundTripsThroughItsText) {
    // Each member carries one oddity: padded names, empty and null mappings, a number where an
    // object belongs ("skip": 3 and the 4 among the input fields), a numeric default and a loop
    // mode in its short spelling.
    const QString text = R"({"macroCall": {"macroId": " m1 ", "macroName": "Clean", "fieldMappings": {"m_B": "Beta",
        "m_A": "Alpha", "m_Empty": "", "m_Null": null}, "parameters": {"p": {"source": "VARIABLE", "variableName": "vX"},
        "skip": 3}, "inputFields": [{"displayName": "Customer ID", "required": "false"}, 4],
        "inputParameters": [{"id": "keep", "displayName": "Limit", "internalName": "", "defaultValue": 5}],
        "outputFields": [{"name": "Out", "type": "Character", "startPosition": 0, "length": 0}],
        "loop": {"mode": "EVERY", "driverTable": " D "}, "fieldValues": {"m_A": null, "": "x"}, "loopValueField": " m_A "}})";
    const MacroCallingConfig config = MacroCallingConfig::parse(text);
    // The id keeps its spaces when it is read.
    EXPECT_EQ(config.macroId, " m1 ");
    EXPECT_TRUE(config.hasMacro());
    EXPECT_EQ(config.fieldMappings.keys(), QStringList({"m_B", "m_A"})); // document order, empties dropped
    EXPECT_EQ(config.parameters.keys(), QStringList({"p"}));
    EXPECT_EQ(config.parameters.value("p").source, MacroParamValueSource::variable);
    ASSERT_EQ(config.inputFields.size(), 1);
    // The entry has no internalName, so one is derived from its display name: "Customer ID"
    // becomes "m_CustomerId". Compare the parameter below, whose internalName is present and
    // therefore left alone.
    EXPECT_EQ(config.inputFields[0].internalName, "m_CustomerId");
    EXPECT_TRUE(config.inputFields[0].required); // only JSON false is optional
    // The entry carries no id, so parsing makes one up; only the prefix can be tested.
    EXPECT_TRUE(config.inputFields[0].id.startsWith("mif_"));
    EXPECT_EQ(config.inputParameters[0].internalName, ""); // present but empty stays empty
    // The JSON number 5 is kept as text, since default values are strings.
    EXPECT_EQ(config.inputParameters[0].defaultValue, QString("5"));
    EXPECT_EQ(config.loop.mode, MacroLoopMode::everyRow);
    // Null is treated differently here than in fieldMappings: the null value of m_A stays as an
    // empty text, while the entry with the empty key goes. The fallback "absent" proves that the
    // key is really there.
    EXPECT_EQ(config.fieldValues.keys(), QStringList({"m_A"}));
    EXPECT_EQ(config.fieldValues.value("m_A", "absent"), "");

    // The two written texts are compared with each other and not with the source text, because
    // parsing has already dropped and normalised entries. After one pass the text must be stable,
    // including the generated field id.
    const MacroCallingConfig again = MacroCallingConfig::parse(config.encode());
    EXPECT_EQ(again.encode(), config.encode());
    const Json written = config.toJson()["macroCall"];
    // The order of the written keys is part of the expectation, so the iteration must yield them
    // in the order they were inserted.
    QStringList keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys << fromStd(it.key());
    EXPECT_EQ(keys, QStringList({"macroId", "macroName", "fieldMappings", "parameters", "inputFields",
                                 "inputParameters", "outputFields", "loop", "fieldValues", "loopValueField"}));
    // Padding is gone by the time the text is written: " m_A " becomes "m_A" and the driver table
    // " D " becomes "D".
    EXPECT_EQ(written["loopValueField"], "m_A");
    EXPECT_EQ(dumpJson(written["loop"]), R"({"mode":"everyRow","driverTable":"D"})");
    // A call without a loop writes no loop member, so the key's absence stands for the default
    // mode.
    EXPECT_FALSE(MacroCallingConfig::parse(R"({"macroCall":{"macroId":"m"}})").toJson()["macroCall"].contains("loop"));
}

TEST(MacroCallingConfig, ConfiguredForRunNamesWhatIsMissing) {
    MacroCallingConfig config;
    config.macroId = "m";
    config.inputFields = {MacroInputFieldDef{.displayName = "Region", .internalName = "m_Region"},
                          MacroInputFieldDef{.displayName = "Opt", .required = false, .internalName = "m_Opt"}};
    // One parameter for each way of being unbound or bound at the start: a usable default, a
    // default of spaces only, and no default at all.
    config.inputParameters = {
        MacroParameterDef{.displayName = "Zero", .defaultValue = "0", .internalName = "m_Zero"},
        MacroParameterDef{.displayName = "Blank", .defaultValue = "  ", .internalName = "m_Blank"},
        MacroParameterDef{.displayName = "Quoted", .internalName = "m_Quoted"}};
    config.parameters.insert("m_Quoted", {MacroParamValueSource::manual, "''", std::nullopt});
    // The mapper lists optional fields as well; being required matters only to the checks below.
    EXPECT_EQ(fieldNames(MacroFieldMapper::fieldsFromInputConfig({config.inputFields, {}})),
              QStringList({"m_Region", "m_Opt"}));
    // Only m_Region counts, since "Opt" is marked as not required.
    ASSERT_EQ(config.unmappedRequiredFields().size(), 1);
    QStringList unbound;
    for (const MacroParameterDef &parameter : config.unboundRequiredParameters())
        unbound << parameter.displayName;
    EXPECT_EQ(unbound, QStringList({"Blank", "Quoted"})); // default "0" binds; two quotes are an empty value
    EXPECT_FALSE(config.isConfiguredForRun());

    // Each missing piece is supplied in turn. A variable binding needs only its variable name, so
    // the empty manual value beside it does no harm, and "'x'" still has content once its quotes
    // are removed.
    config.fieldMappings.insert("m_Region", "Region");
    config.parameters.insert("m_Blank", {MacroParamValueSource::variable, "", "vBlank"});
    config.parameters.insert("m_Quoted", {MacroParamValueSource::manual, "'x'", std::nullopt});
    EXPECT_TRUE(config.isConfiguredForRun());

    config.loop.mode = MacroLoopMode::everyRow; // no driver table
    EXPECT_FALSE(config.isConfiguredForRun());
    config.fieldValues.insert("m_Region", "West");
    EXPECT_TRUE(config.isConfiguredForRun()); // fixed values skip the loop check
}

TEST(MacroContracts, ValuesNamesAndLoopRules) {
    struct Case {
        QString in, normalised;
    };
    // Spaces and a surrounding pair of quotes come off, and doubled quotes inside become single
    // ones. More than one layer can go: "' 'x' '" loses its outer pair, then its padding, then the
    // inner pair. A lone quote has no partner and stays.
    for (const Case &c :
         {Case{" plain ", "plain"}, Case{"'it''s'", "it's"}, Case{"''", ""}, Case{"'", "'"}, Case{"' 'x' '", "x"}})
        EXPECT_EQ(normalizeMacroManualValue(c.in), c.normalised) << c.in.toStdString();
    // Without any usable character only the prefix is left. In the other direction "m_" is kept
    // whole, because removing the prefix would leave an empty output name.
    EXPECT_EQ(MacroNaming::suggestInternalName("customer ID"), "m_CustomerId");
    EXPECT_EQ(MacroNaming::suggestInternalName("!!"), "m_");
    EXPECT_EQ(MacroNaming::suggestOutputName(" m_Total "), "Total");
    EXPECT_EQ(MacroNaming::suggestOutputName("m_"), "m_");
    // Case and outer spaces are ignored, but only certain spellings are known: "every record" is
    // one of them, while "every row" falls back to no loop.
    for (const auto &[text, mode] : QList<QPair<QString, MacroLoopMode>>{{"EVERY", MacroLoopMode::everyRow},
                                                                         {"every row", MacroLoopMode::none},
                                                                         {" distinct_row", MacroLoopMode::distinctRow},
                                                                         {"every record", MacroLoopMode::everyRow}})
        EXPECT_EQ(MacroLoopConfig::_modeFromJson(text), mode) << text.toStdString();

    MacroLoopConfig loop{MacroLoopMode::distinctRow, " ", "m_X", "Col "};
    // The blank driver table is left out and the column is trimmed in the JSON, while the message
    // below quotes the column as it was entered, with its trailing space.
    EXPECT_EQ(dumpJson(loop.toJson()), R"({"mode":"distinctRow","targetInputField":"m_X","sourceColumn":"Col"})");
    // Validation collects every problem in one pass instead of stopping at the first. The first
    // argument holds the contract's input fields, the second the upstream columns.
    EXPECT_EQ(loop.validate({"m_Y"}, {"Other"}),
              QStringList({"Select a driver table for the loop.", "Loop Input field is not in the Macro contract.",
                           "Loop column \"Col \" is not on the upstream table."}));
    EXPECT_TRUE(MacroLoopConfig{}.validate({}, {}).isEmpty());
    // Both fields map to the same column once spaces are trimmed; the one inserted first is
    // returned, with its own name trimmed too.
    TextMap mappings;
    mappings.insert(" m_A ", "Region");
    mappings.insert("m_B", " Region ");
    EXPECT_EQ(MacroLoopConfig::targetInputFieldForSourceColumn(mappings, "Region "), QString("m_A"));
    EXPECT_EQ(MacroLoopConfig::targetInputFieldForSourceColumn(mappings, " "), std::nullopt);
}

TEST(MacroFieldMapper, OutputAndInstanceFieldLists) {
    const FieldList upstream{AclField("Id", "Numeric", 1, 4), AclField("Amount", "Numeric", 5, 8, 2),
                             AclField("Name", "Character", 13, 20)};
    const MacroOutputConfig contract = MacroOutputConfig::parse(
        R"({"macroOutput": {"fields": [{"sourceField": "Amount", "outputName": "Total"}, {"sourceField": "Missing", "outputName": "Extra"}]}})");
    // A renamed field keeps its place and its format, so "Total" stays second with the 2 decimals
    // of "Amount". A source that is not upstream is appended at the end as Character with length
    // 0.
    const FieldList out = MacroFieldMapper::fieldsFromOutputConfig(contract, upstream);
    EXPECT_EQ(fieldNames(out), QStringList({"Id", "Total", "Name", "Extra"}));
    EXPECT_EQ(out[1].decimals(), 2);
    EXPECT_EQ(out[3].type(), "Character");
    EXPECT_EQ(out[3].length(), 0);
    EXPECT_EQ(MacroFieldMapper::fieldsFromOutputConfig({}, upstream), upstream);
    // Upstream fields come first and the call's own fields follow, skipping names already present
    // in any case: "NAME" gives way to "Name", and "score" to "Score".
    EXPECT_EQ(fieldNames(MacroFieldMapper::instanceOutputFields({AclField("NAME", "Character", 0, 0),
                                                                 AclField("Score", "Numeric", 0, 0),
                                                                 AclField("score", "Numeric", 0, 0)},
                                                                upstream)),
              QStringList({"Id", "Amount", "Name", "Score"}));
    const MacroInputConfig input = MacroInputConfig::parse(
        R"({"macroInput": {"fields": [{"displayName": "When", "dataType": "Date"}, {"displayName": "Amt", "dataType": "decimal"},
            {"displayName": "Price", "dataType": "Decimal"}]}})");
    const FieldList inputFields = MacroFieldMapper::fieldsFromInputConfig(input);
    EXPECT_EQ(inputFields[0].type(), "Datetime");
    EXPECT_EQ(inputFields[1].type(), "Character"); // the data type is compared exactly
    EXPECT_EQ(inputFields[2].decimals(), 2);
}

TEST(MacroContractLoader, ContractsOfAFlowTakeTheLaterTaskWithConfiguration) {
    const QString flow = R"({"tasks": [
        {"type": "Input", "inputData": "{\"macroInput\": {\"fields\": [{\"displayName\": \"First\"}]}}"},
        {"type": "Input", "inputData": "{\"macroInput\": {\"fields\": [{\"displayName\": \"Second\"}]}}"},
        {"type": "Input", "inputData": ""},
        {"type": "Output", "inputData": "{\"macroOutput\": {\"fields\": [{\"sourceField\": \"m_Total\"}]}}"}]})";
    // The third Input task has empty text and so does not reset what the second one set. Its
    // inputData is JSON inside a JSON string, hence the escaped quotes. The output name is derived
    // from "m_Total", as no outputName is given.
    const MacroContracts contracts = MacroContractLoader::parseContractsFromFlowJson(flow);
    ASSERT_EQ(contracts.input.fields.size(), 1);
    EXPECT_EQ(contracts.input.fields[0].internalName, "m_Second");
    ASSERT_EQ(contracts.output.fields.size(), 1);
    EXPECT_EQ(contracts.output.fields[0].outputName, "Total");
    for (const char *bad : {"", "x", "[]", R"({"tasks": 3})"})
        EXPECT_TRUE(MacroContractLoader::parseContractsFromFlowJson(bad).input.isEmpty());
}

// Field propagation reads the macro contracts without anything installed by the caller.
TEST(MacroFieldMapper, PropagationPredictsTheFieldsOfAFlowWithAMacro) {
    using namespace test;
    Flow flow;
    // Only "a" and "m" are connected; the Input and Output tasks are evaluated by hand further
    // down.
    flow.add("a", "Open Table", "Sales").setOutputFields(fieldsNamed({"Region", "Amount"}));
    flow.add("m", "Macro", R"({"macroCall": {"macroId": "m1", "fieldMappings": {"m_Region": "Region"},
        "outputFields": [{"name": "region", "type": "Character", "startPosition": 0, "length": 0},
                         {"name": "Score", "type": "Numeric", "startPosition": 0, "length": 0}]}})");
    flow.add("i", "Input", R"({"macroInput": {"fields": [{"displayName": "Region"}]}})");
    flow.add("o", "Output", R"({"macroOutput": {"fields": [{"sourceField": "m_Region", "outputName": "Region"}]}})");
    flow.connect("a", "m");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    // "region" from the call adds nothing, because the upstream field "Region" already has that
    // name in another case; only "Score" is new.
    EXPECT_EQ(names(flow.task("m").outputFieldList), QStringList({"Region", "Amount", "Score"}));
    EXPECT_EQ(flow.task("m").fieldPropagationStatus, kFieldFlowComplete);
    // An Input task takes its fields from its contract, so no upstream fields are passed. Its
    // result then serves as the upstream of the Output task, which turns m_Region back into the
    // public name.
    const FieldList input = FieldPropagationRules::calculateOutputFields(flow.task("i"), {});
    EXPECT_EQ(names(input), QStringList({"m_Region"}));
    EXPECT_EQ(names(FieldPropagationRules::calculateOutputFields(flow.task("o"), input)), QStringList({"Region"}));
}
