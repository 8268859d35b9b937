#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kto {

struct ObjectProperties;

// The builder frame's small dialogs; each is usable by keyboard (Enter accepts, Esc cancels).
class BuilderFrameDialogs {
public:
    // "Cancel" and a red "Delete" (the default stays on Cancel); true only for Delete.
    static bool confirmDelete(QWidget *parent, const QString &title, const QString &question);
    // The summary of a multi-object import: "Import Complete" with the counts, or "Import Failed".
    static void showImportComplete(QWidget *parent, int tables, int scripts, int flows);
    // "Delete All Tasks": true for "Delete All".
    static bool confirmDeleteAllTasks(QWidget *parent);
    // A flow's or script's id, dates and description; Save stores the description, an error keeps it open.
    static void editProperties(QWidget *parent, const ObjectProperties &properties,
                               const std::function<std::optional<QString>(const QString &)> &save);
    // "Clear Field Propagation Errors" for these tasks, which it names with why: true for re-running the
    // propagation.
    static bool confirmClearFieldErrors(QWidget *parent, const QStringList &tasks);
};

} // namespace kto
