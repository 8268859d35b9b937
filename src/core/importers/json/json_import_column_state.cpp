#include "importers/json/json_import_column_state.h"

#include "importers/import_column_names.h"
#include "importers/import_data_output_fields.h"
#include "importers/json/json_row_loader.h"
#include "project/duckdb_type_inference.h"

#include <algorithm>

namespace kto {

namespace {

constexpr qsizetype kMaxSamples = 80;

// A column of numbers is Numeric as a delimited file's would be, its amounts past 18 digits held in DECIMAL(38, d)
// by the load, with as many of the decimals its values show as leave its widest amount room in those 38 digits;
// only a number that even alone needs more than those keeps the column text, which keeps it as written.
std::optional<int> fittingDecimals(const QStringList &samples) {
    return guessNumericDecimalsFittingDigits(samples, kWideImportDecimalDigits);
}

bool numbersFitTheTable(const QStringList &samples) {
    return fittingDecimals(samples) && std::all_of(samples.begin(), samples.end(), [](const QString &sample) {
               return sample.trimmed().isEmpty() ||
                      exactDecimalText(sample, guessNumericDecimalsFromSamples({sample}), kWideImportDecimalDigits)
                          .has_value();
           });
}

JsonPreviewColumnType guessedType(const QStringList &samples) {
    switch (inferTextColumnKind(samples)) {
    case InferredTextColumnKind::numeric:
        return numbersFitTheTable(samples) ? JsonPreviewColumnType::numeric : JsonPreviewColumnType::stringType;
    case InferredTextColumnKind::date: return JsonPreviewColumnType::date;
    case InferredTextColumnKind::dateTime: return JsonPreviewColumnType::dateTime;
    case InferredTextColumnKind::string: break;
    }
    return JsonPreviewColumnType::stringType;
}

bool isKey(const ImportColumn &column, JsonPreviewColumnType type) { return column.typeKey == typeKey(type); }

} // namespace

QString label(JsonPreviewColumnType type) {
    switch (type) {
    case JsonPreviewColumnType::stringType: return QStringLiteral("String");
    case JsonPreviewColumnType::numeric: return QStringLiteral("Numeric");
    case JsonPreviewColumnType::date: return QStringLiteral("Date");
    case JsonPreviewColumnType::dateTime: return QStringLiteral("DateTime");
    case JsonPreviewColumnType::ignore: return QStringLiteral("Ignore");
    }
    return QStringLiteral("String");
}

QString typeKey(JsonPreviewColumnType type) {
    switch (type) {
    case JsonPreviewColumnType::stringType: return QStringLiteral("string");
    case JsonPreviewColumnType::numeric: return QStringLiteral("numeric");
    case JsonPreviewColumnType::date: return QStringLiteral("date");
    case JsonPreviewColumnType::dateTime: return QStringLiteral("datetime");
    case JsonPreviewColumnType::ignore: return QStringLiteral("ignore");
    }
    return QStringLiteral("string");
}

JsonPreviewColumnType jsonPreviewColumnTypeFromKey(const QString &key) {
    for (JsonPreviewColumnType type : kJsonPreviewColumnTypes)
        if (type != JsonPreviewColumnType::stringType && typeKey(type) == key)
            return type;
    return JsonPreviewColumnType::stringType;
}

QList<QStringList> JsonImportColumnState::previewDataRows() const {
    QList<QStringList> rows;
    rows.reserve(records_.size());
    for (const auto &record : records_) {
        QStringList row;
        for (const QString &key : keys_)
            row.append(record.value(key));
        rows.append(row);
    }
    return rows;
}

QStringList JsonImportColumnState::columnSamples(qsizetype index) const {
    QStringList samples;
    if (index < 0 || index >= keys_.size())
        return samples;
    for (const auto &record : records_) {
        const QString text = record.value(keys_[index]).trimmed();
        if (text.isEmpty())
            continue;
        samples.append(text);
        if (samples.size() >= kMaxSamples)
            break;
    }
    return samples;
}

void JsonImportColumnState::syncColumnTypes(const QStringList &keys,
                                            const QList<QHash<QString, QString>> &previewRecords) {
    keys_ = keys;
    records_ = previewRecords;
    const qsizetype n = keys_.size();
    const QList<ImportColumn> old = columns_;
    if (n == 0) {
        columns_.clear();
        return;
    }
    if (columns_.size() == n) {
        for (qsizetype i = 0; i < n; ++i)
            if (!columns_[i].typeSet)
                columns_[i].typeKey = typeKey(guessedType(columnSamples(i)));
    } else {
        // The number of columns changed: fresh guesses, with the flagged entries kept by position.
        columns_ = QList<ImportColumn>(n);
        for (qsizetype i = 0; i < n; ++i) {
            columns_[i].name = keys_[i];
            columns_[i].typeKey = typeKey(guessedType(columnSamples(i)));
            if (i < old.size() && old[i].typeSet) {
                columns_[i].typeKey = old[i].typeKey;
                columns_[i].typeSet = true;
            }
        }
    }
    syncFormats(old);
}

// The date, date-time and decimals syncs: entries not flagged follow their column's type; when the
// number of columns changed, flagged old entries are carried over by position.
void JsonImportColumnState::syncFormats(const QList<ImportColumn> &old) {
    const bool sameLength = old.size() == columns_.size();
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        ImportColumn &c = columns_[i];
        const bool carried = !sameLength && i < old.size();
        if (carried && old[i].dateFormatSet) {
            c.dateFormatId = old[i].dateFormatId;
            c.dateFormatSet = true;
        } else if (!c.dateFormatSet && (isKey(c, JsonPreviewColumnType::date) || !sameLength)) {
            c.dateFormatId = storageId(isKey(c, JsonPreviewColumnType::date) ? inferTextDateFormat(columnSamples(i))
                                                                             : TextDateFormat::isoYmd);
        }
        if (carried && old[i].dateTimeFormatSet) {
            c.dateTimeFormatId = old[i].dateTimeFormatId;
            c.dateTimeFormatSet = true;
        } else if (!c.dateTimeFormatSet && (isKey(c, JsonPreviewColumnType::dateTime) || !sameLength)) {
            c.dateTimeFormatId =
                storageId(isKey(c, JsonPreviewColumnType::dateTime) ? inferTextDateTimeFormat(columnSamples(i))
                                                                    : TextDateTimeFormat::isoDateTime);
        }
        if (carried && old[i].decimalsSet) {
            c.decimals = old[i].decimals;
            c.decimalsSet = true;
        } else if (!c.decimalsSet) {
            const QStringList samples = columnSamples(i);
            c.decimals = isKey(c, JsonPreviewColumnType::numeric)
                             ? fittingDecimals(samples).value_or(guessNumericDecimalsFromSamples(samples))
                             : 0;
        }
    }
}

void JsonImportColumnState::applyColumnTypesFromConfig(const ImportColumnLists &lists) {
    const qsizetype m = lists.columnNames.size();
    columns_ = QList<ImportColumn>(m);
    for (qsizetype i = 0; i < m; ++i) {
        ImportColumn &c = columns_[i];
        c.name = lists.columnNames[i];
        const JsonPreviewColumnType type =
            jsonPreviewColumnTypeFromKey(i < lists.columnTypes.size() ? lists.columnTypes[i] : QString());
        c.typeKey = typeKey(type);
        c.typeSet = true;
        const QString dateId = i < lists.columnDateFormats.size() ? lists.columnDateFormats[i] : QString();
        c.dateFormatId = storageId(textDateFormatFromStorageId(dateId).value_or(TextDateFormat::isoYmd));
        c.dateFormatSet = !dateId.isEmpty();
        const QString dateTimeId = i < lists.columnDateTimeFormats.size() ? lists.columnDateTimeFormats[i] : QString();
        c.dateTimeFormatId =
            storageId(textDateTimeFormatFromStorageId(dateTimeId).value_or(TextDateTimeFormat::isoDateTime));
        c.dateTimeFormatSet = !dateTimeId.isEmpty();
        const bool numeric = type == JsonPreviewColumnType::numeric;
        c.decimals = numeric ? (i < lists.columnDecimals.size() ? std::clamp(lists.columnDecimals[i], 0, 8) : 2) : 0;
        c.decimalsSet = lists.columnDecimalsExplicit && numeric;
    }
}

void JsonImportColumnState::restoreBeforeData(const QStringList &sourceKeys, const ImportColumnLists &lists) {
    keys_ = sourceKeys;
    records_.clear();
    applyColumnTypesFromConfig(lists);
    for (ImportColumn &c : columns_) {
        c.dateFormatSet = true;
        c.dateTimeFormatSet = true;
    }
}

void JsonImportColumnState::clearPreview() {
    keys_.clear();
    records_.clear();
}

void JsonImportColumnState::onColumnTypeChanged(qsizetype index, JsonPreviewColumnType type) {
    if (index < 0 || index >= columns_.size())
        return;
    ImportColumn &c = columns_[index];
    c.typeKey = typeKey(type);
    c.typeSet = true;
    c.decimalsSet = false;
    if (type == JsonPreviewColumnType::date) {
        c.dateFormatId = storageId(inferTextDateFormat(columnSamples(index)));
        c.dateFormatSet = false;
    } else if (type == JsonPreviewColumnType::dateTime) {
        c.dateTimeFormatId = storageId(inferTextDateTimeFormat(columnSamples(index)));
        c.dateTimeFormatSet = false;
    }
    syncFormats(columns_);
}

void JsonImportColumnState::onDateFormatChanged(qsizetype index, TextDateFormat format) {
    if (index < 0 || index >= columns_.size())
        return;
    columns_[index].dateFormatId = storageId(format);
    columns_[index].dateFormatSet = true;
}

void JsonImportColumnState::onDateTimeFormatChanged(qsizetype index, TextDateTimeFormat format) {
    if (index < 0 || index >= columns_.size())
        return;
    columns_[index].dateTimeFormatId = storageId(format);
    columns_[index].dateTimeFormatSet = true;
}

void JsonImportColumnState::onDecimalsChanged(qsizetype index, int decimals) {
    if (index < 0 || index >= columns_.size())
        return;
    columns_[index].decimals = std::clamp(decimals, 0, 8);
    columns_[index].decimalsSet = true;
}

JsonPreviewColumnType JsonImportColumnState::columnType(qsizetype index) const {
    return index >= 0 && index < columns_.size() ? jsonPreviewColumnTypeFromKey(columns_[index].typeKey)
                                                 : JsonPreviewColumnType::stringType;
}

TextDateFormat JsonImportColumnState::resolvedDateFormat(qsizetype index) const {
    if (rule_ == FormatRule::heldEntry)
        return index >= 0 && index < columns_.size()
                   ? textDateFormatFromStorageId(columns_[index].dateFormatId).value_or(TextDateFormat::isoYmd)
                   : TextDateFormat::isoYmd;
    if (index >= 0 && index < columns_.size() && columnType(index) == JsonPreviewColumnType::date)
        return textDateFormatFromStorageId(columns_[index].dateFormatId).value_or(TextDateFormat::isoYmd);
    return inferTextDateFormat(columnSamples(index));
}

TextDateTimeFormat JsonImportColumnState::resolvedDateTimeFormat(qsizetype index) const {
    if (rule_ == FormatRule::heldEntry)
        return index >= 0 && index < columns_.size() ? textDateTimeFormatFromStorageId(columns_[index].dateTimeFormatId)
                                                           .value_or(TextDateTimeFormat::isoDateTime)
                                                     : TextDateTimeFormat::isoDateTime;
    if (index >= 0 && index < columns_.size() && columnType(index) == JsonPreviewColumnType::dateTime) {
        const auto stored = textDateTimeFormatFromStorageId(columns_[index].dateTimeFormatId);
        return stored && offeredTextDateTimeFormats().contains(*stored) ? *stored : TextDateTimeFormat::isoDateTime;
    }
    return inferTextDateTimeFormat(columnSamples(index));
}

int JsonImportColumnState::resolvedDecimals(qsizetype index) const {
    return index >= 0 && index < columns_.size() ? std::clamp(columns_[index].decimals, 0, 8) : 2;
}

QStringList JsonImportColumnState::resolvedColumnNames() const { return sanitizeImportColumnNames(keys_); }

ImportColumnLists JsonImportColumnState::columnListsForConfig() const {
    ImportColumnModel model(resolvedColumnNames());
    for (qsizetype i = 0; i < model.size(); ++i) {
        const JsonPreviewColumnType type = columnType(i);
        model.setType(i, typeKey(type));
        model.setDateFormat(i, type == JsonPreviewColumnType::date ? storageId(resolvedDateFormat(i)) : QString());
        model.setDateTimeFormat(i, type == JsonPreviewColumnType::dateTime ? storageId(resolvedDateTimeFormat(i))
                                                                           : QString());
        model.setDecimals(i, type == JsonPreviewColumnType::numeric ? resolvedDecimals(i) : 0);
    }
    return model.toColumnLists();
}

QList<AclField> JsonImportColumnState::aclFieldsForConfig(const ImportColumnLists &lists) {
    return aclFieldsFromImportColumns(lists);
}

} // namespace kto
