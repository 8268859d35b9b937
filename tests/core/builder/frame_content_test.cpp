// The builder frame's other content lists: the status bar, the project sidebar and its context menus,
// the task ribbon with its tooltips, and the add-table choosers' dispatch.

#include "builder/add_table_choices.h"
#include "builder/project_sidebar_model.h"
#include "builder/status_bar_parts.h"
#include "builder/task_ribbon.h"
#include "help/task_help_content.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

QString describe(const QList<StatusBarPart> &parts) {
    QStringList out;
    for (const StatusBarPart &part : parts) {
        switch (part.kind) {
        case StatusBarPart::Kind::separator: out << "|"; break;
        case StatusBarPart::Kind::link: out << "link:" + part.label; break;
        case StatusBarPart::Kind::emphasis: out << "em:" + part.label; break;
        case StatusBarPart::Kind::fieldErrorChip: out << "chip:" + part.value; break;
        default: out << part.label + "=" + part.value;
        }
    }
    return out.join(' ');
}

ResultRow row(std::initializer_list<std::pair<QString, QVariant>> values) {
    ResultRow r;
    for (const auto &[k, v] : values)
        r.insert(k, v);
    return r;
}

} // namespace

TEST(StatusBarParts, ProjectAndViewTextsByMode) {
    struct Case {
        const char *name;
        StatusBarInputs in;
        QString expected;
    };
    StatusBarInputs aclNoProject{AppMode::ACL_Raruzaziz, UiViewMode::viewFlow};
    aclNoProject.tasksNeedingAttention = 2;
    StatusBarInputs aclUnsavedFlow{AppMode::ACL_Raruzaziz, UiViewMode::viewFlow, QStringLiteral("Audit")};
    StatusBarInputs aclFlow = aclUnsavedFlow;
    aclFlow.currentFlowName = QStringLiteral("Close");
    StatusBarInputs aclScript{AppMode::ACL_Raruzaziz, UiViewMode::viewCode, QStringLiteral("Audit")};
    aclScript.currentAclScriptName = QStringLiteral("Load");
    StatusBarInputs aclFileName = aclScript;
    aclFileName.aclProjectFileName = QStringLiteral("Payables.ACL");
    StatusBarInputs aclSqlScript{AppMode::ACL_Raruzaziz, UiViewMode::viewCode, QStringLiteral("Audit")};
    aclSqlScript.hasSqlScript = true;
    aclSqlScript.sqlScriptName = QStringLiteral("Totals");
    StatusBarInputs koNoName{AppMode::Quindle, UiViewMode::viewFlow, {}, QStringLiteral("Sales")};
    StatusBarInputs koFlow = koNoName;
    koFlow.currentFlowName = QStringLiteral("Monthly");
    koFlow.tasksNeedingAttention = 1;
    StatusBarInputs koMacro{AppMode::Quindle, UiViewMode::macroEdit};
    koMacro.currentFlowName = QStringLiteral("Clean");
    koMacro.tasksNeedingAttention = 3;
    StatusBarInputs koScript{AppMode::Quindle, UiViewMode::viewCode, {}, QStringLiteral("Sales")};
    koScript.hasSqlScript = true;
    StatusBarInputs koAclNameIgnored = koScript;
    koAclNameIgnored.hasSqlScript = false;
    koAclNameIgnored.currentAclScriptName = QStringLiteral("Stale");
    StatusBarInputs koTable{AppMode::Quindle, UiViewMode::viewData, {}, QStringLiteral("Sales")};
    koTable.currentTableName = QStringLiteral("orders");
    koTable.tasksNeedingAttention = 4; // never outside the canvas views
    StatusBarInputs koTableMissing{AppMode::Quindle, UiViewMode::viewData, {}, QStringLiteral("Sales")};
    StatusBarInputs koLog{AppMode::Quindle, UiViewMode::viewLog, {}, QStringLiteral("Sales")};
    koLog.currentLog = QStringLiteral("Command Log");
    StatusBarInputs koVis{AppMode::Quindle, UiViewMode::viewVisualization, {}, QStringLiteral("Sales")};
    StatusBarInputs koAi{AppMode::Quindle, UiViewMode::aiExplorer, {}, QStringLiteral("Sales")};
    const QList<Case> cases{
        {"acl without project: the link, then the chip", aclNoProject,
         "link:No Project selected yet - Click here to select one chip:2 Field Errors"},
        {"acl unsaved flow", aclUnsavedFlow,
         "ACL Project Name=Audit.acl | link:Flow: (Not yet saved - click here to save it)"},
        {"acl named flow", aclFlow, "ACL Project Name=Audit.acl | Flow=Close"},
        {"acl script", aclScript, "ACL Project Name=Audit.acl | ACL Script=Load"},
        {"the project file's name as it is", aclFileName, "ACL Project Name=Payables.ACL | ACL Script=Load"},
        {"an sql script in the acl mode", aclSqlScript, "ACL Project Name=Audit.acl | SQL Script=Totals"},
        {"quindle flow without name: project only", koNoName, "Korvel Name=Sales"},
        {"quindle named flow, one error", koFlow, "Korvel Name=Sales | Flow=Monthly chip:1 Field Error"},
        {"quindle macro without project", koMacro, "Korvel Name=Untitled | Macro=Clean chip:3 Field Errors"},
        {"script row without name", koScript, "Korvel Name=Sales | SQL Script=Unnamed"},
        {"quindle ignores an acl script name", koAclNameIgnored, "Korvel Name=Sales"},
        {"table, no chip", koTable, "Korvel Name=Sales | Table=orders"},
        {"table view without table", koTableMissing, "Korvel Name=Sales"},
        {"log", koLog, "Korvel Name=Sales | Log=Command Log"},
        {"unsaved visualization", koVis, "Korvel Name=Sales | Visualization=New Visualization"},
        {"ai explorer", koAi, "Korvel Name=Sales | em:AI Explorer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(statusBarParts(c.in)), c.expected);
    }
}

TEST(StatusBarParts, CountsOnlyTasksNeedingAttention) {
    RaruzazizTask ok(RaruzazizTaskArgs{"t1", "Open Table", "A"}), bad(RaruzazizTaskArgs{"t2", "Sort Data", "B"});
    ok.fieldPropagationStatus = QStringLiteral("Complete");
    bad.fieldPropagationStatus = kFieldFlowNeedsAttention;
    EXPECT_EQ(countTasksNeedingAttention({ok, bad, bad, ok}), 2);
    EXPECT_EQ(countTasksNeedingAttention({ok}), 0);
}

// The chip says what its errors are: how many tasks of which types, the most first, the rest together.
TEST(StatusBarParts, TheFieldErrorChipSaysWhatItsErrorsAre) {
    QList<RaruzazizTask> tasks;
    const std::pair<const char *, int> kinds[] = {
        {"Sort Data", 1}, {"Comments", 4}, {"Define Field", 2}, {"Extract Data", 1}, {"Join Table", 1}};
    for (const auto &[type, count] : kinds)
        for (int i = 0; i < count; ++i) {
            RaruzazizTask task(RaruzazizTaskArgs{QStringLiteral("t%1").arg(tasks.size()), type, "T"});
            task.fieldPropagationStatus = kFieldFlowNeedsAttention;
            tasks.append(task);
        }
    RaruzazizTask fine(RaruzazizTaskArgs{"ok", "Comments", "Fine"});
    fine.fieldPropagationStatus = QStringLiteral("Complete");
    tasks.append(fine);
    EXPECT_EQ(fieldErrorChipDetail(tasks).toStdString(),
              "9 tasks whose fields need attention (4 Comments, 2 Define Field, 1 Sort Data, 2 of other types): their "
              "field lists do not agree with what flows into them, or they have no output fields yet. Click to re-run "
              "field propagation for the whole flow.");
    EXPECT_EQ(fieldErrorChipDetail({fine}), QString());
    StatusBarInputs in;
    in.view = UiViewMode::viewFlow;
    in.tasksNeedingAttention = 9;
    in.fieldErrorDetail = fieldErrorChipDetail(tasks);
    EXPECT_EQ(statusBarParts(in).last().detail, in.fieldErrorDetail);
}

TEST(StatusBarParts, TheWindowTitleNamesOnlyANonEmptyAclProject) {
    EXPECT_EQ(builderWindowTitle(QStringLiteral("Audit")), "Korvel Zivavador - Audit");
    EXPECT_EQ(builderWindowTitle(QString()), "Korvel Zivavador");
    EXPECT_EQ(builderWindowTitle(std::nullopt), "Korvel Zivavador");
}

namespace {

ProjectSession quindleSession() {
    ProjectSession s;
    s.mode = AppMode::Quindle;
    s.ktoProjectPath = QStringLiteral("/p/sales.kto");
    return s;
}

QStringList names(const SidebarSection &section) {
    QStringList out;
    for (const SidebarItem &item : section.items)
        out << item.name;
    return out;
}

} // namespace

TEST(ProjectSidebarModel, PlaceholdersAndLoading) {
    ProjectSession none;
    none.mode = AppMode::Quindle;
    SidebarContent content = projectSidebarContent(none, {}, {});
    EXPECT_EQ(content.state, SidebarContent::State::noProject);
    EXPECT_EQ(content.placeholderTitle, "No Korvel Project Loaded");
    EXPECT_TRUE(content.sections.isEmpty());

    ProjectSession loading = quindleSession();
    loading.ktoTableNames = {"old"};
    loading.isLoadingKtoMetadata = true;
    content = projectSidebarContent(loading, {}, {});
    EXPECT_EQ(content.state, SidebarContent::State::loading);
    EXPECT_EQ(content.placeholderText, "Loading Korvel data...");

    ProjectSession acl;
    acl.mode = AppMode::ACL_Raruzaziz;
    EXPECT_EQ(projectSidebarContent(acl, {}, {}).placeholderTitle, "No ACL Project Loaded");
}

TEST(ProjectSidebarModel, QuindleSectionsItemsAndPayloads) {
    ProjectSession s = quindleSession();
    s.ktoTableNames = {"orders", "sales_benford"};
    s.benfordResultTables = {"sales_benford"};
    s.flows = {row({{"flow_id", "f1"}, {"name", "Monthly"}}), row({{"name", "No id"}}), row({{"flow_id", "f3"}})};
    s.sqlScripts = {row({{"script_id", "s1"}, {"name", "Load"}}), row({{"script_id", "s2"}})};
    s.visualizations = {row({{"visualization_id", "v1"}, {"name", "Chart"}, {"chart_type", "BAR"}}),
                        row({{"visualization_id", "v2"}, {"name", "Chart"}, {"chart_type", "donut"}}),
                        row({{"name", "Loose"}})};
    WorkspaceView view;
    view.viewMode = UiViewMode::viewVisualization;
    view.currentVisualizationId = QStringLiteral("v2");
    const SidebarContent content = projectSidebarContent(s, view, {QStringLiteral("f1"), QStringLiteral("Monthly")});
    ASSERT_EQ(content.state, SidebarContent::State::sections);
    ASSERT_EQ(content.sections.size(), 5);
    QStringList headers;
    for (const SidebarSection &section : content.sections)
        headers << section.header + "/" + section.plusTooltip;
    EXPECT_EQ(headers, (QStringList{"Tables/Import table (e.g. print report)", "Visual Flows/New Flow",
                                    "SQL Scripts/New SQL Script", "Visualizations/Create Visualization", "Logs/"}));

    const SidebarSection &tables = content.sections.at(0);
    EXPECT_FALSE(tables.items.at(0).benford);
    EXPECT_TRUE(tables.items.at(1).benford);
    EXPECT_EQ(tables.items.at(0).payload, (QVariantMap{{"type", "Open Table"}, {"tableName", "orders"}}));

    const SidebarSection &flows = content.sections.at(1);
    EXPECT_EQ(names(flows), (QStringList{"Monthly", "No id", "Unnamed Flow"}));
    EXPECT_EQ(flows.items.at(1).payload.value("flowId"), "");
    EXPECT_EQ(flows.items.at(2).payload.value("flowName"), "Unnamed Flow");
    EXPECT_FALSE(flows.items.at(0).active) << "the flow is open but the view is not the canvas";

    const SidebarSection &scripts = content.sections.at(2);
    EXPECT_EQ(names(scripts), (QStringList{"Load", "Unnamed Script"}));
    EXPECT_EQ(scripts.items.at(0).payload, (QVariantMap{{"type", "Do SCRIPT"}, {"scriptName", "Load"}}));

    const SidebarSection &vis = content.sections.at(3);
    EXPECT_EQ(vis.items.at(0).icon, "bar_chart");
    EXPECT_TRUE(vis.items.at(0).iconQuarterTurn);
    EXPECT_EQ(vis.items.at(1).icon, "pie_chart");
    // Two visualizations of one name: only the open id is active.
    EXPECT_FALSE(vis.items.at(0).active);
    EXPECT_TRUE(vis.items.at(1).active);
    EXPECT_FALSE(vis.items.at(2).draggable()) << "no visualization_id";

    EXPECT_EQ(names(content.sections.at(4)), QStringList{"Command Log"});
}

TEST(ProjectSidebarModel, ActiveItemsFollowTheWorkspace) {
    ProjectSession s = quindleSession();
    s.ktoTableNames = {"orders", "items"};
    s.flows = {row({{"flow_id", "f1"}, {"name", "A"}}), row({{"flow_id", "f2"}, {"name", "A"}})};
    s.sqlScripts = {row({{"script_id", "s1"}, {"name", "Load"}}), row({{"script_id", "s2"}, {"name", "Load"}})};
    struct Case {
        const char *name;
        WorkspaceView view;
        int section;
        QList<bool> active;
    };
    WorkspaceView table;
    table.viewMode = UiViewMode::viewData;
    table.currentTableName = QStringLiteral("items");
    WorkspaceView flow;
    flow.viewMode = UiViewMode::viewFlow;
    WorkspaceView script;
    script.viewMode = UiViewMode::viewCode;
    script.currentSqlScript = row({{"script_id", "s2"}, {"name", "Load"}});
    WorkspaceView log;
    log.viewMode = UiViewMode::viewLog;
    log.currentLog = QStringLiteral("Command Log");
    const QList<Case> cases{{"table", table, 0, {false, true}},
                            {"flow by id", flow, 1, {false, true}},
                            {"script by id", script, 2, {false, true}},
                            {"log", log, 4, {true}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SidebarContent content = projectSidebarContent(s, c.view, {QStringLiteral("f2"), QStringLiteral("A")});
        QList<bool> active;
        for (const SidebarItem &item : content.sections.at(c.section).items)
            active << item.active;
        EXPECT_EQ(active, c.active);
    }
}

TEST(ProjectSidebarModel, AclSectionsDragOnlyTables) {
    ProjectSession s;
    s.mode = AppMode::ACL_Raruzaziz;
    s.aclProjectPath = QStringLiteral("/p/a.acl");
    s.aclTableNames = {"Vendors"};
    s.aclFlowNames = {"Close"};
    s.aclScriptNames = {"Zeta", "alpha"};
    s.aclLogNames = {"a.log"};
    s.benfordResultTables = {"Vendors"};
    WorkspaceView view;
    view.viewMode = UiViewMode::viewFlow;
    const SidebarContent content = projectSidebarContent(s, view, {std::nullopt, QStringLiteral("Close")});
    QStringList headers;
    for (const SidebarSection &section : content.sections)
        headers << section.header;
    EXPECT_EQ(headers, (QStringList{"Tables", "Flows", "Scripts", "Logs"}));
    EXPECT_TRUE(content.sections.at(0).items.at(0).draggable());
    EXPECT_FALSE(content.sections.at(0).items.at(0).benford) << "never a Benford marker in the ACL mode";
    EXPECT_FALSE(content.sections.at(1).items.at(0).draggable());
    EXPECT_TRUE(content.sections.at(1).items.at(0).active);
    EXPECT_FALSE(content.sections.at(2).items.at(0).draggable());
    EXPECT_EQ(names(content.sections.at(2)), (QStringList{"Zeta", "alpha"}));
    EXPECT_EQ(content.sections.at(2).plusTooltip, "New Script");
}

namespace {
QStringList entryLabels(const QList<SidebarMenuEntry> &entries) {
    QStringList out;
    for (const SidebarMenuEntry &e : entries)
        out << e.label;
    return out;
}
} // namespace

TEST(SidebarContextMenus, EntriesByKindModeAndProject) {
    EXPECT_EQ(entryLabels(tableContextMenuEntries(AppMode::Quindle, true)),
              (QStringList{"View Data", "View Benford Results", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_EQ(entryLabels(tableContextMenuEntries(AppMode::Quindle, false)),
              (QStringList{"View Data", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_EQ(entryLabels(tableContextMenuEntries(AppMode::ACL_Raruzaziz, false)),
              (QStringList{"View Data", "Properties", "Link to new source data"}));
    EXPECT_EQ(entryLabels(quindleFlowOrScriptMenuEntries(true)),
              (QStringList{"Run", "Quick view", "Scheduler", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_EQ(entryLabels(quindleFlowOrScriptMenuEntries(false)),
              (QStringList{"Run", "Quick view", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_EQ(entryLabels(aclFlowMenuEntries()),
              (QStringList{"Run", "Quick view", "Rename", "Duplicate", "Properties", "Delete"}));
    EXPECT_EQ(entryLabels(aclScriptMenuEntries()), (QStringList{"Run", "Quick view", "Edit", "Duplicate", "Delete"}));
    EXPECT_EQ(entryLabels(visualizationMenuEntries()), (QStringList{"Open", "Rename", "Duplicate", "Delete"}));
    // Delete is last and the only destructive entry of every menu.
    for (const auto &entries : {tableContextMenuEntries(AppMode::Quindle, true), quindleFlowOrScriptMenuEntries(true),
                                aclFlowMenuEntries(), aclScriptMenuEntries(), visualizationMenuEntries()}) {
        for (int i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries.at(i).destructive, i == entries.size() - 1 && entries.at(i).label == "Delete");
    }

    ProjectSession s = quindleSession();
    EXPECT_TRUE(canScheduleFromSidebar(s));
    s.ktoProjectPath = QStringLiteral("   ");
    EXPECT_FALSE(canScheduleFromSidebar(s));
    s.ktoProjectPath = QStringLiteral("/p/a.kto");
    s.mode = AppMode::ACL_Raruzaziz;
    EXPECT_FALSE(canScheduleFromSidebar(s));
}

TEST(TaskRibbon, TilesGapsAndLabelsByMode) {
    auto names = [](const QList<RibbonTile> &tiles) {
        QStringList out;
        for (const RibbonTile &t : tiles)
            out << t.name + (t.gapAfter ? "|" : "");
        return out;
    };
    const QList<RibbonTile> quindle = taskRibbonTiles(AppMode::Quindle, UiViewMode::viewFlow);
    EXPECT_EQ(names(quindle), (QStringList{"Do SCRIPT",        "External Script", "Import Data",    "Open Table|",
                                           "Extract Data",     "Sort Data",       "Join Table",     "Find and Replace",
                                           "Append",           "Export Data",     "Export to PNG|", "Duplicates",
                                           "Summarize",        "Sequence",        "Crosstab",       "Unpivot",
                                           "Unique",           "Text to Columns", "Count",          "Total",
                                           "Statistics|",      "Running Totals",  "Flatten File",   "Define Field",
                                           "Set Variable",     "Cleanse Fields",  "Comments|",      "Sample",
                                           "Benford Analysis", "Visualization"}));
    const QList<RibbonTile> acl = taskRibbonTiles(AppMode::ACL_Raruzaziz, UiViewMode::macroEdit);
    EXPECT_EQ(
        names(acl),
        (QStringList{"Import Data",  "Open Table|", "Extract Data",    "Sort Data",    "Join Table",   "Append",
                     "Export Data|", "Duplicates",  "Summarize",       "Sequence",     "Crosstab",     "Count",
                     "Total",        "Statistics|", "Running Totals",  "Flatten File", "Define Field", "Set Variable",
                     "Comments|",    "Sample",      "Benford Analysis"}));
    for (const RibbonTile &tile : quindle) {
        EXPECT_EQ(tile.color >> 24, 0xFFu) << tile.name.toStdString();
        if (tile.name == "Text to Columns")
            EXPECT_EQ(tile.label, QString::fromUtf8("Text\u2192Cols"));
        if (tile.name == "Define Field")
            EXPECT_EQ(tile.label, "New Field");
    }
    const QVariantMap payload = ribbonTilePayload(quindle.at(3));
    EXPECT_EQ(payload.value("name"), "Open Table");
    EXPECT_EQ(payload.value("taskType").toInt(), static_cast<int>(TaskType::openTable));
    EXPECT_THROW(ribbonTileFor("Teleport", AppMode::Quindle), std::logic_error);
}

TEST(TaskHelpContent, VisibilityAndTooltips) {
    for (const char *never :
         {"Macro", "Input", "Output", "Python", "Export to Excel", "Export to Delimited", "Do Flow"})
        for (AppMode mode : {AppMode::Quindle, AppMode::ACL_Raruzaziz, AppMode::NotSelected})
            EXPECT_FALSE(isRibbonTaskVisibleForMode(never, mode, UiViewMode::macroEdit)) << never;
    EXPECT_FALSE(isRibbonTaskVisibleForMode("Do SCRIPT", AppMode::ACL_Raruzaziz, UiViewMode::viewFlow));
    EXPECT_TRUE(isRibbonTaskVisibleForMode("Do SCRIPT", AppMode::Quindle, UiViewMode::viewFlow));
    EXPECT_TRUE(isRibbonTaskVisibleForMode("Anything", AppMode::ACL_Raruzaziz, UiViewMode::blank));
    EXPECT_EQ(ribbonTaskOrderVisible(AppMode::Quindle).size(), 30);
    EXPECT_EQ(ribbonTaskOrderVisible(AppMode::ACL_Raruzaziz).size(), 21);
    EXPECT_FALSE(ribbonTaskOrderVisible(AppMode::NotSelected).contains("Python"));
    EXPECT_EQ(taskHelpEntries().size(), 31);
    for (const QString &name : taskHelpRibbonOrder())
        EXPECT_TRUE(taskHelpEntry(name).has_value()) << name.toStdString();

    EXPECT_EQ(taskRibbonTooltipMessage("Macro", AppMode::Quindle), "Macro");
    EXPECT_EQ(
        taskRibbonTooltipMessage("Open Table", AppMode::ACL_Raruzaziz),
        "Open Table\n\nOpens an existing project table so downstream tasks can use it. Often the first step after "
        "data is already in the project.");
    EXPECT_TRUE(
        taskRibbonTooltipMessage("Join Table", AppMode::ACL_Raruzaziz).endsWith("Fuzzy join is also available."));
    EXPECT_TRUE(taskRibbonTooltipMessage("Join Table", AppMode::Quindle).contains("inner, left, right, or full join"));
    EXPECT_TRUE(taskRibbonTooltipMessage("Do SCRIPT", AppMode::NotSelected)
                    .contains("ACL script (ACL Zivavador) or a SQL script"));
}

TEST(AddTableChoices, DispatchByModeAndId) {
    EXPECT_EQ(addTableActionFor(AppMode::Quindle, "csv"), AddTableAction::csvWizard);
    EXPECT_EQ(addTableActionFor(AppMode::Quindle, "odbc"), AddTableAction::odbcImport);
    EXPECT_EQ(addTableActionFor(AppMode::Quindle, "pdf_report"), AddTableAction::pdfReport);
    EXPECT_EQ(addTableActionFor(AppMode::ACL_Raruzaziz, "csv"), AddTableAction::aclCsvWizard);
    EXPECT_EQ(addTableActionFor(AppMode::ACL_Raruzaziz, "import_acl"), AddTableAction::aclImportAclProject);
    EXPECT_FALSE(addTableActionFor(AppMode::ACL_Raruzaziz, "parquet")) << "the ACL chooser offers no Parquet";
    EXPECT_FALSE(addTableActionFor(AppMode::Quindle, "CSV")) << "ids are exact";
    QStringList ids;
    for (const AddTableChoice &c : addTableChoices(AppMode::Quindle))
        ids << c.group + ":" + c.id;
    EXPECT_EQ(ids, (QStringList{"Spreadsheets & data files:excel", "Spreadsheets & data files:google_sheets",
                                "Spreadsheets & data files:csv", "Spreadsheets & data files:parquet",
                                "Spreadsheets & data files:json", "Reports:print_report", "Reports:pdf_report",
                                "Other sources:import_kto", "Other sources:import_acl", "Other sources:import_arbutus",
                                "Beta:rest_api", "Beta:odbc"}));
}

TEST(AddTableChoices, ImportCompleteSummary) {
    struct Case {
        int t, s, f;
        QString title, text;
    };
    const QList<Case> cases{
        {1, 0, 0, "Import Complete", QString::fromUtf8("Successfully imported:\n\u2022 1 table")},
        {2, 1, 3, "Import Complete",
         QString::fromUtf8("Successfully imported:\n\u2022 2 tables\n\u2022 1 script\n\u2022 3 flows")},
        {0, 2, 0, "Import Complete", QString::fromUtf8("Successfully imported:\n\u2022 2 scripts")},
        {0, 0, 0, "Import Failed",
         "No items were successfully imported. Please check the console for error messages or ensure that items are "
         "selected and the source/target files are accessible."},
    };
    for (const Case &c : cases) {
        const ImportCompleteText text = importCompleteText(c.t, c.s, c.f);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.text, c.text);
    }
}
