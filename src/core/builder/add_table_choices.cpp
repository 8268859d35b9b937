#include "builder/add_table_choices.h"

namespace kto {

QList<AddTableChoice> addTableChoices(AppMode mode) {
    using A = AddTableAction;
    if (mode != AppMode::Quindle)
        return {{QStringLiteral("Data files"), QStringLiteral("excel"), QStringLiteral("Excel"), {}, A::aclExcelWizard},
                {QStringLiteral("Data files"), QStringLiteral("csv"), QStringLiteral("CSV"), {}, A::aclCsvWizard},
                {QStringLiteral("Reports"),
                 QStringLiteral("print_report"),
                 QStringLiteral("Print Report"),
                 {},
                 A::aclPrintReport},
                {QStringLiteral("Projects"),
                 QStringLiteral("import_acl"),
                 QStringLiteral("ACL project"),
                 {},
                 A::aclImportAclProject}};
    const QString files = QStringLiteral("Spreadsheets & data files");
    const QString reports = QStringLiteral("Reports");
    const QString other = QStringLiteral("Other sources");
    const QString beta = QStringLiteral("Beta");
    return {
        {files, QStringLiteral("excel"), QStringLiteral("Excel"), {}, A::excelWizard},
        {files, QStringLiteral("google_sheets"), QStringLiteral("Google Sheets"), {}, A::googleSheetsWizard},
        {files, QStringLiteral("csv"), QStringLiteral("CSV"), {}, A::csvWizard},
        {files, QStringLiteral("parquet"), QStringLiteral("Parquet"), {}, A::parquetWizard},
        {files, QStringLiteral("json"), QStringLiteral("JSON"), {}, A::jsonWizard},
        {reports, QStringLiteral("print_report"), QStringLiteral("Print Report"), {}, A::printReport},
        {reports, QStringLiteral("pdf_report"), QStringLiteral("PDF Report"), {}, A::pdfReport},
        {other, QStringLiteral("import_kto"), QStringLiteral("KTO project"), {}, A::importKtoProject},
        {other, QStringLiteral("import_acl"), QStringLiteral("ACL project"), {}, A::importAclProject},
        {other, QStringLiteral("import_arbutus"), QStringLiteral("Arbutus tables"), {}, A::importArbutusTables},
        {beta, QStringLiteral("rest_api"), QStringLiteral("REST API"), {}, A::restApiWizard},
        {beta, QStringLiteral("odbc"), QStringLiteral("ODBC"), QStringLiteral("unixODBC data source"), A::odbcImport}};
}

std::optional<AddTableAction> addTableActionFor(AppMode mode, const QString &id) {
    for (const AddTableChoice &choice : addTableChoices(mode))
        if (choice.id == id)
            return choice.action;
    return std::nullopt;
}

ImportCompleteText importCompleteText(int tables, int scripts, int flows) {
    if (tables + scripts + flows == 0)
        return {QStringLiteral("Import Failed"),
                QStringLiteral("No items were successfully imported. Please check the console for error messages or "
                               "ensure that items are selected and the source/target files are accessible.")};
    QString text = QStringLiteral("Successfully imported:");
    auto line = [&text](int count, const char *noun) {
        if (count > 0)
            text += QStringLiteral("\n\u2022 ") + QString::number(count) + QLatin1Char(' ') +
                    QString::fromLatin1(noun) + (count == 1 ? QString() : QStringLiteral("s"));
    };
    line(tables, "table");
    line(scripts, "script");
    line(flows, "flow");
    return {QStringLiteral("Import Complete"), text};
}

} // namespace kto
