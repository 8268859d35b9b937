#include "acl/acl_script_save_helpers.h"

#include "acl/acl_project_parser.h"
#include "project/objects/project_object_ui.h"

namespace kto {

namespace {

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

bool blank(const std::optional<QString> &text) { return !text || text->isEmpty(); }

// The name and path are there and the body reads; otherwise the notice and none.
std::optional<QString> readBody(ProjectObjectUi &ui, const std::optional<QString> &scriptName,
                                const std::optional<QString> &projectPath) {
    if (blank(scriptName) || blank(projectPath)) {
        ui.showNotice(NoticeKind::error, QStringLiteral("No script is currently open"));
        return std::nullopt;
    }
    std::optional<QString> body = AclProjectParser::getScriptContent(*projectPath, *scriptName);
    if (!body)
        ui.showNotice(NoticeKind::error, QStringLiteral("Could not read script content"));
    return body;
}

bool store(ProjectObjectUi &ui, const QString &projectPath, const QString &name, const QString &body,
           const std::function<void(const QString &)> &onStored, const std::function<void()> &reload) {
    bool unchanged = false;
    if (!AclProjectParser::saveScript(projectPath, name, body, &unchanged)) {
        ui.showNotice(NoticeKind::error, QStringLiteral("Error saving script"));
        return false;
    }
    if (onStored)
        onStored(name);
    reload();
    ui.showNotice(NoticeKind::success, QStringLiteral("Script ") + quoted(name) +
                                           (unchanged ? QStringLiteral(" has no changes to save: nothing was changed")
                                                      : QStringLiteral(" saved successfully")));
    return true;
}

bool failed(ProjectObjectUi &ui, const std::exception &error) {
    ui.showNotice(NoticeKind::error, QStringLiteral("Error saving script: ") + QString::fromUtf8(error.what()));
    return false;
}

} // namespace

bool AclScriptSaveHelpers::saveScript(ProjectObjectUi &ui, const std::optional<QString> &scriptName,
                                      const std::optional<QString> &projectPath, const std::function<void()> &reload) {
    try {
        const std::optional<QString> body = readBody(ui, scriptName, projectPath);
        return body && store(ui, *projectPath, *scriptName, *body, {}, reload);
    } catch (const std::exception &error) {
        return failed(ui, error);
    }
}

bool AclScriptSaveHelpers::saveScriptAs(ProjectObjectUi &ui, const std::optional<QString> &scriptName,
                                        const std::optional<QString> &projectPath,
                                        const std::function<void(const QString &)> &onNewName,
                                        const std::function<void()> &reload, const std::optional<QString> &editorBody) {
    try {
        std::optional<QString> body = readBody(ui, scriptName, projectPath);
        if (!body)
            return false;
        if (editorBody)
            body = editorBody;
        const std::optional<QString> name = ui.askName({QStringLiteral("Save Script As"),
                                                        QStringLiteral("Enter a name for the script:"),
                                                        QStringLiteral("Script Name"),
                                                        *scriptName,
                                                        {}});
        if (!name || name->trimmed().isEmpty())
            return false;
        return store(ui, *projectPath, name->trimmed(), *body, onNewName, reload);
    } catch (const std::exception &error) {
        return failed(ui, error);
    }
}

void AclScriptSaveHelpers::deleteAclScript(ProjectObjectUi &ui, const QString &scriptName,
                                           const std::optional<QString> &projectPath,
                                           const std::optional<QString> &currentScriptName, UiViewMode currentView,
                                           const std::function<void()> &closeScriptView,
                                           const std::function<void()> &reload) {
    if (blank(projectPath))
        return;
    const QString question = QStringLiteral("Are you sure you want to delete the script ") + quoted(scriptName) +
                             QStringLiteral("?\n\nThis action cannot be undone.");
    if (!ui.confirmDelete(QStringLiteral("Delete Script"), question))
        return;
    try {
        if (!AclProjectParser::deleteScript(*projectPath, scriptName)) {
            if (ui.isViewShown())
                ui.showNotice(NoticeKind::error, QStringLiteral("Error deleting script ") + quoted(scriptName));
            return;
        }
        if (currentScriptName == scriptName && currentView == UiViewMode::viewCode)
            closeScriptView();
        reload();
        if (ui.isViewShown())
            ui.showNotice(NoticeKind::success,
                          QStringLiteral("Script ") + quoted(scriptName) + QStringLiteral(" deleted successfully"));
    } catch (const std::exception &error) {
        if (ui.isViewShown())
            ui.showNotice(NoticeKind::error,
                          QStringLiteral("Error deleting script: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kto
