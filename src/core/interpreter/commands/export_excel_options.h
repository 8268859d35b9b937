#pragma once

#include "interpreter/interpreter_services.h"
#include "model/task/generator_task.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

enum class ExportGroupingMode { none, alternatingGroups };

// A failure of the Excel export's checks; its text stands alone in the statement's error.
class ExportExcelValidationException : public UnprefixedCommandFailure {
public:
    explicit ExportExcelValidationException(const QString &message)
        : UnprefixedCommandFailure(QStringLiteral("ExportExcelValidationException: ") + message), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

struct ExportExcelOptions {
    QString sourceTableName;
    QString outputFolder;
    QString fileName;
    bool includeDateTime = false;
    bool worksheetNameFromTable = true;
    std::optional<QString> worksheetName;
    bool freezeTopRow = false;
    bool autoFilterHeaderRow = false;
    bool autoColumnWidths = false;
    ExportGroupingMode groupingMode = ExportGroupingMode::none;
    std::optional<QString> groupField;
    bool includeAllFields = true;
    QStringList selectedFieldNames;

    // Throws ExportExcelValidationException naming the first check that fails.
    void validate() const;

    // The options of an Export Data task whose format is Excel: the input table the generator's naming
    // found for it, and the path, fields, date-time flag, sheet and layout segments of its configuration.
    // The workbook is the file the path names, as the other exports read it (ExportDataConfig::exportFileStem)
    // with the project at `projectPath`.
    static ExportExcelOptions fromExportExcelTask(const generator::RaruzazizTask &task, const QString &inputTable,
                                                  const QString &projectPath = {});

    bool operator==(const ExportExcelOptions &) const = default;
};

} // namespace kto
