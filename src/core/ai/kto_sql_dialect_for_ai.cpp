#include "ai/kto_sql_dialect_for_ai.h"

namespace kto {

QString buildKtoSqlDialectForAi() {
    static const QString text = QString::fromUtf8(u8R"(<kto_sql_dialect>
Korvel Zivavador (Korvel) scripts mix standard DuckDB SQL with app-interpreted
commands that the application carries out itself before or instead of sending them to DuckDB.
Those commands are VALID in Korvel. Do not report them as errors and do not rewrite them into
DuckDB-only substitutes unless the user asks for it or the error clearly requires a change.

## App-interpreted commands (not sent to DuckDB as-is)
- IMPORT EXCEL INTO "Table" FROM CONFIG '{...}';
- IMPORT JSON INTO "Table" FROM CONFIG '{...}';
- IMPORT ODBC INTO "Table" FROM CONFIG '{...}';
- IMPORT REST API INTO "Table" FROM CONFIG '{...}';
- IMPORT GOOGLE SHEETS INTO "Table" FROM CONFIG '{...}';
- IMPORT PRINT REPORT INTO "Table" FROM CONFIG '{...}';
- IMPORT ACL INTO "Target" FROM PROJECT 'path.acl' SOURCE "SourceTable";
- IMPORT KTO INTO "Target" FROM PROJECT 'path.kto' SOURCE "SourceTable";
- EXPORT TO EXCEL ... — exports a table to a workbook: a FROM table, then OUTPUT, DATA and FORMAT blocks.
- EXPORT TO PNG ... — writes a chart or Benford image; carries a JSON payload that describes the picture.
- RUN PYTHON ... PAYLOAD = '{...}';
- RUN EXTERNAL SCRIPT PATH = '...'; STATUS_TASK = 'TaskNNN'; — runs a .sh file (by its #! line, else /bin/sh) or an executable file and sets
  vScriptStatus.TaskNNN to its exit code.

## Flow / interpreter commands
- DO SCRIPT 'ScriptName' — runs a saved SQL script from kto_meta.sql_scripts.
- DO FLOW 'FlowName' — runs another saved Visual Flow inline, fire-and-forget, with no output table; the
  flow's internal TaskNNN temporary tables get the calling Do Flow task as prefix (for example
  Task020_Task001); user-named Extract output tables get no prefix.
- DO MACRO 'macroId' OUTPUT 'table' [FROM 'upstream'] [MAP '{…}'] [PARAM '{…}'] [VALUES '{…}'] [LOOP_MODE 'distinct'|'every'] [LOOP_FIELD 'm_Field']; — runs a macro from kto_meta.macros.
  MAP holds column references; LOOP_MODE with LOOP_FIELD loops at run time over the FROM table (distinct
  values or every row), expanded by the interpreter, which sets the session variable vMacroLoopValue;
  VALUES holds optional literals for a single iteration. The older unrolled form of several DO MACRO
  statements and the older single-line JSON form are still accepted.
- Macro loop (Flow) — none, every row or distinct row on one upstream field; the parent SQL emits one
  DO MACRO with LOOP_MODE and LOOP_FIELD; up to 1000 iterations at run time; each iteration prefixes its
  internal temporary tables as M_<macroOutput>[_<loopValue>]_TaskNNN.
- Comment lines starting with -- are ignored.

## Variables and placeholders
- SET VARIABLE name = <expr>; — a DuckDB session variable; in flows also named name.TaskNNN.
- vName = FieldName [FROM "table"]; — the application's shorthand: the field of the first row by rowid
  (grid order) → SET VARIABLE vName.
- getvariable('name') — reads a session variable in later SQL of the same session.
- duckdb_variables() — lists the session variables.
- {{name}} or {{name.TaskNNN}} — placeholders the application resolves before or at run time (paths,
  filters, string fragments). Leave them in place when fixing scripts unless they are clearly wrong.

## Formula / expression extensions (Define Field and similar)
- Fetch(field, offset[, default]) — the application's multi-row lookup in rowid order (positive offset
  ahead, negative behind), rewritten at run time to LEAD(...) OVER (ORDER BY rowid). Keep Fetch(...) in
  suggested formulas; do not expand it to LEAD unless asked.
- EXTRACT_TEMP_VIEW — a marker Extract tasks use for DuckDB TEMP VIEW output; a valid script annotation.

## Quoting (DuckDB / Korvel)
- Single quotes for string literals: 'text'
- Double quotes for identifiers when required: "My Table"
- Prefer bare field names in formulas when valid identifiers.

When suggesting fixes: leave valid application commands, Fetch(...) and {{placeholders}} unchanged
unless they are the source of the failure.
</kto_sql_dialect>)");
    return text.trimmed();
}

} // namespace kto
