#include "wizards/add_table_options.h"

#include <QStringList>

namespace kto {

QList<AddTableOptionSection> ktoAddTableSections() {
    return {
        {QStringLiteral("Spreadsheets & data files"),
         {{"excel", "Excel", {}},
          {"google_sheets", "Google Sheets", {}},
          {"csv", "CSV", {}},
          {"parquet", "Parquet", {}},
          {"json", "JSON", {}}}},
        {QStringLiteral("Reports"), {{"print_report", "Print Report", {}}, {"pdf_report", "PDF Report", {}}}},
        {QStringLiteral("Other sources"),
         {{"import_kto", "KTO project", {}},
          {"import_acl", "ACL project", {}},
          {"import_arbutus", "Arbutus tables", {}}}},
        {QStringLiteral("Beta"), {{"rest_api", "REST API", {}}, {"odbc", "ODBC", "unixODBC data source"}}},
    };
}

QList<AddTableOptionSection> aclAddTableSections() {
    return {
        {QStringLiteral("Data files"), {{"excel", "Excel", {}}, {"csv", "CSV", {}}}},
        {QStringLiteral("Reports"), {{"print_report", "Print Report", {}}}},
        {QStringLiteral("Projects"), {{"import_acl", "ACL project", {}}}},
    };
}

bool addTableActionTakesFile(const QString &actionId) {
    static const QStringList fileActions{"excel", "csv", "parquet", "json", "print_report", "pdf_report"};
    return fileActions.contains(actionId);
}

AddTableDialogResult addTableDialogResultFor(const QString &actionId,
                                             const std::optional<AddTableImportFileDetection> &detection) {
    AddTableDialogResult result{actionId, std::nullopt, std::nullopt};
    if (detection && addTableActionTakesFile(actionId))
        result.filePath = detection->path;
    if (detection && actionId == QLatin1String("csv"))
        result.delimiter = detection->delimiter;
    return result;
}

QString addTableLabelForActionId(const QString &actionId) {
    if (actionId == QLatin1String("excel"))
        return QStringLiteral("Excel");
    if (actionId == QLatin1String("csv"))
        return QStringLiteral("CSV / delimited");
    if (actionId == QLatin1String("parquet"))
        return QStringLiteral("Parquet");
    if (actionId == QLatin1String("json"))
        return QStringLiteral("JSON");
    if (actionId == QLatin1String("pdf_report"))
        return QStringLiteral("PDF report");
    if (actionId == QLatin1String("print_report"))
        return QStringLiteral("Print report");
    return actionId;
}

std::optional<QString> addTablePrimaryActionForKind(AddTableImportFileKind kind) {
    switch (kind) {
    case AddTableImportFileKind::excel: return QStringLiteral("excel");
    case AddTableImportFileKind::csv: return QStringLiteral("csv");
    case AddTableImportFileKind::parquet: return QStringLiteral("parquet");
    case AddTableImportFileKind::json: return QStringLiteral("json");
    case AddTableImportFileKind::pdfReport: return QStringLiteral("pdf_report");
    case AddTableImportFileKind::printReport: return QStringLiteral("print_report");
    case AddTableImportFileKind::textAmbiguous:
    case AddTableImportFileKind::unknown: return std::nullopt;
    }
    return std::nullopt;
}

QString addTableKindLabel(AddTableImportFileKind kind) {
    switch (kind) {
    case AddTableImportFileKind::excel: return QStringLiteral("Excel");
    case AddTableImportFileKind::csv: return QStringLiteral("CSV / delimited");
    case AddTableImportFileKind::parquet: return QStringLiteral("Parquet");
    case AddTableImportFileKind::json: return QStringLiteral("JSON");
    case AddTableImportFileKind::pdfReport: return QStringLiteral("PDF report");
    case AddTableImportFileKind::printReport: return QStringLiteral("print report");
    case AddTableImportFileKind::textAmbiguous: return QStringLiteral("text");
    case AddTableImportFileKind::unknown: return QStringLiteral("unknown");
    }
    return {};
}

QString addTableDetectionHeadline(const AddTableImportFileDetection &detection) {
    const QString label = addTableKindLabel(detection.kind);
    if (detection.confidence == AddTableImportConfidence::low)
        return QStringLiteral("Best guess: ") + label + QLatin1Char('.');
    return QStringLiteral("File appears to be ") + label + QLatin1Char('.');
}

QList<AddTableDetectionButton> addTableDetectionButtons(const AddTableImportFileDetection &detection) {
    QStringList ids;
    if (const std::optional<QString> primary = addTablePrimaryActionForKind(detection.kind))
        ids.append(*primary);
    for (const QString &alternative : detection.alternatives) {
        if (!ids.contains(alternative))
            ids.append(alternative);
    }
    QList<AddTableDetectionButton> buttons;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString label = addTableLabelForActionId(ids.at(i));
        if (i == 0)
            buttons.append({ids.at(i), QStringLiteral("Open ") + label + QStringLiteral(" wizard"), true});
        else
            buttons.append({ids.at(i), QStringLiteral("Open as ") + label + QStringLiteral(" instead"), false});
    }
    return buttons;
}

} // namespace kto
