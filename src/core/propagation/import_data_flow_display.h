#pragma once

#include <QString>
#include <optional>

namespace kto {

class RaruzazizTask;

// The two short texts an Import Data card shows: the source kind ("Excel", "CSV", ...) and the table.
struct ImportDataFlowDisplay {
    QString sourceLabel;
    QString tableLabel;
    bool isConfigured() const { return !sourceLabel.isEmpty() && !tableLabel.isEmpty(); }
};

struct ImportDataEmbeddedConfigs {
    std::optional<QString> printReportJson;
    std::optional<QString> excelImportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> jsonImportJson;
    std::optional<QString> googleSheetsImportJson;
};

// Never fails: an unreadable configuration reads as one without a table or a path.
ImportDataFlowDisplay importDataFlowDisplay(const QString &inputData, const QString &outputTableName,
                                            const QString &taskName, const ImportDataEmbeddedConfigs &configs = {});
ImportDataFlowDisplay importDataFlowDisplay(const RaruzazizTask &task);

// The first that applies: a table name of its own, an output name of its own, the file's base name,
// then any non-empty table or output name.
QString _preferTableOrFileBase(const std::optional<QString> &tableName, const std::optional<QString> &filePath,
                               const QString &outputTableName, const QString &taskName);
// The text after the last "/" or "\" without its extension; a name whose only dot leads stays whole.
QString _basenameWithoutExtension(const QString &path);

} // namespace kto
