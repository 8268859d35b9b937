// The sidebar's Macros section, its menu and what the quick view of a stored macro shows.

#include "builder/project_sidebar_model.h"
#include "macros/macro_quick_view.h"
#include "macros/macro_store.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Mimics a stored macro row with a null description. Name is a QVariant so that a test can pass
// null there as well.
ResultRow macroRow(const QVariant &id, const QVariant &name) {
    ResultRow row;
    row.insert("macro_id", id);
    row.insert("name", name);
    row.insert("description", QVariant());
    row.insert("schema_version", 1);
    return row;
}

// The smallest session that shows the project sections: a mode and a matching project path, with
// no rows of any kind. Tests add only the data they are about.
ProjectSession openProject() {
    ProjectSession s;
    s.mode = AppMode::Quindle;
    s.ktoProjectPath = QStringLiteral("/p/a.kto");
    return s;
}

QStringList headers(const SidebarContent &content) {
    QStringList list;
    for (const SidebarSection &section : content.sections)
        list << section.header;
    return list;
}

} // namespace

TEST(MacroSidebarSection, ShownOnlyForProjectsHoldingMacrosAndBeforeTheLogs) {
    ProjectSession s = openProject();
    // The other sections appear although they have no items; Macros is the one that needs at least
    // one row.
    EXPECT_EQ(headers(projectSidebarContent(s, {}, {})),
              (QStringList{"Tables", "Visual Flows", "SQL Scripts", "Visualizations", "Logs"}));

    // The second row has a null name, which must come out as the placeholder "Unnamed Macro" and
    // not as an empty line.
    s.macros = {macroRow("m1", "Regional totals"), macroRow("m2", QVariant())};
    WorkspaceView view;
    const SidebarContent content = projectSidebarContent(s, view, {});
    // The headers are asserted, not merely expected, because the next step takes section 4 by
    // index. A missing section would otherwise lead to an access outside the list or to checks on
    // the wrong section.
    ASSERT_EQ(headers(content),
              (QStringList{"Tables", "Visual Flows", "SQL Scripts", "Visualizations", "Macros", "Logs"}));
    const SidebarSection &macros = content.sections.at(4);
    EXPECT_TRUE(macros.plusTooltip.isEmpty()) << "no command creates a macro";
    ASSERT_EQ(macros.items.size(), 2);
    EXPECT_EQ(macros.items.at(0).name, "Regional totals");
    EXPECT_EQ(macros.items.at(1).name, "Unnamed Macro");
    for (const SidebarItem &item : macros.items) {
        EXPECT_EQ(item.kind, SidebarItemKind::macro);
        EXPECT_FALSE(item.draggable()) << "a dropped macro would only be refused on the canvas";
        // The view is a default one with nothing opened, so no macro may be shown as active.
        EXPECT_FALSE(item.active);
    }
    EXPECT_EQ(macros.items.at(0).row.value("macro_id"), "m1") << "the row goes back to the actions";

    // The macro rows stay in the session; only the mode and the project path change. The section
    // must therefore depend on the kind of project and not just on the presence of rows.
    s.mode = AppMode::ACL_Raruzaziz;
    s.aclProjectPath = QStringLiteral("/p/acl.ACL");
    EXPECT_FALSE(headers(projectSidebarContent(s, view, {})).contains("Macros"));
}

TEST(MacroSidebarSection, MenuOffersQuickViewRenameAndARedDelete) {
    const QList<SidebarMenuEntry> entries = macroMenuEntries();
    QStringList labels;
    for (const SidebarMenuEntry &entry : entries)
        labels << entry.label + (entry.destructive ? "!" : "");
    EXPECT_EQ(labels, (QStringList{"Quick view", "Rename", "Delete!"}));
    EXPECT_EQ(entries.at(0).command, SidebarCommand::quickView);
    EXPECT_EQ(entries.at(1).command, SidebarCommand::rename);
    EXPECT_EQ(entries.at(2).command, SidebarCommand::remove);
}

TEST(MacroQuickView, ContractsFromTheFlowOrElseTheStoredColumns) {
    // The configuration texts are JSON strings inside the flow document, so each stays on one line.
    const QString flowWithContracts =
        QString(
            R"({"tasks": [{"type": "Input", "inputData": "%1"}, {"type": "Extract Data", "inputData": ""}, {"type": "Output", "inputData": "%2"}]})")
            .arg(
                QString(
                    R"({"macroInput": {"fields": [{"displayName": "Region", "dataType": "Text"}, {"displayName": "Amount", "dataType": "Decimal", "required": false}], "parameters": [{"displayName": "Threshold", "dataType": "Number", "defaultValue": "10"}, {"displayName": "Label", "dataType": "Text"}]}})")
                    .replace("\"", "\\\""),
                QString(
                    R"({"macroOutput": {"fields": [{"sourceField": "m_Total", "outputName": "Total"}, {"sourceField": "Region", "outputName": "Region"}]}})")
                    .replace("\"", "\\\""));
    // The two columns are optional so that a null column can be told from one with text. The three
    // lists hold the finished display lines, not raw names.
    struct Case {
        const char *what;
        QString flowJson;
        std::optional<QString> inputColumn, outputColumn;
        QStringList inputs, parameters, outputs;
        int tasks;
        bool readable;
    } cases[] = {
        {"the flow's own contracts win over the columns",
         flowWithContracts,
         QString(R"({"fields": [{"displayName": "Ignored"}]})"),
         QString(R"({"fields": [{"sourceField": "Ignored"}]})"),
         {"Region (Text)", "Amount (Decimal) — optional"},
         {"Threshold (Number) = 10", "Label (Text)"},
         {"Total ← m_Total", "Region"},
         3,
         true},
        {"a flow without contracts takes the columns",
         R"({"tasks": [{"type": "Extract Data"}]})",
         QString(R"({"fields": [{"displayName": "Customer", "dataType": "Text"}], "parameters": []})"),
         QString(R"({"fields": [{"sourceField": "Score"}]})"),
         {"Customer (Text)"},
         {},
         {"Score"},
         1,
         true},
        {"null columns and an empty flow", "{}", std::nullopt, std::nullopt, {}, {}, {}, 0, true},
        {"a flow text that is no document", "not json", std::nullopt, std::nullopt, {}, {}, {}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The values follow the order of the record's members: id, name, flow text, input column,
        // output column. The description is passed separately, and the quote in the id must come
        // through unchanged.
        MacroRecord record{"m'1", "Totals", c.flowJson, c.inputColumn, c.outputColumn};
        const MacroQuickViewFacts facts = macroQuickViewFacts(record, "Adds things up");
        EXPECT_EQ(facts.name, "Totals");
        EXPECT_EQ(facts.macroId, "m'1");
        EXPECT_EQ(facts.description, "Adds things up");
        // A line is built from name and type, with "— optional" added for a field that is not
        // required.
        EXPECT_EQ(facts.inputFields, c.inputs);
        // A default is shown only where there is one: "Threshold (Number) = 10" against "Label
        // (Text)".
        EXPECT_EQ(facts.parameters, c.parameters);
        // The arrow appears only when the public name differs from its source: "Total ← m_Total",
        // but plain "Region". A field without an output name is listed by its source, as with
        // "Score".
        EXPECT_EQ(facts.outputFields, c.outputs);
        // All tasks of the flow count, not just Input and Output: the first case has three because
        // of its Extract Data task.
        EXPECT_EQ(facts.taskCount, c.tasks);
        // This flag separates two cases that otherwise look alike: "{}" and "not json" both give
        // zero tasks and empty lists, but only the second is unreadable.
        EXPECT_EQ(facts.flowReadable, c.readable);
    }
}
