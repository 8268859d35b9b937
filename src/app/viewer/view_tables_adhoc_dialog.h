#pragma once

#include "editors/task_editor_frame.h"
#include "viewer/view_tables_adhoc.h"

#include <QVariantMap>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

// The table view's own frame around an embedded editor: the header, "Source table: " and the table,
// the type's note, the editor's fields, the output table name (F2 inserts a session variable) and
// Cancel / Run. Run hands the editor's capture and the output name to `onRun`; a refusal it returns is
// shown over the dialog, which stays open with everything entered.
class ViewTablesAdhocDialog : public TaskEditorDialog {
    Q_OBJECT
public:
    ViewTablesAdhocDialog(const QString &typeName, const QString &table, const AdhocDialogSpec &spec,
                          TaskEditorView *editor, const QString &defaultOutput, const QString &projectPath,
                          QWidget *parent = nullptr);

    TaskEditorView *editor() const { return editor_; }
    QLineEdit *outputField() const { return output_; } // none when the type writes no table of its own
    QPushButton *runButton() const { return run_; }
    // Benford Analysis without a numeric field: nothing to analyse, so no output name and no Run.
    void disableRun();

    std::function<QString(const QVariantMap &capture, const QString &output)> onRun;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runPressed();
    int wantedHeight() const;
    void keepOverParent();

    TaskEditorView *editor_;
    QWidget *scroll_ = nullptr;
    QLineEdit *output_ = nullptr;
    QPushButton *run_;
};

} // namespace kto
