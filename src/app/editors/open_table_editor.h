#pragma once

#include "editors/open_table_editor_model.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// Chooses the project table an Open Table task reads and shows its fields. Loads run off the UI thread;
// a load that ends after the dialog closed changes nothing.
class OpenTableEditor : public QWidget {
    Q_OBJECT
public:
    OpenTableEditor(DuckDbManager &manager, OpenTableEditorModel model, QWidget *parent = nullptr);

    const OpenTableEditorModel &model() const { return model_; }
    bool isLoading() const { return model_.tablesLoading() || model_.fieldsLoading(); }
    // Starts the table list load (then the selected table's fields).
    void loadTables();

signals:
    void changed();

private:
    void loadFields(const QString &table);
    void refresh();

    DuckDbManager &manager_;
    OpenTableEditorModel model_;
    QVBoxLayout *chooserArea_;
    QVBoxLayout *fieldsArea_;
    QComboBox *chooser_ = nullptr;
};

// The Open Table task's dialog.
void showOpenTableEditor(TaskEditorSession &session);

} // namespace kto
