#include "wizards/csv_import_wizard_model.h"

#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/importer_registry.h"
#include "project/duckdb_type_inference.h"
#include "project/import_preview_cell_format.h"
#include "text/text_file_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

constexpr int kMaxSamples = 80;

int clampDecimals(int d) { return std::clamp(d, 0, 8); }

// Splits decoded text into lines; a CR at the very end may still be the first half of a CRLF.
class LineCollector {
public:
    explicit LineCollector(int maxLines) : maxLines_(maxLines) {}
    bool full() const { return lines_.size() >= maxLines_; }
    void feed(const QString &text) {
        for (const QChar c : text) {
            if (full())
                return;
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == QLatin1Char('\n'))
                    continue;
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                lines_.append(current_);
                current_.clear();
                pendingCr_ = c == QLatin1Char('\r');
            } else {
                current_.append(c);
            }
        }
    }
    QStringList finish() {
        if (!full() && !current_.isEmpty())
            lines_.append(current_);
        return lines_;
    }

private:
    int maxLines_;
    QStringList lines_;
    QString current_;
    bool pendingCr_ = false;
};

struct MalformedText {};

// Without an encoding, the first piece of the file tells it.
QStringList readLines(const QString &path, int maxLines, std::optional<TextFileEncoding> encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    std::optional<TextFileDecoder> decoder;
    if (encoding)
        decoder.emplace(*encoding);
    LineCollector lines(maxLines);
    while (!lines.full() && !file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        if (!decoder)
            decoder.emplace(detectTextFileEncoding(chunk, file.atEnd()));
        lines.feed(decoder->decode(chunk));
        if (decoder->hasError())
            throw MalformedText{};
    }
    return lines.finish();
}

} // namespace

QString csvSeparatorLabel(CsvSeparator separator) {
    switch (separator) {
    case CsvSeparator::comma: return QStringLiteral("Comma (,)");
    case CsvSeparator::semicolon: return QStringLiteral("Semicolon (;)");
    case CsvSeparator::tab: return QStringLiteral("Tab (\\t)");
    case CsvSeparator::pipe: return QStringLiteral("Pipe (|)");
    case CsvSeparator::custom: return QString::fromUtf8("Other\u2026");
    }
    return {};
}

QString csvSeparatorCharacter(CsvSeparator separator) {
    switch (separator) {
    case CsvSeparator::comma: return QStringLiteral(",");
    case CsvSeparator::semicolon: return QStringLiteral(";");
    case CsvSeparator::tab: return QStringLiteral("\t");
    case CsvSeparator::pipe: return QStringLiteral("|");
    case CsvSeparator::custom: return {};
    }
    return {};
}

QString csvPreviewColumnTypeLabel(CsvPreviewColumnType type) {
    switch (type) {
    case CsvPreviewColumnType::autoType: return QStringLiteral("Auto");
    case CsvPreviewColumnType::stringType: return QStringLiteral("String");
    case CsvPreviewColumnType::numeric: return QStringLiteral("Numeric");
    case CsvPreviewColumnType::date: return QStringLiteral("Date");
    case CsvPreviewColumnType::dateTime: return QStringLiteral("DateTime");
    case CsvPreviewColumnType::ignore: return QStringLiteral("Ignore");
    }
    return {};
}

QString csvPreviewColumnTypeKey(CsvPreviewColumnType type) {
    switch (type) {
    case CsvPreviewColumnType::autoType: return {};
    case CsvPreviewColumnType::stringType: return QStringLiteral("string");
    case CsvPreviewColumnType::numeric: return QStringLiteral("numeric");
    case CsvPreviewColumnType::date: return QStringLiteral("date");
    case CsvPreviewColumnType::dateTime: return QStringLiteral("datetime");
    case CsvPreviewColumnType::ignore: return QStringLiteral("ignore");
    }
    return {};
}

CsvPreviewColumnType csvPreviewColumnTypeFromKey(const QString &key) {
    if (key == QLatin1String("numeric"))
        return CsvPreviewColumnType::numeric;
    if (key == QLatin1String("date"))
        return CsvPreviewColumnType::date;
    if (key == QLatin1String("datetime"))
        return CsvPreviewColumnType::dateTime;
    if (key == QLatin1String("ignore"))
        return CsvPreviewColumnType::ignore;
    return CsvPreviewColumnType::stringType;
}

CsvPreviewColumnType csvColumnTypeFromAclField(const QString &type) {
    return csvPreviewColumnTypeFromKey(csvTypeKeyFromAclType(type));
}

QStringList readFirstTextLines(const QString &path, int maxLines) {
    try {
        return readLines(path, maxLines, std::nullopt);
    } catch (const MalformedText &) {
        return readLines(path, maxLines, TextFileEncoding::windows1252);
    }
}

QString suggestCsvTableNameFromPath(const QString &path) {
    QString fallback = QStringLiteral("imported_csv");
    QString base = QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base = base.left(dot);
    base = base.trimmed();
    if (base.isEmpty())
        return fallback;
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString name = base.replace(other, QStringLiteral("_")).replace(underscores, QStringLiteral("_"));
    while (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    if (name.isEmpty())
        return fallback;
    if (name.front().isDigit())
        name.prepend(QStringLiteral("t_"));
    return name;
}

bool isPlaceholderCsvTableName(const QString &name) {
    const QString trimmed = name.trimmed();
    static const QRegularExpression taskName(QStringLiteral("^Task\\d+$"), QRegularExpression::CaseInsensitiveOption);
    return trimmed.isEmpty() || trimmed == QLatin1String("imported_csv") || taskName.match(trimmed).hasMatch();
}

CsvImportWizardModel::CsvImportWizardModel() = default;

void CsvImportWizardModel::applyDelimiterFromStorage(const QString &delimiter) {
    const QString raw = decodeCsvDelimiterFromStorage(delimiter);
    for (CsvSeparator preset : {CsvSeparator::comma, CsvSeparator::semicolon, CsvSeparator::tab, CsvSeparator::pipe}) {
        if (raw == csvSeparatorCharacter(preset)) {
            separator_ = preset;
            customSeparator_.clear();
            rememberValidDelimiter(raw);
            return;
        }
    }
    separator_ = CsvSeparator::custom;
    customSeparator_ = raw.left(8);
    rememberValidDelimiter(customSeparator_);
}

void CsvImportWizardModel::setSavedOutputFields(const QList<AclField> &fields) { savedFields_ = fields; }

void CsvImportWizardModel::showSavedColumnsWithoutFile() {
    headerNames_.clear();
    for (const AclField &field : savedFields_)
        headerNames_.append(field.name());
    columns_ = ImportColumnModel(headerNames_);
    for (int i = 0; i < savedFields_.size(); ++i) {
        const AclField &field = savedFields_.at(i);
        columns_.setType(i, csvPreviewColumnTypeKey(csvColumnTypeFromAclField(field.type())));
        columns_.setDecimals(i, field.decimals().value_or(2));
        if (!(field.type() == QLatin1String("Numeric") && field.decimals()))
            columns_.resetDecimals(i);
    }
    syncDecimals();
}

void CsvImportWizardModel::rememberValidDelimiter(const QString &delimiter) {
    if (isValidCsvDelimiter(delimiter))
        lastValidDelimiter_ = delimiter;
}

void CsvImportWizardModel::setSeparator(CsvSeparator separator) {
    separator_ = separator;
    if (separator != CsvSeparator::custom)
        rememberValidDelimiter(csvSeparatorCharacter(separator));
    else
        rememberValidDelimiter(customSeparator_);
    syncColumns();
}

void CsvImportWizardModel::setCustomSeparator(const QString &text) {
    customSeparator_ = text.left(8);
    if (separator_ == CsvSeparator::custom)
        rememberValidDelimiter(customSeparator_);
    syncColumns();
}

QString CsvImportWizardModel::activeDelimiter() const {
    return separator_ == CsvSeparator::custom ? customSeparator_ : csvSeparatorCharacter(separator_);
}

QString CsvImportWizardModel::delimiterForPreview() const {
    const QString active = activeDelimiter();
    return isValidCsvDelimiter(active) ? active : lastValidDelimiter_;
}

std::optional<QString> CsvImportWizardModel::delimiterError() const {
    if (isValidCsvDelimiter(activeDelimiter()))
        return std::nullopt;
    if (separator_ == CsvSeparator::custom && customSeparator_.trimmed().isEmpty())
        return QStringLiteral("Enter a custom separator (up to 8 characters).");
    return QString::fromUtf8("Separator must be 1\u20138 characters and cannot contain line breaks.");
}

QString CsvImportWizardModel::delimiterDescription() const {
    if (separator_ != CsvSeparator::custom)
        return csvSeparatorLabel(separator_);
    return customSeparator_.isEmpty() ? QStringLiteral("(custom)") : customSeparator_;
}

void CsvImportWizardModel::setIgnoreRowsText(const QString &text) {
    ignoreRowsText_ = text;
    syncColumns();
}

int CsvImportWizardModel::ignoreFirstRows() const {
    bool ok = false;
    const qint64 value = ignoreRowsText_.trimmed().toLongLong(&ok);
    return ok ? int(std::clamp<qint64>(value, 0, kMaxIgnoreRows)) : 0;
}

QString CsvImportWizardModel::adjustedIgnoreRowsText(int delta) const {
    return QString::number(std::clamp(ignoreFirstRows() + delta, 0, kMaxIgnoreRows));
}

bool CsvImportWizardModel::needsMoreLines() const {
    return hasFile() && !loading_ && !error_ && rawLines_.size() < linesWanted() && readLimit_ < linesWanted();
}

void CsvImportWizardModel::beginLoad(const QString &path) {
    filePath_ = path;
    loading_ = true;
    error_.reset();
    rawLines_.clear();
    readLimit_ = linesWanted();
    invalidateParseCache();
}

void CsvImportWizardModel::loadSucceeded(const QStringList &lines) {
    loading_ = false;
    rawLines_ = lines;
    if ((isPlaceholderCsvTableName(tableName_) || tableName_ == suggestedTableName_) && filePath_)
        tableName_ = suggestedTableName_ = suggestCsvTableNameFromPath(*filePath_);
    syncColumns();
    if (!savedFields_.isEmpty())
        applySavedFieldsByName();
}

void CsvImportWizardModel::loadFailed(const QString &error) {
    loading_ = false;
    error_ = error;
    rawLines_.clear();
    invalidateParseCache();
}

void CsvImportWizardModel::replaceRawLines(const QStringList &lines) {
    rawLines_ = lines;
    readLimit_ = std::max(readLimit_, linesWanted());
    syncColumns();
}

void CsvImportWizardModel::invalidateParseCache() const {
    parsedRowsCache_.clear();
    parsedDelimiter_.reset();
    parsedIgnoreRows_.reset();
}

const QList<QStringList> &CsvImportWizardModel::parsedRows() const {
    const QString delimiter = delimiterForPreview();
    const int ignore = ignoreFirstRows();
    if (parsedDelimiter_ == delimiter && parsedIgnoreRows_ == ignore)
        return parsedRowsCache_;
    parsedDelimiter_ = delimiter;
    parsedIgnoreRows_ = ignore;
    parsedRowsCache_ = parseDelimitedCsvRecords(rawLines_.mid(ignore), delimiter);
    return parsedRowsCache_;
}

QList<QStringList> CsvImportWizardModel::previewDataRows() const {
    const QList<QStringList> &rows = parsedRows();
    return rows.size() >= 2 ? rows.mid(1) : QList<QStringList>();
}

QStringList CsvImportWizardModel::columnSamples(int column) const {
    QStringList samples;
    const QList<QStringList> &rows = parsedRows();
    for (qsizetype r = 1; r < rows.size() && samples.size() < kMaxSamples; ++r) {
        if (column < rows.at(r).size()) {
            const QString cell = rows.at(r).at(column).trimmed();
            if (!cell.isEmpty())
                samples.append(cell);
        }
    }
    return samples;
}

void CsvImportWizardModel::syncColumns() {
    invalidateParseCache();
    const QList<QStringList> &rows = parsedRows();
    if (rows.isEmpty()) {
        // Saved columns shown without a file stay until a file is read.
        if (hasFile()) {
            headerNames_.clear();
            columns_ = ImportColumnModel();
        }
        return;
    }
    headerNames_.clear();
    const QStringList &header = rows.first();
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = header.at(i).trimmed();
        headerNames_.append(name.isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : name);
    }
    columns_.setColumnNames(headerNames_);
    for (int i = 0; i < columnCount(); ++i)
        inferColumn(i);
}

void CsvImportWizardModel::inferColumn(int column) {
    const QStringList samples = columnSamples(column);
    const ImportColumn &current = columns_.at(column);
    InferredImportColumn inferred;
    if (!current.typeSet) {
        switch (inferTextColumnKind(samples)) {
        case InferredTextColumnKind::numeric: inferred.typeKey = QStringLiteral("numeric"); break;
        case InferredTextColumnKind::date: inferred.typeKey = QStringLiteral("date"); break;
        case InferredTextColumnKind::dateTime: inferred.typeKey = QStringLiteral("datetime"); break;
        case InferredTextColumnKind::string: inferred.typeKey = QStringLiteral("string"); break;
        }
    }
    const QString resolved = current.typeSet ? current.typeKey : inferred.typeKey;
    if (resolved == QLatin1String("date"))
        inferred.dateFormatId = storageId(inferTextDateFormat(samples));
    else if (current.dateFormatId.isEmpty())
        inferred.dateFormatId = storageId(TextDateFormat::isoYmd);
    if (resolved == QLatin1String("datetime"))
        inferred.dateTimeFormatId = storageId(inferTextDateTimeFormat(samples));
    else if (current.dateTimeFormatId.isEmpty())
        inferred.dateTimeFormatId = storageId(TextDateTimeFormat::isoDateTime);
    inferred.decimals = resolved == QLatin1String("numeric") ? guessNumericDecimalsFromSamples(samples) : 0;
    columns_.applyInferred(column, inferred);
}

void CsvImportWizardModel::syncDecimals() {
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_.at(i).decimalsSet)
            continue;
        InferredImportColumn inferred;
        inferred.decimals =
            columns_.at(i).typeKey == QLatin1String("numeric") ? guessNumericDecimalsFromSamples(columnSamples(i)) : 0;
        columns_.applyInferred(i, inferred);
    }
}

void CsvImportWizardModel::applySavedFieldsByName() {
    QHash<QString, AclField> byName;
    for (const AclField &field : savedFields_)
        byName.insert(field.name(), field);
    for (int i = 0; i < columnCount(); ++i) {
        const auto found = byName.constFind(headerNames_.at(i));
        if (found == byName.constEnd())
            continue;
        columns_.setType(i, csvPreviewColumnTypeKey(csvColumnTypeFromAclField(found->type())));
        if (found->type() == QLatin1String("Numeric")) {
            columns_.setDecimals(i, found->decimals().value_or(2));
            if (!found->decimals())
                columns_.resetDecimals(i);
        }
    }
    // Formats are not re-inferred here: a column made a date only by its saved field keeps its format.
    syncDecimals();
}

CsvPreviewColumnType CsvImportWizardModel::columnChoice(int column) const {
    if (column < 0 || column >= columns_.size() || !columns_.at(column).typeSet)
        return CsvPreviewColumnType::autoType;
    return csvPreviewColumnTypeFromKey(columns_.at(column).typeKey);
}

CsvPreviewColumnType CsvImportWizardModel::resolvedColumnType(int column) const {
    if (column < 0 || column >= columns_.size())
        return CsvPreviewColumnType::stringType;
    return csvPreviewColumnTypeFromKey(columns_.at(column).typeKey);
}

int CsvImportWizardModel::resolvedDecimals(int column) const {
    if (column < 0 || column >= columns_.size())
        return 2;
    return clampDecimals(columns_.at(column).decimals);
}

TextDateFormat CsvImportWizardModel::resolvedDateFormat(int column) const {
    if (column >= 0 && column < columns_.size() && resolvedColumnType(column) == CsvPreviewColumnType::date) {
        if (const auto format = textDateFormatFromStorageId(columns_.at(column).dateFormatId))
            return *format;
    }
    return inferTextDateFormat(columnSamples(column));
}

TextDateTimeFormat CsvImportWizardModel::resolvedDateTimeFormat(int column) const {
    std::optional<TextDateTimeFormat> format;
    if (column >= 0 && column < columns_.size() && resolvedColumnType(column) == CsvPreviewColumnType::dateTime)
        format = textDateTimeFormatFromStorageId(columns_.at(column).dateTimeFormatId);
    else
        format = inferTextDateTimeFormat(columnSamples(column));
    if (!format || *format == TextDateTimeFormat::isoDateTimeSeconds)
        return TextDateTimeFormat::isoDateTime;
    return *format;
}

QString CsvImportWizardModel::formattedCell(int column, const QString &raw) const {
    switch (resolvedColumnType(column)) {
    case CsvPreviewColumnType::numeric:
        return formatImportPreviewCell(raw, std::nullopt, std::nullopt, resolvedDecimals(column),
                                       QStringLiteral("numeric"));
    case CsvPreviewColumnType::date:
        return formatImportPreviewCell(raw, resolvedDateFormat(column), std::nullopt, std::nullopt,
                                       QStringLiteral("date"));
    case CsvPreviewColumnType::dateTime:
        return formatImportPreviewCell(raw, std::nullopt, resolvedDateTimeFormat(column), std::nullopt,
                                       QStringLiteral("datetime"));
    default: return formatImportPreviewCell(raw, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("string"));
    }
}

void CsvImportWizardModel::setColumnType(int column, CsvPreviewColumnType type) {
    if (column < 0 || column >= columns_.size())
        return;
    if (type == CsvPreviewColumnType::autoType)
        columns_.resetType(column);
    else
        columns_.setType(column, csvPreviewColumnTypeKey(type));
    columns_.resetDecimals(column);
    columns_.resetDateFormat(column);
    columns_.resetDateTimeFormat(column);
    inferColumn(column);
    syncDecimals();
}

void CsvImportWizardModel::setDateFormat(int column, TextDateFormat format) {
    columns_.setDateFormat(column, storageId(format));
}

void CsvImportWizardModel::setDateTimeFormat(int column, TextDateTimeFormat format) {
    columns_.setDateTimeFormat(column, storageId(format));
}

void CsvImportWizardModel::setDecimals(int column, int decimals) { columns_.setDecimals(column, decimals); }

ImportColumnModel CsvImportWizardModel::importColumns() const {
    ImportColumnModel model(headerNames_);
    for (int i = 0; i < columnCount(); ++i) {
        const CsvPreviewColumnType type = resolvedColumnType(i);
        model.setType(i, csvPreviewColumnTypeKey(type));
        if (type == CsvPreviewColumnType::date)
            model.setDateFormat(i, storageId(resolvedDateFormat(i)));
        if (type == CsvPreviewColumnType::dateTime)
            model.setDateTimeFormat(i, storageId(resolvedDateTimeFormat(i)));
        model.setDecimals(i, type == CsvPreviewColumnType::numeric ? resolvedDecimals(i) : 0);
    }
    return model;
}

QList<AclField> CsvImportWizardModel::outputFields() const {
    QList<AclField> fields;
    for (int i = 0; i < columnCount(); ++i) {
        QString name = headerNames_.at(i).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Column_%1").arg(i + 1);
        switch (resolvedColumnType(i)) {
        case CsvPreviewColumnType::numeric:
            fields.append(AclField(name, QStringLiteral("Numeric"), i + 1, 24, resolvedDecimals(i)));
            break;
        case CsvPreviewColumnType::date: fields.append(AclField(name, QStringLiteral("Date"), i + 1, 10)); break;
        case CsvPreviewColumnType::dateTime:
            fields.append(AclField(name, QStringLiteral("Datetime"), i + 1, 20));
            break;
        case CsvPreviewColumnType::ignore: fields.append(AclField(name, QStringLiteral("Ignore"), i + 1, 0)); break;
        default: fields.append(AclField(name, normalizeAclFieldCategory(QStringLiteral("String")), i + 1, 255)); break;
        }
    }
    return fields;
}

QList<AclField> CsvImportWizardModel::importedOutputFields() const {
    QList<AclField> fields = outputFields();
    fields.removeIf([](const AclField &f) { return f.type() == QLatin1String("Ignore"); });
    return fields;
}

std::optional<QString> CsvImportWizardModel::importRefusal(CsvImportScreenMode mode) const {
    if (mode == CsvImportScreenMode::visualFlowTaskOnly && filePath_ && filePath_->contains(QLatin1Char('|')))
        return QStringLiteral("An Import Data task cannot keep a file path that contains \"|\". Rename the file "
                              "or its folder.");
    if (std::optional<QString> error = delimiterError())
        return error;
    if (tableName_.trimmed().isEmpty())
        return QStringLiteral("Please enter a table name.");
    bool any = false;
    for (int i = 0; i < columnCount(); ++i)
        any = any || resolvedColumnType(i) != CsvPreviewColumnType::ignore;
    if (!any)
        return QStringLiteral("All columns are set to Ignore. Select at least one column to import.");
    return std::nullopt;
}

CsvImportTaskInput CsvImportWizardModel::importInput() const {
    return {filePath_.value_or(QString()), activeDelimiter(), ignoreFirstRows()};
}

ImportRequest CsvImportWizardModel::importRequest() const {
    ImportRequest request;
    request.kind = QStringLiteral("CSV");
    request.tableName = tableName_.trimmed();
    request.configuration =
        encodeCsvImportTaskInputData(filePath_.value_or(QString()), activeDelimiter(), ignoreFirstRows());
    request.columns = importColumns();
    request.source = QStringLiteral("csv_import");
    return request;
}

CsvImportWizardSaveResult CsvImportWizardModel::saveResult() const {
    return {filePath_.value_or(QString()), activeDelimiter(), tableName_.trimmed(), outputFields(), ignoreFirstRows()};
}

} // namespace kto
