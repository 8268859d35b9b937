#pragma once

#include "viewer/view_tables_adhoc.h"

#include <QDialog>
#include <QVariantMap>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

class TaskEditorView;

// The table view's own frame around an embedded editor: the header, "Source table: " and the table,
// the type's note, the editor's fields, the output table name (F2 inserts a session variable) and
// Cancel / Run. Run hands the editor's capture and the output name to `onRun`; a refusal it returns is
// shown over the dialog, which stays open with everything entered.
class ViewTablesAdhocDialog : public QDialog {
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

private:
    void runPressed();

    TaskEditorView *editor_;
    QLineEdit *output_ = nullptr;
    QPushButton *run_;
};

} // namespace kto
