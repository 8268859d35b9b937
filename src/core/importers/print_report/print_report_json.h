#pragma once

#include "importers/print_report/report_reader_controller.h"

#include <functional>

namespace kto {

// Reads a report's text for a definition: the path and an optional line limit.
using PrintReportSourceReader = std::function<QString(const QString &path, std::optional<int> maxLines)>;

// The full form of the controller's definition: "import" with "fromFile", "toTable" and "toFil", then
// one record per kind of line that has fields ("Detail", "Header1", "Footer1"), each with the first
// filter of its kind (or a default test) and its fields; two-space indentation.
QString generatePrintReportJson(const ReportReaderController &controller);
// The stored form: the full form without "toFil".
QString generatePrintReportJsonForConfig(const ReportReaderController &controller);
// The stored form of any document, without "formatVersion", "sourceType" and "toFil"; text that is not a
// JSON object comes back unchanged.
QString printReportJsonForConfigPersist(const QString &json);

// Replaces the controller's definition with the document's. The report text is read through `readSource`
// unless the controller already shows the same file and no override path is given. Throws
// std::runtime_error with the user's message: text that is not JSON, no "import" object, no source path,
// the reader's own failure, a value of the wrong JSON type.
void loadPrintReportFromJson(ReportReaderController &controller, const QString &json,
                             const PrintReportSourceReader &readSource,
                             const std::optional<QString> &filePathOverride = std::nullopt,
                             std::optional<int> maxPreviewLines = std::nullopt,
                             const std::optional<QString> &tableName = std::nullopt);

// The stored test of a match object: "literalAt" and everything unknown read as exact.
MatchType printReportMatchTypeFromJson(const QString &value);
// "Number", "Date", "DateTime", "Boolean" from "number", "date", "datetime", "boolean" in any case; else "String".
QString printReportFieldTypeFromJson(const QString &dataType);
QString printReportFieldTypeToJson(const QString &fieldType);

} // namespace kto
