#include "project_transfer/import_from_kto_helper.h"

#include "acl/acl_project_parser.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"
#include "project/objects/project_object_ui.h"
#include "project/sql_logger.h"
#include "project_transfer/acl_table_loader.h"
#include "project_transfer/attached_project.h"
#include "project_transfer/project_object_copy.h"
#include "project_transfer/secret_references.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "text/sql_text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

const QString kSourceAlias = QStringLiteral("src_kto");
const QString kListAlias = QStringLiteral("src_kto_list");

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

QString errorMessage(const std::exception &error) { return QString::fromUtf8(error.what()); }

void note(QStringList &problems, const QString &line) {
    printLine(line);
    problems.append(line);
}

// Runs `read` against the project at `path` with the prefix ("" or an attached alias and ".") under
// which its kto_meta tables are reached and the condition that picks its database in duckdb_tables().
QStringList readNames(DuckDbManager &manager, const QString &path, const char *what,
                      const std::function<QStringList(const QString &prefix, const QString &database)> &read) {
    try {
        if (manager.isOpen() && DuckDbManager::sameProjectPath(manager.projectPath(), path))
            return read(QString(), QStringLiteral("current_database()"));
        if (manager.isOpen()) {
            AttachedProject attached(manager, path, kListAlias, QStringLiteral("Project file not found: "));
            QStringList names = read(kListAlias + QLatin1Char('.'), duckDbSqlStringLiteral(kListAlias));
            attached.detach();
            return names;
        }
        if (!QFileInfo(path).isFile())
            throw failure(QStringLiteral("Project file not found: ") + path);
        ProjectOpenScope scope(manager, path);
        return read(QString(), QStringLiteral("current_database()"));
    } catch (const std::exception &error) {
        printLine(QStringLiteral("ImportFromKtoHelper.") + QLatin1String(what) + QStringLiteral(" error: ") +
                  errorMessage(error));
        return {};
    }
}

QStringList namesOf(const ResultRows &rows) {
    QStringList names;
    for (const ResultRow &row : rows)
        if (const QString name = row.value(QStringLiteral("name")).toString(); !name.isEmpty())
            names.append(name);
    return names;
}

// A failing count gives 0: the copy itself has succeeded.
qint64 countRows(DuckDbManager &manager, const QString &tableName) {
    try {
        const ResultRows rows =
            manager.query(QStringLiteral("SELECT COUNT(*) AS c FROM main.") + sqlQuoteIdentifier(tableName));
        return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toLongLong();
    } catch (const std::exception &) {
        return 0;
    }
}

int copyScriptsAndFlows(DuckDbManager &manager, const AttachedProject &source, ProjectImportRequest &request,
                        ProjectImportResult &result, QStringList &copiedTexts) {
    const auto copyKind = [&](ProjectObjectCopy::Kind kind, const QStringList &selected, QStringList &present,
                              const char *prefix, const char *textColumn) {
        if (selected.isEmpty())
            return 0;
        const QHash<QString, ResultRow> rows = ProjectObjectCopy::rowsByName(manager, source, kind);
        for (const QString &name : selected)
            if (rows.contains(name))
                copiedTexts.append(rows.value(name).value(QLatin1String(textColumn)).toString());
        ProjectObjectCopy copy;
        copy.kind = kind;
        copy.idPrefix = QLatin1String(prefix);
        copy.firstNumber = int(present.size());
        copy.nameFor = [&](const QString &name) { return request.resolveName(name, present); };
        copy.onCopied = [&](const QString &name) { present.append(name); };
        copy.problems = &result.problems;
        throwIfImportCancelled(request.cancelToken);
        return copy.copy(manager, rows, selected);
    };
    result.scripts =
        copyKind(ProjectObjectCopy::Kind::script, request.scripts, request.presentScripts, "imp_script_", "body");
    result.flows =
        copyKind(ProjectObjectCopy::Kind::flow, request.flows, request.presentFlows, "imp_flow_", "flow_json");
    return result.scripts + result.flows;
}

} // namespace

bool ImportFromKtoHelper::isStepTableName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^Task(00[1-9]|0[1-9][0-9]|[1-9][0-9]{2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QStringList ImportFromKtoHelper::importableAclTableNames(const QString &aclProjectPath) {
    QStringList names;
    for (const QString &name : AclProjectParser::getTableNames(aclProjectPath)) {
        const QString lower = name.toLower();
        if (!lower.startsWith(QLatin1String("task")) && !lower.startsWith(QLatin1String("t_temp")))
            names.append(name);
    }
    return names;
}

QStringList ImportFromKtoHelper::loadTableNames(DuckDbManager &manager, const QString &path) {
    return readNames(manager, path, "loadTableNames", [&](const QString &, const QString &database) {
        QStringList names;
        for (const QString &name : namesOf(manager.query(
                 QStringLiteral("SELECT table_name AS name FROM duckdb_tables() WHERE schema_name = 'main' AND "
                                "database_name = ") +
                 database)))
            if (!isStepTableName(name) && !name.toLower().startsWith(QLatin1String("kto_meta")))
                names.append(name);
        std::sort(names.begin(), names.end());
        return names;
    });
}

QStringList ImportFromKtoHelper::loadScriptNames(DuckDbManager &manager, const QString &path) {
    return readNames(manager, path, "loadScriptNames", [&](const QString &prefix, const QString &) {
        return namesOf(manager.query(QStringLiteral("SELECT name FROM ") + prefix +
                                     QStringLiteral("kto_meta.sql_scripts ORDER BY name")));
    });
}

QStringList ImportFromKtoHelper::loadFlowNames(DuckDbManager &manager, const QString &path) {
    return readNames(manager, path, "loadFlowNames", [&](const QString &prefix, const QString &) {
        return namesOf(manager.query(QStringLiteral("SELECT name FROM ") + prefix +
                                     QStringLiteral("kto_meta.flows ORDER BY name")));
    });
}

ProjectImportResult ImportFromKtoHelper::importFromKtoToKto(DuckDbManager &manager, ProjectImportRequest &request) {
    ProjectImportResult result;
    if (DuckDbManager::sameProjectPath(request.sourcePath, request.targetPath))
        throw failure(QStringLiteral("Source and target Korvel project paths are the same."));
    manager.ensureOpen(request.targetPath);
    AttachedProject source(manager, request.sourcePath, kSourceAlias);
    for (const QString &table : request.tables) {
        throwIfImportCancelled(request.cancelToken);
        const QString target = request.resolveName(table, request.presentTables);
        reportImportProgress(request.cancelToken, request.onProgress,
                             {AclToKtoImportPhase::insertingRows, target, 0, 0, 0});
        try {
            // CREATE TABLE, never OR REPLACE: a name the present names missed (another letter case) fails
            // instead of overwriting the target's table.
            manager.execute(QStringLiteral("CREATE TABLE main.") + sqlQuoteIdentifier(target) +
                            QStringLiteral(" AS SELECT * FROM ") + source.table(table));
        } catch (const std::exception &error) {
            if (request.cancelToken && request.cancelToken->isCancelled())
                throw AclImportCanceledException();
            note(result.problems,
                 QStringLiteral("Import table ") + table + QStringLiteral(" failed: ") + errorMessage(error));
            if (SqlLogger *logger = manager.sqlLogger())
                logger->logKtoTableImport(target, 0, table, request.sourcePath, QStringLiteral("error"),
                                          errorMessage(error));
            continue;
        }
        const qint64 rows = countRows(manager, target);
        // A copy of a table from a settings file is one too, in this project as in its own.
        const CreationScope creation({{}, false, source.tableFromSettingsFile(table)});
        if (SqlLogger *logger = manager.sqlLogger())
            logger->logKtoTableImport(target, rows, table, request.sourcePath, QStringLiteral("success"));
        request.presentTables.append(target);
        ++result.tables;
    }
    QStringList copiedTexts;
    if (!request.scripts.isEmpty() || !request.flows.isEmpty())
        reportImportProgress(request.cancelToken, request.onProgress, {AclToKtoImportPhase::importingScriptsFlows});
    copyScriptsAndFlows(manager, source, request, result, copiedTexts);
    if (request.copySecrets) {
        try {
            const QStringList used =
                SecretReferences::namesUsedBy(SecretReferences::attachedSecretNames(manager, source), copiedTexts);
            SecretsRepository repository(DpapiSecretEncryption::instance());
            result.secrets = int(repository.copyNamedFromAttachedSource(manager, source.alias(), used).size());
        } catch (const std::exception &error) {
            note(result.problems, QStringLiteral("Secrets copy from src_kto skipped: ") + secretsErrorText(error));
        }
    }
    source.detach();
    return result;
}

void noteDataFileLosses(ProjectImportResult &result, const QString &table, const AclDataFile &data) {
    if (const std::optional<QString> trailing = aclTrailingBytesNote(data))
        result.unreadableNotes.append(QStringLiteral("Table \"") + table + QStringLiteral("\": ") + *trailing);
    if (data.twoDigitYearDates > 0)
        result.unreadableNotes.append(QStringLiteral("Table \"") + table + QStringLiteral("\": ") +
                                      AclDataParser::twoDigitYearsText(data.twoDigitYearDates));
    if (data.unreadableValues <= 0)
        return;
    QString line = QStringLiteral("Table \"") + table + QStringLiteral("\": ") +
                   QString::number(data.unreadableValues) +
                   (data.unreadableValues == 1 ? QStringLiteral(" value could not be read and is")
                                               : QStringLiteral(" values could not be read and are")) +
                   QStringLiteral(" empty (NULL)");
    if (!data.warnings.isEmpty())
        line += QStringLiteral("; first: ") + data.warnings.first();
    result.unreadableNotes.append(line);
}

ProjectImportResult ImportFromKtoHelper::importFromAclToKto(DuckDbManager &manager, ProjectImportRequest &request) {
    ProjectImportResult result;
    const AclImportCancelToken *token = request.cancelToken;
    try {
        manager.ensureOpen(request.targetPath);
        reportImportProgress(token, request.onProgress, {});
        const AclDataFileMap dataFiles = AclProjectParser::getDataFilePaths(request.sourcePath);
        for (const QString &table : request.tables) {
            throwIfImportCancelled(token);
            const QString target = request.resolveName(table, request.presentTables);
            const std::optional<AclTable> layout = AclProjectParser::getTable(request.sourcePath, table);
            if (!layout)
                continue;
            std::optional<QString> dataPath;
            for (const auto &[name, stored] : dataFiles)
                if (name == table)
                    dataPath = resolveAclDataFilePath(request.sourcePath, stored);
            if (!dataPath) {
                note(result.problems,
                     QStringLiteral("ACL→KTO: skip table ") + table + QStringLiteral(" (no data file)"));
                continue;
            }
            reportImportProgress(token, request.onProgress, {AclToKtoImportPhase::parsingFil, target, 0, 0, 0});
            AclParseOptions options;
            options.suppressPerRecordLogging = true;
            options.cancelToken = token;
            if (request.onProgress)
                options.onParseProgress = [&](qint64 done, qint64 total) {
                    reportImportProgress(token, request.onProgress,
                                         {AclToKtoImportPhase::parsingFil, target, total, 0, done});
                };
            const std::optional<AclDataFile> data =
                AclDataParser::parseDataFile(*dataPath, request.sourcePath, table, options);
            if (!data || data->recordCount() == 0) {
                note(result.problems, QStringLiteral("ACL→KTO: skip table ") + table + QStringLiteral(" (") +
                                          AclDataParser::noRecordsReason(*dataPath, layout->recordLength) +
                                          QLatin1Char(')'));
                continue;
            }
            if (data->layoutMismatch) {
                note(result.problems, QStringLiteral("ACL→KTO table ") + table + QStringLiteral(" was not imported: ") +
                                          *data->layoutMismatch);
                continue;
            }
            reportImportProgress(token, request.onProgress,
                                 {AclToKtoImportPhase::insertingRows, target, data->recordCount(), 0, 0});
            try {
                const qint64 rows =
                    AclTableLoader::createAndFill(manager, token, layout->fields, *data, target, request.onProgress);
                request.presentTables.append(target);
                ++result.tables;
                noteDataFileLosses(result, target, *data);
                if (SqlLogger *logger = manager.sqlLogger())
                    logger->logAclTableImport(QDir::cleanPath(request.sourcePath), target, rows,
                                              QStringLiteral("import_from_acl_project"), table);
            } catch (const AclImportCanceledException &) {
                throw;
            } catch (const std::exception &error) {
                if (token && token->isCancelled())
                    throw AclImportCanceledException();
                note(result.problems,
                     QStringLiteral("ACL→KTO table ") + table + QStringLiteral(" failed: ") + errorMessage(error));
            }
        }
        if (!request.scripts.isEmpty() || !request.flows.isEmpty())
            reportImportProgress(token, request.onProgress, {AclToKtoImportPhase::importingScriptsFlows});
        const auto copyAcl = [&](const QStringList &selected, QStringList &present, const char *prefix, bool script) {
            int copied = 0;
            for (const QString &name : selected) {
                throwIfImportCancelled(token);
                const std::optional<QString> text = script
                                                        ? AclProjectParser::getScriptContent(request.sourcePath, name)
                                                        : AclProjectParser::getFlowJson(request.sourcePath, name);
                if (!text)
                    continue;
                const QString newName = request.resolveName(name, present);
                const QString id = QLatin1String(prefix) + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                                   QLatin1Char('_') + QString::number(present.size());
                try {
                    if (script)
                        manager.execute(
                            QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, "
                                           "engine, body, created_at, updated_at, is_favorite, tags) "
                                           "VALUES (?, ?, NULL, 'duckdb', ?, now(), now(), FALSE, NULL)"),
                            {id, newName, *text});
                    else
                        manager.execute(
                            QStringLiteral("INSERT INTO kto_meta.flows (flow_id, name, description, version, "
                                           "is_active, flow_json, created_at, updated_at) VALUES "
                                           "(?, ?, NULL, 1, TRUE, ?, now(), now())"),
                            {id, newName, *text});
                } catch (const std::exception &error) {
                    note(result.problems, QStringLiteral("ACL→KTO ") + QLatin1String(script ? "script " : "flow ") +
                                              name + QStringLiteral(" failed: ") + errorMessage(error));
                    continue;
                }
                present.append(newName);
                ++copied;
            }
            return copied;
        };
        result.scripts = copyAcl(request.scripts, request.presentScripts, "imp_script_", true);
        result.flows = copyAcl(request.flows, request.presentFlows, "imp_flow_", false);
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("ImportFromKtoHelper.importFromAclToKto error: ") + errorMessage(error));
        throw;
    }
    return result;
}

} // namespace kto
