#include "project/objects/table_object_operations.h"

#include "project/duckdb_manager.h"
#include "project/objects/project_object_kind.h"
#include "text/sql_text.h"

#include <QRegularExpression>

namespace kto {

namespace {

const QString kSource = QStringLiteral("Table Context Menu");

bool hasProject(ProjectObjectUi &ui, const std::optional<QString> &projectPath) {
    if (projectPath && !projectPath->isEmpty())
        return true;
    ui.showNotice(NoticeKind::warning, QStringLiteral("No database project loaded"));
    return false;
}

// The shared course: the statement (built once the project is open), then the callbacks and the notice.
void runTableStatement(DuckDbManager &manager, ProjectObjectUi &ui, const QString &projectPath,
                       const std::function<QString()> &statement, const std::function<void()> &afterStatement,
                       const std::function<void()> &reloadTables, const std::function<QString()> &successNotice,
                       const QString &errorPrefix) {
    try {
        {
            ProjectOpenScope scope(manager, projectPath);
            manager.runLoggedCommand(kSource, statement());
        }
        if (afterStatement)
            afterStatement();
        reloadTables();
        ui.showNotice(NoticeKind::success, successNotice());
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, errorPrefix + errorText(error));
    }
}

} // namespace

void TableRenamer::renameTable(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                               const std::function<void()> &reloadTables, const QString &tableName) {
    if (!hasProject(ui, projectPath))
        return;
    const auto newName =
        ui.askName({QStringLiteral("Rename Table"), {}, QStringLiteral("New Table Name"), tableName, {}});
    if (!newName || newName->trimmed().isEmpty())
        return;
    const QString name = newName->trimmed();
    runTableStatement(
        manager, ui, *projectPath,
        [&] { return "ALTER TABLE " + sqlQuoteIdentifier(tableName) + " RENAME TO " + sqlQuoteIdentifier(name); }, {},
        reloadTables, [&] { return "Table renamed to " + quotedName(name); }, QStringLiteral("Error renaming table: "));
}

QSet<QString> TableDuplicator::loadExistingTables(DuckDbManager &manager) {
    QSet<QString> names;
    for (const ResultRow &row :
         manager.query(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'main'")))
        if (const auto name = rowText(row, QStringLiteral("table_name")); name && !name->isEmpty())
            names.insert(*name);
    return names;
}

QString TableDuplicator::nextDuplicateName(const QString &name, const QSet<QString> &existing) {
    static const QRegularExpression numbered(QStringLiteral("^(.*)_(\\d+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString base = name;
    qint64 number = 1;
    if (const auto m = numbered.match(name); m.hasMatch()) {
        base = m.captured(1);
        bool ok = false;
        const qint64 value = m.captured(2).toLongLong(&ok);
        number = ok && value < std::numeric_limits<qint64>::max() ? value + 1 : 1;
    }
    QSet<QString> taken;
    for (const QString &existingName : existing)
        taken.insert(existingName.toLower());
    QString candidate;
    do
        candidate = base + '_' + QString::number(number++);
    while (taken.contains(candidate.toLower()));
    return candidate;
}

void TableDuplicator::duplicateTable(DuckDbManager &manager, ProjectObjectUi &ui,
                                     const std::optional<QString> &projectPath,
                                     const std::function<void()> &reloadTables, const QString &tableName) {
    if (!hasProject(ui, projectPath))
        return;
    QString copyName;
    runTableStatement(
        manager, ui, *projectPath,
        [&] {
            copyName = nextDuplicateName(tableName, loadExistingTables(manager));
            return "CREATE TABLE " + sqlQuoteIdentifier(copyName) + " AS SELECT * FROM " +
                   sqlQuoteIdentifier(tableName);
        },
        {}, reloadTables, [&] { return "Table duplicated as " + quotedName(copyName); },
        QStringLiteral("Error duplicating table: "));
}

void TableDeleter::deleteTable(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                               const std::function<void()> &tableDeleted, const std::function<void()> &reloadTables,
                               const QString &tableName) {
    if (!hasProject(ui, projectPath))
        return;
    if (!ui.confirmDelete(QStringLiteral("Delete Table"), "Are you sure you want to delete the table " +
                                                              quotedName(tableName) +
                                                              "?\n\nThis action cannot be undone."))
        return;
    runTableStatement(
        manager, ui, *projectPath, [&] { return "DROP TABLE IF EXISTS " + sqlQuoteIdentifier(tableName); },
        tableDeleted, reloadTables, [&] { return "Table " + quotedName(tableName) + " deleted"; },
        QStringLiteral("Error deleting table: "));
}

} // namespace kto
