#pragma once

#include "importers/csv/csv_import_task_encoding.h"

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// A line of a delimited file whose record has more or fewer fields than its header line, or opens a quoted field
// that no later quote closes.
struct CsvRaggedLine {
    qint64 line = 0; // the file's line, from 1, skipped lines counted
    qsizetype fields = 0;
    qsizetype headerFields = 0;
    QString text; // what the line holds, its start when long
    bool unclosedQuote = false;
};

// The ragged line behind the engine's failure to read the file, read as the import reads it (csvQuotingRead). The
// engine names a record it meets in its read ("CSV Error on Line: ... Expected Number of Columns: 3 Found: 4"),
// counted without the skipped lines and the line breaks inside quotes; where it learns the file's dialect it says
// only that it could not, and the line is looked for among those it learns from. None for any other failure.
std::optional<CsvRaggedLine> csvRaggedLineOf(const QString &engineMessage, const CsvImportTaskInput &input);

// The failure in the user's words: the line, what it holds, and what became of the import's table: `tableName` as it
// was before when `tableKept`, none created when not, unsaid when unknown.
QString csvRaggedLineText(const CsvRaggedLine &ragged, const QString &path, const QString &tableName,
                          std::optional<bool> tableKept);

// The same for an import into `tableName` of the open project, which is looked up: none when the failure was no
// ragged line.
std::optional<QString> csvRaggedLineFailure(DuckDbManager &manager, const QString &engineMessage,
                                            const CsvImportTaskInput &input, const QString &tableName);

} // namespace kto
