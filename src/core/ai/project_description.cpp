#include "ai/project_description.h"

#include "acl/acl_project_parser.h"
#include "ai/project_schema_reader.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "platform/credential_redaction.h"
#include "text/json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

QString lines(std::initializer_list<QString> parts) {
    QString text;
    for (const QString &part : parts)
        text += part + QLatin1Char('\n');
    return text;
}

// The row's value by the exact column name, else the first column of that name in any case.
std::optional<QVariant> columnValue(const ResultRow &row, const QString &name) {
    if (row.contains(name))
        return row.value(name);
    for (const QString &column : row.names())
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return row.value(column);
    return std::nullopt;
}

bool isStoredText(const std::optional<QVariant> &value) { return value && !value->isNull(); }

QString fallbackScriptNameLines(const QStringList &scripts) {
    QString text;
    for (const QString &name : scripts)
        if (!name.isEmpty())
            text += QStringLiteral("- ") + name + QLatin1Char('\n');
    return text + QLatin1Char('\n');
}

QString quoted(const QString &kind, const QString &name) {
    return kind + QStringLiteral(" \"") + name + QLatin1Char('"');
}

QString quindleTableSchema(DuckDbManager &manager, const QString &table) {
    QString text = QStringLiteral("Table: ") + table + QStringLiteral("\nSchema:\n");
    if (tableCameFromSettingsFile(manager, table))
        return text + settingsTableWithheldText() + QStringLiteral("\n---\n\n");
    for (const DescribedColumn &column : describeProjectTable(manager, table))
        text += QStringLiteral("  - ") + column.name + QStringLiteral(": ") + column.type +
                (column.nullable ? QStringLiteral(" (nullable)\n") : QStringLiteral("\n"));
    return text + QStringLiteral("\n---\n\n");
}

DescriptionParts quindleScriptBodies(DuckDbManager &manager, bool includeBodies, bool after) {
    DescriptionParts pieces;
    pieces.frame((after ? QStringLiteral("\n") : QString()) + QStringLiteral("<quindle_scripts>\n") +
                 (includeBodies ? QStringLiteral("Korvel SQL Scripts:\n")
                                : QStringLiteral("Korvel SQL Scripts (names only):\n")) +
                 QLatin1Char('\n'));
    const ResultRows rows = manager.querySingleStatement(
        QStringLiteral("SELECT name, description, body FROM kto_meta.sql_scripts ORDER BY name"));
    if (rows.isEmpty())
        pieces.frame(QStringLiteral("(No rows in kto_meta.sql_scripts.)\n"));
    for (const ResultRow &row : rows) {
        const auto name = columnValue(row, QStringLiteral("name"));
        const auto description = columnValue(row, QStringLiteral("description"));
        const auto body = columnValue(row, QStringLiteral("body"));
        const QString shownName = isStoredText(name) ? name->toString() : QStringLiteral("Unknown");
        QString head = QStringLiteral("Script: ") + shownName + QLatin1Char('\n');
        if (isStoredText(description) && !description->toString().trimmed().isEmpty())
            head += QStringLiteral("Description: ") + description->toString() + QLatin1Char('\n');
        if (!includeBodies) {
            pieces.item(quoted(QStringLiteral("script"), shownName), head);
        } else {
            pieces.item(quoted(QStringLiteral("script"), shownName), head + QStringLiteral("Content:\n"));
            const bool blank = !isStoredText(body) || body->toString().trimmed().isEmpty();
            pieces.body(quoted(QStringLiteral("the SQL of script"), shownName),
                        (blank ? QStringLiteral("(empty)") : body->toString()) + QLatin1Char('\n'));
        }
        pieces.frame(QStringLiteral("\n"));
    }
    pieces.frame(QStringLiteral("</quindle_scripts>\n"));
    return pieces;
}

bool isFlowWorkingTable(const QString &name) {
    static const QRegularExpression working(QStringLiteral("^(task|t_temp_task)\\d{3}"));
    return working.match(name.toLower()).hasMatch();
}

QMutex &rulesMutex() {
    static QMutex mutex;
    return mutex;
}
std::optional<QString> &cachedRules() {
    static std::optional<QString> rules;
    return rules;
}
QString &assetRoot() {
    static QString root;
    return root;
}

} // namespace

QString sqlSelectionContextLabel(const SqlAiSelectionContext &context) {
    if (context.startLine == context.endLine)
        return QStringLiteral("%1 (%2)").arg(context.scriptName).arg(context.startLine);
    return QStringLiteral("%1 (%2-%3)").arg(context.scriptName).arg(context.startLine).arg(context.endLine);
}

QString sqlSelectionContextBaggage(const SqlAiSelectionContext &context) {
    QString text = QStringLiteral("<sql_selection_context>\n");
    text += QStringLiteral("The user highlighted specific lines in SQL script \"%1\" (lines %2-%3) and is asking "
                           "specifically about that code.\n")
                .arg(context.scriptName)
                .arg(context.startLine)
                .arg(context.endLine);
    if (!context.scriptId.isEmpty())
        text += QStringLiteral("Script id: ") + context.scriptId + QLatin1Char('\n');
    text += QStringLiteral("\nHighlighted SQL:\n```sql\n") + context.selectedText + QStringLiteral("\n```\n");
    text += QStringLiteral("\nFocus your answer on this highlighted section. Use the project metadata below for "
                           "broader context (tables, scripts, flows).\n");
    text += QStringLiteral("\nKeep your answer SHORT and SUCCINCT. Lead with the direct answer or fix. Avoid long "
                           "introductions and repetition. Use a few sentences or brief bullets unless the user "
                           "explicitly asks for more detail.\n");
    return text + QStringLiteral("</sql_selection_context>\n");
}

QString generateKtoBaggage(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                           const std::optional<QString> &workflowName, const std::optional<QString> &aclProjectName) {
    Json document = Json::object();
    document["version"] = "1.0.0";
    document["appName"] = "Korvel Zivavador";
    document["createdDate"] = toStd(isoLocalDateTimeText(QDateTime::currentDateTime()));
    document["workflowName"] = toStd(workflowName.value_or(QStringLiteral("Current Workflow")));
    document["aclProjectName"] = jsonOptional(aclProjectName);
    Json taskList = Json::array();
    for (const RaruzazizTask &task : tasks) {
        Json entry = Json::object();
        entry["id"] = toStd(task.id);
        entry["type"] = toStd(task.type);
        entry["name"] = toStd(task.name);
        entry["inputData"] = toStd(task.inputData);
        entry["filter"] = toStd(task.filter);
        entry["exportFilename"] = toStd(task.exportFilename);
        entry["outputTableName"] = toStd(task.outputTableName);
        entry["position"] = Json{{"x", task.position.x()}, {"y", task.position.y()}};
        Json selected = Json::array();
        for (const QString &piece : task.inputData.split(QLatin1Char(',')))
            if (!piece.trimmed().isEmpty())
                selected.push_back(toStd(piece));
        entry["selectedFields"] = std::move(selected);
        entry["fieldPropagationStatus"] = toStd(task.fieldPropagationStatus);
        entry["settingsStatus"] = toStd(task.settingsStatus);
        taskList.push_back(std::move(entry));
    }
    document["tasks"] = std::move(taskList);
    Json links = Json::array();
    for (const TaskConnection &connection : connections)
        links.push_back(
            Json{{"sourceTaskId", toStd(connection.sourceTaskId)}, {"targetTaskId", toStd(connection.targetTaskId)}});
    document["connections"] = std::move(links);
    return QStringLiteral("<kto_flow>\nCurrent Korvel Workflow:\n\n") + fromStd(document.dump(2)) +
           QStringLiteral("\n</kto_flow>\n");
}

QList<std::pair<QString, QString>> extractScriptsFromAclProject(const QString &projectPath) {
    // The project's scripts are its batch sections; the parser reads them as the rest of the program does.
    QList<std::pair<QString, QString>> scripts;
    for (const QString &name : AclProjectParser::getScriptNames(projectPath))
        if (const std::optional<QString> content = AclProjectParser::getScriptContent(projectPath, name))
            scripts.append({name, content->trimmed()});
    return scripts;
}

DescriptionParts generateAclBaggage(const QString &projectPath) {
    DescriptionParts pieces;
    try {
        QList<AclTable> tables;
        for (const AclTable &table : AclProjectParser::parseAclFile(projectPath))
            if (!isFlowWorkingTable(table.name))
                tables.append(table);
        if (!tables.isEmpty()) {
            pieces.frame(QStringLiteral("<acl_tables>\nACL Project Tables:\n\n"));
            for (const AclTable &table : tables) {
                QString text = QStringLiteral("Table: ") + table.name + QStringLiteral("\nFields:\n");
                for (const AclField &field : table.fields) {
                    text += QStringLiteral("  - %1 (%2)\n    Position: %3, Length: %4\n")
                                .arg(field.name(), field.type())
                                .arg(field.startPosition())
                                .arg(field.length());
                    if (field.decimals())
                        text += QStringLiteral("    Decimals: %1\n").arg(*field.decimals());
                }
                pieces.item(quoted(QStringLiteral("table"), table.name), text + QLatin1Char('\n'));
            }
            pieces.frame(QStringLiteral("</acl_tables>\n"));
        }
        const auto scripts = extractScriptsFromAclProject(projectPath);
        if (!scripts.isEmpty()) {
            pieces.frame(QStringLiteral("<acl_scripts>\nACL Project Scripts:\n\n"));
            for (const auto &[name, content] : scripts) {
                pieces.item(quoted(QStringLiteral("script"), name),
                            QStringLiteral("Script: ") + name + QStringLiteral("\nContent:\n"));
                pieces.body(quoted(QStringLiteral("the commands of script"), name), content + QLatin1Char('\n'));
                pieces.frame(QStringLiteral("\n"));
            }
            pieces.frame(QStringLiteral("</acl_scripts>\n"));
        }
    } catch (const std::exception &error) {
        pieces.frame(lines({QStringLiteral("<acl_error>"),
                            QStringLiteral("Error extracting ACL project data: ") + QString::fromUtf8(error.what()),
                            QStringLiteral("</acl_error>")}));
    }
    return pieces;
}

DescriptionParts generateQuindleTablesAndScripts(const ProjectDescriptionSources &sources, bool includeScriptBodies,
                                                 DuckDbManager &manager) {
    const bool hasPath = sources.quindleProjectPath.has_value();
    const bool tablesWanted = !sources.availableTables.isEmpty() && hasPath;
    const bool scriptsWanted = !sources.availableScripts.isEmpty();
    DescriptionParts pieces;
    if (hasPath && (tablesWanted || scriptsWanted)) {
        try {
            ProjectOpenForReading open(manager, *sources.quindleProjectPath);
            if (tablesWanted) {
                pieces.frame(QStringLiteral("<quindle_tables>\nKorvel Tables:\n\n"));
                for (const QString &table : sources.availableTables)
                    pieces.item(quoted(QStringLiteral("table"), table), quindleTableSchema(manager, table));
                pieces.frame(QStringLiteral("</quindle_tables>\n"));
            }
            if (scriptsWanted)
                pieces.append(quindleScriptBodies(manager, includeScriptBodies, !pieces.wholeText().isEmpty()));
        } catch (const std::exception &error) {
            const QString why = QString::fromUtf8(error.what());
            QString text;
            if (tablesWanted) {
                text +=
                    QStringLiteral("<quindle_tables>\nError loading Korvel table details: ") + why + QLatin1Char('\n');
                for (const QString &table : sources.availableTables)
                    text += QStringLiteral("- ") + table + QLatin1Char('\n');
                text += QStringLiteral("</quindle_tables>\n");
            }
            if (scriptsWanted) {
                if (!text.isEmpty() || !pieces.wholeText().isEmpty())
                    text += QLatin1Char('\n');
                text += QStringLiteral("<quindle_scripts>\nError loading Korvel SQL script bodies: ") + why +
                        QStringLiteral("\nScript names from sidebar (SQL not loaded):\n") +
                        fallbackScriptNameLines(sources.availableScripts) + QStringLiteral("</quindle_scripts>\n");
            }
            pieces.frame(text);
        }
    } else if (!hasPath && scriptsWanted) {
        pieces.frame(QStringLiteral("<quindle_scripts>\nKorvel Zivavador SQL Scripts (names only \u2014 open a Korvel "
                                    "Zivavador project path to attach full SQL):\n\n") +
                     fallbackScriptNameLines(sources.availableScripts) + QStringLiteral("</quindle_scripts>\n"));
    }
    return pieces;
}

DescriptionParts generateQuindleFlowsBaggage(const ProjectDescriptionSources &sources, DuckDbManager &manager) {
    DescriptionParts pieces;
    if (!sources.quindleProjectPath)
        return pieces;
    try {
        ProjectOpenForReading open(manager, *sources.quindleProjectPath);
        pieces.frame(QStringLiteral("<quindle_flows>\nKorvel flows in this project (names only; current canvas is in "
                                    "<kto_flow>):\n\n"));
        const ResultRows rows =
            manager.querySingleStatement(QStringLiteral("SELECT name, description FROM kto_meta.flows ORDER BY name"));
        if (rows.isEmpty())
            pieces.frame(QStringLiteral("(No rows in kto_meta.flows.)\n"));
        for (const ResultRow &row : rows) {
            const auto name = columnValue(row, QStringLiteral("name"));
            const auto description = columnValue(row, QStringLiteral("description"));
            const QString shownName = isStoredText(name) ? name->toString() : QStringLiteral("Unknown");
            QString text = QStringLiteral("Flow: ") + shownName + QLatin1Char('\n');
            if (isStoredText(description) && !description->toString().trimmed().isEmpty())
                text += QStringLiteral("Description: ") + description->toString() + QLatin1Char('\n');
            pieces.item(quoted(QStringLiteral("flow"), shownName), text + QLatin1Char('\n'));
        }
        pieces.frame(QStringLiteral("</quindle_flows>\n"));
    } catch (const std::exception &error) {
        pieces.frame(lines({QStringLiteral("<quindle_flows>"),
                            QStringLiteral("Error loading Korvel flows: ") + QString::fromUtf8(error.what()),
                            QStringLiteral("</quindle_flows>")}));
    }
    return pieces;
}

QString generateKtoRulesBaggage(const std::optional<QString> &ktoRules) {
    QString rules;
    if (ktoRules && !ktoRules->isEmpty()) {
        rules = *ktoRules;
    } else {
        try {
            rules = DefaultKtoRules::load();
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Error loading the default Korvel rules: ") + QString::fromUtf8(error.what()));
            rules = QStringLiteral("No Korvel Rules configured.\nConfigure Korvel Rules in Settings > AI Assistant "
                                   "Settings > Configure Korvel Rules");
        }
    }
    return QStringLiteral("<kto_rules>\nKorvel Rules and Guidelines:\n\n") + rules + QStringLiteral("\n</kto_rules>\n");
}

namespace {

// The description as pieces, each redacted.
DescriptionParts describeProject(AIResponseType type, const ProjectDescriptionSources &sources,
                                 DuckDbManager &manager) {
    const auto whole = [](const QString &name, const QString &text) {
        DescriptionParts part;
        part.item(name, text);
        return part;
    };
    QList<DescriptionParts> parts;
    if (sources.sqlSelectionContext)
        parts.append(
            whole(QStringLiteral("the highlighted SQL"), sqlSelectionContextBaggage(*sources.sqlSelectionContext)));
    if (sources.appMode == AppMode::Quindle) {
        parts.append(generateQuindleTablesAndScripts(sources, type == AIResponseType::sql, manager));
        parts.append(generateQuindleFlowsBaggage(sources, manager));
    } else if (sources.aclProjectPath && !sources.aclProjectPath->isEmpty()) {
        parts.append(generateAclBaggage(*sources.aclProjectPath));
    }
    parts.append(whole(QStringLiteral("the flow on the canvas"),
                       generateKtoBaggage(sources.canvasTasks, sources.canvasConnections, sources.workflowName,
                                          sources.aclProjectName)));
    if (type == AIResponseType::flow)
        parts.append(whole(QStringLiteral("the rules for flow answers"), generateKtoRulesBaggage(sources.ktoRules)));
    DescriptionParts description;
    bool first = true;
    for (const DescriptionParts &part : parts) {
        if (part.isBlank())
            continue;
        if (!first)
            description.frame(QStringLiteral("\n\n"));
        description.append(part);
        first = false;
    }
    // A script or a flow may hold a credential typed in the clear; it must not leave for the model. Each
    // piece is redacted before any is cut, so a cut never splits a secret past the redactor.
    return description.mapped(redactSecrets);
}

} // namespace

QString buildProjectDescription(AIResponseType type, const ProjectDescriptionSources &sources, DuckDbManager &manager) {
    return describeProject(type, sources, manager).wholeText();
}

FittedDescription buildProjectDescription(AIResponseType type, const ProjectDescriptionSources &sources,
                                          DuckDbManager &manager, int maxTokens) {
    return describeProject(type, sources, manager).fit(qsizetype(std::max(maxTokens, 0)) * 4);
}

QString DefaultKtoRules::assetPath() {
    QMutexLocker locker(&rulesMutex());
    const QString root = assetRoot().isEmpty() ? QCoreApplication::applicationDirPath() : assetRoot();
    return root + QStringLiteral("/assets/kto_rules.txt");
}

QString DefaultKtoRules::load() {
    const QString path = assetPath();
    QMutexLocker locker(&rulesMutex());
    if (cachedRules())
        return *cachedRules();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read " + path + ": " + file.errorString()).toStdString());
    cachedRules() = QString::fromUtf8(file.readAll());
    return *cachedRules();
}

void DefaultKtoRules::setAssetRoot(const QString &folder) {
    QMutexLocker locker(&rulesMutex());
    assetRoot() = folder;
}

void DefaultKtoRules::clearCache() {
    QMutexLocker locker(&rulesMutex());
    cachedRules().reset();
}

} // namespace kto
