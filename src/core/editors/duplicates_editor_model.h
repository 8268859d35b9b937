#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/duplicates_config.h"
#include "model/task/acl_field.h"

namespace kto {

// The Duplicates editor of the Korvel mode: per-field rules (exact, fuzzy, no match) with fuzzy options,
// reference fields carried into the results and the score-column switch. It always stores the rule form.
class DuplicatesEditorModel : public TaskEditorModel {
public:
    enum class FuzzyValue { minMatch, withinAbs, withinPercent, withinDays };
    enum class FuzzyFlag { ignoreCase, trimSpaces, ignoreRepeatedSpaces, ignorePunctuation, ignoreCompanySuffixes };

    DuplicatesEditorModel(QString taskName, const QString &configText, FieldList inputFields);

    const QList<DuplicateFieldRule> &rules() const { return rules_; }
    const QStringList &references() const { return references_; }
    bool includeScores() const { return includeScores_; }
    const FieldList &inputFields() const { return inputFields_; }
    // Input fields that are neither a rule field nor a reference field, in input order.
    FieldList availableFields() const;
    // The exact-name type of an input field; empty for a name that is none.
    QString fieldType(const QString &name) const;
    // The orange notice under the editor, empty when the rules can form duplicate groups.
    QString notice() const;

    // A rule "exact" for the field, which leaves the reference fields.
    void addRule(const QString &field);
    void removeRule(int index);
    void moveRule(int from, int to);
    // "exact", "no_match" or "fuzzy": switching to fuzzy starts from the default options, away forgets them.
    void setCompareType(int index, const QString &compareType);
    // A reference field, whose rules go.
    void addReference(const QString &field);
    void removeReference(int index);
    void moveReference(int from, int to);
    void selectAllReferences();
    void clearReferences();
    void setIncludeScores(bool on) { includeScores_ = on; }

    // Fuzzy options of one rule.
    QStringList methodChoices(int index) const;
    // The method the list shows: a numeric or date method on a field of another kind shows as
    // "jaro_winkler", and one not offered as the first choice.
    QString shownMethod(int index) const;
    static QString methodLabel(const QString &method);
    void setMethod(int index, const QString &method);
    // While typing: a text that reads as a number is taken (bounded); other text changes nothing.
    void typeValue(int index, FuzzyValue which, const QString &text);
    // When editing ends: unreadable text takes the default; returns the text the field is to show.
    QString finishValue(int index, FuzzyValue which, const QString &text);
    QString valueText(int index, FuzzyValue which) const;
    void setFlag(int index, FuzzyFlag flag, bool on);
    bool flag(int index, FuzzyFlag flag) const;
    bool isNumericField(int index) const;
    bool isDateField(int index) const;
    // A whole number without fraction, others in their shortest form.
    static QString formatNumber(double value);

    DuplicatesConfig config() const;
    TaskEditResult currentValues() const override;
    // Refused when a field name holds "|" or ",", which the stored text cannot carry.
    TaskEditorSaveOutcome save() const override;
    // "fieldConfig": the text Save would store.
    QVariantMap captureForViewTables() const override;

private:
    void setOptions(int index, const DuplicateFuzzyOptions &options);

    QString taskName_;
    FieldList inputFields_;
    QList<DuplicateFieldRule> rules_;
    QStringList references_;
    bool includeScores_ = false;
};

// The Duplicates editor of the ACL mode: "duplicates on" fields and other fields, the two-list form.
class DuplicatesTwoListModel : public TaskEditorModel {
public:
    DuplicatesTwoListModel(QString taskName, const QString &configText, FieldList inputFields);

    const QStringList &duplicateFields() const { return duplicates_; }
    const QStringList &otherFields() const { return others_; }
    FieldList availableFields() const;
    QString fieldType(const QString &name) const;

    void addDuplicateField(const QString &name);
    void addOtherField(const QString &name);
    void removeDuplicateField(int index);
    void removeOtherField(int index);
    void moveDuplicateField(int from, int to);
    void moveOtherField(int from, int to);
    void selectAllOthers();
    // Keeps only the other fields that are also duplicates-on fields.
    void clearOthers();

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QString taskName_;
    FieldList inputFields_;
    QStringList duplicates_;
    QStringList others_;
};

} // namespace kto
