#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kto {

class DuckDbManager;

// The sidebar's Rename, Duplicate and Delete of a stored visualization: the dialogs, then the command,
// the reload of the project lists and the notice.
struct VisualizationItemDialogs {
    using Reload = std::function<void()>;
    // The confirmed new name, trimmed; none when cancelled. Rename cannot be pressed on a blank name.
    static std::optional<QString> askNewName(QWidget *parent, const QString &currentName);
    static bool confirmDelete(QWidget *parent, const QString &name);

    static void rename(QWidget *view, DuckDbManager &manager, const QString &currentName, const QString &databasePath,
                       const Reload &reload, const QString &visualizationId);
    static void duplicate(QWidget *view, DuckDbManager &manager, const QString &databasePath, const Reload &reload,
                          const QString &visualizationId);
    static void remove(QWidget *view, DuckDbManager &manager, const QString &databasePath, const QString &name,
                       const std::function<void()> &afterDelete, const Reload &reload, const QString &visualizationId);
};

} // namespace kto
