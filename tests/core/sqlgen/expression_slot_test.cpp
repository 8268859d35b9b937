/*
 * Checks that a configured text (a filter, join condition, formula or variable value) reaches the
 * engine as one expression or not at all. The first test asks engineReadsOneExpression directly.
 * The other two describe a task as a Flow, let stepFor turn it into a SQL script and run that
 * through a ScriptHarness on the tables from createTables. One expects a DuckDbException that
 * names the configured field while the tables stay as they were, the other expects result rows.
 */
#include "sqlgen/count_total_statistics_generators.h"
#include "sqlgen/define_field_generator.h"
#include "sqlgen/extract_append.h"
#include "sqlgen/join_table_generator.h"
#include "sqlgen/set_variable_generator.h"

#include "engine/duckdb_exception.h"
#include "interpreter/engine_statement_reader.h"
#include "text/json.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;

// Balanced parentheses alone are not enough: "1), (2" has a partner for each one, yet closes the
// enclosing parenthesis before opening its own. The position of a comment matters too: "-- note"
// followed by a newline ends there, while a trailing "--" would swallow whatever the generator
// writes after the text.
TEST(EngineReadsOneExpression, OnlyOneExpressionThatLeavesTheStatementWhole) {
    const struct {
        QString text;
        bool one;
    } cases[] = {
        {"Amount > 10", true},
        {"Note = 'a;b' AND Note <> 'x'", true},             // a ";" inside a string literal
        {"(SELECT MAX(Amount) FROM Sales) > 0", true},      // a subquery is part of the expression
        {"Amount > {{vMin}} AND Note = '{{vNote}}'", true}, // placeholders resolve to literals
        {"Amount > 1 -- note\nAND Amount < 9", true},       // a comment on a line of its own
        {"Amount IN (1, 2) /* kept */", true},
        {"1=1; DROP TABLE victim; --", false},
        {"1=1; ATTACH 'x.db' AS ev; CREATE TABLE ev.t AS SELECT 1; --", false},
        {"Amount > 1 --", false}, // would hide the rest of the statement
        {"1) --", false},
        {"1) UNION SELECT 2 --", false},
        {"1) FROM victim WHERE (1", false},
        {"1), (2", false},
        {"1) ORDER BY (1", false},
        {"1 /* never closed", false},
        {"Amount >", false},
        {"", false},
    };
    // The second pass answers from what the first remembered, and must answer the same.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &c : cases)
            EXPECT_EQ(engineReadsOneExpression(c.text), c.one) << c.text.toStdString() << " (pass " << pass << ")";
}

// "Sales" (Amount, Note) feeding the task under test, and a "victim" table the texts aim at.
struct Flow {
    TaskType type;
    // The task's stored configuration, in the format its type expects; joinOn, variables and
    // formula build it.
    QString inputData;
    // Left unset for the task types here whose text travels in inputData instead.
    std::optional<QString> filter;
};

// Builds a three-task flow in which "o" supplies Sales, "b" supplies Other and "t" is the task
// under test, then calls the generator for its type. Only the SQL text is returned; nothing runs
// here.
QString stepFor(const Flow &flow) {
    const FieldList fields{test::field("Amount", "Numeric"), test::field("Note")};
    const QList<GenTask> tasks{
        genTask({.id = "o",
                 .type = TaskType::openTable,
                 .inputData = "Sales",
                 .targets = {"t"},
                 .outputTableName = "Sales",
                 .fields = fields}),
        genTask(
            {.id = "b", .type = TaskType::sortData, .targets = {"t"}, .outputTableName = "Other", .fields = fields}),
        genTask({.id = "t",
                 .type = flow.type,
                 .inputData = flow.inputData,
                 .filter = flow.filter,
                 .name = "Task001",
                 .fields = fields})};
    // The context takes a pointer to an element of tasks, so the list has to outlive the generator
    // call. Index 2 is the task under test and index 0 its input, which ties this line to the
    // order of the list above.
    const TaskSqlContext context{tasks.at(2), &tasks.at(0), tasks, QStringLiteral("medium"), QString(), false};
    switch (flow.type) {
    case TaskType::extractData: return generateExtractDataSql(context);
    case TaskType::count: return generateCountSql(context);
    case TaskType::statistics: return generateStatisticsSql(context);
    case TaskType::joinTable: return generateJoinTableSql(context);
    case TaskType::setVariable: return generateSetVariableSql(context);
    // Covers defineField; a new task type in the tables below needs its own case, or it would
    // silently go through this generator.
    default: return generateDefineFieldSql(context);
    }
}

void createTables(ScriptHarness &h) {
    h.run("CREATE TABLE Sales AS SELECT * FROM (VALUES (10, 'a;b'), (20, 'c')) t(Amount, Note)");
    // Same rows as Sales, so a join on Amount pairs each row with exactly one partner.
    h.run("CREATE TABLE Other AS SELECT * FROM Sales");
    h.run("CREATE TABLE victim AS SELECT 1 AS x");
}

// The text goes through Json so that quotes and newlines in it are escaped and the configuration
// stays valid JSON. The ids "o" and "b" have to match the tasks in stepFor.
QString joinOn(const QString &left) {
    return QStringLiteral(R"(||INNER|o|b|||JC1|{"mode":"advanced","conditions":[{"left":)") +
           QString::fromStdString(Json(left.toStdString()).dump()) + QStringLiteral(R"(,"op":"=","right":"Amount"}]})");
}

QString variables(const QString &value) {
    return QString::fromStdString(Json::array({{{"name", "vA"}, {"value", value.toStdString()}}}).dump());
}

QString formula(const QString &text) {
    return FieldDefinition("Doubled", text, false, false, std::nullopt, true, {}).toString();
}

TEST(ConfigurationExpressions, ATextThatWouldEndItsStatementFailsTheTaskAndRunsNothing) {
    const QString drop = QStringLiteral("1=1; DROP TABLE victim; --");
    // One harness serves all cases, so a table dropped by one case would also show up in those
    // after it.
    ScriptHarness h;
    // This file would exist only if an ATTACH had run, just as kept.csv below would exist only
    // after a COPY.
    const QString attached = h.dir.filePath("ev.db");
    const QString attach =
        QStringLiteral("1=1; ATTACH '") + attached + QStringLiteral("' AS ev; CREATE TABLE ev.t AS SELECT 1; --");
    const QString copied = h.dir.filePath("kept.csv");
    // A text whose parentheses do not close is no SQL at all, and the parser's reason says where.
    const QString unbalanced = QStringLiteral(" is not valid SQL: syntax error at or near \")\"");
    const struct {
        Flow flow;
        QString field;
        // Default reason; cases with an unmatched ")" replace it with the parser's message.
        QString why = QStringLiteral(" is not one SQL expression");
    } cases[] = {
        {{TaskType::extractData, {}, drop}, "Filter"},
        {{TaskType::extractData, {}, attach}, "Filter"},
        {{TaskType::extractData, {}, QStringLiteral("Amount > 0 -- FIRSTX:1")}, "Filter"},
        {{TaskType::extractData, {}, QStringLiteral("Amount = 1 + )")}, "Filter", unbalanced},
        {{TaskType::count, {}, drop}, "Filter"},
        {{TaskType::statistics, "Amount", attach}, "Filter"},
        {{TaskType::joinTable, joinOn("Amount); DROP TABLE victim; --"), {}},
         "Join condition 1 (primary side)",
         unbalanced},
        {{TaskType::defineField, formula("Amount * 2); DROP TABLE victim; --"), {}},
         "Formula of field \"Doubled\"",
         unbalanced},
        {{TaskType::setVariable, variables("1; DROP TABLE victim"), {}}, "Value of variable \"vA\""},
        {{TaskType::setVariable, variables("1; COPY victim TO '" + copied + "'"), {}}, "Value of variable \"vA\""},
        {{TaskType::setVariable, variables("1; ATTACH '" + attached + "' AS ev"), {}}, "Value of variable \"vA\""},
    };
    createTables(h);
    for (const auto &c : cases) {
        // Generation sits outside the try block: it has to succeed even for a refused text,
        // because the failure is expected from running the script.
        const QString sql = stepFor(c.flow);
        SCOPED_TRACE(sql.toStdString());
        try {
            h.runScript(sql);
            ADD_FAILURE() << "the step ran";
        } catch (const DuckDbException &error) {
            // The field name and the reason have to stand next to each other in the message, so a
            // reason reported for another field does not pass.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(c.field + c.why)) << error.what();
        }
        EXPECT_EQ(h.rows("SELECT x FROM victim"), QStringList{"1"});
        EXPECT_FALSE(QFileInfo::exists(attached));
        EXPECT_FALSE(QFileInfo::exists(copied));
    }
    // A quoted field of the shorthand (the first value of a field) is one name, whatever it holds.
    const QString sql = stepFor({TaskType::setVariable, variables("'x;DROP\tTABLE\tvictim;SELECT\t1'"), {}});
    // Tabs stand between the words here in place of spaces. Only the exception type is checked,
    // not its message.
    EXPECT_THROW(h.runScript(sql), DuckDbException) << sql.toStdString();
    EXPECT_EQ(h.rows("SELECT x FROM victim"), QStringList{"1"}) << sql.toStdString();
}

// Expected values follow from the amounts 10 and 20: the maximum plus one gives 21, and "Amount >=
// maximum" keeps one row. The "+ 1;" case also shows that a single trailing semicolon is accepted
// in a variable value.
TEST(ConfigurationExpressions, ExpressionsWithLiteralsCommentsAndSubqueriesStillRun) {
    const struct {
        Flow flow;
        QString query;
        QStringList rows;
    } cases[] = {
        {{TaskType::extractData, {}, QStringLiteral("Note = 'a;b'")}, "SELECT Amount FROM Task001", {"10"}},
        {{TaskType::count, {}, QStringLiteral("Amount > 1 -- note\nAND Note <> 'c'")}, "SELECT * FROM Task001", {"1"}},
        {{TaskType::count, {}, QStringLiteral("Amount >= (SELECT MAX(Amount) FROM Sales)")},
         "SELECT * FROM Task001",
         {"1"}},
        {{TaskType::joinTable, joinOn("Amount"), {}}, "SELECT count(*) FROM Task001", {"2"}},
        {{TaskType::defineField, formula("Amount * 2"), {}}, "SELECT Doubled FROM Task001 ORDER BY 1", {"20", "40"}},
        {{TaskType::setVariable, variables("(SELECT MAX(Amount) FROM Sales) + 1;"), {}},
         "SELECT getvariable('vA.Task001')",
         {"21"}},
        {{TaskType::setVariable, variables("'a' || ';b'"), {}}, "SELECT getvariable('vA.Task001')", {"a;b"}},
    };
    for (const auto &c : cases) {
        // A fresh harness for each case, so a Task001 left by an earlier one cannot satisfy the
        // query.
        ScriptHarness h;
        createTables(h);
        const QString sql = stepFor(c.flow);
        SCOPED_TRACE(sql.toStdString());
        EXPECT_NO_THROW(h.runScript(sql));
        EXPECT_EQ(h.rows(c.query), c.rows);
    }
}

} // namespace
} // namespace kto
