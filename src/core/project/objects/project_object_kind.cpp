#include "project/objects/project_object_kind.h"

#include "project/duckdb_manager.h"
#include "project/kto_meta_date_format.h"

namespace kto {

const ProjectObjectKind &ProjectObjectKind::flow() {
    static const ProjectObjectKind kind{
        "kto_meta.flows",   "flow_id",     "Unnamed Flow", "flow",           "Rename Flow",        "New Flow Name",
        "Flow renamed to ", "Delete Flow", "Flow ",        "Flow not found", "Flow Properties — ",
    };
    return kind;
}

const ProjectObjectKind &ProjectObjectKind::script() {
    static const ProjectObjectKind kind{
        "kto_meta.sql_scripts", "script_id",          "Unnamed Script",    "script",  "Rename SQL Script",
        "New Script Name",      "Script renamed to ", "Delete SQL Script", "Script ", "Script not found",
        "Script Properties — ",
    };
    return kind;
}

QString quotedName(const QString &name) { return '"' + name + '"'; }

void renameProjectObject(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                         const QString &projectPath, const QString &id, const QString &currentName,
                         const std::function<void()> &reloadMetadata,
                         const std::function<void(const QString &)> &afterReload) {
    const auto newName = ui.askName({kind.renameTitle, {}, kind.renameLabel, currentName, {}});
    if (!newName || newName->trimmed().isEmpty())
        return;
    const QString name = newName->trimmed();
    try {
        {
            ProjectOpenScope scope(manager, projectPath);
            manager.execute("UPDATE " + kind.table + " SET name = ?, updated_at = now() WHERE " + kind.idColumn +
                                " = ?",
                            {name, id});
        }
        reloadMetadata();
        if (afterReload)
            afterReload(name);
        ui.showNotice(NoticeKind::success, kind.renamedNotice + quotedName(name));
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, "Error renaming " + kind.noun + ": " + errorText(error));
    }
}

void deleteProjectObject(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                         const QString &projectPath, const QString &id, const QString &name,
                         const std::function<void()> &afterDelete, const std::function<void()> &reloadMetadata) {
    const QString question = "Are you sure you want to delete the " + kind.noun + " " + quotedName(name) +
                             "?\n\nThis action cannot be undone.";
    if (!ui.confirmDelete(kind.deleteTitle, question))
        return;
    try {
        {
            ProjectOpenScope scope(manager, projectPath);
            manager.execute("DELETE FROM " + kind.table + " WHERE " + kind.idColumn + " = ?", {id});
        }
        if (afterDelete)
            afterDelete();
        reloadMetadata();
        ui.showNotice(NoticeKind::success, kind.deletedNoticeLead + quotedName(name) + " deleted");
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, "Error deleting " + kind.noun + ": " + errorText(error));
    }
}

void showProjectObjectProperties(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                                 const QString &projectPath, const QString &id) {
    ResultRows rows;
    try {
        ProjectOpenScope scope(manager, projectPath);
        rows = manager.query("SELECT name, description, created_at, updated_at FROM " + kind.table + " WHERE " +
                                 kind.idColumn + " = ?",
                             {id});
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, "Error loading " + kind.noun + " properties: " + errorText(error));
        return;
    }
    if (rows.isEmpty()) {
        ui.showNotice(NoticeKind::error, kind.notFound);
        return;
    }
    const ResultRow &row = rows.first();
    ObjectProperties properties{id, kind.propertiesTitle + rowText(row, "name").value_or(kind.fallbackName),
                                rowText(row, "description"), formatKtoMetaDateTime(row.value("created_at")),
                                formatKtoMetaDateTime(row.value("updated_at"))};
    ui.editProperties(properties, [&](const QString &text) -> std::optional<QString> {
        try {
            ProjectOpenScope scope(manager, projectPath);
            manager.execute("UPDATE " + kind.table + " SET description = ?, updated_at = now() WHERE " + kind.idColumn +
                                " = ?",
                            {nullWhenBlank(text.trimmed()), id});
            return std::nullopt;
        } catch (const std::exception &error) {
            return "Error saving description: " + errorText(error);
        }
    });
}

QStringList existingObjectNames(DuckDbManager &manager, const ProjectObjectKind &kind) {
    QStringList names;
    for (const ResultRow &row : manager.query("SELECT name FROM " + kind.table))
        if (const auto name = rowText(row, "name"); name && !name->isEmpty())
            names.push_back(*name);
    return names;
}

} // namespace kto
