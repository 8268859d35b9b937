#include "importers/excel/excel_duckdb_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/excel/excel_ooxml_preview_loader.h"
#include "importers/excel/excel_workbook_loader.h"
#include "importers/import_creation_record.h"
#include "importers/import_column_names.h"
#include "importers/import_text_rows.h"
#include "importers/import_kto_commands.h"
#include "importers/importer_registry.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "project/sql_logger.h"
#include "secrets/secret_resolver.h"
#include "text/text_date_format.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xml_byte_scanner.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Korvel project is currently open.";
const char *const kAllIgnored = "Excel import has no columns to import (all columns are Ignore).";
constexpr int kSampleLimit = 80;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

// The rows of the sheet being imported, streamed or from the fallback reader's grid.
struct SheetRows {
    QString sheet;
    bool date1904 = false;
    // Reads the rows in order; `fewRows` where the handler stops after the first few, which a parallel read would
    // only read ahead of.
    std::function<void(const XlsxWorkbookStream::RowHandler &, bool fewRows)> read;
};

QString requireSheet(const QStringList &names, const QString &sheetName) {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &name : names)
            if (name.compare(sheetName, cs) == 0)
                return name;
    fail(QStringLiteral("Sheet not found: ") + sheetName);
}

// The sheet as the fallback reader gives it, for a workbook the streaming reader refused with `streamError`.
SheetRows fallbackRows(const QString &path, const QString &sheetName, const QString &streamError) {
    // The fallback reads the whole file, and reads only zip packages: a file that is none is refused here.
    if (const std::optional<QString> reason = excelNotAWorkbookReason(path))
        fail(QStringLiteral("Could not read Excel file: ") + *reason);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read Excel file: ") + streamError);
    printLine(QStringLiteral("[ExcelImport] reader failed (") + streamError +
              QStringLiteral("); trying the OOXML fallback"));
    const ExcelOoxmlCells data = tryLoadExcelOoxmlCells(file.readAll(), path);
    if (!data.error.isEmpty() || data.sheetNames.isEmpty())
        fail(QStringLiteral("Could not read Excel file: ") + streamError +
             (!data.error.isEmpty() ? QStringLiteral(" OOXML fallback: ") + data.error : QString()));
    const QString sheet = requireSheet(data.sheetNames, sheetName);
    // A sheet neither reader can read is no empty sheet.
    if (const auto failed = data.sheetErrors.constFind(sheet); failed != data.sheetErrors.constEnd())
        fail(QStringLiteral("Could not read Excel file: ") + streamError + QStringLiteral(" OOXML fallback: ") +
             *failed);
    // Rows the sheet leaves out are gaps the load counts by the rows' indexes, as with the streaming reader.
    auto cellsOfSheet = std::make_shared<const ExcelOoxmlSheetCells>(data.cellsBySheet.value(sheet));
    auto formulasOfSheet = std::make_shared<const ExcelOoxmlSheetCells>(data.formulasWithoutResultBySheet.value(sheet));
    return {sheet, false, [cellsOfSheet, formulasOfSheet](const XlsxWorkbookStream::RowHandler &onRow, bool) {
                QList<QByteArray> texts;
                QList<XlsxRowCell> cells;
                for (const auto &[row, rowTexts] : *cellsOfSheet) {
                    texts.clear();
                    cells.clear();
                    for (const auto &[column, text] : rowTexts)
                        if (!text.isEmpty())
                            texts.append(text.toUtf8());
                    const auto formulas = formulasOfSheet->find(row);
                    const auto withoutResult = [&](int column) {
                        return formulas != formulasOfSheet->end() && formulas->second.count(column) > 0;
                    };
                    qsizetype next = 0;
                    for (const auto &[column, text] : rowTexts)
                        if (!text.isEmpty())
                            cells.append({column, texts[next++]});
                        else if (withoutResult(column))
                            cells.append({column, {}, true});
                    if (!onRow(row, cells))
                        return;
                }
            }};
}

// Whether a cell's text is a moment in the ISO form the reader writes ("2024-02-29 13:45:00") at another time
// than midnight.
bool carriesTimeOfDay(QByteArrayView text) {
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T'))
        return false;
    for (const char c : text.sliced(11))
        if (c >= '1' && c <= '9')
            return true;
    return false;
}

// Runs `load` over the sheet's rows from the streaming reader; when that reader refuses the workbook (for
// anything but its size), `load` runs again over the fallback reader's rows. A load rolls back on a failure,
// so the second run starts from the project as it was.
template <typename Load>
auto withSheetRows(const QString &path, const QString &sheetName, Load &&load) {
    if (!QFileInfo(path).isFile())
        fail(QStringLiteral("Excel file not found: ") + path);
    QString streamError;
    try {
        const std::unique_ptr<XlsxWorkbookStream> workbook = XlsxWorkbookStream::openFile(path);
        const QString sheet = requireSheet(workbook->sheetNames(), sheetName);
        return load(
            SheetRows{sheet, workbook->date1904(), [&](const XlsxWorkbookStream::RowHandler &onRow, bool fewRows) {
                          XlsxRowReading reading;
                          reading.formulasWithoutResult = true;
                          if (fewRows) {
                              reading.workers = 0;
                              reading.inflateAhead = false;
                          }
                          workbook->readRows(sheet, onRow, -1, reading);
                      }});
    } catch (const XlsxTooLargeFailure &error) {
        fail(QStringLiteral("Could not read Excel file: ") + error.message());
    } catch (const ScriptFailure &error) {
        streamError = error.message();
    }
    return load(fallbackRows(path, sheetName, streamError));
}

bool keepsFlowId(const QString &source) {
    return source == QLatin1String("Visual Flow") || source == QLatin1String("Flow");
}

} // namespace

ExcelImportConfig excelConfigWithResolvedPath(const ExcelImportConfig &config,
                                              const std::function<QString(const QString &)> &resolve) {
    if (!config.filePath.contains(QLatin1String("{{")))
        return config;
    const QString resolved = resolve(config.filePath).trimmed();
    if (resolved.isEmpty())
        fail(QStringLiteral("Excel file path resolved to empty after substituting variables in \"") + config.filePath +
             QStringLiteral("\"."));
    return config.copyWith({.filePath = resolved});
}

namespace {

// Sees every row of the sheet as read, before the import takes it.
using SheetRowObserver = std::function<void(qint64 row, const QList<XlsxRowCell> &cells)>;

// Where a load of the sheet stands with its metadata and command-log row, written in its transaction when they can be.
struct SheetLoad {
    ImportCreationRecord creation;
    bool recorded = false;
    bool logged = false;
};

// Loads the sheet's rows by the configuration (its path resolved); `observe`, when given, sees each row first and
// `afterRows` runs once the rows are read, inside the load, where a throw rolls it back.
qint64 loadSheetRows(DuckDbManager &manager, const ExcelImportConfig &config, const SheetRows &sheetRows,
                     SheetLoad &load, const QString &source, bool writeCommandLog, bool typesInferred,
                     qint64 *unreadValues, const SheetRowObserver &observe = {},
                     const std::function<void()> &afterRows = {}, QList<ExcelEmptyRows> *emptyRows = nullptr,
                     ExcelFormulasWithoutResult *formulas = nullptr, ExcelTimesDropped *timesDropped = nullptr,
                     ImportProgress *steps = nullptr) {
    const qint64 skip = std::max(config.ignoreFirstRows, 0);
    const qint64 firstData = skip + (config.useFirstRowAsHeader ? 1 : 0);
    const int columns = int(config.columns.columnNames.size());
    const QString &sheet = sheetRows.sheet;
    return loadTextRowsToDuckDb(
        manager, config.tableName, config.columns,
        [&](TextRowSink &sink, const std::atomic<bool> &cancelled) {
            QList<QByteArrayView> values(columns);
            const QList<QByteArrayView> blankRow(columns);
            qint64 next = firstData; // the grid index the next data row has
            qint64 pendingBlank = 0; // blank rows kept only when data follows them
            qint64 pendingFrom = 0;  // the grid index of the first of them
            if (emptyRows)
                emptyRows->clear(); // a load run again over the fallback reader's rows starts over
            if (formulas)
                *formulas = {};
            if (timesDropped)
                *timesDropped = {};
            QList<bool> dateColumn(columns);
            for (int i = 0; i < columns; ++i)
                dateColumn[i] = config.columns.columnTypes.value(i) == QLatin1String("date");
            ExcelFormulasWithoutResult pendingFormulas; // in rows not yet known to be kept
            int widest = 0;
            sheetRows.read(
                [&](qint64 row, const QList<XlsxRowCell> &cells) {
                    if (cancelled.load(std::memory_order_relaxed))
                        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
                    if (observe)
                        observe(row, cells);
                    if (row < skip)
                        return true;
                    for (const XlsxRowCell &cell : cells)
                        if (!cell.formulaWithoutResult)
                            widest = std::max(widest, cell.column + 1);
                    if (row < firstData)
                        return true;
                    if (pendingBlank == 0)
                        pendingFrom = next;
                    pendingBlank += std::max<qint64>(row - next, 0); // rows the sheet leaves out
                    next = row + 1;
                    // A cell of blanks or a line break holds that text; only a row with nothing in it is empty.
                    bool blank = true;
                    values.fill(QByteArrayView());
                    for (const XlsxRowCell &cell : cells)
                        if (cell.column < columns) {
                            values[cell.column] = cell.text;
                            blank = blank && cell.text.isEmpty();
                            if (cell.formulaWithoutResult && ++pendingFormulas.count == 1)
                                pendingFormulas.first = xlsxColumnLetters(cell.column) + QString::number(row + 1);
                            if (timesDropped && dateColumn[cell.column] && carriesTimeOfDay(cell.text) &&
                                ++timesDropped->count == 1)
                                timesDropped->first = xlsxColumnLetters(cell.column) + QString::number(row + 1);
                        }
                    if (blank) {
                        ++pendingBlank;
                        return true;
                    }
                    if (formulas && pendingFormulas.count > 0) {
                        if (formulas->count == 0)
                            formulas->first = pendingFormulas.first;
                        formulas->count += pendingFormulas.count;
                    }
                    pendingFormulas = {};
                    if (emptyRows && pendingBlank > 0)
                        emptyRows->append({pendingFrom + 1, pendingBlank});
                    for (; pendingBlank > 0; --pendingBlank)
                        sink.rowUtf8(blankRow);
                    sink.rowUtf8(values);
                    return true;
                },
                false);
            if (afterRows)
                afterRows();
            if (widest < columns)
                fail(QStringLiteral("Excel sheet \"%1\" exposes %2 column(s), but the import is configured for %3. "
                                    "Re-open the import wizard for this file to refresh column detection.")
                         .arg(sheet)
                         .arg(widest)
                         .arg(columns));
        },
        sheetRows.date1904, typesInferred, unreadValues,
        [&](Connection &connection, qint64 loaded) {
            if (steps)
                steps->begin(kExcelSavingStep, 90, 100);
            load.recorded = writeImportCreationInLoad(connection, load.creation);
            if (SqlLogger *logger = manager.sqlLogger(); logger && writeCommandLog)
                load.logged = logger->writeImportEntryInLoad(
                    connection, SqlLogger::excelImportEntry(load.creation.command, config.tableName, loaded, source));
        });
}

// What could not be written inside the load is written after it, as a warning when that fails too.
void finishSheetLoad(DuckDbManager &manager, const SheetLoad &load, const QString &tableName, qint64 rows,
                     const QString &source, bool writeCommandLog) {
    if (!load.recorded)
        recordImportCreation(manager, load.creation,
                             QStringLiteral("Warning: Failed to record Excel import table metadata: "));
    if (writeCommandLog && !load.logged) {
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logExcelImport(load.creation.command, tableName, rows, source);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log the Excel import: ") +
                          QString::fromUtf8(error.what()));
            }
        }
    }
}

// The configuration's columns, path resolved, once it is known that it keeps any.
ExcelImportConfig checkedConfig(DuckDbManager &manager, const ExcelImportConfig &given) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    ExcelImportConfig config = excelConfigWithResolvedPath(
        given, [&](const QString &path) { return ImportPlaceholderResolver::resolve(path, manager); });
    const QStringList &types = config.columns.columnTypes;
    bool anyKept = false;
    for (qsizetype i = 0; i < config.columns.columnNames.size(); ++i)
        anyKept = anyKept || types.value(i, QStringLiteral("string")) != QLatin1String("ignore");
    if (!anyKept)
        fail(QString::fromUtf8(kAllIgnored));
    return config;
}

SheetLoad sheetLoadFor(const ExcelImportConfig &config, const QString &source, const std::optional<QString> &flowId,
                       const std::optional<QString> &scriptId) {
    return {{config.tableName, source, buildImportExcelSqlCommand(config), keepsFlowId(source) ? flowId : std::nullopt,
             scriptId}};
}

} // namespace

qint64 importExcelConfigToDuckDb(DuckDbManager &manager, const ExcelImportConfig &given, const QString &source,
                                 bool writeCommandLog, const std::optional<QString> &flowId, bool typesInferred,
                                 qint64 *unreadValues, const std::optional<QString> &scriptId,
                                 QList<ExcelEmptyRows> *emptyRows, ExcelFormulasWithoutResult *formulas,
                                 ExcelTimesDropped *timesDropped, const ExcelImportWatch &watch) {
    const ExcelImportConfig config = checkedConfig(manager, given);
    SheetLoad load = sheetLoadFor(config, source, flowId, scriptId);
    SheetRowObserver countRows;
    if (watch.steps) {
        watch.steps->begin(kExcelReadingStep, 0, 90);
        // The rest of the step from the share read: the progress never falls back, however often this is said.
        if (watch.sheetRows > 0)
            countRows = [&watch](qint64 row, const QList<XlsxRowCell> &) {
                if ((row & 1023) == 0)
                    watch.steps->begin(kExcelReadingStep, 90.0 * double(row) / double(watch.sheetRows), 90);
            };
    }
    const qint64 rows = withSheetRows(config.filePath, config.sheetName, [&](const SheetRows &sheetRows) {
        return loadSheetRows(manager, config, sheetRows, load, source, writeCommandLog, typesInferred, unreadValues,
                             countRows, {}, emptyRows, formulas, timesDropped, watch.steps);
    });
    finishSheetLoad(manager, load, config.tableName, rows, source, writeCommandLog);
    return rows;
}

QString excelEmptyRowsNote(const QList<ExcelEmptyRows> &emptyRows) {
    qint64 total = 0;
    QStringList spans;
    for (const ExcelEmptyRows &span : emptyRows) {
        total += span.count;
        if (spans.size() < 10)
            spans.append(span.count == 1
                             ? QString::number(span.firstRow)
                             : QStringLiteral("%1-%2").arg(span.firstRow).arg(span.firstRow + span.count - 1));
    }
    if (total == 0)
        return {};
    if (spans.size() < emptyRows.size())
        spans.append(QStringLiteral("…"));
    return (total == 1 ? QStringLiteral("1 empty sheet row between the data was kept as a record with every field "
                                        "empty (row ")
                       : QStringLiteral("%1 empty sheet rows between the data were kept as records with every field "
                                        "empty (rows ")
                             .arg(total)) +
           spans.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString excelFormulasWithoutResultNote(const ExcelFormulasWithoutResult &formulas) {
    if (formulas.count == 0)
        return {};
    return formulas.count == 1
               ? QStringLiteral("1 formula cell with no stored result was imported empty (%1)").arg(formulas.first)
               : QStringLiteral("%1 formula cells with no stored result were imported empty (first: %2)")
                     .arg(formulas.count)
                     .arg(formulas.first);
}

QString excelTimesDroppedNote(const ExcelTimesDropped &times) {
    return importTimesDroppedText(times.count, times.first);
}

QString excelImportNotes(const ExcelFormulasWithoutResult &formulas, const ExcelTimesDropped &times) {
    QStringList notes;
    for (const QString &note : {excelFormulasWithoutResultNote(formulas), excelTimesDroppedNote(times)})
        if (!note.isEmpty())
            notes.append(note);
    return notes.join(QStringLiteral("; "));
}

QStringList inferExcelTypeKeys(const TextGrid &rows, int columnCount) {
    QStringList keys;
    for (int i = 0; i < columnCount; ++i) {
        QStringList samples;
        for (const QStringList &row : rows) {
            if (samples.size() >= kSampleLimit)
                break;
            const QString cell = row.value(i).trimmed();
            if (!cell.isEmpty())
                samples.append(cell);
        }
        QString key = QStringLiteral("string");
        if (!samples.isEmpty()) {
            switch (inferTextColumnKind(samples)) {
            case InferredTextColumnKind::numeric: key = QStringLiteral("numeric"); break;
            case InferredTextColumnKind::date: key = QStringLiteral("date"); break;
            case InferredTextColumnKind::dateTime: key = QStringLiteral("datetime"); break;
            case InferredTextColumnKind::string: break;
            }
        }
        keys.append(key);
    }
    return keys;
}

namespace {

// What the SHEET form reads of a sheet to name and type its columns: the header row, how wide the rows are, and per
// column up to the sample limit of its first non-blank texts.
class SheetShape {
public:
    SheetShape(qint64 skip, bool useFirstRowAsHeader) : skip_(skip), header_(useFirstRowAsHeader) {}

    void take(qint64 row, const QList<XlsxRowCell> &given) {
        if (row < skip_)
            return;
        QList<XlsxRowCell> cells; // a formula without a result holds nothing to name or type a column by
        for (const XlsxRowCell &cell : given)
            if (!cell.formulaWithoutResult)
                cells.append(cell);
        for (const XlsxRowCell &cell : cells)
            widest_ = std::max(widest_, cell.column + 1);
        if (header_ && row == skip_) {
            for (const XlsxRowCell &cell : cells) {
                while (headerRow_.size() <= cell.column)
                    headerRow_.append(QString());
                headerRow_[cell.column] = cell.toString();
            }
            return;
        }
        for (const XlsxRowCell &cell : cells) {
            while (samples_.size() <= cell.column)
                samples_.append(QStringList());
            QStringList &column = samples_[cell.column];
            if (column.size() >= kSampleLimit)
                continue;
            if (const QString trimmed = cell.toString().trimmed(); !trimmed.isEmpty())
                column.append(trimmed);
        }
    }
    // Whether every column seen so far has all its samples: later rows change nothing but a wider row would.
    bool sampled() const {
        if (widest_ == 0 || samples_.size() < widest_)
            return false;
        for (const QStringList &column : samples_)
            if (column.size() < kSampleLimit)
                return false;
        return true;
    }

    // The same samples, header and width make the same columns.
    bool operator==(const SheetShape &) const = default;

    ExcelImportConfig config(const QString &filePath, const QString &sheet, const QString &tableName,
                             int ignoreFirstRows) const {
        QStringList headers, types, dateFormats;
        QList<int> decimals;
        for (int i = 0; i < widest_; ++i) {
            const QString header = headerRow_.value(i).trimmed();
            headers.append(header.isEmpty() ? QStringLiteral("Column ") + QString::number(i + 1) : header);
            const QStringList column = samples_.value(i);
            TextGrid asRows;
            for (const QString &value : column)
                asRows.append(QStringList{value});
            types.append(inferExcelTypeKeys(asRows, 1).front());
            dateFormats.append(types.last() == QLatin1String("date") ? storageId(inferTextDateFormat(column))
                                                                     : QString());
            // As many decimals as the samples show, as the wizards guess them: a fixed 2 would round ratios away.
            decimals.append(types.last() == QLatin1String("numeric") ? guessNumericDecimalsFromSamples(column) : 0);
        }
        ExcelImportConfig config;
        config.filePath = filePath;
        config.sheetName = sheet;
        config.tableName = tableName;
        config.ignoreFirstRows = ignoreFirstRows;
        config.useFirstRowAsHeader = header_;
        config.columns = ImportColumnLists::withDefaults(sanitizeImportColumnNames(headers), types, dateFormats,
                                                         std::nullopt, decimals);
        return config;
    }

private:
    const qint64 skip_;
    const bool header_;
    QStringList headerRow_;
    TextGrid samples_;
    int widest_ = 0;
};

// How many rows the SHEET form reads ahead of the load for its samples: enough for columns that are mostly blank.
constexpr qint64 kSampleRows = 5000;

// The sheet's columns as the whole sheet names and types them turned out other than its first rows had them. Thrown
// through the load, which rolls back as for any failure.
struct SheetShapeChanged : std::exception {
    explicit SheetShapeChanged(ExcelImportConfig exact) : config(std::move(exact)) {}
    const char *what() const noexcept override { return "the sheet's columns differ further down"; }
    ExcelImportConfig config;
};

bool sameColumns(const ExcelImportConfig &a, const ExcelImportConfig &b) {
    return a.columns.columnNames == b.columns.columnNames && a.columns.columnTypes == b.columns.columnTypes &&
           a.columns.columnDateFormats == b.columns.columnDateFormats &&
           a.columns.columnDecimals == b.columns.columnDecimals;
}

} // namespace

ExcelImportConfig excelConfigForSheet(const QString &filePath, const QString &sheetName, const QString &tableName,
                                      int ignoreFirstRows, bool useFirstRowAsHeader) {
    std::optional<SheetShape> shape;
    const QString sheet = withSheetRows(filePath, sheetName, [&](const SheetRows &sheetRows) {
        shape.emplace(std::max(ignoreFirstRows, 0), useFirstRowAsHeader);
        sheetRows.read(
            [&](qint64 row, const QList<XlsxRowCell> &cells) {
                shape->take(row, cells);
                return true;
            },
            false);
        return sheetRows.sheet;
    });
    return shape->config(filePath, sheet, tableName, ignoreFirstRows);
}

qint64 importExcelSheetToDuckDb(DuckDbManager &manager, const QString &filePath, const QString &sheetName,
                                const QString &tableName, int ignoreFirstRows, bool useFirstRowAsHeader,
                                const QString &source, bool writeCommandLog, const std::optional<QString> &flowId,
                                const std::optional<QString> &scriptId, ExcelFormulasWithoutResult *formulas,
                                ExcelTimesDropped *timesDropped) {
    if (!manager.isOpen())
        fail(QString::fromUtf8(kNoProject));
    const qint64 skip = std::max(ignoreFirstRows, 0);
    // The columns are named and typed from the first rows, and the load by them checks in the same read that the whole
    // sheet names and types them alike; where it does not (a column wider or more varied further down), that load
    // rolls back and the sheet loads again by the whole sheet's columns.
    std::optional<SheetLoad> load;
    ExcelImportConfig config;
    const qint64 rows = withSheetRows(filePath, sheetName, [&](const SheetRows &sheetRows) {
        SheetShape first(skip, useFirstRowAsHeader);
        qint64 seen = 0;
        bool whole = true;
        sheetRows.read(
            [&](qint64 row, const QList<XlsxRowCell> &cells) {
                first.take(row, cells);
                whole = !first.sampled() && ++seen < kSampleRows;
                return whole;
            },
            true);
        const auto loadBy = [&](const ExcelImportConfig &columns, const SheetRowObserver &observe,
                                const std::function<void()> &afterRows) {
            config = checkedConfig(manager, columns);
            load = sheetLoadFor(config, source, flowId, scriptId);
            return loadSheetRows(manager, config, sheetRows, *load, source, writeCommandLog, true, nullptr, observe,
                                 afterRows, nullptr, formulas, timesDropped);
        };
        const ExcelImportConfig guessed = first.config(filePath, sheetRows.sheet, tableName, ignoreFirstRows);
        if (whole)
            return loadBy(guessed, {}, {});
        SheetShape all(skip, useFirstRowAsHeader);
        try {
            return loadBy(
                guessed, [&](qint64 row, const QList<XlsxRowCell> &cells) { all.take(row, cells); },
                [&] {
                    if (all == first)
                        return;
                    ExcelImportConfig exact = all.config(filePath, sheetRows.sheet, tableName, ignoreFirstRows);
                    if (!sameColumns(exact, guessed))
                        throw SheetShapeChanged{std::move(exact)};
                });
        } catch (const SheetShapeChanged &changed) {
            return loadBy(changed.config, {}, {});
        }
    });
    finishSheetLoad(manager, *load, config.tableName, rows, source, writeCommandLog);
    return rows;
}

} // namespace kto
