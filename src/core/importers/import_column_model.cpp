#include "importers/import_column_model.h"

#include <algorithm>

namespace kto {

namespace {

int clampedDecimals(int decimals) { return std::clamp(decimals, 0, 8); }

std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ImportColumnModel::ImportColumnModel(const QStringList &names) { setColumnNames(names); }

QStringList ImportColumnModel::names() const {
    QStringList out;
    for (const ImportColumn &column : columns_)
        out.append(column.name);
    return out;
}

void ImportColumnModel::setColumnNames(const QStringList &names) {
    columns_.resize(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        columns_[i].name = names.at(i);
}

ImportColumn *ImportColumnModel::column(qsizetype index) {
    return index >= 0 && index < columns_.size() ? &columns_[index] : nullptr;
}

void ImportColumnModel::setType(qsizetype index, const QString &typeKey) {
    if (ImportColumn *c = column(index)) {
        c->typeKey = typeKey;
        c->typeSet = true;
    }
}

void ImportColumnModel::setDateFormat(qsizetype index, const QString &storageId) {
    if (ImportColumn *c = column(index)) {
        c->dateFormatId = storageId;
        c->dateFormatSet = true;
    }
}

void ImportColumnModel::setDateTimeFormat(qsizetype index, const QString &storageId) {
    if (ImportColumn *c = column(index)) {
        c->dateTimeFormatId = storageId;
        c->dateTimeFormatSet = true;
    }
}

void ImportColumnModel::setDecimals(qsizetype index, int decimals) {
    if (ImportColumn *c = column(index)) {
        c->decimals = clampedDecimals(decimals);
        c->decimalsSet = true;
    }
}

void ImportColumnModel::resetType(qsizetype index) {
    if (ImportColumn *c = column(index))
        c->typeSet = false;
}

void ImportColumnModel::resetDateFormat(qsizetype index) {
    if (ImportColumn *c = column(index))
        c->dateFormatSet = false;
}

void ImportColumnModel::resetDateTimeFormat(qsizetype index) {
    if (ImportColumn *c = column(index))
        c->dateTimeFormatSet = false;
}

void ImportColumnModel::resetDecimals(qsizetype index) {
    if (ImportColumn *c = column(index))
        c->decimalsSet = false;
}

void ImportColumnModel::applyInferred(qsizetype index, const InferredImportColumn &inferred) {
    ImportColumn *c = column(index);
    if (!c)
        return;
    if (!c->typeSet && !inferred.typeKey.isEmpty())
        c->typeKey = inferred.typeKey;
    if (!c->dateFormatSet && inferred.dateFormatId)
        c->dateFormatId = *inferred.dateFormatId;
    if (!c->dateTimeFormatSet && inferred.dateTimeFormatId)
        c->dateTimeFormatId = *inferred.dateTimeFormatId;
    if (!c->decimalsSet && inferred.decimals)
        c->decimals = clampedDecimals(*inferred.decimals);
}

void ImportColumnModel::clearFlags() {
    for (ImportColumn &c : columns_)
        c.typeSet = c.dateFormatSet = c.dateTimeFormatSet = c.decimalsSet = false;
}

ImportColumnModel ImportColumnModel::fromColumnLists(const ImportColumnLists &lists) {
    ImportColumnModel model(lists.columnNames);
    for (qsizetype i = 0; i < model.size(); ++i) {
        ImportColumn &c = model.columns_[i];
        if (i < lists.columnTypes.size()) {
            c.typeKey = lists.columnTypes.at(i);
            c.typeSet = true;
        }
        if (i < lists.columnDateFormats.size()) {
            c.dateFormatId = lists.columnDateFormats.at(i);
            c.dateFormatSet = true;
        }
        if (i < lists.columnDateTimeFormats.size()) {
            c.dateTimeFormatId = lists.columnDateTimeFormats.at(i);
            c.dateTimeFormatSet = true;
        }
        if (i < lists.columnDecimals.size()) {
            c.decimals = clampedDecimals(lists.columnDecimals.at(i));
            c.decimalsSet = lists.columnDecimalsExplicit;
        }
    }
    return model;
}

ImportColumnLists ImportColumnModel::toColumnLists() const {
    ImportColumnLists lists;
    for (const ImportColumn &c : columns_) {
        lists.columnNames.append(c.name);
        lists.columnTypes.append(c.typeKey);
        lists.columnDateFormats.append(c.dateFormatId);
        lists.columnDateTimeFormats.append(c.dateTimeFormatId);
        lists.columnDecimals.append(c.decimals);
    }
    lists.columnDecimalsExplicit = true;
    return lists;
}

QList<CsvColumnImportSpec> ImportColumnModel::csvSpecs() const {
    QList<CsvColumnImportSpec> specs;
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        const ImportColumn &c = columns_.at(i);
        const QString key =
            c.typeKey.compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0 ? QStringLiteral("string") : c.typeKey;
        specs.append({c.name, key, nonEmpty(c.dateFormatId), nonEmpty(c.dateTimeFormatId), c.decimals, int(i + 1)});
    }
    return specs;
}

QList<ParquetColumnImportSpec> ImportColumnModel::parquetSpecs() const {
    QList<ParquetColumnImportSpec> specs;
    for (const ImportColumn &c : columns_)
        specs.append({c.name, c.typeKey, nonEmpty(c.dateFormatId), nonEmpty(c.dateTimeFormatId), c.decimals});
    return specs;
}

} // namespace kto
