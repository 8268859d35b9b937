// The Cleanse Fields editor's model and the date format picker's choices.

#include "editors/cleanse_fields_editor_model.h"
#include "editors/date_format_picker_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Posted is a text field that stands for dates kept as text, so the conversion tests use it, while
// Amount gives a numeric source. The order matters, as tests read fields by position: Name is 0,
// Amount 1 and Posted 2.
const FieldList kFields{AclField("Name", "Character", 1, 20), AclField("Amount", "Numeric", 21, 8, 2),
                        AclField("Posted", "Character", 29, 10), AclField("Booked", "Date", 39, 10)};

// The defaults open a task without a stored configuration in Korvel mode. The task name Cleanse1
// is what a stored output table is compared with to decide on auto-numbering.
CleanseFieldsEditorModel cleanse(const QString &config = {}, const QString &output = {}, bool quindle = true,
                                 FieldList fields = kFields) {
    return CleanseFieldsEditorModel({.taskName = "Cleanse1",
                                     .configText = config,
                                     .storedOutputTable = output,
                                     .inputFields = std::move(fields),
                                     .quindleMode = quindle,
                                     .canSuggest = true});
}

TEST(CleanseFieldsEditorModelTest, AStoredConfigurationSavesBackUnchanged) {
    // The raw literals are joined by the compiler into one JSON text. It must be written exactly
    // as the model writes it, key order included, because the test compares strings and not parsed
    // JSON.
    const QString stored =
        R"({"taskType":"cleanseFields","configurationVersion":2,"removeNullRows":true,"removeNullColumns":false,"fields":[)"
        R"({"sourceFieldName":"Name","outputFieldName":"CustomerName","outputFieldType":{"type":"VARCHAR"},"actions":[)"
        R"({"actionType":"trim","enabled":true},{"actionType":"changeCase","enabled":true,"caseMode":"title"},)"
        R"({"actionType":"replaceNull","enabled":true,"replacementMode":"custom","replacementValue":"n/a"}]},)"
        R"({"sourceFieldName":"Posted","outputFieldName":"Posted","outputFieldType":{"type":"DATE"},"actions":[)"
        R"({"actionType":"convertType","enabled":true,"conversionMode":"flexibleDate","targetType":{"type":"DATE"},)"
        R"("dateParse":{"mode":"preset","presetId":"usMdySlash"}}]}]})";
    const CleanseFieldsEditorModel model = cleanse(stored);
    ASSERT_TRUE(model.save().accepted()) << model.save().refusal.toStdString();
    EXPECT_EQ(model.save().result->configuration, stored);
    EXPECT_TRUE(model.removeNullRows());
    // The list follows the input fields, not the stored entries: the configuration names just Name
    // and Posted, yet Amount still sits between them at position 1.
    const CleanseFieldConfig &name = model.fields().at(0);
    EXPECT_EQ(model.outputNameLabel(name), "CustomerName");
    // The labels have their own order: the NULL replacement is shown first although it is stored
    // after trim and changeCase.
    EXPECT_EQ(model.otherChangeLabels(name), (QStringList{"Replace NULLs with \"n/a\"", "Trim", "Title"}));
    // Posted has a conversion, so its target type is shown; Amount has none and keeps the spelling
    // of its input type.
    EXPECT_EQ(model.outputTypeLabel(model.fields().at(2)), "DATE");
    EXPECT_EQ(model.outputTypeLabel(model.fields().at(1)), "Numeric");
}

TEST(CleanseFieldsEditorModelTest, NoFieldsAndNoChanges) {
    const CleanseFieldsEditorModel empty = cleanse({}, {}, true, {});
    // With no fields there is nothing to select, so callers must be ready for a null pointer here.
    EXPECT_EQ(empty.selected(), nullptr);
    EXPECT_EQ(empty.summary(), "No cleanse actions");
    EXPECT_EQ(
        empty.save().result->configuration,
        R"({"taskType":"cleanseFields","configurationVersion":2,"removeNullRows":false,"removeNullColumns":false,"fields":[]})");
    // A text that is no JSON opens as an empty configuration.
    EXPECT_TRUE(cleanse("{oops").save().accepted());
}

TEST(CleanseFieldsEditorModelTest, NamesAreCheckedAsTheyChange) {
    CleanseFieldsEditorModel model = cleanse();
    model.selectField("Amount");
    // Amount is renamed to clash with the untouched field Name. The comparison ignores case, so
    // name and Name count as the same output column, and save() refuses with the text already
    // shown in the editor.
    model.typeOutputName("name");
    EXPECT_EQ(model.errorText(), "Duplicate output field name: \"name\".");
    EXPECT_EQ(model.save().refusal, "Duplicate output field name: \"name\".");
    model.typeOutputName("  ");
    EXPECT_EQ(model.errorText(), ""); // a blank name falls back to the source name
    EXPECT_EQ(model.save().result->configuration.contains("Amount"), false); // nothing but a pass-through
    // A stored entry without an output name opens blank and is refused until a name is typed.
    const QString blank =
        R"({"fields":[{"sourceFieldName":"Name","outputFieldType":{"type":"VARCHAR"},"actions":[{"actionType":"trim","enabled":true}]}]})";
    // This differs from clearing the box by hand: a stored entry that lacks the name is not filled
    // in from the source, so the gap is reported before it can be saved.
    CleanseFieldsEditorModel stored = cleanse(blank);
    EXPECT_EQ(stored.outputNameText(), "");
    EXPECT_EQ(stored.save().refusal, "Output name for \"Name\" cannot be blank.");
    stored.typeOutputName("Name");
    EXPECT_TRUE(stored.save().accepted());
}

TEST(CleanseFieldsEditorModelTest, AFieldGoneUpstreamIsKeptAndSkippedByTheNameCheck) {
    const QString stored =
        R"({"fields":[{"sourceFieldName":"Old","outputFieldName":"Name","outputFieldType":{"type":"INTEGER"},)"
        R"("actions":[{"actionType":"convertType","enabled":true,"conversionMode":"tryCast","targetType":{"type":"INTEGER"}}]}]})";
    const CleanseFieldsEditorModel model = cleanse(stored);
    // The four input fields come first and the stored entry for Old is appended, which makes five
    // and puts it last.
    ASSERT_EQ(model.fields().size(), 5);
    const CleanseFieldConfig &gone = model.fields().last();
    EXPECT_TRUE(gone.missingSource());
    EXPECT_EQ(model.otherChangeLabels(gone), QStringList{"Missing upstream field"});
    // There is no input field to ask for a type, so the type stored for the output stands in for
    // it.
    EXPECT_EQ(model.inputTypeLabel(gone), "INTEGER");
    // Old writes to Name, the same output name the live field Name has, yet saving is accepted
    // because the missing field is left out of the comparison.
    ASSERT_TRUE(model.save().accepted());
    EXPECT_TRUE(model.save().result->configuration.contains(R"("missingSource":true)"));
}

TEST(CleanseFieldsEditorModelTest, TypeConversionAndTheDateFormat) {
    CleanseFieldsEditorModel model = cleanse();
    model.selectField("Amount");
    // Without a conversion the type is derived from the input field: Numeric maps to DECIMAL.
    EXPECT_EQ(model.effectiveType(), "DECIMAL");
    model.setConvertType(true);
    model.chooseOutputType("DATE");
    EXPECT_EQ(model.effectiveType(), "DATE");
    const CleanseFieldConfig &amount = *model.selected();
    // Guards the call to first(), which must not be used on an empty list.
    ASSERT_FALSE(amount.actions().isEmpty());
    EXPECT_EQ(amount.actions().first().actionType(), "convertType");
    // Choosing DATE also sets how the text is parsed: the conversion mode becomes flexibleDate and
    // a dateParse entry is added, starting at auto.
    EXPECT_EQ(
        QString::fromStdString(amount.actions().first().toJson().dump()),
        R"({"actionType":"convertType","enabled":true,"conversionMode":"flexibleDate","targetType":{"type":"DATE"},"dateParse":{"mode":"auto"}})");
    // Text field: VARCHAR again switches the conversion off.
    model.selectField("Posted");
    // Turning the conversion on starts from the field's own type, so a text field first shows
    // VARCHAR.
    model.setConvertType(true);
    EXPECT_EQ(model.shownOutputType(), "VARCHAR");
    model.chooseOutputType("VARCHAR");
    EXPECT_FALSE(model.selected()->convertTypeEnabled());
    // A preset chosen, then DATE chosen again: back to Auto.
    model.setConvertType(true);
    model.chooseOutputType("DATE");
    // The suggestion is worked out from sample values: the caller asks whether one is wanted,
    // marks the start, fetches the samples and hands them back with the name of the field they
    // belong to.
    EXPECT_TRUE(model.wantsSuggestion());
    model.beginSuggestion();
    // The second and third samples settle the order of day and month, since 31 and 15 cannot be
    // months. The first alone, 03/07/2025, could be read either way.
    model.finishSuggestion("Posted", {"03/07/2025", "12/31/2024", "01/15/2025"});
    ASSERT_TRUE(model.suggestedPreset().has_value());
    EXPECT_TRUE(model.suggestionHint().startsWith("Suggested: "));
    // The hint compares the current choice with the suggestion, so it changes with the selection
    // while the suggestion itself is kept.
    model.chooseDateSpec(FlexibleDateParseSpec::preset("isoYmd"));
    EXPECT_TRUE(model.suggestionHint().startsWith("Using your selection (suggested was "));
    model.chooseDateSpec(FlexibleDateParseSpec::preset(*model.suggestedPreset()));
    EXPECT_EQ(model.suggestionHint(), "Using suggested format.");
    model.chooseOutputType("DATE");
    // Choosing DATE again replaces the preset with a default-built spec, which is the Auto
    // setting.
    EXPECT_EQ(model.dateSpec(), FlexibleDateParseSpec());
    // A suggestion for a field no longer selected is dropped.
    model.beginSuggestion();
    // The selection moves while the samples are still on their way. The field name passed to
    // finishSuggestion() is what lets the model notice that the answer is late.
    model.selectField("Name");
    model.finishSuggestion("Posted", {"2025-01-01"});
    EXPECT_FALSE(model.suggestedPreset().has_value());
    model.selectField("Posted");
    // No samples is a normal outcome with its own hint, not an error.
    model.finishSuggestion("Posted", {});
    EXPECT_EQ(model.suggestionHint(), "No sample values available to suggest a format.");
}

TEST(CleanseFieldsEditorModelTest, NullReplacementAndTextCleansing) {
    CleanseFieldsEditorModel model = cleanse();
    model.selectField("Name");
    model.setReplaceNull(true);
    EXPECT_EQ(model.replacementMode(), "defaultForType");
    // The default depends on the output type: an empty SQL string for text, a typed zero for the
    // DECIMAL case further down.
    EXPECT_EQ(model.defaultReplacementLabel(), "Default for type ('')");
    model.setStringAction("changeCase", true);
    EXPECT_EQ(model.caseMode(), "upper");
    model.setStringAction("trim", true);
    // Typing a value, even an empty one, moves the mode from defaultForType to custom, as the
    // saved text below shows.
    model.typeReplacementValue("");
    // The NULL replacement goes last; an empty custom value is stored as such.
    QStringList order;
    for (const CleanseFieldAction &action : model.selected()->actions())
        order << action.actionType();
    // The replacement was switched on first but still ends up last, after the text actions, so the
    // order of the clicks does not decide the order of the actions.
    EXPECT_EQ(order, (QStringList{"changeCase", "trim", "replaceNull"}));
    EXPECT_TRUE(model.save().result->configuration.contains(R"("replacementMode":"custom","replacementValue":"")"));
    model.setStringAction("changeCase", false);
    EXPECT_FALSE(model.stringActionOn("changeCase"));
    model.setReplaceNull(false);
    EXPECT_FALSE(model.selected()->replaceNullEnabled());
    // A DECIMAL conversion of a text field; its own DECIMAL type would switch the conversion off.
    model.selectField("Posted");
    model.setConvertType(true);
    model.chooseOutputType("DECIMAL");
    EXPECT_TRUE(model.selected()->convertTypeEnabled());
    // x is not a number, so the precision stays at 18 while the scale becomes 4, giving
    // DECIMAL(18, 4).
    model.typePrecision("x");
    model.typeScale("4");
    EXPECT_EQ(model.selected()->formattedOutputTypeSql(), "DECIMAL(18, 4)");
    EXPECT_EQ(model.defaultReplacementLabel(), "Default for type (CAST(0 AS DECIMAL(18, 4)))");
    // A number that parses is kept even when it is too large; the mistake surfaces at save, with
    // the field named in front. The test fixes just that prefix and leaves the rest of the wording
    // free.
    model.typePrecision("60");
    EXPECT_TRUE(model.save().refusal.startsWith("Field \"Posted\": ")) << model.save().refusal.toStdString();
}

TEST(CleanseFieldsEditorModelTest, TheOutputTableAndTheFilter) {
    CleanseFieldsEditorModel model = cleanse({}, "Cleanse1");
    EXPECT_TRUE(model.autoNumber());
    // Turning auto-numbering off does not bring the task name back as a suggestion, so a name has
    // to be typed before saving works.
    model.setAutoNumber(false);
    EXPECT_EQ(model.save().refusal, "Enter an output table name, or turn auto-numbering on.");
    model.setOutputTableName(" Clean ");
    EXPECT_EQ(model.save().result->outputTableName, "Clean");
    // ACL mode: the stored name decides.
    EXPECT_EQ(cleanse({}, "Kept", false).save().result->outputTableName, "Kept");
    model.selectField("Amount");
    model.typeOutputName("Total");
    // The filter is trimmed and ignores case. It also looks at output names: tot occurs in Total
    // but not in Amount, and the field is still found.
    model.setFilter(" TOT ");
    ASSERT_EQ(model.filteredFields().size(), 1);
    EXPECT_EQ(model.filteredFields().first().sourceFieldName(), "Amount");
}

TEST(DateFormatPickerModelTest, OptionsKeysAndCustomPatterns) {
    const QList<DateFormatPickerModel::Option> date = DateFormatPickerModel::options(false);
    // Auto comes first and custom last, so 11 of the 13 entries lie between them. The flag selects
    // a different, shorter list of 8.
    EXPECT_EQ(date.size(), 13);
    EXPECT_EQ(date.first().label, "Auto (try common formats)");
    EXPECT_EQ(date.last().key, "custom");
    // This id must stay out of the offered choices; the picker would otherwise show it beside
    // usMdySlash.
    EXPECT_FALSE(std::any_of(date.begin(), date.end(), [](const auto &o) { return o.key == "usMdySlash2"; }));
    EXPECT_EQ(DateFormatPickerModel::options(true).size(), 8);
    EXPECT_EQ(DateFormatPickerModel::selectedKey(FlexibleDateParseSpec::preset("")), "auto");
    EXPECT_EQ(DateFormatPickerModel::selectedKey(FlexibleDateParseSpec::custom("%d")), "custom");
    // A blank pattern would be useless for parsing, so custom falls back to the ISO order; a typed
    // pattern is trimmed.
    EXPECT_EQ(DateFormatPickerModel::apply("custom", "  "), FlexibleDateParseSpec::custom("%Y-%m-%d"));
    EXPECT_EQ(DateFormatPickerModel::apply("custom", " %d/%m/%Y "), FlexibleDateParseSpec::custom("%d/%m/%Y"));
    // The pattern text counts for the custom key alone: x is ignored when auto is chosen.
    EXPECT_EQ(DateFormatPickerModel::apply("auto", "x"), FlexibleDateParseSpec());
    // An unknown id serves as its own label, so a stored preset that is not recognised still shows
    // something.
    EXPECT_EQ(DateFormatPickerModel::presetLabel("nope"), "nope");
}

} // namespace
