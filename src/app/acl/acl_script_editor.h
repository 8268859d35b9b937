#pragma once

#include "acl/acl_script_text.h"

#include <QWidget>
#include <functional>

class QPlainTextEdit;

namespace kto {

// The workspace's editor of one ACL project script: the body without its parent-folder line, saved
// back with that line in front. It has no save button; the page's Save command calls save().
class AclScriptEditorInline : public QWidget {
    Q_OBJECT
public:
    AclScriptEditorInline(const QString &scriptName, const QString &projectPath, QWidget *parent = nullptr);

    const QString &scriptName() const { return scriptName_; }
    const QString &projectPath() const { return projectPath_; }
    bool hasChanges() const { return changed_; }
    QString text() const;
    // The text as save() writes it (with the parent-folder line in front).
    QString textForSaving() const;
    // Writes the script; a red notice and false when it cannot be written, the text staying.
    bool save();

signals:
    void saved();
    void firstChange();
    void closeRequested();

private:
    void load();

    QString scriptName_;
    QString projectPath_;
    std::optional<QString> folderLine_;
    QPlainTextEdit *editor_ = nullptr;
    bool changed_ = false;
};

class AclScriptDialogs {
public:
    // "New Script": the name, then the script written with its first comment; `openInEditor` is given
    // the name once it exists.
    static void createNewScript(QWidget *parent, const QString &projectPath, const std::function<void()> &reload,
                                const std::function<void(const QString &)> &openInEditor);
    // "Duplicate Script": the body copied as read, under a name not yet taken.
    static void duplicateScript(QWidget *parent, const QString &projectPath, const QString &scriptName,
                                const std::function<void()> &reload);
};

} // namespace kto
