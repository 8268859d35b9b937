#include "project/objects/sql_script_operations.h"

#include "model/task/kto_duplicate_name.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/project_object_kind.h"

#include <QDateTime>
#include <QSet>

namespace kto {

namespace {

struct ScriptRow {
    QString name;
    QVariant description;
    QString engine;
    QString body;
    bool isFavorite = false;
    QVariant tags;
    std::optional<QString> answerSql; // a model's answer: held for review before the first run
};

QString insertScript(DuckDbManager &manager, const QString &projectPath, const ScriptRow &row) {
    ProjectOpenScope scope(manager, projectPath);
    QString scriptId = newObjectId();
    manager.execute(
        QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, engine, body, "
                       "created_at, updated_at, is_favorite, tags) VALUES (?, ?, ?, ?, ?, now(), now(), ?, ?)"),
        {scriptId, row.name, row.description, row.engine, row.body, row.isFavorite, row.tags});
    if (row.answerSql) {
        try {
            AiScriptReviewStore::markFromAnswer(manager, scriptId, *row.answerSql);
        } catch (...) {
            // A script of an answer never stays without its review.
            manager.execute(QStringLiteral("DELETE FROM kto_meta.sql_scripts WHERE script_id = ?"), {scriptId});
            throw;
        }
    }
    return scriptId;
}

bool hasQuindleProject(AppMode mode, ProjectObjectUi &ui, const std::optional<QString> &projectPath) {
    if (mode == AppMode::Quindle && projectPath && !projectPath->isEmpty())
        return true;
    ui.showNotice(NoticeKind::warning, QStringLiteral("Please open a Korvel project first"));
    return false;
}

void createScript(DuckDbManager &manager, ProjectObjectUi &ui, const QString &projectPath, const ScriptRow &row,
                  const std::function<void()> &reloadMetadata, const OpenScriptEditor &openEditor) {
    try {
        const QString scriptId = insertScript(manager, projectPath, row);
        reloadMetadata();
        if (openEditor)
            openEditor(scriptId, row.name);
        if (ui.isViewShown())
            ui.showNotice(NoticeKind::success, "SQL script " + quotedName(row.name) + " created successfully");
    } catch (const std::exception &error) {
        if (ui.isViewShown())
            ui.showNotice(NoticeKind::error, "Error creating SQL script: " + errorText(error));
    }
}

// The id of the entry when the operation may go on; warns without a project.
std::optional<QString> scriptIdToWorkOn(ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                                        const ResultRow &entry) {
    auto scriptId = rowText(entry, QStringLiteral("script_id"));
    if (!scriptId)
        return std::nullopt;
    if (!projectPath || projectPath->isEmpty()) {
        ui.showNotice(NoticeKind::warning, QStringLiteral("No database project loaded"));
        return std::nullopt;
    }
    return scriptId;
}

QString entryName(const ResultRow &entry) {
    return rowText(entry, QStringLiteral("name")).value_or(ProjectObjectKind::script().fallbackName);
}

} // namespace

void NewSqlScriptDialog::createNewSqlScript(DuckDbManager &manager, AppMode mode, ProjectObjectUi &ui,
                                            const std::function<void()> &reloadMetadata,
                                            const OpenScriptEditor &openEditor,
                                            const std::optional<QString> &projectPath) {
    if (!hasQuindleProject(mode, ui, projectPath))
        return;
    const auto name = ui.askName({QStringLiteral("New SQL Script"),
                                  QStringLiteral("Enter a name for the new SQL script:"),
                                  QStringLiteral("Script Name"),
                                  {},
                                  QStringLiteral("e.g., My Query")});
    if (!name || name->trimmed().isEmpty())
        return;
    createScript(manager, ui, *projectPath, {name->trimmed(), QVariant(), "duckdb", "", false, QVariant()},
                 reloadMetadata, openEditor);
}

QString SqlScriptCreator::defaultSuggestedName() {
    return "AI Generated SQL " + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

void SqlScriptCreator::createFromCode(DuckDbManager &manager, AppMode mode, ProjectObjectUi &ui,
                                      const std::function<void()> &reloadMetadata, const OpenScriptEditor &openEditor,
                                      const QString &code, const std::optional<QString> &projectPath,
                                      ScriptFromCodeOptions options) {
    if (!hasQuindleProject(mode, ui, projectPath))
        return;
    QString name = defaultSuggestedName();
    try {
        // Answers saved within the same second are told apart by a number, as a batch run finds a script by
        // its name.
        ProjectOpenScope scope(manager, *projectPath);
        QSet<QString> taken;
        for (const ResultRow &row : manager.query(QStringLiteral("SELECT lower(name) AS n FROM kto_meta.sql_scripts")))
            taken.insert(row.value(QStringLiteral("n")).toString());
        const QString base = name;
        for (int number = 2; taken.contains(name.toLower()); ++number)
            name = base + QStringLiteral(" (%1)").arg(number);
    } catch (const std::exception &) {
        // The name stays dated; the insert below says what is wrong with the project.
    }
    if (options.promptForScriptName) {
        // A field cleared before Save takes the suggested name.
        const auto chosen = ui.askName({QStringLiteral("Save as SQL script"),
                                        {},
                                        QStringLiteral("Script name"),
                                        name,
                                        QStringLiteral("Enter a name for the SQL script"),
                                        name});
        if (!chosen)
            return;
        name = chosen->trimmed().isEmpty() ? name : chosen->trimmed();
    }
    ScriptRow row{name, QStringLiteral("Generated by AI"), "duckdb", code, false, QVariant(), std::nullopt};
    if (options.reviewBeforeFirstRun)
        row.answerSql = code;
    createScript(manager, ui, *projectPath, row, reloadMetadata,
                 options.openScriptAfterCreate ? openEditor : OpenScriptEditor());
}

std::optional<ResultRow> KtoSqlScriptDuplicator::saveScriptAs(DuckDbManager &manager, ProjectObjectUi &ui,
                                                              const std::optional<QString> &projectPath,
                                                              const std::function<void()> &reloadMetadata,
                                                              const ResultRow &scriptEntry, const QString &body) {
    const QString scriptId = rowText(scriptEntry, QStringLiteral("script_id")).value_or(QString());
    const QString name = rowText(scriptEntry, QStringLiteral("name")).value_or(QString()).trimmed();
    if (!projectPath || projectPath->isEmpty() || scriptId.isEmpty()) {
        ui.showNotice(NoticeKind::error, QStringLiteral("No script is currently open"));
        return std::nullopt;
    }
    const std::optional<QString> asked = ui.askName({QStringLiteral("Save Script As"),
                                                     QStringLiteral("Enter a name for the script:"),
                                                     QStringLiteral("Script Name"),
                                                     name,
                                                     {}});
    if (!asked || asked->trimmed().isEmpty())
        return std::nullopt;
    const QString newName = asked->trimmed();
    try {
        ScriptRow copy;
        {
            ProjectOpenScope scope(manager, *projectPath);
            for (const QString &taken : existingObjectNames(manager, ProjectObjectKind::script()))
                if (taken.compare(newName, Qt::CaseInsensitive) == 0) {
                    ui.showNotice(NoticeKind::error, QStringLiteral("A script named ") + quotedName(newName) +
                                                         QStringLiteral(" already exists. Choose another name."));
                    return std::nullopt;
                }
            const ResultRows rows =
                manager.query(QStringLiteral("SELECT description, engine, is_favorite, tags FROM kto_meta.sql_scripts "
                                             "WHERE script_id = ?"),
                              {scriptId});
            const ResultRow source = rows.isEmpty() ? ResultRow() : rows.first();
            copy.name = newName;
            copy.body = body;
            copy.engine = rowText(source, QStringLiteral("engine")).value_or(QStringLiteral("duckdb")).trimmed();
            if (copy.engine.isEmpty())
                copy.engine = QStringLiteral("duckdb");
            copy.description = nullWhenBlank(rowText(source, QStringLiteral("description")));
            copy.tags = nullWhenBlank(rowText(source, QStringLiteral("tags")));
            // A copy of a model's script is the model's, and waits for its first run.
            copy.answerSql = AiScriptReviewStore::answer(manager, scriptId);
        }
        const QString id = insertScript(manager, *projectPath, copy);
        reloadMetadata();
        ui.showNotice(NoticeKind::success,
                      QStringLiteral("Script ") + quotedName(newName) + QStringLiteral(" saved successfully"));
        ResultRow entry;
        entry.insert(QStringLiteral("script_id"), id);
        entry.insert(QStringLiteral("name"), newName);
        return entry;
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, QStringLiteral("Error saving script: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void KtoSqlScriptDuplicator::duplicateScript(DuckDbManager &manager, ProjectObjectUi &ui,
                                             const std::optional<QString> &projectPath,
                                             const std::function<void()> &reloadMetadata,
                                             const ResultRow &scriptEntry) {
    const auto scriptId = rowText(scriptEntry, QStringLiteral("script_id"));
    if (!scriptId || scriptId->isEmpty())
        return;
    const auto notify = [&](NoticeKind kind, const QString &text) {
        if (ui.isViewShown())
            ui.showNotice(kind, text);
    };
    const QString name = rowText(scriptEntry, QStringLiteral("name")).value_or(QString()).trimmed();
    if (!projectPath || projectPath->isEmpty()) {
        notify(NoticeKind::warning, QStringLiteral("No Korvel project is open"));
        return;
    }
    try {
        ScriptRow copy;
        {
            ProjectOpenScope scope(manager, *projectPath);
            const ResultRows rows = manager.query(
                QStringLiteral("SELECT body, description, engine, is_favorite, tags FROM kto_meta.sql_scripts "
                               "WHERE script_id = ?"),
                {*scriptId});
            if (rows.isEmpty()) {
                notify(NoticeKind::error, "Could not read script " + quotedName(name));
                return;
            }
            const ResultRow &source = rows.first();
            copy.body = rowText(source, QStringLiteral("body")).value_or(QString());
            if (copy.body.isEmpty()) {
                notify(NoticeKind::error, "Script " + quotedName(name) + " has no SQL body");
                return;
            }
            copy.name = nextKtoVersionedDuplicateName(name, existingObjectNames(manager, ProjectObjectKind::script()));
            copy.engine = rowText(source, QStringLiteral("engine")).value_or(QStringLiteral("duckdb")).trimmed();
            copy.description = nullWhenBlank(rowText(source, QStringLiteral("description")));
            copy.tags = nullWhenBlank(rowText(source, QStringLiteral("tags")));
            const QVariant favorite = source.value(QStringLiteral("is_favorite"));
            copy.isFavorite = !favorite.isNull() && favorite.toBool();
            // A copy of a model's script is the model's, and waits for its first run, also when the original
            // has had its own.
            copy.answerSql = AiScriptReviewStore::answer(manager, *scriptId);
            insertScript(manager, *projectPath, copy);
        }
        reloadMetadata();
        notify(NoticeKind::success, "Duplicate created: " + quotedName(copy.name));
    } catch (const std::exception &error) {
        notify(NoticeKind::error, "Error duplicating script: " + errorText(error));
    }
}

void SqlScriptActions::renameScript(DuckDbManager &manager, ProjectObjectUi &ui,
                                    const std::optional<QString> &projectPath,
                                    const std::function<void()> &reloadMetadata, const ResultRow &scriptEntry) {
    if (const auto scriptId = scriptIdToWorkOn(ui, projectPath, scriptEntry))
        renameProjectObject(manager, ui, ProjectObjectKind::script(), *projectPath, *scriptId, entryName(scriptEntry),
                            reloadMetadata, {});
}

void SqlScriptActions::deleteScript(DuckDbManager &manager, ProjectObjectUi &ui,
                                    const std::optional<QString> &projectPath,
                                    const std::function<void()> &scriptDeleted,
                                    const std::function<void()> &reloadMetadata, const ResultRow &scriptEntry) {
    if (const auto scriptId = scriptIdToWorkOn(ui, projectPath, scriptEntry))
        deleteProjectObject(manager, ui, ProjectObjectKind::script(), *projectPath, *scriptId, entryName(scriptEntry),
                            scriptDeleted, reloadMetadata);
}

void SqlScriptActions::showScriptProperties(DuckDbManager &manager, ProjectObjectUi &ui,
                                            const std::optional<QString> &projectPath, const ResultRow &scriptEntry) {
    if (const auto scriptId = scriptIdToWorkOn(ui, projectPath, scriptEntry))
        showProjectObjectProperties(manager, ui, ProjectObjectKind::script(), *projectPath, *scriptId);
}

} // namespace kto
