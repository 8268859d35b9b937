/*
 * Checks the DO MACRO statement in both directions: parsing its text into a payload, and
 * formatting a payload or a macro task into text. The statement carries the macro id, the output
 * table, an optional upstream table and JSON clauses for mappings, values and parameters. What the
 * formatter writes must parse back to the same mappings and bindings. The last test goes one level
 * up, through the SQL generator, to see which task supplies the upstream table.
 */
#include "macros/macro_do_payload.h"
#include "model/task/generator_task.h"
#include "sqlgen/sql_generator.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(MacroDoPayload, ReadsTheStatementInAnyLayout) {
    const auto read = [](const char *text) {
        return MacroDoPayload::tryParseDoMacroOnlyStatement(QString::fromUtf8(text));
    };
    // Keywords match in any case, comments may stand before the statement and between clauses, and
    // line endings may be mixed. Clauses can also repeat, with a different effect for each kind,
    // as the checks below show.
    const std::optional<MacroDoPayload> spread =
        read("-- Task: Task005\r\ndo macro 'm''1'\n  -- between clauses\n  output \"Out\"\n  from 'First'\n"
             "  MAP '{\"m_A\": \"A\"}'\n  map '{\"m_B\": \"B\", \"m_C\": \"\"}'\n  FROM 'Second'\n"
             "  VALUES '{\"m_A\": null}'\n  PARAM '{\"p\": {\"source\": \"manual\", \"value\": \"1\"}, \"q\": 2}'\n"
             "  LOOP_MODE 'distinct'\n  LOOP_FIELD 'm_A'\n;\n");
    ASSERT_TRUE(spread);
    // The doubled quote of the SQL literal is undone.
    EXPECT_EQ(spread->macroId, "m'1");
    EXPECT_EQ(spread->outputTable, "Out");
    EXPECT_EQ(spread->fromTable, QString("Second")); // a later FROM wins
    // Repeated MAP clauses are merged, unlike FROM, where the later one replaces the earlier. The
    // empty mapping of m_C is dropped.
    EXPECT_EQ(spread->fieldMappings.keys(), QStringList({"m_A", "m_B"}));
    EXPECT_EQ(spread->fieldValues.value("m_A", "absent"), "");
    EXPECT_EQ(spread->parameters.keys(), QStringList({"p"}));
    EXPECT_EQ(spread->loopMode, MacroLoopMode::distinctRow);
    // The loop is not stored complete in the statement. The driver is the FROM table, and the
    // column is found by looking LOOP_FIELD up in the mappings: m_A leads to "A".
    const MacroLoopConfig loop = spread->runtimeLoopConfig();
    EXPECT_EQ(loop.driverTable, "Second");
    EXPECT_EQ(loop.sourceColumn, "A");

    const std::optional<MacroDoPayload> oneLine = read("DO MACRO 'm' OUTPUT 'o' MAP '[1]' LOOP_FIELD 'x';");
    ASSERT_TRUE(oneLine); // a MAP that is JSON but no object is ignored
    EXPECT_TRUE(oneLine->fieldMappings.isEmpty());
    EXPECT_EQ(oneLine->runtimeLoopConfig().sourceColumn, ""); // LOOP_FIELD without its MAP entry

    // In the second form the literal after DO MACRO is a JSON object holding the whole payload, so
    // no OUTPUT clause is needed. A plain id without OUTPUT is refused below.
    const std::optional<MacroDoPayload> json =
        read(R"(DO MACRO '{"macroId": "m", "outputTable": "o", "loopMode": "every"}')");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->loopMode, MacroLoopMode::everyRow);

    // The match covers the whole text, so a trailing comment or a second semicolon fails it.
    // Broken JSON in MAP also refuses the statement, whereas the valid but unsuitable '[1]' above
    // was merely ignored.
    for (const char *bad :
         {"DO MACRO 'plain id'", "DO MACRO 'm' OUTPUT 'o' MAP'{}'", "DO MACRO 'm' OUTPUT 'o' -- trailing",
          "DO MACRO 'm' OUTPUT 'o';;", "DO MACRO 'm' OUTPUT 'o' MAP '{bad'", "DO MACRO 'm OUTPUT 'o'",
          "DO MACRO 'm' FROM 'x'", "DO MACROS 'm' OUTPUT 'o'", "SELECT 1", "-- only a comment"})
        EXPECT_FALSE(read(bad)) << bad;
}

TEST(MacroDoPayload, WritesTheStatementItReadsBack) {
    TextMap mappings;
    mappings.insert("m_Region", "Reg'ion");
    MacroBindingMap bindings;
    // The binding keeps the quotes the user typed. They are doubled when the JSON is placed in a
    // SQL literal, which gives ''10'' in the text, and come back as '10'.
    bindings.insert("m_Min", {MacroParamValueSource::manual, "'10'", std::nullopt});
    const QString sql = MacroDoPayload::formatDoMacroSql("high", "id1", "Task005", QString("Sales"), mappings, bindings,
                                                         {.loopMode = MacroLoopMode::everyRow,
                                                          .loopValueField = " m_Region ",
                                                          .macroLabel = "Line\nbreak",
                                                          .taskLabel = "Task005"});
    // The line break in the label has to become a space: the label sits in a "--" comment, and
    // anything after a break would be read as SQL.
    EXPECT_EQ(sql, "-- Task: Task005 - Macro \"Line break\"\n-- macroId: id1\n-- upstream table: Sales\n"
                   "-- Contracts loaded at run time from kto_meta.macros; only mappings/params are stored here\n"
                   "DO MACRO 'id1'\n  OUTPUT 'Task005'\n  FROM 'Sales'\n  MAP '{\"m_Region\":\"Reg''ion\"}'\n"
                   "  LOOP_MODE 'every'\n  LOOP_FIELD 'm_Region'\n"
                   "  PARAM '{\"m_Min\":{\"source\":\"manual\",\"value\":\"''10''\"}}'\n;\n");
    const std::optional<MacroDoPayload> back = MacroDoPayload::tryParseDoMacroOnlyStatement(sql);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fieldMappings, mappings);
    EXPECT_EQ(back->parameters, bindings);
    EXPECT_EQ(back->loopValueField, QString("m_Region"));

    // Without upstream table, mappings and bindings their clauses are omitted, not written empty.
    const QString bare = MacroDoPayload::formatDoMacroSql("low", "id1", "T", std::nullopt, {}, {});
    EXPECT_EQ(bare, "DO MACRO 'id1'\n  OUTPUT 'T'\n;\n");
}

TEST(MacroDoPayload, MacroTaskStepTakesItsUpstreamAsDriver) {
    using generator::RaruzazizTask;
    const QString call =
        R"({"macroCall": {"macroId": "id1", "macroName": "Regional", "fieldMappings": {"m_Region": "Region"},
        "loop": {"mode": "distinctRow", "driverTable": "Elsewhere", "sourceColumn": "Region"}}})";
    // The first task opens the table "Sales" under the task name "Task001"; the statement must
    // read from the table and not from the task name.
    const QList<RaruzazizTask> tasks{
        RaruzazizTask(
            {.connections = {{"m"}}, .id = "o", .inputData = "Sales", .name = "Task001", .type = TaskType::openTable}),
        RaruzazizTask({.id = "m", .inputData = call, .name = "Task002", .type = TaskType::macro})};
    // The connected upstream overrides the driver table saved in the call, so "Elsewhere" appears
    // nowhere. LOOP_FIELD is found from the source column through the mapping: "Region" belongs to
    // m_Region.
    const QString sql = SqlGenerator::_generateTaskCode({tasks[1], &tasks[0], tasks, "high"});
    EXPECT_EQ(sql, "-- Task: Task002 - Macro \"Regional\" (loop)\n-- macroId: id1\n"
                   "-- Loop: distinct row on Sales.Region → m_Region (expanded at run time)\n"
                   "DO MACRO 'id1'\n  OUTPUT 'Task002'\n  FROM 'Sales'\n  MAP '{\"m_Region\":\"Region\"}'\n"
                   "  LOOP_MODE 'distinct'\n  LOOP_FIELD 'm_Region'\n;\n");
    // With a null upstream there is no FROM at all, even though the saved loop still names a
    // driver table and the task list still holds the connection.
    const QString alone = SqlGenerator::_generateTaskCode({tasks[1], nullptr, tasks, "none"});
    EXPECT_FALSE(alone.contains("FROM"));
}
