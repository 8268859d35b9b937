/*
 * Builds the two texts of a Define Field request, the system text and the user message, and cuts
 * them to the token limit of the settings. fitDefineFieldAiRequest writes the message once, then
 * rewrites the system text with ever fewer formula help entries until
 * AIService::descriptionTokenBudget reports no shortfall or no help is left. A shortfall that
 * remains becomes the refusal text. The functions share no state, so the same input gives the same
 * texts.
 */
#include "ai/define_field_ai_request.h"

#include "ai/ai_service.h"
#include "ai/chat_conversation.h"
#include "ai/kto_sql_dialect_for_ai.h"

#include <QLocale>
#include <QStringList>

namespace kto {

namespace {

// Applied both here in the system text and at the start of the fitting. The fitting must begin
// with a list already cut to this length, or its first removals would not shorten the text.
constexpr qsizetype kQuotedFormulaHelp = 24;

// Ends each part with a line break instead of joining them, so an empty part yields a blank line
// and the text itself ends in a line break.
QString lines(const QStringList &parts) {
    QString text;
    for (const QString &part : parts)
        text += part + QLatin1Char('\n');
    return text;
}

} // namespace

// The tag names and mode words spelled out here are the ones parseDefineFieldAiResponse looks for;
// changing one side alone makes answers fail to parse. An empty `formulaHelp` is valid and leaves
// the reference heading with the Fetch line under it.
QString buildDefineFieldAiSystemContext(const QStringList &formulaHelp) {
    QStringList parts{
        QStringLiteral("You help users configure a Korvel Zivavador (Korvel) \"Define Field\" task for DuckDB SQL "
                       "execution."),
        QString(),
        QStringLiteral("The task adds one new column to the upstream table in-place."),
        QStringLiteral("Three modes (mutually exclusive):"),
        QStringLiteral("- basic: a single DuckDB expression stored as the default formula"),
        QStringLiteral("- conditional: default formula plus ordered WHEN/THEN-style rules"),
        QStringLiteral("- static: carry the last non-blank value downward from a source field"),
        QString(),
        QStringLiteral("Use ONLY field names and variable names provided in the user message."),
        QStringLiteral("Variables use {{name}} syntax (e.g. {{vCount.Task002}})."),
        QStringLiteral("Target engine: DuckDB. Expressions run in UPDATE \u2026 SET col = (expr)."),
        QStringLiteral("Prefer DuckDB functions and Korvel Fetch(...) in formulas; see dialect below."),
        QString(),
        QStringLiteral("Respond ONLY with this XML (no markdown outside the block):"),
        QStringLiteral("<define_field_assist>"),
        QStringLiteral("  <description>Plain English summary</description>"),
        QStringLiteral("  <field_name>NewColumnName</field_name>"),
        QStringLiteral("  <mode>basic|conditional|static</mode>"),
        QStringLiteral("  <formula>DuckDB expression</formula>"),
        QStringLiteral("  <static_source_field>FieldName</static_source_field>"),
        QStringLiteral("  <conditions>"),
        QStringLiteral("    <condition>"),
        QStringLiteral("      <when>boolean expression</when>"),
        QStringLiteral("      <value>result expression or literal</value>"),
        QStringLiteral("    </condition>"),
        QStringLiteral("  </conditions>"),
        QStringLiteral("</define_field_assist>"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Omit <static_source_field> unless mode is static"),
        QStringLiteral("- Omit <conditions> unless mode is conditional"),
        QStringLiteral("- For conditional mode, <formula> is the default when no condition matches"),
        QStringLiteral("- Field names: letters, numbers, underscores; start with a letter"),
        QStringLiteral(
            "- DuckDB SQL quoting: use single quotes for text/string literals (e.g. 'High', 'Summit Goods'); "
            "do NOT use double quotes for text values"),
        QStringLiteral("- Double quotes in SQL are for identifiers only (rare in formulas); bare field names are "
                       "preferred (e.g. Amount, not \"Amount\")"),
        QString(),
        buildKtoSqlDialectForAi(),
        QString(),
        QStringLiteral("Reference \u2014 DuckDB formula help (subset):"),
    };
    // A catalogue shorter than the cap is taken whole, since mid() stops at the list's end.
    for (const QString &entry : formulaHelp.mid(0, kQuotedFormulaHelp))
        parts << QStringLiteral("- ") + entry;
    // Added outside the quoted entries, so Fetch stays described even when the fitting has removed
    // all the help.
    parts << QStringLiteral("- Fetch(columnName, rowOffset, defaultValue): multi-row value by rowid order");
    return lines(parts);
}

// The sections appear in a fixed order even when they have no content; an empty one holds a short
// note instead, so the model is told that nothing is there.
QString buildDefineFieldAiUserMessage(const DefineFieldAiEditorState &state, const QString &request) {
    QStringList parts{QStringLiteral("<define_field_request>") + request.trimmed() +
                          QStringLiteral("</define_field_request>"),
                      QString(), QStringLiteral("<propagated_input_fields>")};
    for (const AclField &field : state.inputFields)
        parts << QStringLiteral("- %1 (%2)").arg(field.name(), normalizeAclFieldCategory(field.type()));
    if (state.inputFields.isEmpty())
        parts << QStringLiteral("(none \u2014 connect an upstream task first)");
    parts << QStringLiteral("</propagated_input_fields>") << QString() << QStringLiteral("<propagated_variables>");
    for (const TaskScalarVariable &variable : state.propagatedVariables)
        parts << QStringLiteral("- %1 (%2)").arg(variable.qualifiedName, variable.dataType);
    if (state.propagatedVariables.isEmpty())
        parts << QStringLiteral("(none)");
    parts << QStringLiteral("</propagated_variables>") << QString() << QStringLiteral("<current_editor_state>");
    // The editor counts as empty when name and formula are blank and neither mode flag is set. A
    // conditional editor with no text yet is therefore still described, with its mode.
    if (!state.currentFieldName.trimmed().isEmpty() || !state.currentFormula.trimmed().isEmpty() ||
        state.isConditional || state.isStatic) {
        // isStatic is tested first, so it decides the mode line when both flags are set.
        parts << QStringLiteral("field_name: ") + state.currentFieldName
              << QStringLiteral("formula: ") + state.currentFormula
              << QStringLiteral("mode: ") + (state.isStatic        ? QStringLiteral("static")
                                             : state.isConditional ? QStringLiteral("conditional")
                                                                   : QStringLiteral("basic"));
        // The blank test also covers an unset source, which makes the dereference below valid.
        if (state.isStatic && !state.staticSourceField.value_or(QString()).trimmed().isEmpty())
            parts << QStringLiteral("static_source_field: ") + *state.staticSourceField;
        if (state.isConditional && !state.conditions.isEmpty()) {
            parts << QStringLiteral("conditions:");
            for (const FieldCondition &condition : state.conditions)
                parts << QStringLiteral("  - when: ") + condition.condition + QStringLiteral(" | value: ") +
                             condition.value;
        }
        parts << QStringLiteral("(Overwrite this configuration with your suggestion.)");
    } else {
        parts << QStringLiteral("(empty \u2014 new field definition)");
    }
    parts << QStringLiteral("</current_editor_state>");
    return lines(parts);
}

// Entries are dropped from the end, so what stays is the beginning of the catalogue in its own
// order. With 24 entries the loop runs at most 25 times, the last time without help.
DefineFieldAiRequest fitDefineFieldAiRequest(const DefineFieldAiEditorState &state, const QString &request,
                                             const QStringList &formulaHelp, const ChatSettings &settings) {
    // The message does not depend on the help, so it is built once; the system text starts empty
    // and is filled in by the loop.
    DefineFieldAiRequest fitted{{}, buildDefineFieldAiUserMessage(state, request), std::nullopt};
    QStringList help = formulaHelp.mid(0, kQuotedFormulaHelp);
    int room = 0;
    while (true) {
        fitted.systemContext = buildDefineFieldAiSystemContext(help);
        // A negative result is taken as the number of tokens missing, which the refusal below
        // turns into figures.
        room = AIService::descriptionTokenBudget(fitted.message, settings, fitted.systemContext);
        if (room >= 0 || help.isEmpty())
            break;
        help.removeLast();
    }
    // Subtracting the negative room adds the shortfall. With a context of 4000, an answer room of
    // 1000 and a room of -200, the request takes 4000 - 1000 + 200 = 3,200 tokens and the context
    // has to be at least 4,200. The two texts stay filled in beside a refusal, so a caller must
    // test `refusal` before sending.
    if (room < 0) {
        const QLocale locale(QLocale::English);
        fitted.refusal =
            QStringLiteral("Nothing was sent: the assist's request takes about %1 tokens, and within Max Context "
                           "Tokens %2 no room is left for it beside the room kept for the answer. Set Max Context "
                           "Tokens in AI Settings to at least %3.")
                .arg(locale.toString(settings.maxContextTokens - settings.maxResponseTokens - room),
                     locale.toString(settings.maxContextTokens), locale.toString(settings.maxContextTokens - room));
    }
    return fitted;
}

// Uses the same builders as a real request, so changed instructions move this figure along with
// them. If the prompt were estimated at 1500 tokens and the empty message at 100, a response limit
// of 1000 would give 2600.
int defineFieldAiLeastContextTokens(int maxResponseTokens) {
    return maxResponseTokens +
           estimateTokenCount(AIService::systemPrompt(buildDefineFieldAiSystemContext({})).value_or(QString())) +
           estimateTokenCount(buildDefineFieldAiUserMessage({}, {}));
}

} // namespace kto
