#pragma once

#include <QString>

// Rename, duplicate and delete of a stored visualization, as the project sidebar offers them. Each makes
// sure the project is open, works through the repository and leaves the file open; the outcome is the
// notice to show (the caller reloads its lists before a success notice).
namespace kto {

class DuckDbManager;

struct VisualizationItemOutcome {
    enum class Kind { none, success, warning, error };
    Kind kind = Kind::none;
    QString notice;
    bool changed() const { return kind == Kind::success; }
};

struct VisualizationItemCommands {
    // `newName` as typed; a blank name does nothing.
    static VisualizationItemOutcome rename(DuckDbManager &manager, const QString &databasePath,
                                           const QString &visualizationId, const QString &newName);
    static VisualizationItemOutcome duplicate(DuckDbManager &manager, const QString &databasePath,
                                              const QString &visualizationId);
    static VisualizationItemOutcome remove(DuckDbManager &manager, const QString &databasePath,
                                           const QString &visualizationId, const QString &name);
};

} // namespace kto
