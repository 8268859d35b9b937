#pragma once

// The DO MACRO statement: its record, its writer and reader, and the row loop's statement and driver rows.
//
//   DO MACRO 'macro id'
//     OUTPUT 'table'            the Macro task's table, which receives the result
//     FROM 'table'              the upstream table; also the loop's driver table
//     MAP '{"m_In": "Column"}'  contract input field -> upstream column
//     VALUES '{"m_In": "x"}'    fixed input field values (read, never written)
//     LOOP_MODE 'every'         or 'distinct'
//     LOOP_FIELD 'm_In'         the input field that receives the loop value
//     PARAM '{"m_P": {"source": "manual", "value": "1"}}'
//   ;

#include "model/macro/macro_calling_config.h"
#include "model/task/generator_task.h"
#include "project/result_row.h"

#include <optional>

namespace kto {

class DuckDbManager;

// The optional parts of a written DO MACRO statement.
struct MacroDoFormatOptions {
    MacroLoopMode loopMode = MacroLoopMode::none;
    std::optional<QString> loopValueField;
    std::optional<QString> macroLabel;
    std::optional<QString> taskLabel;
};

struct MacroDoPayload {
    QString macroId;
    QString outputTable;
    std::optional<QString> fromTable;
    TextMap fieldMappings;
    TextMap fieldValues;
    MacroBindingMap parameters;
    std::optional<QString> loopValueField;
    MacroLoopMode loopMode = MacroLoopMode::none;

    Json toJson() const;
    static MacroDoPayload fromJson(const Json &map);

    // The statement text; comment lines only for the comment detail "high".
    static QString formatDoMacroSql(const QString &commentDetail, const QString &macroId, const QString &outputTable,
                                    const std::optional<QString> &fromTable, const TextMap &fieldMappings,
                                    const MacroBindingMap &parameters, const MacroDoFormatOptions &options = {});
    // The payload when the whole text is one DO MACRO statement, else none; never fails.
    static std::optional<MacroDoPayload> tryParseDoMacroOnlyStatement(const QString &text);

    bool hasRuntimeLoop() const { return loopMode != MacroLoopMode::none; }
    MacroLoopConfig runtimeLoopConfig() const;
    MacroCallingConfig toCallingSkeleton() const;
    // The stored macro's contracts and name with this statement's mappings, bindings, values and loop
    // field; none for a blank id or a macro that is not in the project. Database failures pass through.
    std::optional<MacroCallingConfig> resolveCallingConfig(DuckDbManager &manager, const QString &projectPath) const;

    // The SQL generator's step of a Macro task: its DO MACRO statement. The upstream table is the one the
    // generator's naming found for the task's upstream task (none without one); a loop reads it as driver.
    static QString generateDoMacroSql(const generator::RaruzazizTask &task, const std::optional<QString> &upstreamTable,
                                      const QString &commentDetail);
};

class MacroLoopSqlGenerator {
public:
    static constexpr int kDriverRowLimit = 1001; // one more than the iterations run, so the cap can be told
    static constexpr int kMaxIterations = 1000;

    static QString generateDoMacroSqlWithLoop(const QString &commentDetail, const MacroCallingConfig &config,
                                              const std::optional<QString> &upstreamTable,
                                              const generator::RaruzazizTask &task);
    // Empty for mode none or a blank driver table.
    static QString buildDriverRowsQuery(const MacroLoopConfig &loop);
    // Database failures pass through.
    static ResultRows fetchDriverRows(DuckDbManager &manager, const QString &projectPath, const MacroLoopConfig &loop);
    // Each mapping's field to the row's value of its column (empty for null or a missing column).
    static TextMap fieldLiteralsForRow(const ResultRow &row, const TextMap &fieldMappings);
};

} // namespace kto
