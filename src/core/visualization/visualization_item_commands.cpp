/*
 * Turns three edits of a stored visualization into repository calls and sums up each one as a
 * notice. Every command opens the project inside its try block, so a failure to open and a failure
 * of the edit both come back as an error notice under that command's prefix. Rename and duplicate
 * turn away blank input before the database is touched. No state is kept between calls.
 */
#include "visualization/visualization_item_commands.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "visualization/visualization_record.h"

namespace kto {

namespace {

using Kind = VisualizationItemOutcome::Kind;

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

VisualizationItemOutcome VisualizationItemCommands::rename(DuckDbManager &manager, const QString &databasePath,
                                                           const QString &visualizationId, const QString &newName) {
    const QString name = newName.trimmed();
    if (name.isEmpty())
        return {};
    try {
        manager.ensureOpen(databasePath);
        // The check comes before the write, so a taken name gives a warning and leaves the record
        // as it was. The trimmed name is used throughout: " Sales " is checked, stored and
        // reported as "Sales".
        if (VisualizationRepository::nameExists(manager, name, visualizationId))
            return {Kind::warning,
                    QStringLiteral("A visualization named ") + quoted(name) + QStringLiteral(" already exists.")};
        VisualizationRepository::rename(manager, name, visualizationId);
        return {Kind::success, QStringLiteral("Visualization renamed to ") + quoted(name)};
    } catch (const std::exception &error) {
        return {Kind::error, QStringLiteral("Error renaming visualization: ") + errorText(error)};
    }
}

VisualizationItemOutcome VisualizationItemCommands::duplicate(DuckDbManager &manager, const QString &databasePath,
                                                              const QString &visualizationId) {
    // A blank id ends without a notice, while a blank project path is told to the user.
    if (visualizationId.trimmed().isEmpty())
        return {};
    if (databasePath.trimmed().isEmpty())
        return {Kind::warning, QStringLiteral("No Korvel project is open")};
    try {
        manager.ensureOpen(databasePath);
        // No name is passed in, so the notice reads the copy's name from the returned record. An
        // empty result throws nothing and needs its own error notice.
        const std::optional<VisualizationRecord> copy = VisualizationRepository::duplicate(manager, visualizationId);
        if (!copy)
            return {Kind::error, QStringLiteral("Could not read visualization")};
        return {Kind::success, QStringLiteral("Duplicate created: ") + quoted(copy->name)};
    } catch (const std::exception &error) {
        return {Kind::error, QStringLiteral("Error duplicating visualization: ") + errorText(error)};
    }
}

VisualizationItemOutcome VisualizationItemCommands::remove(DuckDbManager &manager, const QString &databasePath,
                                                           const QString &visualizationId, const QString &name) {
    try {
        manager.ensureOpen(databasePath);
        // The id alone picks what is deleted; the name serves only the notice.
        VisualizationRepository::remove(manager, visualizationId);
        return {Kind::success, QStringLiteral("Deleted visualization ") + quoted(name)};
    } catch (const std::exception &error) {
        return {Kind::error, QStringLiteral("Error deleting visualization: ") + errorText(error)};
    }
}

} // namespace kto
