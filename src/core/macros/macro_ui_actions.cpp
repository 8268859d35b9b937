/*
 * Carries out the rename and delete commands for a stored macro. Both check the project path and
 * the macro id, ask the user, open the project database, change the row through MacroStore and
 * then notify the caller. That order means a cancelled prompt leaves the database alone, and the
 * callbacks run only once the store call has returned without throwing.
 */
#include "macros/macro_ui_actions.h"

#include "macros/macro_store.h"
#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"

namespace kto {

namespace {

// A missing key gives an invalid QVariant, which counts as null, so an absent and a null value
// both read as empty text.
QString summaryText(const QVariantMap &summary, const QString &key) {
    const QVariant value = summary.value(key);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString MacroUiActions::deleteQuestion(const QString &name) {
    return QStringLiteral("Delete Macro \"") + name + QStringLiteral("\"? This cannot be undone.");
}

void MacroUiActions::renameMacro(DuckDbManager &manager, MacroActionPrompts &prompts,
                                 const std::optional<QString> &openMacroId, const QVariantMap &summary,
                                 const MacroActionCallbacks &callbacks, const std::optional<QString> &projectPath) {
    const QString path = projectPath.value_or(QString()).trimmed();
    const QString id = summaryText(summary, QStringLiteral("macro_id"));
    if (path.isEmpty() || id.isEmpty())
        return;
    const std::optional<QString> answer = prompts.askNewName(summaryText(summary, QStringLiteral("name")));
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString newName = answer->trimmed();
    try {
        manager.ensureOpen(path);
        MacroStore::rename(manager, id, newName);
        // The callback is tested first because calling an empty std::function throws. The open
        // macro gets its new name before the lists reload.
        if (openMacroId && *openMacroId == id && callbacks.onOpenMacroChanged)
            callbacks.onOpenMacroChanged(newName);
        if (callbacks.reload)
            callbacks.reload();
    } catch (const std::exception &error) {
        // The view is asked only now, since it may have been hidden after the command began.
        if (prompts.viewIsShown())
            prompts.showError(QStringLiteral("Could not rename Macro: ") + errorText(error));
    }
}

void MacroUiActions::deleteMacro(DuckDbManager &manager, MacroActionPrompts &prompts,
                                 const std::optional<QString> &openMacroId, const QVariantMap &summary,
                                 const MacroActionCallbacks &callbacks, const std::optional<QString> &projectPath) {
    const QString path = projectPath.value_or(QString()).trimmed();
    const QString id = summaryText(summary, QStringLiteral("macro_id"));
    if (path.isEmpty() || id.isEmpty())
        return;
    if (!prompts.confirmDelete(summaryText(summary, QStringLiteral("name"))))
        return;
    try {
        manager.ensureOpen(path);
        MacroStore::remove(manager, id);
        // nullopt tells the listener that the open macro is gone, where a rename passes the new
        // name.
        if (openMacroId && *openMacroId == id && callbacks.onOpenMacroChanged)
            callbacks.onOpenMacroChanged(std::nullopt);
        if (callbacks.reload)
            callbacks.reload();
    } catch (const std::exception &error) {
        if (prompts.viewIsShown())
            prompts.showError(QStringLiteral("Could not delete Macro: ") + errorText(error));
    }
}

} // namespace kto
