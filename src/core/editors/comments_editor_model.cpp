/*
 * Holds a task's name and its comment text without parsing or trimming, and gives the same text to
 * the save result as its configuration and to the view-table capture.
 */
#include "editors/comments_editor_model.h"

namespace kto {

CommentsEditorModel::CommentsEditorModel(QString taskName, QString storedText)
    : taskName_(std::move(taskName)), text_(std::move(storedText)) {}

TaskEditResult CommentsEditorModel::currentValues() const { return {.title = taskName_, .configuration = text_}; }

TaskEditorSaveOutcome CommentsEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

QVariantMap CommentsEditorModel::captureForViewTables() const { return {{QStringLiteral("commentText"), text_}}; }

} // namespace kto
