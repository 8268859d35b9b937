#include "wizards/parquet_import_wizard_model.h"

#include "engine/duckdb_exception.h"
#include "importers/importer_registry.h"
#include "importers/local_import_file.h"
#include "importers/parquet/parquet_file_check.h"
#include "importers/parquet/parquet_import_sql.h"
#include "project/duckdb_manager.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

int clampDecimals(int d) { return std::clamp(d, 0, 8); }

QString firstText(const ResultRow &row, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        const QString key = QString::fromLatin1(name);
        if (row.contains(key))
            return row.value(key).toString().trimmed();
    }
    return {};
}

[[noreturn]] void failWith(const QString &text) { throw std::runtime_error(text.toStdString()); }

} // namespace

QString parquetColumnUiTypeLabel(ParquetColumnUiType type) {
    switch (type) {
    case ParquetColumnUiType::asFile: return QStringLiteral("As file");
    case ParquetColumnUiType::stringType: return QStringLiteral("String");
    case ParquetColumnUiType::numeric: return QStringLiteral("Numeric");
    case ParquetColumnUiType::date: return QStringLiteral("Date");
    case ParquetColumnUiType::dateTime: return QStringLiteral("DateTime");
    case ParquetColumnUiType::ignore: return QStringLiteral("Ignore");
    }
    return {};
}

QString parquetColumnUiTypeKey(ParquetColumnUiType type) {
    switch (type) {
    case ParquetColumnUiType::asFile: return QStringLiteral("keep");
    case ParquetColumnUiType::stringType: return QStringLiteral("string");
    case ParquetColumnUiType::numeric: return QStringLiteral("numeric");
    case ParquetColumnUiType::date: return QStringLiteral("date");
    case ParquetColumnUiType::dateTime: return QStringLiteral("datetime");
    case ParquetColumnUiType::ignore: return QStringLiteral("ignore");
    }
    return {};
}

ParquetColumnUiType parquetColumnUiTypeFromKey(const QString &key) {
    const QString k = key.toLower();
    if (k == QLatin1String("string"))
        return ParquetColumnUiType::stringType;
    if (k == QLatin1String("numeric"))
        return ParquetColumnUiType::numeric;
    if (k == QLatin1String("date"))
        return ParquetColumnUiType::date;
    if (k == QLatin1String("datetime"))
        return ParquetColumnUiType::dateTime;
    if (k == QLatin1String("ignore"))
        return ParquetColumnUiType::ignore;
    return ParquetColumnUiType::asFile;
}

ParquetFilePreview readParquetFilePreview(DuckDbManager &manager, const QString &duckDbPath, const QString &path) {
    if (!QFileInfo(path).isFile())
        failWith(QStringLiteral("File not found."));
    try {
        requireLocalImportFile(QStringLiteral("Parquet"), path);
    } catch (const std::exception &e) {
        failWith(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
    }
    ParquetFilePreview preview;
    try {
        if (!duckDbPath.trimmed().isEmpty())
            manager.ensureOpen(DuckDbManager::normalizePath(duckDbPath.trimmed()));
        if (!manager.isOpen())
            failWith(QStringLiteral("Bad state: No Korvel project is currently open."));
        for (const ResultRow &row : manager.query(buildDescribeParquetSql(path))) {
            const QString name = firstText(row, {"column_name", "Column Name", "name"});
            if (name.isEmpty())
                continue;
            preview.columnNames.append(name);
            preview.duckDbTypes.append(firstText(row, {"column_type", "Column Type", "type"}));
        }
        if (preview.columnNames.isEmpty())
            failWith(QStringLiteral("Bad state: No columns found in Parquet file."));
        // An amount past 15 digits as its own digits, not rounded through a double ("1e+16").
        preview.rows = manager.query(buildParquetPreviewSql(path), {}, ExactValues::asText);
    } catch (const DuckDbException &e) {
        // A damaged footer in words, in the database error's text form.
        const std::optional<QString> refusal = parquetFileRefusal(path);
        failWith(refusal ? QStringLiteral("DuckDbException: ") + *refusal : e.toString());
    }
    return preview;
}

void ParquetImportWizardModel::beginLoad(const QString &path) {
    loading_ = true;
    error_.reset();
    filePath_ = path;
    const QString current = tableName_.trimmed();
    if (current.isEmpty() || current == QLatin1String("imported_parquet"))
        tableName_ = QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
}

void ParquetImportWizardModel::loadSucceeded(const ParquetFilePreview &preview) {
    loading_ = false;
    preview_ = preview;
    columns_ = ImportColumnModel(preview.columnNames);
    for (int i = 0; i < columnCount(); ++i) {
        columns_.setType(i, QStringLiteral("keep"));
        columns_.setDecimals(i, parquetDecimalsFromDuckDbType(duckDbType(i)).value_or(2));
        columns_.setDateFormat(i, storageId(TextDateFormat::isoYmd));
        columns_.setDateTimeFormat(i, storageId(TextDateTimeFormat::isoDateTimeMs));
    }
    QHash<QString, AclField> byName;
    for (const AclField &field : savedFields_)
        byName.insert(field.name(), field);
    for (int i = 0; i < columnCount(); ++i) {
        const auto found = byName.constFind(preview.columnNames.at(i));
        if (found == byName.constEnd())
            continue;
        const bool kept = found->aclFieldType().value_or(QString()).startsWith(QLatin1String("parquet_keep"));
        columns_.setType(
            i, kept ? QStringLiteral("keep")
                    : parquetColumnUiTypeKey(parquetColumnUiTypeFromKey(parquetTypeKeyFromAclType(found->type()))));
        if (found->decimals())
            columns_.setDecimals(i, *found->decimals());
    }
}

void ParquetImportWizardModel::loadFailed(const QString &error) {
    loading_ = false;
    error_ = error;
    preview_ = {};
    columns_ = ImportColumnModel();
}

QString ParquetImportWizardModel::duckDbType(int column) const {
    return column >= 0 && column < preview_.duckDbTypes.size() ? preview_.duckDbTypes.at(column) : QString();
}

ParquetColumnUiType ParquetImportWizardModel::columnType(int column) const {
    if (column < 0 || column >= columns_.size())
        return ParquetColumnUiType::asFile;
    return parquetColumnUiTypeFromKey(columns_.at(column).typeKey);
}

int ParquetImportWizardModel::resolvedDecimals(int column) const {
    return column >= 0 && column < columns_.size() ? clampDecimals(columns_.at(column).decimals) : 2;
}

TextDateFormat ParquetImportWizardModel::resolvedDateFormat(int column) const {
    if (column < 0 || column >= columns_.size())
        return TextDateFormat::isoYmd;
    return textDateFormatFromStorageId(columns_.at(column).dateFormatId).value_or(TextDateFormat::isoYmd);
}

TextDateTimeFormat ParquetImportWizardModel::resolvedDateTimeFormat(int column) const {
    if (column < 0 || column >= columns_.size())
        return TextDateTimeFormat::isoDateTimeMs;
    const auto format = textDateTimeFormatFromStorageId(columns_.at(column).dateTimeFormatId);
    if (format == TextDateTimeFormat::isoDateTimeSeconds)
        return TextDateTimeFormat::isoDateTime;
    return format.value_or(TextDateTimeFormat::isoDateTimeMs);
}

void ParquetImportWizardModel::setColumnType(int column, ParquetColumnUiType type) {
    columns_.setType(column, parquetColumnUiTypeKey(type));
}

void ParquetImportWizardModel::setDecimals(int column, int decimals) { columns_.setDecimals(column, decimals); }

void ParquetImportWizardModel::setDateFormat(int column, TextDateFormat format) {
    columns_.setDateFormat(column, storageId(format));
}

void ParquetImportWizardModel::setDateTimeFormat(int column, TextDateTimeFormat format) {
    columns_.setDateTimeFormat(column, storageId(format));
}

ImportColumnModel ParquetImportWizardModel::importColumns() const {
    ImportColumnModel model(preview_.columnNames);
    for (int i = 0; i < columnCount(); ++i) {
        const ParquetColumnUiType type = columnType(i);
        model.setType(i, parquetColumnUiTypeKey(type));
        if (type == ParquetColumnUiType::date)
            model.setDateFormat(i, storageId(resolvedDateFormat(i)));
        if (type == ParquetColumnUiType::dateTime)
            model.setDateTimeFormat(i, storageId(resolvedDateTimeFormat(i)));
        if (type == ParquetColumnUiType::numeric)
            model.setDecimals(i, resolvedDecimals(i));
    }
    return model;
}

QList<AclField> ParquetImportWizardModel::outputFields() const {
    QList<AclField> fields;
    for (int i = 0; i < columnCount(); ++i) {
        const ParquetColumnUiType type = columnType(i);
        const QString &name = preview_.columnNames.at(i);
        if (type == ParquetColumnUiType::asFile) {
            const QString duckType = duckDbType(i);
            QString key = parquetTypeKeyFromDuckDbType(duckType);
            if (key == QLatin1String("keep"))
                key = QStringLiteral("string");
            std::optional<int> decimals;
            if (key == QLatin1String("numeric"))
                decimals = parquetDecimalsFromDuckDbType(duckType).value_or(2);
            fields.append(AclField(name, normalizeAclFieldCategory(aclTypeFromParquetTypeKey(key)), i + 1, 0, decimals,
                                   QStringLiteral("parquet_keep:") + duckType));
            continue;
        }
        std::optional<int> decimals;
        if (type == ParquetColumnUiType::numeric)
            decimals = resolvedDecimals(i);
        std::optional<QString> aclFieldType;
        if (type == ParquetColumnUiType::ignore)
            aclFieldType = QStringLiteral("parquet_ignore");
        fields.append(AclField(name, normalizeAclFieldCategory(aclTypeFromParquetTypeKey(parquetColumnUiTypeKey(type))),
                               i + 1, 0, decimals, aclFieldType));
    }
    return fields;
}

std::optional<QString> ParquetImportWizardModel::importRefusal() const {
    if (tableName_.trimmed().isEmpty())
        return QStringLiteral("Please enter a table name.");
    for (int i = 0; i < columnCount(); ++i) {
        if (columnType(i) != ParquetColumnUiType::ignore)
            return std::nullopt;
    }
    return QStringLiteral("All columns are set to Ignore. Select at least one column to import.");
}

ImportRequest ParquetImportWizardModel::importRequest() const {
    ImportRequest request;
    request.kind = QStringLiteral("PARQUET");
    request.tableName = tableName_.trimmed();
    request.configuration = encodeParquetImportTaskInputData(filePath_.value_or(QString()));
    request.columns = importColumns();
    request.source = QStringLiteral("parquet_import");
    return request;
}

ParquetImportWizardSaveResult ParquetImportWizardModel::saveResult() const {
    return {filePath_.value_or(QString()), tableName_.trimmed(), outputFields()};
}

} // namespace kto
