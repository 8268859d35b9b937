/*
 * Holds the state behind a worksheet import: the workbook's rows, the selected sheet, the header
 * and ignore settings, and a type, formats and decimals per column. Data runs from rawRows through
 * rowsAfterSkip to the preview headers and data rows; samples of those rows drive the inferred
 * settings, and tryBuildConfig turns the outcome into a configuration. A load goes in order:
 * setWorkbook, then setSheetRows or setSheetRefusal, then finishSheetLoad, which settles the
 * columns. Every setting list has a parallel flag list marking user choices, which inference
 * leaves alone. A saved configuration waits in pendingConfig_ until the first sheet load consumes
 * it.
 */
#include "wizards/excel_import_wizard_model.h"

#include "importers/import_column_names.h"
#include "project/duckdb_type_inference.h"
#include "text/count_text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

// Caps the non-blank cells inference looks at per column, so its cost does not grow with the
// number of preview rows.
constexpr int kSampleLimit = 80;

// ASCII only, unlike QChar::isLetterOrNumber, which would also accept accented letters and other
// scripts.
bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

// Reduces free text to a plain table name. "Q1 - Sales (2024)" becomes "Q1_Sales_2024" and "2024
// plan" becomes "t_2024_plan". With `fallback` false, text that leaves nothing gives an empty
// string, so the caller can drop that part of a longer name.
QString tableNameToken(const QString &text, bool fallback) {
    QString cleaned;
    for (QChar c : text.trimmed()) {
        const QChar put = isNameChar(c) ? c : QLatin1Char('_');
        // Collapses runs, including underscores already in the text: "a__b" and "a - b" both end
        // up as "a_b".
        if (put == QLatin1Char('_') && cleaned.endsWith(QLatin1Char('_')))
            continue;
        cleaned.append(put);
    }
    while (cleaned.startsWith(QLatin1Char('_')))
        cleaned.remove(0, 1);
    while (cleaned.endsWith(QLatin1Char('_')))
        cleaned.chop(1);
    // The digit test comes after the underscores are stripped, because "_2024" starts with a digit
    // only once its "_" is gone.
    if (!cleaned.isEmpty())
        return cleaned.front().isDigit() ? QStringLiteral("t_") + cleaned : cleaned;
    return fallback ? QStringLiteral("imported_excel") : QString();
}

// A row with no cells counts as blank too, since all_of is true on an empty range.
bool isRowBlank(const QStringList &row) {
    return std::all_of(row.begin(), row.end(), [](const QString &cell) { return cell.trimmed().isEmpty(); });
}

// Replaces a format the user could not pick from the offered list with ISO, so an inferred or
// stored value always matches an entry of that list.
TextDateTimeFormat offeredDateTimeFormat(TextDateTimeFormat format) {
    return offeredTextDateTimeFormats().contains(format) ? format : TextDateTimeFormat::isoDateTime;
}

// A workbook's dates read as date-times at midnight, and a Date column chosen over date-times: the format
// box's guess is made from the date part of each, which the import keeps.
QStringList dateParts(const QStringList &samples) {
    // Matches a time only at the end of the text: "2024-03-05 00:00:00" becomes "2024-03-05",
    // while a sample without a time passes through unchanged. Seconds and fractions are optional.
    static const QRegularExpression time(QStringLiteral(R"([ T]\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?$)"));
    QStringList parts;
    for (const QString &sample : samples)
        parts.append(QString(sample).remove(time));
    return parts;
}

// A column with no non-blank samples is text, because there is nothing to infer from.
ExcelPreviewColumnType inferredType(const QStringList &samples) {
    if (samples.isEmpty())
        return ExcelPreviewColumnType::stringType;
    switch (inferTextColumnKind(samples)) {
    case InferredTextColumnKind::numeric: return ExcelPreviewColumnType::numeric;
    case InferredTextColumnKind::date: return ExcelPreviewColumnType::date;
    case InferredTextColumnKind::dateTime: return ExcelPreviewColumnType::dateTime;
    case InferredTextColumnKind::string: break;
    }
    return ExcelPreviewColumnType::stringType;
}

// Rebuilds a list to `n` entries of `fresh`, keeping the user-set entries of the old one by position.
template <typename T>
void rebuildKeeping(QList<T> &values, QList<bool> &flags, const QList<T> &fresh) {
    // Both lists are copied before being overwritten, since the loop below still reads the old
    // entries. Going from 3 columns to 5 with only column 1 chosen by the user, column 1 keeps its
    // value and flag and the other four take fresh ones. Choices past the new end are dropped.
    const QList<T> oldValues = values;
    const QList<bool> oldFlags = flags;
    values = fresh;
    flags = QList<bool>(fresh.size(), false);
    for (qsizetype i = 0; i < std::min(fresh.size(), oldValues.size()); ++i)
        if (oldFlags.value(i, false)) {
            values[i] = oldValues[i];
            flags[i] = true;
        }
}

} // namespace

// These keys are what the configuration stores and what excelPreviewTypeFromKey reads back, so the
// two functions must change together.
QString excelPreviewTypeKey(ExcelPreviewColumnType type) {
    switch (type) {
    case ExcelPreviewColumnType::numeric: return QStringLiteral("numeric");
    case ExcelPreviewColumnType::date: return QStringLiteral("date");
    case ExcelPreviewColumnType::dateTime: return QStringLiteral("datetime");
    case ExcelPreviewColumnType::ignore: return QStringLiteral("ignore");
    case ExcelPreviewColumnType::stringType: break;
    }
    return QStringLiteral("string");
}

QString excelPreviewTypeLabel(ExcelPreviewColumnType type) {
    switch (type) {
    case ExcelPreviewColumnType::numeric: return QStringLiteral("Numeric");
    case ExcelPreviewColumnType::date: return QStringLiteral("Date");
    case ExcelPreviewColumnType::dateTime: return QStringLiteral("DateTime");
    case ExcelPreviewColumnType::ignore: return QStringLiteral("Ignore");
    case ExcelPreviewColumnType::stringType: break;
    }
    return QStringLiteral("String");
}

// The match is case-sensitive, and a missing or unknown key reads as text rather than failing.
ExcelPreviewColumnType excelPreviewTypeFromKey(const QString &key) {
    if (key == QLatin1String("numeric"))
        return ExcelPreviewColumnType::numeric;
    if (key == QLatin1String("date"))
        return ExcelPreviewColumnType::date;
    if (key == QLatin1String("datetime"))
        return ExcelPreviewColumnType::dateTime;
    if (key == QLatin1String("ignore"))
        return ExcelPreviewColumnType::ignore;
    return ExcelPreviewColumnType::stringType;
}

// Joins the file and sheet names: "Budget.xlsx" with sheet "Q1" gives "Budget_Q1". A blank sheet
// name or "Sheet1" in any case adds nothing, and neither does a sheet whose token equals the
// file's.
QString suggestExcelTableName(const QString &path, const QString &sheetName) {
    // Backslashes are turned into slashes first, so a Windows path loses its folders on every
    // platform. completeBaseName drops only the last extension: "sales.v2.xlsx" yields "sales_v2".
    QString base =
        tableNameToken(QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName(), true);
    const QString sheet = sheetName.trimmed();
    if (sheet.isEmpty() || sheet.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0)
        return base;
    const QString token = tableNameToken(sheet, false);
    return token.isEmpty() || token == base ? base : base + QLatin1Char('_') + token;
}

// Differs from the Excel variant in that the title may be absent or reduce to nothing. Then the
// tab's token stands alone, and the fixed name is used only when that is empty as well.
QString suggestGoogleSheetsTableName(const std::optional<QString> &title, const QString &tabName) {
    const QString base = tableNameToken(title.value_or(QString()), false);
    const QString tab = tabName.trimmed();
    const QString tabToken = tab.isEmpty() || tab.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0
                                 ? QString()
                                 : tableNameToken(tab, false);
    if (base.isEmpty())
        return tabToken.isEmpty() ? QStringLiteral("imported_google_sheet") : tabToken;
    return tabToken.isEmpty() || tabToken == base ? base : base + QLatin1Char('_') + tabToken;
}

// Describes the configured columns as task fields. Ignored columns stay in the list with length 0,
// so the 1-based positions still match the sheet's columns. Type and decimals lists shorter than
// the names are tolerated through defaults.
QList<AclField> excelAclFieldsForConfig(const ExcelImportConfig &config) {
    QList<AclField> fields;
    const ImportColumnLists &c = config.columns;
    for (qsizetype i = 0; i < c.columnNames.size(); ++i) {
        const QString key = c.columnTypes.value(i, QStringLiteral("string"));
        QString type = QStringLiteral("String");
        qint64 length = 255;
        std::optional<int> decimals;
        if (key == QLatin1String("ignore")) {
            type = QStringLiteral("Ignore");
            length = 0;
        } else if (key == QLatin1String("numeric")) {
            type = QStringLiteral("Numeric");
            length = 24;
            // Only numeric fields carry decimals; for the rest the optional stays empty, which
            // differs from 0 decimals.
            decimals = std::clamp(c.columnDecimals.value(i, 2), 0, 8);
        } else if (key == QLatin1String("date")) {
            type = QStringLiteral("Date");
            length = 10;
        } else if (key == QLatin1String("datetime")) {
            type = QStringLiteral("Datetime");
            length = 20;
        }
        fields.append(AclField(c.columnNames[i], normalizeAclFieldCategory(type), i + 1, length, decimals));
    }
    return fields;
}

// Starts from saved JSON when there is any. The decoded configuration is also kept in
// pendingConfig_, because its sheet and column settings can be applied only once a workbook's rows
// are there.
ExcelImportWizardModel::ExcelImportWizardModel(ExcelImportScreenMode mode, const QString &initialConfigJson)
    : mode_(mode) {
    if (initialConfigJson.trimmed().isEmpty())
        return;
    try {
        // Decoding comes before any member is changed, so a decoding failure leaves the defaults
        // untouched.
        const ExcelImportConfig config = ExcelImportConfig::fromJsonString(initialConfigJson);
        openedWithConfig_ = true;
        tableName_ = config.tableName;
        ignoreRowsText_ = QString::number(config.ignoreFirstRows);
        useFirstRowAsHeader_ = config.useFirstRowAsHeader;
        pathText_ = config.filePath;
        pendingConfig_ = config;
        // A path holding "{{" takes its columns from the configuration right away. pendingConfig_
        // stays set, as previewColumnHeaders and tryBuildConfig rely on it while there are no
        // rows.
        if (config.filePath.contains(QLatin1String("{{"))) {
            // Nothing is read: the saved columns show with their saved types and no rows.
            selectedSheet_ = config.sheetName;
            applyColumnTypesFromConfig(config);
        }
    } catch (const std::exception &) {
        // An undecodable configuration is ignored: the wizard starts empty.
    }
}

// Moving the first row in or out of the data changes the samples and perhaps the headers, so the
// inferred settings have to be worked out again.
void ExcelImportWizardModel::setUseFirstRowAsHeader(bool on) {
    useFirstRowAsHeader_ = on;
    syncColumnTypes();
}

void ExcelImportWizardModel::setIgnoreRowsText(const QString &text) {
    ignoreRowsText_ = text;
    syncColumnTypes();
}

// Anything that is not a positive whole number counts as 0: "", "abc" and "-3" all ignore no rows.
// The typed text itself is left as it is.
int ExcelImportWizardModel::ignoreFirstRows() const {
    bool ok = false;
    const int value = ignoreRowsText_.trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

void ExcelImportWizardModel::adjustIgnoreRows(int delta) {
    const int next = std::clamp(ignoreFirstRows() + delta, 0, 999999);
    // Stepping down at 0 leaves the text alone, so half-typed input such as "abc" is not
    // rewritten. A step up always writes the resulting number: "abc" with +1 becomes "1".
    if (delta < 0 && next == ignoreFirstRows())
        return;
    setIgnoreRowsText(QString::number(next));
}

// Replaces the workbook and picks its starting sheet. The totals and refusals are keyed by sheet
// name, so they are dropped first; otherwise a "Sheet1" of the previous workbook would lend its
// count to the new one. A workbook with an error or without sheets leaves no sheet selected.
void ExcelImportWizardModel::setWorkbook(const ExcelWorkbookData &workbook) {
    workbook_ = workbook;
    selectedSheet_.reset();
    sheetRowTotals_.clear();
    sheetRefusals_.clear();
    if (workbook.hasError() || workbook.sheetNames.isEmpty())
        return;
    // The saved sheet is preferred if the workbook still has it. The configuration is not consumed
    // here, as finishSheetLoad still needs its column settings.
    if (pendingConfig_ && workbook.sheetNames.contains(pendingConfig_->sheetName))
        selectedSheet_ = pendingConfig_->sheetName;
    else
        selectedSheet_ = workbook.sheetNames.front();
}

void ExcelImportWizardModel::clearWorkbook() {
    workbook_.reset();
    selectedSheet_.reset();
    sheetRowTotals_.clear();
    sheetRefusals_.clear();
}

bool ExcelImportWizardModel::sheetRowsLoaded(const QString &sheet) const {
    return workbook_ && workbook_->rowsBySheet.contains(sheet);
}

// Rows arriving when no workbook is held are dropped, so setWorkbook has to come first.
void ExcelImportWizardModel::setSheetRows(const QString &sheet, const TextGrid &rows) {
    if (workbook_)
        workbook_->rowsBySheet.insert(sheet, rows);
}

void ExcelImportWizardModel::setSheetRefusal(const QString &sheet, const QString &why) {
    if (!workbook_)
        return;
    // The empty grid makes sheetRowsLoaded true for the refused sheet, so it counts as dealt with;
    // the reason is kept separately for sheetRefusal.
    workbook_->rowsBySheet.insert(sheet, TextGrid());
    sheetRefusals_.insert(sheet, why);
}

std::optional<QString> ExcelImportWizardModel::sheetRefusal() const {
    if (!selectedSheet_ || !sheetRefusals_.contains(*selectedSheet_))
        return std::nullopt;
    return sheetRefusals_.value(*selectedSheet_);
}

void ExcelImportWizardModel::selectSheet(const std::optional<QString> &sheet) { selectedSheet_ = sheet; }

// Settles the columns once the selected sheet's rows are in place. With a configuration pending,
// the first load restores the saved settings and ends there. Other loads infer settings from the
// rows, after proposing a table name unless the wizard opened with a configuration, whose name is
// kept even when another sheet is selected.
void ExcelImportWizardModel::finishSheetLoad(bool firstLoad) {
    if (firstLoad && pendingConfig_) {
        // Copied and cleared before it is applied, so that the rebuilds inside read the sheet's
        // own rows and headers instead of the saved names.
        const ExcelImportConfig config = *pendingConfig_;
        pendingConfig_.reset();
        applyColumnTypesFromConfig(config);
        return;
    }
    if (!openedWithConfig_ && workbook_ && selectedSheet_) {
        const QString suggestion =
            suggest_ ? suggest_(*selectedSheet_) : suggestExcelTableName(workbook_->filePath, *selectedSheet_);
        if (!suggestion.isEmpty())
            tableName_ = suggestion;
    }
    syncColumnTypes();
}

TextGrid ExcelImportWizardModel::rawRows() const {
    if (!workbook_ || !selectedSheet_)
        return {};
    return workbook_->rowsBySheet.value(*selectedSheet_);
}

qsizetype ExcelImportWizardModel::leadingBlankRows(const TextGrid &rows) const {
    // The ACL import starts at the first row that holds anything.
    qsizetype first = 0;
    if (mode_ == ExcelImportScreenMode::aclProjectTable)
        while (first < rows.size() && isRowBlank(rows[first]))
            ++first;
    return first;
}

// The leading blank rows go first and the ignored ones are counted from there. With 2 blank rows
// on top and 1 row to ignore, an ACL import drops 3 rows, while the other mode drops just the
// first.
TextGrid ExcelImportWizardModel::rowsAfterSkip() const {
    TextGrid rows = rawRows();
    rows = rows.mid(leadingBlankRows(rows));
    const int skip = ignoreFirstRows();
    return skip < rows.size() ? rows.mid(skip) : TextGrid();
}

// Reaching the limit means the sheet may go on beyond the rows held, so only a separate count can
// tell its size.
bool ExcelImportWizardModel::previewNeedsRowTotal() const {
    return selectedSheet_ && !sheetRowTotals_.contains(*selectedSheet_) && rawRows().size() >= kPreviewRowLimit;
}

std::optional<qint64> ExcelImportWizardModel::sheetRowTotal() const {
    if (!selectedSheet_)
        return std::nullopt;
    if (const auto counted = sheetRowTotals_.constFind(*selectedSheet_); counted != sheetRowTotals_.cend())
        return *counted;
    // Fewer rows than the limit means the whole sheet was read, so the held rows are the total.
    if (rawRows().size() < kPreviewRowLimit)
        return rawRows().size();
    return std::nullopt;
}

// Picks one of three wordings: a known total beyond the held rows, an unknown total with the limit
// reached, or a preview that already shows everything.
QString ExcelImportWizardModel::previewCountLine() const {
    const QString columns =
        QStringLiteral(" \u00b7 ") + groupedCount(previewColumnHeaders().size()) +
        countedWord(previewColumnHeaders().size(), QStringLiteral(" column"), QStringLiteral(" columns"));
    const TextGrid raw = rawRows();
    const qsizetype shown = previewDataRows().size();
    // -1 stands for "not counted", which keeps it apart from a counted total of 0.
    const qint64 total = selectedSheet_ ? sheetRowTotals_.value(*selectedSheet_, -1) : -1;
    if (total > raw.size()) {
        // The sheet's total includes rows that are not data, so these are taken off: a total of
        // 1000 with 1 ignored row, a header and no leading blanks leaves 998. The max below keeps
        // the stated total from falling under the rows shown.
        const qint64 above = leadingBlankRows(raw) + ignoreFirstRows() + (useFirstRowAsHeader_ ? 1 : 0);
        return QStringLiteral("first %1 of ").arg(shown) + rowsText(std::max<qint64>(total - above, shown)) + columns;
    }
    if (total < 0 && raw.size() >= kPreviewRowLimit)
        return QStringLiteral("first ") + rowsText(shown) + columns;
    return QString::number(shown) +
           countedWord(shown, QStringLiteral(" preview row"), QStringLiteral(" preview rows")) + columns;
}

TextGrid ExcelImportWizardModel::previewDataRows() const {
    return previewDataRowsForRaw(rowsAfterSkip(), useFirstRowAsHeader_);
}

QStringList ExcelImportWizardModel::previewColumnHeaders() const {
    const TextGrid rows = rowsAfterSkip();
    // Without rows, the names of a still pending configuration stand in, which is how saved
    // columns show before or without a read.
    if (rows.isEmpty())
        return pendingConfig_ ? pendingConfig_->columns.columnNames : QStringList();
    return previewColumnHeadersForRaw(rows, useFirstRowAsHeader_);
}

QStringList ExcelImportWizardModel::resolvedColumnNames() const {
    // Unique ignoring case: the engine's names are, so "Name" and "name" could not both be columns.
    return sanitizeImportColumnNames(previewColumnHeaders());
}

// Gathers trimmed, non-blank cells in row order. Blank cells do not use up the limit, and rows too
// short to reach the column count as blank there.
QStringList ExcelImportWizardModel::samples(int column) const {
    QStringList out;
    for (const QStringList &row : previewDataRows()) {
        if (out.size() >= kSampleLimit)
            break;
        const QString cell = row.value(column).trimmed();
        if (!cell.isEmpty())
            out.append(cell);
    }
    return out;
}

ExcelPreviewColumnType ExcelImportWizardModel::columnType(int column) const {
    return types_.value(column, ExcelPreviewColumnType::stringType);
}

TextDateFormat ExcelImportWizardModel::resolvedDateFormat(int column) const {
    return dateFormats_.value(column, TextDateFormat::usMdySlash);
}

// The offered check is repeated on reading because setDateTimeFormat stores its argument
// unchecked.
TextDateTimeFormat ExcelImportWizardModel::resolvedDateTimeFormat(int column) const {
    return offeredDateTimeFormat(dateTimeFormats_.value(column, TextDateTimeFormat::isoDateTime));
}

int ExcelImportWizardModel::resolvedDecimals(int column) const { return std::clamp(decimals_.value(column, 2), 0, 8); }

// Records the user's type and refreshes what depends on it. The type has to be stored before the
// rebuilds, which choose what to infer from types_.
void ExcelImportWizardModel::setColumnType(int column, ExcelPreviewColumnType type) {
    if (column < 0 || column >= types_.size())
        return;
    types_[column] = type;
    typeUserSet_[column] = true;
    // A new type gets freshly inferred settings.
    for (QList<bool> *flags : {&dateFormatUserSet_, &dateTimeFormatUserSet_, &decimalsUserSet_})
        if (column < flags->size())
            (*flags)[column] = false;
    rebuildFormatCaches();
    rebuildDecimals();
}

void ExcelImportWizardModel::setDateFormat(int column, TextDateFormat format) {
    if (column < 0 || column >= dateFormats_.size())
        return;
    dateFormats_[column] = format;
    dateFormatUserSet_[column] = true;
}

void ExcelImportWizardModel::setDateTimeFormat(int column, TextDateTimeFormat format) {
    if (column < 0 || column >= dateTimeFormats_.size())
        return;
    dateTimeFormats_[column] = format;
    dateTimeFormatUserSet_[column] = true;
}

void ExcelImportWizardModel::setDecimals(int column, int decimals) {
    if (column < 0 || column >= decimals_.size())
        return;
    decimals_[column] = std::clamp(decimals, 0, 8);
    decimalsUserSet_[column] = true;
}

// Brings the column lists in step with the current headers. Types come first, since formats and
// decimals are inferred according to them. User choices are held by position, not by name, so they
// stay with the column number when the headers change.
void ExcelImportWizardModel::syncColumnTypes() {
    const int n = int(previewColumnHeaders().size());
    // With no columns all eight lists are emptied together, and the user's choices go with them.
    if (n == 0) {
        types_.clear(), typeUserSet_.clear(), dateFormats_.clear(), dateFormatUserSet_.clear();
        dateTimeFormats_.clear(), dateTimeFormatUserSet_.clear(), decimals_.clear(), decimalsUserSet_.clear();
        return;
    }
    QList<ExcelPreviewColumnType> inferred;
    for (int i = 0; i < n; ++i)
        inferred.append(inferredType(samples(i)));
    if (types_.size() == n) {
        for (int i = 0; i < n; ++i)
            if (!typeUserSet_[i])
                types_[i] = inferred[i];
    } else {
        rebuildKeeping(types_, typeUserSet_, inferred);
    }
    rebuildFormatCaches();
    rebuildDecimals();
}

// Infers a date format for date columns and a date-time format for date-time columns; the others
// get a default. When the column count is unchanged, only unflagged entries of the matching type
// are replaced, so a column of another type keeps the format it held.
void ExcelImportWizardModel::rebuildFormatCaches() {
    const qsizetype n = types_.size();
    QList<TextDateFormat> dates;
    QList<TextDateTimeFormat> dateTimes;
    for (int i = 0; i < n; ++i) {
        const bool date = types_[i] == ExcelPreviewColumnType::date;
        const bool dateTime = types_[i] == ExcelPreviewColumnType::dateTime;
        dates.append(date ? inferTextDateFormat(dateParts(samples(i))) : TextDateFormat::usMdySlash);
        dateTimes.append(dateTime ? offeredDateTimeFormat(inferTextDateTimeFormat(samples(i)))
                                  : TextDateTimeFormat::isoDateTime);
    }
    if (dateFormats_.size() == n) {
        for (int i = 0; i < n; ++i)
            if (!dateFormatUserSet_[i] && types_[i] == ExcelPreviewColumnType::date)
                dateFormats_[i] = dates[i];
    } else {
        rebuildKeeping(dateFormats_, dateFormatUserSet_, dates);
    }
    if (dateTimeFormats_.size() == n) {
        for (int i = 0; i < n; ++i)
            if (!dateTimeFormatUserSet_[i] && types_[i] == ExcelPreviewColumnType::dateTime)
                dateTimeFormats_[i] = dateTimes[i];
    } else {
        rebuildKeeping(dateTimeFormats_, dateTimeFormatUserSet_, dateTimes);
    }
}

// Unlike the formats, unflagged entries are replaced whatever their type, so a column that stops
// being numeric goes back to 0.
void ExcelImportWizardModel::rebuildDecimals() {
    const qsizetype n = types_.size();
    QList<int> guessed;
    for (int i = 0; i < n; ++i)
        guessed.append(types_[i] == ExcelPreviewColumnType::numeric ? guessNumericDecimalsFromSamples(samples(i)) : 0);
    if (decimals_.size() == n) {
        for (int i = 0; i < n; ++i)
            if (!decimalsUserSet_[i])
                decimals_[i] = guessed[i];
    } else {
        rebuildKeeping(decimals_, decimalsUserSet_, guessed);
    }
}

// Restores the saved settings by position. Every type is flagged as user-set, so later syncs do
// not infer over it.
void ExcelImportWizardModel::applyColumnTypesFromConfig(const ExcelImportConfig &config) {
    const ImportColumnLists &c = config.columns;
    const qsizetype n = c.columnNames.size();
    types_.clear(), typeUserSet_.clear(), dateFormats_.clear(), dateFormatUserSet_.clear();
    dateTimeFormats_.clear(), dateTimeFormatUserSet_.clear(), decimals_.clear(), decimalsUserSet_.clear();
    for (qsizetype i = 0; i < n; ++i) {
        const QString key = c.columnTypes.value(i);
        types_.append(excelPreviewTypeFromKey(key));
        typeUserSet_.append(true);
        const QString dateId = c.columnDateFormats.value(i);
        dateFormats_.append(textDateFormatFromStorageId(dateId).value_or(TextDateFormat::usMdySlash));
        // Only a stored format counts as a choice. An empty id leaves the flag off, and the
        // rebuild below may infer the format from the rows; a non-empty id that cannot be read
        // keeps the default and is not inferred again.
        dateFormatUserSet_.append(!dateId.isEmpty());
        const QString dateTimeId = c.columnDateTimeFormats.value(i);
        dateTimeFormats_.append(offeredDateTimeFormat(
            textDateTimeFormatFromStorageId(dateTimeId).value_or(TextDateTimeFormat::isoDateTime)));
        dateTimeFormatUserSet_.append(!dateTimeId.isEmpty());
        const bool numeric = key == QLatin1String("numeric");
        decimals_.append(numeric ? std::clamp(c.columnDecimals.value(i, 2), 0, 8) : 0);
        // Decimals not saved as explicit stay unflagged, so rebuildDecimals guesses them again
        // from the current samples.
        decimalsUserSet_.append(numeric && c.columnDecimalsExplicit);
    }
    rebuildFormatCaches();
    rebuildDecimals();
}

// Builds the configuration from the loaded sheet or, for a "{{" path without a usable sheet, from
// the saved one. Returns none when the path or table name is blank or there are no columns, which
// importRefusal relies on.
std::optional<ExcelImportConfig> ExcelImportWizardModel::tryBuildConfig() const {
    const QString path = pathText_.trimmed();
    const QString table = tableName_.trimmed();
    if (path.isEmpty() || table.isEmpty())
        return std::nullopt;
    if (workbook_ && !workbook_->hasError() && selectedSheet_) {
        const QStringList names = resolvedColumnNames();
        if (names.isEmpty())
            return std::nullopt;
        QStringList types, dates, dateTimes;
        QList<int> decimals;
        for (int i = 0; i < names.size(); ++i) {
            const ExcelPreviewColumnType type = columnType(i);
            types.append(excelPreviewTypeKey(type));
            // Only the setting that belongs to the column's type is written. The other lists get
            // an empty id or 0, so every list keeps one entry per column and leftovers of an
            // earlier type are not saved.
            dates.append(type == ExcelPreviewColumnType::date ? storageId(resolvedDateFormat(i)) : QString());
            dateTimes.append(type == ExcelPreviewColumnType::dateTime ? storageId(resolvedDateTimeFormat(i))
                                                                      : QString());
            decimals.append(type == ExcelPreviewColumnType::numeric ? resolvedDecimals(i) : 0);
        }
        ExcelImportConfig config;
        config.filePath = path;
        config.sheetName = *selectedSheet_;
        config.tableName = table;
        config.useFirstRowAsHeader = useFirstRowAsHeader_;
        config.ignoreFirstRows = ignoreFirstRows();
        config.columns = ImportColumnLists::withDefaults(names, types, dates, dateTimes, decimals);
        return config;
    }
    // There are no rows to derive columns from here, so the saved columns are reused and only the
    // path, table name, ignored rows and header choice come from the wizard.
    if (path.contains(QLatin1String("{{")) && pendingConfig_ && !pendingConfig_->columns.columnNames.isEmpty())
        return pendingConfig_->copyWith({.filePath = path,
                                         .ignoreFirstRows = ignoreFirstRows(),
                                         .tableName = table,
                                         .useFirstRowAsHeader = useFirstRowAsHeader_});
    return std::nullopt;
}

std::optional<QString> ExcelImportWizardModel::importRefusal() const {
    const std::optional<ExcelImportConfig> config = tryBuildConfig();
    if (!config)
        return QStringLiteral("Choose a valid sheet, set a table name, and ensure there are columns.");
    const QStringList &types = config->columns.columnTypes;
    // Checked separately because a configuration whose columns are all ignored still builds, yet
    // would import nothing.
    if (std::all_of(types.begin(), types.end(), [](const QString &t) { return t == QLatin1String("ignore"); }))
        return QStringLiteral("All columns are set to Ignore. Select at least one column to import.");
    return std::nullopt;
}

// The JSON and the fields come from the same configuration, so the saved task and its output
// columns agree.
ExcelImportWizardSaveResult ExcelImportWizardModel::saveResult(const ExcelImportConfig &config) const {
    return {config.toJsonString(), config.tableName, excelAclFieldsForConfig(config)};
}

} // namespace kto
