#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/flexible_date_parse.h"
#include "model/task/acl_field.h"

#include <optional>

namespace kto {

// The Cleanse Fields editor: per field a NULL replacement, a rename, a type conversion (with a date
// format for text dates) and text clean-ups; two table-wide options and, in Korvel mode, the output table.
class CleanseFieldsEditorModel : public TaskEditorModel {
public:
    struct Inputs {
        QString taskName;
        QString configText;
        QString storedOutputTable;
        FieldList inputFields;
        bool quindleMode = true;
        bool canSuggest = false; // a sample loader is at hand
    };
    // The text cleansing switches, in the order shown.
    struct StringAction {
        const char *type;
        const char *label;
    };
    static const QList<StringAction> &stringActions();
    static const QStringList &outputTypes();

    explicit CleanseFieldsEditorModel(Inputs inputs);

    // ---- the whole task
    const QList<CleanseFieldConfig> &fields() const { return fields_; }
    // The fields whose source or output name holds the trimmed filter, case-insensitively.
    QList<CleanseFieldConfig> filteredFields() const;
    void setFilter(const QString &text) { filter_ = text; }
    const QString &filter() const { return filter_; }
    bool removeNullRows() const { return removeNullRows_; }
    void setRemoveNullRows(bool on) { removeNullRows_ = on; }
    bool removeNullColumns() const { return removeNullColumns_; }
    void setRemoveNullColumns(bool on) { removeNullColumns_ = on; }
    bool quindleMode() const { return inputs_.quindleMode; }
    const QString &taskName() const { return inputs_.taskName; }
    bool autoNumber() const { return autoNumber_; }
    void setAutoNumber(bool on);
    const QString &outputTableName() const { return outputTableName_; }
    void setOutputTableName(const QString &text) { outputTableName_ = text; }
    QString summary() const;
    const QString &errorText() const { return error_; }

    // ---- the list rows
    QString inputTypeLabel(const CleanseFieldConfig &field) const;
    QString outputTypeLabel(const CleanseFieldConfig &field) const;
    QString outputNameLabel(const CleanseFieldConfig &field) const;
    QStringList otherChangeLabels(const CleanseFieldConfig &field) const;

    // ---- the selected field
    // Commits the panel of the field selected so far, then selects this one.
    void selectField(const QString &sourceName);
    const CleanseFieldConfig *selected() const;
    // The upstream field's type, or the stored output type of a field missing upstream.
    QString currentType() const;
    // The base output type while converting, else the Cleanse type of the current type.
    QString effectiveType() const;
    const QString &outputNameText() const { return outNameText_; }
    const QString &replacementText() const { return replacementText_; }
    const QString &precisionText() const { return precisionText_; }
    const QString &scaleText() const { return scaleText_; }

    // Section 1.
    void setReplaceNull(bool on);
    QString replacementMode() const;
    void setReplacementMode(const QString &mode);
    void typeReplacementValue(const QString &text);
    QString defaultReplacementLabel() const;
    // Section 2.
    void typeOutputName(const QString &text);
    // Section 3.
    void setConvertType(bool on);
    // The output type the list shows (VARCHAR when the stored one is not offered).
    QString shownOutputType() const;
    void chooseOutputType(const QString &type);
    void typePrecision(const QString &text);
    void typeScale(const QString &text);
    FlexibleDateParseSpec dateSpec() const;
    void chooseDateSpec(const FlexibleDateParseSpec &spec);
    // The picker's guess: the conversion back to Auto, then a fresh suggestion.
    void guessDateFormat();
    // Section 4.
    bool stringActionOn(const QString &type) const;
    void setStringAction(const QString &type, bool on);
    QString caseMode() const;
    void setCaseMode(const QString &mode);

    // ---- the format suggestion
    // Whether the selected field wants a suggestion now (a loader, an enabled DATE or TIMESTAMP conversion).
    bool wantsSuggestion() const;
    void beginSuggestion() { suggesting_ = true; }
    // For the field of that source name: ignored when another field was selected meanwhile.
    void finishSuggestion(const QString &sourceName, const QStringList &samples);
    void failSuggestion(const QString &sourceName);
    bool suggesting() const { return suggesting_; }
    const std::optional<QString> &suggestedPreset() const { return suggested_; }
    const QString &suggestionHint() const { return hint_; }

    QString configText() const;
    TaskEditResult currentValues() const override;
    // Refused on a blank or repeated output name and on a missing custom output table name.
    TaskEditorSaveOutcome save() const override;

private:
    const AclField *upstreamField(const QString &sourceName) const;
    void updateSelected(const CleanseFieldConfig &changed);
    void commitPanel(QList<CleanseFieldConfig> &fields) const;
    QString validateNames(const QList<CleanseFieldConfig> &fields) const;
    void writeConversion(const QString &type, const std::optional<FlexibleDateParseSpec> &spec);
    void clearSuggestion();
    QString resolvedOutputTableName() const;

    Inputs inputs_;
    QList<CleanseFieldConfig> fields_;
    QString selected_;
    bool removeNullRows_ = false;
    bool removeNullColumns_ = false;
    bool autoNumber_ = true;
    QString outputTableName_;
    QString filter_;
    QString error_;
    QString outNameText_, replacementText_, precisionText_ = QStringLiteral("18"), scaleText_ = QStringLiteral("2");
    bool suggesting_ = false;
    std::optional<QString> suggested_;
    QString hint_;
};

} // namespace kto
