#pragma once

#include "editors/task_editor_model.h"

namespace kto {

// The Comments editor: one free text, stored exactly as typed (blanks and line breaks kept).
class CommentsEditorModel : public TaskEditorModel {
public:
    CommentsEditorModel(QString taskName, QString storedText);

    const QString &text() const { return text_; }
    void setText(const QString &text) { text_ = text; }

    TaskEditResult currentValues() const override;
    // Never refused: an empty text is stored as "".
    TaskEditorSaveOutcome save() const override;
    // "commentText": the text as typed.
    QVariantMap captureForViewTables() const override;

private:
    QString taskName_;
    QString text_;
};

} // namespace kto
