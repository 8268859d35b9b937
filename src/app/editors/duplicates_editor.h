#pragma once

#include "editors/duplicates_editor_model.h"
#include "editors/task_editor_frame.h"

class QLabel;
class QVBoxLayout;

class QListWidget;

namespace kto {

class FieldPairLists;
class TaskEditorSession;

// The Korvel-mode editor: available fields, the rule list with fuzzy options, the reference fields and
// the score switch. Rebuilt after every change of the lists; typed values are kept while typing.
class DuplicatesEditor : public TaskEditorView {
    Q_OBJECT
public:
    DuplicatesEditor(DuplicatesEditorModel model, bool embedded, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const DuplicatesEditorModel &model() const { return model_; }

private:
    void rebuild();
    // `editedRule`: the rule whose row stays in view once the editor is built again (-1: none).
    void rebuildLater(int editedRule = -1);
    // Back where the view stood before the rebuild, with the edited rule's row in view.
    void restoreView(int scrolled, int editedRule);
    QWidget *ruleRow(int index);
    QWidget *fuzzyPanel(int index);

    DuplicatesEditorModel model_;
    QVBoxLayout *body_;
    QListWidget *rules_ = nullptr;
    bool rebuildQueued_ = false;
    int editedRule_ = -1;
};

// The ACL-mode editor: "duplicates on" fields and other fields.
class DuplicatesTwoListEditor : public TaskEditorView {
    Q_OBJECT
public:
    DuplicatesTwoListEditor(DuplicatesTwoListModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    void sync();

    DuplicatesTwoListModel model_;
    FieldPairLists *duplicates_;
    FieldPairLists *others_;
    QLabel *notice_;
};

void showDuplicatesEditor(TaskEditorSession &session);

} // namespace kto
