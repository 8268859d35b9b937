#include "ai/chat_request_text.h"

#include "ai/project_description.h"

#include <QStringList>

namespace kto {

namespace {

QString sqlInstruction() {
    return QStringLiteral("\n\n") +
           QStringList{
               QStringLiteral(
                   "IMPORTANT: Respond with 100% correct DuckDB SQL only \u2014 not generic SQL, PostgreSQL, MySQL, or "
                   "T-SQL. Korvel Zivavador executes SQL against an embedded DuckDB database. The statement "
                   "must create or modify a table. Wrap the DuckDB SQL in <sql> tags. Example: <sql>"),
               QStringLiteral("CREATE OR REPLACE TABLE new_table AS (SELECT * FROM old_table);"),
               QStringLiteral("</sql>"),
               QString(),
               QStringLiteral("Provide the DuckDB SQL that addresses the request."),
           }
               .join(QLatin1Char('\n'));
}

QString flowInstruction() {
    return QStringLiteral("\n\n") +
           QStringList{
               QStringLiteral("IMPORTANT: Please respond with a Korvel Zivavador workflow diagram. Your response must "
                              "include the workflow JSON wrapped in <json_flow> tags. The JSON should follow the "
                              "Korvel Zivavador workflow structure with tasks and connections. For example: "
                              "<json_flow>"),
               QStringLiteral("{\"workflowName\": \"...\", \"tasks\": [...], ...}"),
               QStringLiteral("</json_flow>"),
               QString(),
               QStringLiteral("Provide the complete workflow JSON that addresses the request."),
               QString(),
               QStringLiteral("Follow <kto_rules> for task formats. In particular:"),
               QStringLiteral("- Join Table: use the full 7-part inputData "
                              "(primaryKeyFields|secondaryKeyFields|joinType|primaryTaskId|secondaryTaskId|"
                              "primaryFields|secondaryFields). Unless the user asks for specific columns only, list "
                              "every field from both feeder tables in segments 6 and 7 (comma-separated names, not "
                              "empty)."),
               QStringLiteral("- Import Data: CSV uses CSV|path|delimiter (multi-char delimiter supported); REST API / "
                              "JSON / Google Sheets use REST_API / JSON / GOOGLE_SHEETS with matching wizard JSON keys "
                              "(Korvel only)."),
               QStringLiteral(
                   "- Define Field: use fieldName|formula for simple fields, fieldName||STATIC|sourceField|1 "
                   "for static copy, or fieldName|defaultValue|1|condition|value|... for conditionals. "
                   "Never put IF(...) in the field name; conditional logic belongs after the |1| flag. "
                   "Literal values: numeric = bare numbers; text = single-quoted (e.g. 'HIGH')."),
               QStringLiteral("- Set Variable: prefer JSON array inputData [{\"name\":\"vLimit_Task008\",\"value\":"
                              "\"5000\"}]; ACL uses _TaskNNN suffix and %...% references."),
               QStringLiteral("- Statistics: inputData is one numeric field; ACL exposes LOW1_TaskNNN, "
                              "AVERAGE1_TaskNNN, etc."),
               QStringLiteral("- Benford Analysis: type \"Benford Analysis\", inputData \"fieldName|1\" (leading "
                              "digits 1\u20133)."),
               QStringLiteral("- Summarize: inputData = summarizeOn|subtotalFields|otherFields|presort (e.g. "
                              "Customer|Amount|Date,Type|1). Subtotal segment = plain field names only (Amount), "
                              "never SUM(Amount). Do not repeat summarize-on fields in the other-fields segment."),
           }
               .join(QLatin1Char('\n'));
}

} // namespace

QString chatResponseInstruction(AIResponseType type, AppMode mode, bool hasSelection) {
    QString instruction;
    switch (type) {
    case AIResponseType::discussion:
        instruction = QStringLiteral("\n\nPlease provide your opinion and discussion on this topic. Stick to topics "
                                     "related to data analytics and data analysis.");
        break;
    case AIResponseType::sql:
        if (mode == AppMode::Quindle)
            instruction = sqlInstruction();
        break;
    case AIResponseType::flow: instruction = flowInstruction(); break;
    }
    if (hasSelection) {
        instruction += QStringLiteral(
            "\n\nKeep your answer SHORT and SUCCINCT. Lead with the direct answer or fix. Avoid long introductions "
            "and repetition. Use a few sentences or brief bullets unless the user explicitly asks for more detail.");
        if (type == AIResponseType::sql)
            instruction += QStringLiteral(
                " If you include SQL, add at most one or two short sentences of explanation outside the <sql> tags.");
    }
    return instruction;
}

QString chatRequestText(const QString &message, const QString &baggage, AIResponseType type, AppMode mode,
                        const std::optional<SqlAiSelectionContext> &selection) {
    return QStringLiteral("<user_message>\n") + message + chatResponseInstruction(type, mode, selection.has_value()) +
           QStringLiteral("\n</user_message>\n\n") + baggage;
}

QString chatResponseTypeLabel(AIResponseType type) {
    switch (type) {
    case AIResponseType::sql: return QStringLiteral("SQL code");
    case AIResponseType::flow: return QStringLiteral("Flow Diagram");
    case AIResponseType::discussion: break;
    }
    return QStringLiteral("Discussion");
}

QString chatShownText(const QString &message, AIResponseType type,
                      const std::optional<SqlAiSelectionContext> &selection) {
    QString shown;
    if (selection)
        shown = QLatin1Char('[') + sqlSelectionContextLabel(*selection) + QStringLiteral("]\n\n");
    return shown + message + QStringLiteral("\n\nResponse requested: ") + chatResponseTypeLabel(type);
}

QString chatProjectContext(const std::optional<QString> &projectName, int tableCount, int scriptCount, int taskCount) {
    QString context;
    if (projectName)
        context += QStringLiteral("Project: ") + *projectName + QLatin1Char('\n');
    if (tableCount > 0)
        context += QStringLiteral("Current Tables: %1 table(s)\n").arg(tableCount);
    if (scriptCount > 0)
        context += QStringLiteral("Current Scripts: %1 script(s)\n").arg(scriptCount);
    context += QStringLiteral("Current Flow: %1 task(s)\n").arg(taskCount);
    return context;
}

QString chatErrorText(const QString &errorText) {
    return QStringLiteral("Sorry, I encountered an error: ") + errorText +
           QStringLiteral("\n\nPlease check your API key in settings and try again.");
}

QString chatFlowLoadedText(const Json &flow) {
    QString name = jsonString(flow, "workflowName").trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Untitled Workflow");
    return QStringLiteral("Workflow \"") + name + QStringLiteral("\" loaded successfully");
}

} // namespace kto
