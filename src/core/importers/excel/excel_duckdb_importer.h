#pragma once

#include "importers/excel/excel_import_config.h"
#include "importers/import_progress.h"

#include <atomic>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// Creates or replaces the configured table from one sheet of a workbook, read by our own streaming
// reader. The rows stream through the engine's appender into the typed table inside one transaction (see
// loadTextRowsToDuckDb); a failure or a cancel leaves the project as it was (an older table of the name
// included). Blank rows between data rows are kept; blank rows after
// the last one are not data. Returns the rows loaded; throws std::runtime_error with the user's message.
// The table metadata and, when asked, the command-log row follow a successful load. A "{{...}}" left in
// the workbook path is resolved against the project (secrets and variables) first.
// `typesInferred`: the column types were guessed, not chosen, and a column whose every value does not
// convert is loaded as text. Otherwise `unreadValues`, when given, receives how many non-blank values did not
// convert to their chosen type and were left empty.
// Empty sheet rows that stand between data rows: kept as records with every field empty, and named.
struct ExcelEmptyRows {
    qint64 firstRow = 0; // the sheet's row number (1-based)
    qint64 count = 0;
};
// Cells of the imported rows and columns that did not come in as the workbook holds them: how many, and the first.
struct ExcelCellTally {
    qint64 count = 0;
    QString first; // "B3"
};
// Formula cells that hold no stored result (a workbook saved without calculating): imported empty, and named.
using ExcelFormulasWithoutResult = ExcelCellTally;
// Cells of a Date column that carry a time of day, which the date keeps none of.
using ExcelTimesDropped = ExcelCellTally;
// The steps of a configured import: the sheet's rows are read into the table, then the table is saved.
inline const QString kExcelReadingStep = QStringLiteral("Reading the sheet");
inline const QString kExcelSavingStep = QStringLiteral("Saving the table");
// How far a configured import has come, for a page that shows it: the steps it begins, reading the sheet taking the
// import to 90 % by the share of `sheetRows` read (the sheet's rows as a page knows them; none known: 0).
struct ExcelImportWatch {
    ImportProgress *steps = nullptr;
    qint64 sheetRows = 0;
};
// `emptyRows`, `formulas` and `timesDropped`, when given, receive the spans of such rows and the tallies of such
// cells; `watch` is told how far the import has come.
qint64 importExcelConfigToDuckDb(DuckDbManager &manager, const ExcelImportConfig &config,
                                 const QString &source = QStringLiteral("excel_import"), bool writeCommandLog = true,
                                 const std::optional<QString> &flowId = std::nullopt, bool typesInferred = false,
                                 qint64 *unreadValues = nullptr, const std::optional<QString> &scriptId = std::nullopt,
                                 QList<ExcelEmptyRows> *emptyRows = nullptr,
                                 ExcelFormulasWithoutResult *formulas = nullptr,
                                 ExcelTimesDropped *timesDropped = nullptr, const ExcelImportWatch &watch = {});
// "1 empty sheet row between the data was kept as a record with every field empty (row 4)"; empty without any.
QString excelEmptyRowsNote(const QList<ExcelEmptyRows> &emptyRows);
// "2 formula cells with no stored result were imported empty (first: B3)"; empty without any.
QString excelFormulasWithoutResultNote(const ExcelFormulasWithoutResult &formulas);
// "1 time of day in a Date column was dropped (B8)"; empty without any.
QString excelTimesDroppedNote(const ExcelTimesDropped &times);
// The notes above that apply, joined by "; ".
QString excelImportNotes(const ExcelFormulasWithoutResult &formulas, const ExcelTimesDropped &times);

// The configuration with the placeholders of its workbook path resolved by `resolve`; a path that resolves
// to nothing fails naming the path as written. Without a placeholder the configuration is unchanged.
ExcelImportConfig excelConfigWithResolvedPath(const ExcelImportConfig &config,
                                              const std::function<QString(const QString &)> &resolve);

// The IMPORT EXCEL ... SHEET form: the columns are named (from the header row or by position) and their types and
// date formats inferred from the samples of the whole sheet (the first non-blank values of each column), and the
// sheet is loaded by the configuration that makes. excelConfigForSheet reads the whole sheet for it. The import reads
// only the first rows ahead and checks, in the read that loads them, that the whole sheet gives the same columns;
// where it does not, that load rolls back and the sheet loads again by the whole sheet's columns, so the table is the
// same either way. A column with any value its inferred type does not read is loaded as text.
ExcelImportConfig excelConfigForSheet(const QString &filePath, const QString &sheetName, const QString &tableName,
                                      int ignoreFirstRows, bool useFirstRowAsHeader);
qint64 importExcelSheetToDuckDb(DuckDbManager &manager, const QString &filePath, const QString &sheetName,
                                const QString &tableName, int ignoreFirstRows, bool useFirstRowAsHeader,
                                const QString &source = QStringLiteral("excel_import"), bool writeCommandLog = true,
                                const std::optional<QString> &flowId = std::nullopt,
                                const std::optional<QString> &scriptId = std::nullopt,
                                ExcelFormulasWithoutResult *formulas = nullptr,
                                ExcelTimesDropped *timesDropped = nullptr);

// The column type keys inferred from up to 80 non-blank samples per column.
QStringList inferExcelTypeKeys(const TextGrid &rows, int columnCount);

} // namespace kto
