#pragma once

#include "acl/acl_script_text.h"
#include "editors/script_load_state.h"

#include <QWidget>
#include <functional>

class QPlainTextEdit;

namespace kto {

class ScriptLoadProblemBar;

// The workspace's editor of one ACL project script: the body without its parent-folder line, saved
// back with that line in front. It has no save button; the page's Save command calls save(). A script
// that could not be read stays read-only with its error and Retry, and is never saved over.
class AclScriptEditorInline : public QWidget {
    Q_OBJECT
public:
    AclScriptEditorInline(const QString &scriptName, const QString &projectPath, QWidget *parent = nullptr);

    const QString &scriptName() const { return scriptName_; }
    const QString &projectPath() const { return projectPath_; }
    bool hasChanges() const { return changed_; }
    bool canSave() const { return load_.canSave(); }
    QString text() const;
    // The text as save() writes it (with the parent-folder line in front).
    QString textForSaving() const;
    // Writes the script; a red notice and false when it cannot be written (or was never read), the text staying.
    bool save();

signals:
    void saved();
    void firstChange();
    void closeRequested();
    void loadStateChanged(); // a load ended; canSave() may have changed

private:
    void load();

    QString scriptName_;
    QString projectPath_;
    std::optional<QString> folderLine_;
    QPlainTextEdit *editor_ = nullptr;
    ScriptLoadProblemBar *loadProblem_ = nullptr;
    ScriptLoadState load_;
    bool changed_ = false;
    bool applyingText_ = false;
};

class AclScriptDialogs {
public:
    // "New Script": the name, then `mayLeave` (the open item's unsaved-changes question; false: nothing
    // is created), then the script written with its first comment; `openInEditor` is given the name once
    // it exists.
    static void createNewScript(QWidget *parent, const QString &projectPath, const std::function<void()> &reload,
                                const std::function<bool()> &mayLeave,
                                const std::function<void(const QString &)> &openInEditor);
    // "Duplicate Script": the body copied as read, under a name not yet taken.
    static void duplicateScript(QWidget *parent, const QString &projectPath, const QString &scriptName,
                                const std::function<void()> &reload);
};

} // namespace kto
