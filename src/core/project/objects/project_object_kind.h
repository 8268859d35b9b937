#pragma once

#include "project/objects/project_object_ui.h"

#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// What differs between flows and SQL scripts in the operations they share.
struct ProjectObjectKind {
    QString table;        // kto_meta.flows
    QString idColumn;     // flow_id
    QString fallbackName; // "Unnamed Flow"
    QString noun;         // "flow" / "script", as the messages name it
    QString renameTitle;
    QString renameLabel;
    QString renamedNotice; // "Flow renamed to "
    QString deleteTitle;
    QString deletedNoticeLead; // "Flow " / "Script "
    QString notFound;          // "Flow not found"
    QString propertiesTitle;   // "Flow Properties — "

    static const ProjectObjectKind &flow();
    static const ProjectObjectKind &script();
};

// Rename with its dialog; afterReload runs after the reload, with the new name.
void renameProjectObject(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                         const QString &projectPath, const QString &id, const QString &currentName,
                         const std::function<void()> &reloadMetadata,
                         const std::function<void(const QString &)> &afterReload);
// Delete after the confirmation; afterDelete runs before the reload.
void deleteProjectObject(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                         const QString &projectPath, const QString &id, const QString &name,
                         const std::function<void()> &afterDelete, const std::function<void()> &reloadMetadata);
void showProjectObjectProperties(DuckDbManager &manager, ProjectObjectUi &ui, const ProjectObjectKind &kind,
                                 const QString &projectPath, const QString &id);
// The names of every row, as text, the empty ones left out.
QStringList existingObjectNames(DuckDbManager &manager, const ProjectObjectKind &kind);

QString quotedName(const QString &name);

} // namespace kto
