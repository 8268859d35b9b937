#include "ai/ai_flow_proposal.h"

#include "model/flow/workflow_import_validator.h"

namespace kto {

QString aiFlowTaskSideEffect(const QString &taskType, const QString &inputData) {
    static const QList<std::pair<QStringList, QString>> effects{
        {{QStringLiteral("External Script")}, QStringLiteral("runs a program on this computer")},
        {{QStringLiteral("Python")}, QStringLiteral("runs Python code on this computer")},
        {{QStringLiteral("Export Data"), QStringLiteral("Export to Excel"), QStringLiteral("Export to Delimited"),
          QStringLiteral("Export to PNG")},
         QStringLiteral("writes a file")},
        {{QStringLiteral("Do SCRIPT")}, QStringLiteral("runs a saved SQL script")},
        {{QStringLiteral("Do Flow")}, QStringLiteral("runs another saved flow")},
        {{QStringLiteral("Macro")}, QStringLiteral("runs a saved macro")},
    };
    for (const auto &[types, effect] : effects)
        if (types.contains(taskType))
            return effect;
    if (taskType == QLatin1String("Import Data")) {
        const QString source = inputData.trimmed();
        const bool address = source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                             source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        return address            ? QStringLiteral("reads from the address ") + source
               : source.isEmpty() ? QStringLiteral("imports a file or a web service")
                                  : QStringLiteral("imports ") + source;
    }
    return {};
}

AiFlowProposal prepareAiFlowProposal(const Json &flow, const JoinConfigParser &parseJoin) {
    const WorkflowImportValidationResult checked = WorkflowImportValidator::validateAndSanitize(flow, parseJoin);
    AiFlowProposal proposal;
    proposal.document = checked.sanitizedWorkflow;
    proposal.errors = checked.errors;
    proposal.warnings = checked.warnings;
    const auto tasks = proposal.document.find("tasks");
    if (tasks == proposal.document.end() || !tasks->is_array())
        return proposal;
    for (const Json &task : *tasks) {
        const QString type = jsonString(task, "type");
        const QString effect = aiFlowTaskSideEffect(type, jsonString(task, "inputData"));
        // An embedded import configuration always names a file or an address.
        const bool embeddedImport = task.contains("printReportJson") || task.contains("excelImportJson") ||
                                    task.contains("restApiImportJson") || task.contains("jsonImportJson") ||
                                    task.contains("googleSheetsImportJson") || task.contains("alteryxTextInputJson");
        if (effect.isEmpty() && !embeddedImport)
            continue;
        proposal.confirmations.append({jsonString(task, "id"), jsonString(task, "name"), type,
                                       effect.isEmpty() ? QStringLiteral("imports a file or a web service") : effect});
    }
    return proposal;
}

QString aiFlowRunConfirmationText(const AiFlowProposal &proposal) {
    QString text = QStringLiteral("This flow was proposed by the AI assistant. Before it runs for the first time, "
                                  "check these tasks, which act outside the project:\n");
    for (const AiFlowTaskConfirmation &task : proposal.confirmations)
        text += QStringLiteral("\n\u2022 ") + task.taskName + QStringLiteral(" (") + task.taskType +
                QStringLiteral("): ") + task.reason;
    return text + QStringLiteral("\n\nRun the flow?");
}

} // namespace kto
