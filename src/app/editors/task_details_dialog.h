#pragma once

#include <QString>

class QWidget;

namespace kto {

class BuilderController;
class DuckDbManager;

// Opening a task's editor: the one entry point the canvas reaches (through BuilderPage::openTaskEditor).
// It refreshes the task variables, chooses the editor by the task's type name (exactly), and shows it
// modally over the page; the editor's Save, Delete and Cancel go through the controller. A type without
// a row opens the small rename dialog; a type whose editor has not landed says so in a plain panel.
class TaskDetailsDialog {
public:
    // Returns once the editor has closed; nothing happens for an unknown task id.
    static void open(QWidget *page, BuilderController &controller, DuckDbManager &manager, const QString &taskId);

    // The text of the panel shown for a type whose editor has not landed.
    static QString notAvailableText() { return QStringLiteral("This task's editor is not available yet"); }
};

} // namespace kto
