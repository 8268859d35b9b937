#pragma once

#include "importers/excel/excel_import_config.h"
#include "importers/excel/excel_workbook_loader.h"
#include "model/task/acl_field.h"
#include "text/text_date_format.h"

#include <QList>
#include <functional>
#include <optional>

namespace kto {

enum class ExcelImportScreenMode { directToDatabase, visualFlowTaskOnly, aclProjectTable };
enum class ExcelPreviewColumnType { stringType, numeric, date, dateTime, ignore };

inline const QList<ExcelPreviewColumnType> kExcelPreviewColumnTypes{
    ExcelPreviewColumnType::stringType, ExcelPreviewColumnType::numeric, ExcelPreviewColumnType::date,
    ExcelPreviewColumnType::dateTime, ExcelPreviewColumnType::ignore};

QString excelPreviewTypeKey(ExcelPreviewColumnType type);
QString excelPreviewTypeLabel(ExcelPreviewColumnType type);
// Exact keys; any other (or none) is text.
ExcelPreviewColumnType excelPreviewTypeFromKey(const QString &key);
// A table name from the file's base name and, unless it is blank or "Sheet1", the sheet's name.
QString suggestExcelTableName(const QString &path, const QString &sheetName);
// The name for a tab of a link-shared sheet: the title's token and, unless it is "Sheet1", the tab's.
QString suggestGoogleSheetsTableName(const std::optional<QString> &title, const QString &tabName);
// One output field per configured column, ignored ones included.
QList<AclField> excelAclFieldsForConfig(const ExcelImportConfig &config);

struct ExcelImportResult {
    QString tableName;
    qint64 rowCount = 0;
    qint64 unreadValues = 0; // non-blank values that did not read in their column's type, left empty
    QString emptyRowsNote;   // which empty sheet rows became records, when any did
    QString formulasNote;    // formula cells without a stored result made empty, times of day dropped: when any were
};

struct ExcelImportWizardSaveResult {
    QString configJson;
    QString tableName;
    QList<AclField> outputFields;
};

// The state of the Excel import wizard: the workbook's sheets and the rows read so far, the options that
// cut a sheet into headers and data rows, and every column's type, format and decimals; a choice the user
// made (or a saved configuration brought) is kept when the columns are inferred again.
class ExcelImportWizardModel {
public:
    // A saved configuration that cannot be decoded is dropped.
    explicit ExcelImportWizardModel(ExcelImportScreenMode mode, const QString &initialConfigJson = {});

    ExcelImportScreenMode mode() const { return mode_; }
    const std::optional<ExcelImportConfig> &pendingConfig() const { return pendingConfig_; }
    // A saved configuration of another source is not applied: its column choices go, its table name stays.
    void dropPendingConfig() { pendingConfig_.reset(); }
    // How a table name is suggested for a sheet; the workbook rule (file and sheet names) when unset.
    void setTableNameSuggester(std::function<QString(const QString &sheet)> suggest) { suggest_ = std::move(suggest); }
    bool openedWithConfig() const { return openedWithConfig_; }

    QString pathText() const { return pathText_; }
    void setPathText(const QString &text) { pathText_ = text; }
    QString tableName() const { return tableName_; }
    void setTableName(const QString &name) { tableName_ = name; }
    bool useFirstRowAsHeader() const { return useFirstRowAsHeader_; }
    void setUseFirstRowAsHeader(bool on);
    QString ignoreRowsText() const { return ignoreRowsText_; }
    void setIgnoreRowsText(const QString &text);
    // Steps the skip count, held to 0..999999.
    void adjustIgnoreRows(int delta);
    int ignoreFirstRows() const;

    // The index of a freshly read workbook: the saved sheet when it has it, else the first one.
    void setWorkbook(const ExcelWorkbookData &workbook);
    void clearWorkbook();
    const std::optional<ExcelWorkbookData> &workbook() const { return workbook_; }
    bool sheetRowsLoaded(const QString &sheet) const;
    void setSheetRows(const QString &sheet, const TextGrid &rows);
    // A sheet the reader refused: it has no rows, and `why` says what the page shows in their place.
    void setSheetRefusal(const QString &sheet, const QString &why);
    // Why the selected sheet was refused; none when it was read.
    std::optional<QString> sheetRefusal() const;
    const std::optional<QString> &selectedSheet() const { return selectedSheet_; }
    void selectSheet(const std::optional<QString> &sheet);
    // After the selected sheet's rows arrived: the saved configuration applies once, otherwise the table
    // name is suggested (unless a configuration was given) and the columns inferred.
    void finishSheetLoad(bool firstLoad);

    // The most rows a preview reads of a sheet; a sheet that fills them may hold more.
    static constexpr int kPreviewRowLimit = 50;
    // The whole sheet's row count, counted apart from the preview, so the count line can say how much of
    // the sheet the preview shows.
    void setSheetRowTotal(const QString &sheet, qint64 rows) { sheetRowTotals_.insert(sheet, rows); }
    // A preview that filled its rows and whose sheet has not been counted yet.
    bool previewNeedsRowTotal() const;
    // The selected sheet's rows (its grid's, the last row's index plus one): all the preview read when that was not
    // all it could, else as counted; none before the count.
    std::optional<qint64> sheetRowTotal() const;
    // "N preview rows · C columns", or, when the sheet holds more, "first N of M rows · C columns"
    // ("first N rows" while M is unknown).
    QString previewCountLine() const;

    TextGrid rawRows() const;
    TextGrid rowsAfterSkip() const;
    TextGrid previewDataRows() const;
    QStringList previewColumnHeaders() const;
    QStringList resolvedColumnNames() const;

    ExcelPreviewColumnType columnType(int column) const;
    bool columnTypeUserSet(int column) const { return typeUserSet_.value(column, false); }
    TextDateFormat resolvedDateFormat(int column) const;
    TextDateTimeFormat resolvedDateTimeFormat(int column) const;
    int resolvedDecimals(int column) const;
    void setColumnType(int column, ExcelPreviewColumnType type);
    void setDateFormat(int column, TextDateFormat format);
    void setDateTimeFormat(int column, TextDateTimeFormat format);
    void setDecimals(int column, int decimals);
    void syncColumnTypes();
    void applyColumnTypesFromConfig(const ExcelImportConfig &config);

    std::optional<ExcelImportConfig> tryBuildConfig() const;
    // The notice that explains why the primary button cannot go on; none when it can.
    std::optional<QString> importRefusal() const;
    ExcelImportWizardSaveResult saveResult(const ExcelImportConfig &config) const;

private:
    QStringList samples(int column) const;
    qsizetype leadingBlankRows(const TextGrid &rows) const;
    void rebuildFormatCaches();
    void rebuildDecimals();

    ExcelImportScreenMode mode_;
    std::function<QString(const QString &)> suggest_;
    bool openedWithConfig_ = false;
    std::optional<ExcelImportConfig> pendingConfig_;
    QString pathText_;
    QString tableName_ = QStringLiteral("imported_excel");
    bool useFirstRowAsHeader_ = true;
    QString ignoreRowsText_ = QStringLiteral("0");
    std::optional<ExcelWorkbookData> workbook_;
    std::optional<QString> selectedSheet_;
    QHash<QString, qint64> sheetRowTotals_; // of the workbook shown
    QHash<QString, QString> sheetRefusals_; // of the workbook shown

    QList<ExcelPreviewColumnType> types_;
    QList<bool> typeUserSet_;
    QList<TextDateFormat> dateFormats_;
    QList<bool> dateFormatUserSet_;
    QList<TextDateTimeFormat> dateTimeFormats_;
    QList<bool> dateTimeFormatUserSet_;
    QList<int> decimals_;
    QList<bool> decimalsUserSet_;
};

} // namespace kto
