/*
 * Exercises the decisions behind the chart editor without opening a dialog. The first tests pass
 * literal values to rule functions and need no project. The save tests run on a project from the
 * fixture: a request goes to the saver, which checks the fields, settles the title, asks about a
 * clashing name through a callback, and then inserts, updates or hands back a record. Those tests
 * read the repository afterwards to see what was really stored. Notices and warnings are compared
 * word for word, so changing a text in the program breaks a test here.
 */
#include "visualization/visualization_editor_model.h"

#include "../project/project_fixture.h"
#include "text/json.h"

#include <QThread>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Builds a config from a JSON literal with "sales" as its source table, so a test names just the
// fields it is about and fromJson settles the rest.
VisualizationConfig chart(const char *json) { return VisualizationConfig::fromJson(Json::parse(json), "sales"); }

TEST(VisualizationEditorModel, SingleControlRules) {
    using Rules = VisualizationEditorRules;
    using Edit = Rules::BoundEdit;
    // The value is compared for Edit::set alone; the zeros beside clear and keep are fillers.
    struct Bound {
        const char *typed;
        Edit edit;
        double value;
    };
    // Half-typed text keeps the stored bound; only an empty field clears it.
    for (const Bound &c : {Bound{"", Edit::clear, 0}, Bound{"  ", Edit::clear, 0}, Bound{"-", Edit::keep, 0},
                           Bound{".", Edit::keep, 0}, Bound{"-5", Edit::set, -5}, Bound{" 0.25 ", Edit::set, 0.25},
                           Bound{".5", Edit::set, 0.5}, Bound{"5.", Edit::set, 5}, Bound{"1.2.", Edit::keep, 0},
                           Bound{"5-", Edit::keep, 0}, Bound{"1e3", Edit::keep, 0}}) {
        const Rules::BoundChange change = Rules::axisBoundChange(c.typed);
        EXPECT_EQ(change.edit, c.edit) << c.typed;
        if (c.edit == Edit::set)
            EXPECT_DOUBLE_EQ(change.value, c.value) << c.typed;
    }
    // Minimum 24 over a maximum of 20 lifts the maximum; then maximum 3 pulls the minimum down.
    EXPECT_EQ(Rules::bubbleSizesAfterMinimum(24, 20), std::make_pair(24.0, 24.0));
    EXPECT_EQ(Rules::bubbleSizesAfterMaximum(24, 3), std::make_pair(3.0, 3.0));
    // A pair already in order comes back unchanged, so moving one slider disturbs the other only
    // when they would cross.
    EXPECT_EQ(Rules::bubbleSizesAfterMinimum(4, 20), std::make_pair(4.0, 20.0));

    // Adding appends at the end and ignores a name already listed. Removing takes out the first
    // match alone, so a, b, a without a leaves b, a.
    EXPECT_EQ(Rules::withTooltipField({"a"}, "b"), (QStringList{"a", "b"}));
    EXPECT_EQ(Rules::withTooltipField({"a", "b"}, "a"), (QStringList{"a", "b"}));
    EXPECT_EQ(Rules::withoutTooltipField({"a", "b", "a"}, "a"), (QStringList{"b", "a"}));

    VisualizationConfig config;
    config.chartType = VisualizationChartType::bar;
    config.categoryField = "Region";
    // With a category but no value field there is no title to generate, and the result is an empty
    // optional rather than half a phrase.
    EXPECT_FALSE(Rules::generatedTitle(config));
    config.valueField = "Amount";
    EXPECT_EQ(Rules::generatedTitle(config), QString("Amount by Region"));
    // The category and value fields stay set on purpose. The chart type picks which pair makes the
    // title, so the result is "Y vs X" and no longer "Amount by Region".
    config.chartType = VisualizationChartType::scatter;
    config.xAxisField = "X";
    config.yAxisField = "Y";
    EXPECT_EQ(Rules::generatedTitle(config), QString("Y vs X"));

    const QList<AclField> fields = {AclField("Region", "VARCHAR", 0, 0), AclField("Amount", "DOUBLE", 0, 0)};
    // The last argument asks for a numeric field. An empty name means that nothing was chosen, so
    // it is not reported as missing even then.
    EXPECT_FALSE(Rules::savedFieldMissing("", fields, true));
    EXPECT_FALSE(Rules::savedFieldMissing("Amount", fields, true));
    EXPECT_TRUE(Rules::savedFieldMissing("Region", fields, true)); // there, but not numeric
    EXPECT_FALSE(Rules::savedFieldMissing("Region", fields, false));
    EXPECT_TRUE(Rules::savedFieldMissing("region", fields, false)); // exact names only
    EXPECT_EQ(Rules::missingFieldWarning("Region"),
              "Field \"Region\" is not available in the source table yet. Select a replacement below.");
}

// A chart on a flow's working table is warned about when it is saved: the table is dropped when the
// project closes.
TEST(VisualizationEditorModel, OnlyWorkingTablesGetASaveNote) {
    // A working table is recognised by the word Task followed by digits, at the start of the name
    // or after an underscore, in either letter case. "Task" has no digits, and in "MyTask003" the
    // word follows other letters, so neither gets a note.
    struct Case {
        const char *table;
        bool noted;
    } cases[] = {{"Task003", true}, {" task012 ", true}, {"Task003_Task004", true}, {"M_Macro_Task002", true},
                 {"Sales", false},  {"Task", false},     {"MyTask003", false},      {"", false}};
    for (const Case &c : cases) {
        const std::optional<QString> note = VisualizationEditorRules::workingTableSaveNote(c.table);
        EXPECT_EQ(note.has_value(), c.noted) << c.table;
        // The note quotes the name trimmed but in its own letter case: " task012 " is shown as
        // "task012".
        if (note)
            EXPECT_TRUE(note->startsWith("\"" + QString(c.table).trimmed() + "\" is a flow's working table"))
                << c.table;
    }
}

TEST(VisualizationEditorModel, TheStatisticsLineReadsRAndRSquaredWithTheCount) {
    // Both figures are rounded to three decimals, 0.98765 to 0.988 and 0.9754 to 0.975. The first
    // two numbers of the statistics do not appear in the line.
    EXPECT_EQ(VisualizationEditorRules::trendStatisticsLine({2, 0, 0.98765, 0.9754, 12}),
              "Current: r = 0.988, R² = 0.975 (n = 12)");
    // Short fractions are padded to three decimals, so -0.5 reads -0.500 and the column width
    // stays steady.
    EXPECT_EQ(VisualizationEditorRules::trendStatisticsLine({-1, 3, -0.5, 0.25, 2}),
              "Current: r = -0.500, R² = 0.250 (n = 2)");
}

// A flow task's fields follow what it expects, typed as the table holds them; repeated names keep the first.
TEST(VisualizationEditorModel, FlowTaskFieldsFollowTheExpectedFields) {
    // Amount is expected twice with different positions and lengths, which lets the checks below
    // tell which entry was kept.
    const QList<AclField> expected{AclField("Amount", "Character", 1, 12), AclField("Region", "Character", 13, 20),
                                   AclField("Amount", "Numeric", 33, 8), AclField("Late", "Numeric", 41, 8, 1)};
    const QList<AclField> table{AclField("Notes", "Character", 1, 50), AclField("Amount", "DECIMAL(18,2)", 2, 50, 2),
                                AclField("Region", "VARCHAR", 3, 50)};
    // Each kept field mixes two sources. Amount keeps position 1 and length 12 from the expected
    // list, while DECIMAL(18,2) in the table turns its type from Character into Numeric with 2
    // decimals. Notes is in the table but not expected, so it drops out.
    const QList<AclField> merged = VisualizationEditorRules::flowTaskFieldPickerList(expected, table);
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].name(), "Amount");
    EXPECT_EQ(merged[0].type(), "Numeric");
    EXPECT_EQ(merged[0].startPosition(), 1);
    EXPECT_EQ(merged[0].length(), 12);
    EXPECT_EQ(merged[0].decimals(), 2);
    EXPECT_EQ(merged[1].name(), "Region");
    EXPECT_EQ(merged[1].type(), "Character");
    EXPECT_EQ(merged[2].name(), "Late"); // not in the table: as expected
    EXPECT_EQ(merged[2].decimals(), 1);
    // Without expected fields the table's own list stands, Notes included.
    EXPECT_EQ(VisualizationEditorRules::flowTaskFieldPickerList({}, table).size(), 3);
    // Names are compared with letter case, so "Amount" and "amount" both stay. The third entry
    // repeats the first name exactly and is dropped, along with its Character type.
    const QList<AclField> cased{AclField("Amount", "Numeric", 1, 8), AclField("amount", "Numeric", 9, 8),
                                AclField("Amount", "Character", 17, 8)};
    const QList<AclField> kept = VisualizationEditorRules::dedupeFieldsByName(cased);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].type(), "Numeric");
    EXPECT_EQ(kept[1].name(), "amount");
}

TEST(VisualizationEditorModel, FieldWarningsNameWhatTheTableLacks) {
    // Amount is text here in spite of its name, so it can trigger the "not numeric" warnings; Cost
    // is the one numeric field.
    const QList<AclField> fields{AclField("Region", "Character", 1, 50), AclField("Amount", "Character", 2, 50),
                                 AclField("Cost", "Numeric", 3, 50)};
    EXPECT_EQ(
        visualizationFieldCompatibilityWarnings(chart(R"({"categoryField":"Region","valueField":"Total"})"), fields),
        QStringList{"Field \"Total\" is missing from the source table."});
    // The list is compared in order: value field, series field, secondary value field. Region
    // raises no warning as the category, where text is fine, but does as the secondary value,
    // which has to be numeric.
    EXPECT_EQ(visualizationFieldCompatibilityWarnings(
                  chart(R"({"chartType":"line","categoryField":"Region","valueField":"Amount","groupField":"Year",
                    "secondaryValueField":"Region"})"),
                  fields),
              (QStringList{"The value field Amount is not numeric in the selected table.",
                           "The Series field Year is not available in the selected table.",
                           "Field \"Region\" is not numeric in the source table."}));
    // Cost passes as the numeric X axis and Region as the group, so three warnings remain, ordered
    // axis, bubble size, tooltip.
    EXPECT_EQ(visualizationFieldCompatibilityWarnings(
                  chart(R"({"chartType":"scatter","xAxisField":"Cost","yAxisField":"Amount","pointStyle":"sizeByField",
                    "bubbleSizeField":"Size","tooltipFields":["Owner"],"groupField":"Region"})"),
                  fields),
              (QStringList{"The Y-axis field Amount is not numeric in the selected table.",
                           "The Bubble Size field Size is not available.", "Tooltip field Owner is not available."}));
    // The bubble field is not tested for fixed-size points.
    EXPECT_TRUE(
        visualizationFieldCompatibilityWarnings(
            chart(R"({"chartType":"scatter","xAxisField":"Cost","yAxisField":"Cost","bubbleSizeField":"Size"})"),
            fields)
            .isEmpty());
}

TEST(VisualizationEditorModel, AnyNamedFieldOfTheChartTypeCountsAsAMapping) {
    // One field is enough to count, unlike saving, which needs the full set. The field must belong
    // to the chart type, though: a category on a scatter chart does not count, while a bubble size
    // field does even without sizeByField.
    for (const auto &[json, configured] : {
             std::pair{R"({"chartType":"bar"})", false},
             std::pair{R"({"chartType":"bar","valueField":"Amount"})", true},
             std::pair{R"({"chartType":"bar","groupField":"Year"})", false}, // bars have no series field
             std::pair{R"({"chartType":"line","groupField":"Year"})", true},
             std::pair{R"({"chartType":"area","secondaryValueField":"Cost"})", true},
             std::pair{R"({"chartType":"scatter","categoryField":"Region"})", false},
             std::pair{R"({"chartType":"scatter","groupField":"Region"})", true},
             std::pair{R"({"chartType":"scatter","pointLabelField":"Name"})", true},
             std::pair{R"({"chartType":"scatter","bubbleSizeField":"Size"})", true},
             std::pair{R"({"chartType":"scatter","tooltipFields":["Owner"]})", true},
         })
        EXPECT_EQ(visualizationHasConfiguredFieldMappings(chart(json)), configured) << json;
}

// Runs the saver against the fixture's project and stands in for the user when the saver asks
// about a duplicate name.
class VisualizationEditorSaveTest : public testing::ProjectFixture {
protected:
    // Leaves the existing record unset, so a plain request is saved as a new chart. An empty title
    // asks for a generated one, and the blank subtitle is there to show that spaces are stored as
    // no subtitle.
    VisualizationSaveRequest request(const char *json, const QString &title = {}) {
        VisualizationSaveRequest r;
        r.config = chart(json);
        r.titleText = title;
        r.subtitleText = "  ";
        r.sourceTableName = "sales";
        r.sourceTableId = "sales";
        return r;
    }
    // Reply given to the duplicate question. It starts empty, and a test must set it before a save
    // that is expected to clash.
    std::optional<DuplicateNameAction> answer;
    // Names the saver asked about, in order. They pile up over several saves, so clear the list
    // before checking that nothing was asked.
    QStringList asked;
    // The callback records the name before it replies, so a test can check both that the question
    // was put and how the name was worded.
    VisualizationSaveResult save(const VisualizationSaveRequest &r) {
        return VisualizationEditorSaver::save(manager, r, [this](const QString &name) {
            asked << name;
            return answer;
        });
    }
};

TEST_F(VisualizationEditorSaveTest, ChecksComeFirstAndNothingIsStored) {
    struct Case {
        const char *json;
        QString table;
        QString notice;
    };
    // Each request falls short in one respect. The first has both fields but a blank table name;
    // the last has both axes but no bubble field, which sizeByField makes compulsory.
    for (const Case &c :
         {Case{R"({"categoryField":"R","valueField":"A"})", "  ", "Select a source table before saving."},
          Case{R"({"categoryField":"R"})", "sales", "Select both a category and a value field before saving."},
          Case{R"({"chartType":"scatter","xAxisField":"X"})", "sales",
               "Select both an X-axis and a Y-axis field before saving."},
          Case{R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y","pointStyle":"sizeByField"})", "sales",
               "Select X-axis, Y-axis, and a Bubble Size field before saving."}}) {
        VisualizationSaveRequest r = request(c.json);
        // The table name alone is replaced and the id stays "sales", so a filled id does not make
        // up for a blank name.
        r.sourceTableName = c.table;
        const VisualizationSaveResult result = save(r);
        EXPECT_EQ(result.status, VisualizationSaveResult::Status::refused);
        EXPECT_EQ(result.notice, c.notice);
    }
    // Checked after all four refusals, so a refused save that still wrote a row would show up
    // here.
    EXPECT_TRUE(VisualizationRepository::listSummaries(manager).isEmpty());
}

TEST_F(VisualizationEditorSaveTest, InsertThenUpdateWithDuplicateNames) {
    // No title is given, so the name is generated from the two fields as "Amount by Region", the
    // name the next request clashes with.
    const VisualizationSaveResult first =
        save(request(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"));
    ASSERT_EQ(first.status, VisualizationSaveResult::Status::inserted);
    EXPECT_EQ(first.notice, "Saved visualization \"Amount by Region\"");
    EXPECT_EQ(first.record->title, "Amount by Region");
    EXPECT_FALSE(first.record->toConfig().subtitle);
    EXPECT_EQ(first.record->createdDate, first.record->modifiedDate);

    // A second chart of the same name (in another letter case): cancel stores nothing, replace deletes the first.
    VisualizationSaveRequest second =
        request(R"({"chartType":"pie","categoryField":"Region","valueField":"Amount"})", " AMOUNT BY REGION ");
    // Choosing a different title ends this save as cancelled; the saver does not ask again or make
    // up a name itself.
    answer = DuplicateNameAction::differentTitle;
    EXPECT_EQ(save(second).status, VisualizationSaveResult::Status::cancelled);
    // The question shows the title trimmed but in the letter case that was typed.
    EXPECT_EQ(asked, QStringList{"AMOUNT BY REGION"});
    EXPECT_EQ(VisualizationRepository::listSummaries(manager).size(), 1);
    answer = DuplicateNameAction::replace;
    // Lets the clock move on by at least two milliseconds, so times taken for the replacement
    // differ from those of the first chart.
    QThread::msleep(2);
    const VisualizationSaveResult replaced = save(second);
    // Replacing reports inserted, not updated: the new chart is a record of its own and not an
    // edit of the old one.
    ASSERT_EQ(replaced.status, VisualizationSaveResult::Status::inserted);
    const QList<VisualizationSummary> left = VisualizationRepository::listSummaries(manager);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].visualizationId, replaced.record->visualizationId);

    // Editing keeps the id, the origin and the created date; renaming to its own name in another case asks nothing.
    asked.clear();
    VisualizationSaveRequest edit =
        request(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y"})", "amount by region");
    // A filled existing record is what turns the save into an update of that row.
    edit.existing = replaced.record;
    // The third and fourth numbers, 0.9 and 0.81, are the ones read back below as the correlation
    // and R² of the stored chart.
    edit.previewTrend = ScatterTrendStats{2, 1, 0.9, 0.81, 10};
    const VisualizationSaveResult updated = save(edit);
    ASSERT_EQ(updated.status, VisualizationSaveResult::Status::updated);
    EXPECT_EQ(updated.notice, "Visualization saved");
    EXPECT_TRUE(asked.isEmpty());
    // Reads the row again instead of using the returned record, so the checks cover what reached
    // the database.
    const auto stored = VisualizationRepository::loadById(manager, replaced.record->visualizationId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->chartType, VisualizationChartType::scatter);
    EXPECT_EQ(stored->toConfig().correlationCoefficient, 0.9);
    EXPECT_EQ(stored->toConfig().rSquared, 0.81);
    EXPECT_EQ(stored->createdDate, replaced.record->createdDate);

    // A flow task's dialog stores nothing and hands the record back under the task's name.
    VisualizationSaveRequest task = request(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})");
    // The generated title would match the stored chart apart from letter case, yet the record is
    // handed back and the project still holds its one chart.
    task.storeInProject = false;
    task.flowTaskName = "Regional task";
    const VisualizationSaveResult handed = save(task);
    EXPECT_EQ(handed.status, VisualizationSaveResult::Status::handedBack);
    EXPECT_EQ(handed.record->name, "Regional task");
    EXPECT_EQ(VisualizationRepository::listSummaries(manager).size(), 1);
}

} // namespace
} // namespace kto
