#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/crosstab_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Summarize editor without its widgets. In the Korvel mode each aggregated field carries its method;
// in the ACL mode the aggregated fields are plain subtotal fields.
class SummarizeEditorModel : public TaskEditorModel {
public:
    struct GroupEntry {
        QString name;
        QString mode = QStringLiteral("full"); // "full", "year", "month", "day" or "weekday"
        bool operator==(const GroupEntry &other) const = default;
    };

    SummarizeEditorModel(QString title, const QString &configText, FieldList inputFields, bool quindleMode);

    bool quindleMode() const { return quindle_; }
    const FieldList &inputFields() const { return inputFields_; }
    QString fieldType(const QString &name) const;
    static bool isDateTime(const QString &type) { return type.toUpper() == QLatin1String("DATETIME"); }

    // (label, stored value) of the grouping modes of a Datetime field, and of the Korvel aggregate methods.
    static const QList<std::pair<QString, QString>> &groupingModes();
    static const QList<std::pair<QString, CrosstabAggMethod>> &aggregateMethods();
    // Sum and Average fail on text, dates and logical values, so only a numeric field is offered them.
    static bool needsNumericField(CrosstabAggMethod method);
    // The methods the value spec at the index is offered: those its field's type runs, and the one it holds.
    QList<std::pair<QString, CrosstabAggMethod>> methodsFor(int index) const;

    const QList<GroupEntry> &groupEntries() const { return groups_; }
    const QList<CrosstabAggSpec> &valueSpecs() const { return values_; }
    const QStringList &otherFields() const { return others_; }
    bool presort() const { return presort_; }
    // The orange notice while nothing is summarized on.
    bool showsNoGroupNotice() const { return groups_.isEmpty(); }

    FieldList availableGroupFields() const; // Datetime fields always (once per grouping), others unused
    FieldList availableValueFields() const; // Korvel: not grouped, not other; ACL: numeric and unused
    FieldList availableOtherFields() const;

    void addGroupField(const QString &name);
    void removeGroupField(int index);
    void reorderGroupFields(int from, int to);
    void setGroupMode(int index, const QString &mode);

    void addValueField(const QString &name);
    void removeValueField(int index);
    void reorderValueFields(int from, int to);
    void setValueMethod(int index, CrosstabAggMethod method);
    void setValueSeparator(int index, const QString &separator);

    void addOtherField(const QString &name);
    void removeOtherField(int index);
    void reorderOtherFields(int from, int to);

    void setPresort(bool on) { presort_ = on; }

    QString configurationText() const;
    // Save never refuses; fields can be configured later.
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    bool used(const QString &name) const;
    // True when the field's type is known and not a number; a field of unknown type is not narrowed.
    bool knownNotNumeric(const QString &name) const;

    QString title_;
    FieldList inputFields_;
    bool quindle_;
    QList<GroupEntry> groups_;
    QList<CrosstabAggSpec> values_;
    QStringList others_;
    bool presort_ = true;
};

} // namespace kto
