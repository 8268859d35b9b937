// The analysis editors without widgets: their stored texts read and written back, the numbers Sample and
// Sequence accept, and the lists each editor offers.

#include "editors/analysis_editor_support.h"
#include "editors/running_totals_editor_model.h"
#include "editors/sample_editor_model.h"
#include "editors/sequence_editor_model.h"
#include "editors/summarize_editor_model.h"
#include "editors/total_statistics_editor_models.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Positions simply count 1, 2, 3 while each length is 10, so the fields overlap. The list is good
// for names and types, not as a record layout.
FieldList typed(std::initializer_list<std::pair<const char *, const char *>> items) {
    FieldList list;
    int position = 1;
    for (const auto &[name, type] : items)
        list.append(AclField(name, type, position++, 10));
    return list;
}

QStringList names(const FieldList &fields) {
    QStringList out;
    for (const AclField &field : fields)
        out.append(field.name());
    return out;
}

// Amount, Tax and Qty are the numeric fields, in this order, which is what the expected lists
// below rest on. Region and OrderDate are not numeric.
const FieldList kFields = typed({{"Region", "Character"},
                                 {"OrderDate", "Datetime"},
                                 {"Amount", "Numeric"},
                                 {"Tax", "DECIMAL(18,2)"},
                                 {"Qty", "tinyint"}});

TEST(AnalysisEditorSupportTest, NumericTypesBroadAndNarrow) {
    struct Case {
        const char *type;
        bool broad, narrow;
    };
    // Case, outer blanks and a precision such as (18,2) do not matter. In these cases whatever the
    // narrow test accepts the broad one accepts too, but not the reverse: "tinyint", "money",
    // "PRINT" and "uhugeint" are broad only, while "utinyint" passes both.
    for (const Case &c : {Case{" DECIMAL(18,2) ", true, true}, Case{"tinyint", true, false}, Case{"money", true, false},
                          Case{"Numeric", true, true}, Case{"PRINT", true, false}, Case{"utinyint", true, true},
                          Case{"uhugeint", true, false}, Case{"Character", false, false}, Case{"", false, false}}) {
        EXPECT_EQ(analysis_editor::isNumericBroad(c.type), c.broad) << c.type;
        EXPECT_EQ(analysis_editor::isNumericNarrow(c.type), c.narrow) << c.type;
    }
}

TEST(AnalysisEditorSupportTest, NumbersAreAnIntegerOrHoldAPlaceholder) {
    struct Case {
        const char *text;
        bool positive, optional;
    };
    // An opening "{{" anywhere is enough to count as a placeholder, so even "abc{{" passes, while
    // a single brace does not. Zero, negative numbers and empty text fail the positive check but
    // pass the optional one.
    for (const Case &c :
         {Case{"25", true, true}, Case{" 25 ", true, true}, Case{"0", false, true}, Case{"-5", false, true},
          Case{"1.5", false, false}, Case{"abc", false, false}, Case{"", false, true}, Case{"{{vCount}}", true, true},
          Case{" {{vCount}} ", true, true}, Case{"{vCount}", false, false}, Case{"abc{{", true, true},
          Case{"{{a}}{{b}}", true, true}, Case{"{{a}} rows", true, true}, Case{"5; DROP TABLE t", false, false}}) {
        EXPECT_EQ(analysis_editor::isPositiveIntOrPlaceholder(c.text), c.positive) << c.text;
        EXPECT_EQ(analysis_editor::isOptionalIntOrPlaceholder(c.text), c.optional) << c.text;
    }
}

TEST(AnalysisEditorSupportTest, ReorderMovingDownLandsBeforeTheTarget) {
    QStringList list = {"a", "b", "c"};
    // The target is a gap in the list before the move, so 3 means behind the last item. Taking "a"
    // out shifts the others up, and it lands at index 2. Moving up, as in the next call, needs no
    // such correction.
    analysis_editor::reorder(list, 0, 3);
    EXPECT_EQ(list, (QStringList{"b", "c", "a"}));
    analysis_editor::reorder(list, 2, 0);
    EXPECT_EQ(list, (QStringList{"a", "b", "c"}));
}

TEST(SampleEditorModelTest, StoredFormsOpenInTheirModeAndSaveInTheCurrentForm) {
    struct Case {
        const char *stored;
        bool acl;
        SampleEditorModel::Mode mode;
        const char *saved;
    };
    using M = SampleEditorModel::Mode;
    // Older forms are rewritten on saving. "Random" takes its count and seed from the seventh and
    // eighth parts, and "Fixed Interval" has the interval before the start, so "x|5|3" is saved as
    // "3|5", with a missing start becoming 1. Forms with too few parts fall back to 100 random
    // rows. An amount column that is gone is replaced by the first numeric field, Amount.
    const Case cases[] = {
        {"", false, M::randomRows, "Random Rows|100|"},
        {"Random Rows|250|42", false, M::randomRows, "Random Rows|250|42"},
        {"Random Percent|10", false, M::randomRows, "Random Rows|100|"},
        {"Random|a|b|c|d|e|500|7", false, M::randomRows, "Random Rows|500|7"},
        {"Fixed Interval|x|5|", false, M::systematic, "Systematic Sample|1|5|"},
        {"Fixed Interval|x|5|3", false, M::systematic, "Systematic Sample|3|5|"},
        {"Cell", false, M::randomRows, "Random Rows|100|"},
        {"Systematic Sample|3", false, M::randomRows, "Random Rows|100|"},
        {"Monetary Unit Sample|Amount", false, M::randomRows, "Random Rows|100|"},
        {"Systematic Sample|2|7|", false, M::systematic, "Systematic Sample|2|7|"},
        {"Monetary Unit Sample|Tax|20|7", false, M::monetaryUnit, "Monetary Unit Sample|Tax|20|7"},
        {"Monetary Unit Sample|Gone|20|", false, M::monetaryUnit, "Monetary Unit Sample|Amount|20|"},
        {"Monetary Unit Sample|Tax|20|7", true, M::randomRows, "Random Rows|100|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const SampleEditorModel model("Sample1", c.stored, kFields, c.acl);
        EXPECT_EQ(model.mode(), c.mode);
        const TaskEditorSaveOutcome saved = model.save();
        ASSERT_TRUE(saved.accepted()) << saved.refusal.toStdString();
        EXPECT_EQ(saved.result->configuration.toStdString(), c.saved);
    }
    // With the ACL flag set, monetary unit sampling is not offered, which is why the last stored
    // text above opens as random rows.
    EXPECT_EQ(SampleEditorModel("s", "", kFields, true).offeredModes().size(), 2);
}

// Numbers are checked as written; a text holding "{{" waits for the run, where the generator checks it.
TEST(SampleEditorModelTest, SaveRefusesNumbersButTakesAnyTextHoldingAPlaceholder) {
    SampleEditorModel model("Sample1", "", kFields, false);
    model.rowCount = "{{a}} + 1";
    model.randomSeed = "abc{{";
    // Text with "{{" is saved exactly as typed, even when it is more than a bare variable.
    EXPECT_EQ(model.save().result->configuration, "Random Rows|{{a}} + 1|abc{{");
    model.randomSeed = "";
    for (const char *count : {"0", "-5", "1.5", "abc", "{a}"}) {
        model.rowCount = count;
        EXPECT_EQ(model.save().refusal, "Enter a positive row count (integer or {{variable}}).") << count;
    }
    // The blanks pass the check but are not saved. The seed, unlike the count, may be negative, as
    // the -3 below shows.
    model.rowCount = " 25 ";
    model.randomSeed = "1.5";
    EXPECT_EQ(model.save().refusal, "Seed must be empty, an integer, or {{variable}}.");
    model.randomSeed = "-3";
    EXPECT_EQ(model.save().result->configuration, "Random Rows|25|-3");
    model.rowCount = "{{vCount}}";
    EXPECT_EQ(model.save().result->configuration, "Random Rows|{{vCount}}|-3");

    // Only the chosen mode's fields are checked on saving, so from here on the refusals concern
    // start row and interval.
    model.chooseMode(SampleEditorModel::Mode::systematic);
    model.startRow = "0";
    EXPECT_EQ(model.save().refusal, "Start row must be a positive integer or {{variable}}.");
    model.startRow = "1";
    model.interval = "";
    EXPECT_EQ(model.save().refusal, "Interval must be a positive integer or {{variable}}.");

    // The mode can be chosen even when no field suits it. The refusal comes on saving, and a
    // separate text explains it in the editor.
    SampleEditorModel text("Sample1", "", typed({{"Name", "Character"}}), false);
    text.chooseMode(SampleEditorModel::Mode::monetaryUnit);
    EXPECT_TRUE(text.save().refusal.startsWith("No numeric columns are available for monetary unit sampling."));
    EXPECT_TRUE(text.monetaryUnitUnavailableText().startsWith("No numeric fields are available"));
    model.chooseMode(SampleEditorModel::Mode::monetaryUnit);
    // Choosing a text column is accepted at this point and refused by save, so a caller cannot
    // rely on the setter to check the type.
    model.chooseAmountColumn("Region");
    EXPECT_EQ(model.save().refusal, "Choose a numeric amount column.");
    model.chooseAmountColumn("Tax");
    model.sampleSize = "5";
    model.musSeed = "{{seed}}";
    EXPECT_EQ(model.save().result->configuration, "Monetary Unit Sample|Tax|5|{{seed}}");
    // Switching modes keeps the other modes' values.
    model.chooseMode(SampleEditorModel::Mode::randomRows);
    EXPECT_EQ(model.save().result->configuration, "Random Rows|{{vCount}}|-3");
}

TEST(SequenceEditorModelTest, StoredTextsDropNonNumericFieldsAndSaveBack) {
    // "C" has the type PRINT, which the broad numeric test accepts but Sequence drops, whereas
    // "integer" is kept.
    const FieldList fields = typed({{"A", "Numeric"}, {"B", "Character"}, {"C", "PRINT"}, {"D", "integer"}});
    struct Case {
        const char *stored;
        const char *saved;
        int removed;
        bool limitOn;
        const char *limit;
    };
    // The parts are fields, limit switch and limit. Missing or unreadable parts become true and
    // 100, so "A|TRUE|x" is saved as "A|true|100", while a limit of 0 is kept. The empty name in
    // "A,,D" counts as one removed field, but an entirely empty text counts none. With the limit
    // off, its number is not saved.
    for (const Case &c : {Case{"A,B|true|50", "A|true|50", 1, true, "50"}, Case{"A|false", "A|false", 0, false, "100"},
                          Case{"A", "A|true|100", 0, true, "100"}, Case{"A|TRUE|x", "A|true|100", 0, true, "100"},
                          Case{"A|true|0", "A|true|0", 0, true, "0"}, Case{"A,,D", "A,D|true|100", 1, true, "100"},
                          Case{"C,A", "A|true|100", 1, true, "100"}, Case{"", "|true|100", 0, true, "100"}}) {
        SCOPED_TRACE(c.stored);
        const SequenceEditorModel model("Seq", c.stored, fields);
        EXPECT_EQ(model.removedCount(), c.removed);
        EXPECT_EQ(model.limitErrors(), c.limitOn);
        EXPECT_EQ(model.limitText(), c.limit);
        ASSERT_TRUE(model.save().accepted());
        EXPECT_EQ(model.save().result->configuration.toStdString(), c.saved);
    }
    EXPECT_EQ(SequenceEditorModel("Seq", "A,B|true|50", fields).removedNotice(),
              "Removed 1 non-numeric field(s) from Sequence settings. Sequence supports numeric values only.");
    // The embedded form reads nothing.
    EXPECT_EQ(SequenceEditorModel("Seq", "A|false", fields, false).configurationText(), "|true|100");
}

TEST(SequenceEditorModelTest, AnErrorLimitTheGeneratorsCannotReadIsRefused) {
    SequenceEditorModel model("Seq", "A|true|100", typed({{"A", "Numeric"}}));
    // Unlike the numbers in Sample, the limit cannot be a placeholder. Negative and empty limits
    // are refused too.
    for (const char *limit : {"abc", "{{vLimit}}", "-1", ""}) {
        model.setLimitText(limit);
        EXPECT_FALSE(model.save().accepted()) << limit;
    }
    // The loop leaves an empty limit behind. With the limit switched off it is no longer checked,
    // and saving works without correcting it.
    model.setLimitErrors(false);
    EXPECT_EQ(model.save().result->configuration, "A|false");
    // "A" is the only field and already chosen, so nothing is left to offer.
    EXPECT_EQ(names(model.availableFields()), QStringList{});
}

TEST(RunningTotalsEditorModelTest, StoredTextsReadAndWriteBack) {
    struct Case {
        const char *stored;
        const char *saved;
    };
    // Only "1" switches presort on, so "true" reads as 0, but a missing presort means 1. With
    // presort off or no sort fields, the sort part is left out. A sort entry splits only at a
    // known direction after a name; otherwise its whole text is the name and gets ":asc", as with
    // "Date:descending". In the last case break field C moves to the front and keeps its desc.
    for (const Case &c :
         {Case{"fields:A,B;break:C;presort:1;sort:C:asc,D:desc", "fields:A,B;break:C;presort:1;sort:C:asc,D:desc"},
          Case{"fields:Amount;break:;presort:0", "fields:Amount;break:;presort:0"},
          Case{"", "fields:;break:;presort:1"}, Case{"fields:A;break:C;presort:0", "fields:A;break:C;presort:0"},
          Case{"fields:A;break:;presort:true", "fields:A;break:;presort:0"},
          Case{"fields:A;sort:Date:descending,Date2:,:desc",
               "fields:A;break:;presort:1;sort:Date:descending:asc,Date2::asc,:desc:asc"},
          Case{"fields:A;break:C;sort:D:desc,C:desc", "fields:A;break:C;presort:1;sort:C:desc,D:desc"}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(RunningTotalsEditorModel("RT", c.stored, kFields).save().result->configuration.toStdString(),
                  c.saved);
    }
}

TEST(RunningTotalsEditorModelTest, BreakFieldsLeadTheSortOrderAndStayLocked) {
    RunningTotalsEditorModel model("RT", "fields:A;break:C;presort:0", kFields);
    // Presort was stored as 0, so there were no sort rows yet. Switching it on adds the break
    // field, ascending.
    model.setPresort(true);
    EXPECT_EQ(model.configurationText(), "fields:A;break:C;presort:1;sort:C:asc");
    model.addSortField("D");
    model.addBreakField("D"); // an ordinary sort row moves behind the locked rows
    EXPECT_EQ(model.sortFields(), (QStringList{"C", "D"}));
    model.addSortField("E");
    // Rows 0 and 1 belong to the break fields C and D. Neither a move into them nor the removal of
    // row 0 changes anything, so the break order cannot be upset from the sort list.
    model.reorderSortField(2, 0); // into the locked rows: nothing
    model.removeSortField(0);
    EXPECT_EQ(model.sortFields(), (QStringList{"C", "D", "E"}));
    model.removeBreakField(0); // C becomes an ordinary, removable row behind D
    EXPECT_EQ(model.sortFields(), (QStringList{"D", "C", "E"}));
    // Row 1 is C, which has stayed in the sort order but lost its lock along with its break.
    EXPECT_FALSE(model.isLockedSortRow(1));
    model.toggleDirection("E");
    EXPECT_EQ(model.configurationText(), "fields:A;break:D;presort:1;sort:D:asc,C:asc,E:desc");
    // "A" is not among the model's fields, so its label shows the type as unknown instead of being
    // empty.
    EXPECT_EQ(RunningTotalsEditorModel::fieldLabel(model.numericFields(), "A"), "A (Unknown)");
}

TEST(SummarizeEditorModelTest, StoredTextsReadAndWriteBackInEachMode) {
    struct Case {
        const char *stored;
        bool quindle;
        const char *saved;
    };
    // Fields missing from the list, such as CUSTOMER, are kept, so opening and saving loses
    // nothing. With the flag off, values carry no method: "AMOUNT:max" is saved as "AMOUNT". The
    // concat separator is stored percent-encoded, since a plain semicolon would end the value
    // entry.
    for (const Case &c :
         {Case{"", true, "|||1"},
          Case{"REGION,ORDER_DATE:month|AMOUNT|CUSTOMER|1", false, "REGION,ORDER_DATE:month|AMOUNT|CUSTOMER|1"},
          Case{"REGION|AMOUNT:sum;NOTES:concat:%3B%20||0", true, "REGION|AMOUNT:sum;NOTES:concat:%3B%20||0"},
          Case{"REGION|AMOUNT:max||1", false, "REGION|AMOUNT||1"},
          Case{"OrderDate:year|||1", true, "OrderDate:year|||1"},
          Case{"REGION|AMOUNT:median;AMOUNT:percentile:90||0", true, "REGION|AMOUNT:median;AMOUNT:percentile:90||0"}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SummarizeEditorModel("Sum", c.stored, kFields, c.quindle).save().result->configuration.toStdString(),
                  c.saved);
    }
    const SummarizeEditorModel concat("Sum", "REGION|NOTES:concat:%3B%20||0", kFields, true);
    // The model holds the decoded separator, and the encoding exists only in the stored text.
    EXPECT_EQ(concat.valueSpecs().at(0).separator(), "; ");
    // A method the list does not offer (an imported workflow's) is shown under its name and kept.
    const SummarizeEditorModel imported("Sum", "REGION|AMOUNT:percentile:90||0", kFields, true);
    // Calling last() on an empty list is invalid, so the test stops here if there are no methods.
    ASSERT_FALSE(imported.methodsFor(0).isEmpty());
    EXPECT_EQ(imported.methodsFor(0).last().first, "Percentile");
    EXPECT_EQ(imported.methodsFor(0).last().second, CrosstabAggMethod::percentile);
}

TEST(SummarizeEditorModelTest, ChosenFieldsLeaveTheOtherListsExceptDatetimeAndRepeatAggregates) {
    SummarizeEditorModel model("Sum", "", kFields, true);
    EXPECT_TRUE(model.showsNoGroupNotice());
    // The same date field is added twice, first grouped by month and then plain, so the two rows
    // differ only in their mode.
    model.addGroupField("OrderDate");
    model.setGroupMode(0, "month");
    model.addGroupField("OrderDate");
    model.addOtherField("Region");
    // Region has left the list as an "other" field, but OrderDate is still offered although it is
    // used twice. Amount is still there because no value has been added yet.
    EXPECT_EQ(names(model.availableGroupFields()), (QStringList{"OrderDate", "Amount", "Tax", "Qty"}));
    model.addValueField("Amount");
    model.addValueField("Amount");
    model.setValueMethod(1, CrosstabAggMethod::max);
    // A value may be added again for another method, so Amount stays in this list, but it
    // disappears from the other fields below.
    EXPECT_EQ(names(model.availableValueFields()), (QStringList{"Amount", "Tax", "Qty"}));
    EXPECT_EQ(names(model.availableOtherFields()), (QStringList{"Tax", "Qty"}));
    model.reorderGroupFields(0, 2);
    // The first group row went behind the second, so the plain date now leads. The first Amount
    // was given no method and is saved as sum.
    EXPECT_EQ(model.configurationText(), "OrderDate,OrderDate:month|Amount:sum;Amount:max|Region|1");

    SummarizeEditorModel acl("Sum", "", kFields, false);
    acl.addGroupField("Region");
    EXPECT_EQ(names(acl.availableValueFields()), (QStringList{"Amount", "Tax", "Qty"}));
}

TEST(TotalEditorModelTest, SelectionKeepsStoredNamesAndTheFilterIsTrimmed) {
    TotalEditorModel model("Total1", "Gone,Amount", "  ", kFields);
    EXPECT_EQ(model.selectedFieldType("Gone"), "Unknown");
    // Amount is already selected, so adding it again changes nothing and the list becomes Gone,
    // Amount, Tax. Moving row 0 to gap 3 then puts Gone last.
    model.addField("Amount");
    model.addField("Tax");
    model.reorderFields(0, 3);
    const TaskEditorSaveOutcome saved = model.save();
    EXPECT_EQ(saved.result->configuration, "Amount,Tax,Gone");
    EXPECT_EQ(saved.result->filter, "");
    // Selected fields stay in this list, so it shows what is numeric, not what is still free to
    // add.
    EXPECT_EQ(names(model.numericFields()), (QStringList{"Amount", "Tax", "Qty"}));
}

TEST(StatisticsEditorModelTest, SelectionPreviewAndRefusal) {
    EXPECT_EQ(StatisticsEditorModel("S", " Tax ", "", kFields, false).selectedField(), "Tax");
    // A stored field that is not numeric is discarded. With three numeric fields nothing is picked
    // in its place, but the next case has just one, and that one is chosen.
    EXPECT_EQ(StatisticsEditorModel("S", "Region", "", kFields, false).selectedField(), "");
    EXPECT_EQ(StatisticsEditorModel("S", "Gone", "", typed({{"Amount", "Numeric"}}), false).selectedField(), "Amount");

    StatisticsEditorModel none("S", "", "", typed({{"Name", "Character"}}), false);
    EXPECT_FALSE(none.save().accepted());
    StatisticsEditorModel several("S", "", " Amount > 0 ", kFields, false);
    // With several candidates the user has to choose, so saving is refused until chooseField is
    // called.
    EXPECT_FALSE(several.save().accepted());
    several.chooseField("Amount");
    const TaskEditorSaveOutcome saved = several.save();
    EXPECT_EQ(saved.result->configuration, "Amount");
    EXPECT_EQ(saved.result->filter, "Amount > 0");

    EXPECT_EQ(StatisticsEditorModel("Sales_Task12", "", "", kFields, true).previewLines().first(), "LOW1_Sales_Task12");
    // A blank task name previews with "TaskNNN" in its place, so the variable names keep their
    // shape.
    EXPECT_EQ(StatisticsEditorModel(" ", "", "", kFields, true).previewLines().first(), "LOW1_TaskNNN");
    const QStringList korvel = StatisticsEditorModel("Task003", "", "", kFields, false).previewLines();
    EXPECT_TRUE(korvel.contains("Record count -> vRecordCount.Task003")) << korvel.join("\n").toStdString();
    // The last argument switches off the task suffix, which leaves the bare variable name.
    EXPECT_TRUE(StatisticsEditorModel("Task003", "", "", kFields, false, false)
                    .previewLines()
                    .contains("Record count -> vRecordCount"));
}

} // namespace
