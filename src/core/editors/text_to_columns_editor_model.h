#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Text to Columns editor without its widgets: the source field, the suffix, the column count and the
// delimiter, with the names of the new columns.
class TextToColumnsEditorModel : public TaskEditorModel {
public:
    TextToColumnsEditorModel(QString title, const QString &configText, const FieldList &inputFields);

    static bool isTextLikeField(const AclField &field);
    const FieldList &textFields() const { return textFields_; }

    QString sourceField;
    QString suffix;
    QString columnCount;
    QString customDelimiter;
    TextToColumnsDelimiterPreset preset;

    TextToColumnsConfig config() const;
    // "Address_1, Address_2, Address_3"; five or more names show the first three, "…" and the last.
    QString previewNames() const;
    // Empty while the settings are complete.
    QString validationMessage() const;

    TaskEditResult currentValues() const override;
    // Greyed out while the validation message shows.
    bool canSave() const override { return validationMessage().isEmpty(); }
    TaskEditorSaveOutcome save() const override;

private:
    QString title_;
    FieldList textFields_;
};

} // namespace kto
