#pragma once

// The Rename and Delete commands of a macro's context menu in the project sidebar, without the widgets:
// the sidebar hands in its dialogs through MacroActionPrompts.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

class MacroActionPrompts {
public:
    virtual ~MacroActionPrompts() = default;
    // "Rename Macro" with the field "Macro Name"; the trimmed non-empty name, or none on Cancel.
    virtual std::optional<QString> askNewName(const QString &currentName) = 0;
    // "Delete Macro": true only when the user chose Delete.
    virtual bool confirmDelete(const QString &name) = 0;
    // The red notice at the bottom of the window; only while the calling view is shown.
    virtual void showError(const QString &message) = 0;
    virtual bool viewIsShown() const { return true; }
};

struct MacroActionCallbacks {
    std::function<void(const std::optional<QString> &newName)> onOpenMacroChanged; // the open macro was touched
    std::function<void()> reload; // the builder's reload of the project metadata
};

class MacroUiActions {
public:
    // Both do nothing for a blank project path or a summary without "macro_id". Database failures are
    // reported through showError ("Could not rename Macro: ..."), and the lists are then not reloaded.
    static void renameMacro(DuckDbManager &manager, MacroActionPrompts &prompts,
                            const std::optional<QString> &openMacroId, const QVariantMap &summary,
                            const MacroActionCallbacks &callbacks, const std::optional<QString> &projectPath);
    static void deleteMacro(DuckDbManager &manager, MacroActionPrompts &prompts,
                            const std::optional<QString> &openMacroId, const QVariantMap &summary,
                            const MacroActionCallbacks &callbacks, const std::optional<QString> &projectPath);
    // The delete question's text.
    static QString deleteQuestion(const QString &name);
};

} // namespace kto
