#pragma once

#include "editors/cleanse_fields_editor_model.h"
#include "editors/task_editor_frame.h"

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// Up to 80 sample texts of a field of the upstream table; runs off the UI thread.
using CleanseSampleLoader = std::function<QStringList(const QString &fieldName)>;

// The field list on the left, the selected field's panel on the right, the table-wide options above.
class CleanseFieldsEditor : public TaskEditorView {
    Q_OBJECT
public:
    CleanseFieldsEditor(CleanseFieldsEditorModel model, CleanseSampleLoader loader, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const CleanseFieldsEditorModel &model() const { return model_; }

private:
    void refreshList();
    void refreshSummary();
    void rebuildPanel();
    void suggestIfWanted();
    void edited(bool rebuild);

    CleanseFieldsEditorModel model_;
    CleanseSampleLoader loader_;
    QLabel *summary_;
    QLabel *error_;
    QListWidget *list_;
    QVBoxLayout *panel_;
};

void showCleanseFieldsEditor(TaskEditorSession &session);

} // namespace kto
