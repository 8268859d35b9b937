/*
 * Finds the importer for a kind of source, hands it the load, and words the messages about values
 * the load left empty. A flow's task enters through runImport, which builds a request; import then
 * resolves its kind through require and find, and an unknown kind ends in an exception. The text
 * functions below work only on their arguments and return an empty text when nothing was lost.
 */
#include "importers/importer_registry.h"

#include "importers/csv/csv_importer.h"
#include "importers/excel/excel_importer.h"
#include "importers/google_sheets/google_sheets_importer.h"
#include "importers/json/json_importer.h"
#include "importers/odbc/odbc_importer.h"
#include "importers/parquet/parquet_importer.h"
#include "importers/print_report/print_report_import.h"
#include "importers/rest_api/rest_api_importer.h"
#include "model/task/generator_task.h"
#include "model/task/raruzaziz_task.h"
#include "importers/import_data_table_name.h"

#include <numeric>
#include <stdexcept>

namespace kto {

void ImporterRegistry::add(std::shared_ptr<Importer> importer) {
    // A null importer is ignored. The kind is read before the pointer is emptied, since std::move
    // is only a cast and the move itself happens inside emplace.
    if (importer)
        importers_.emplace(importer->kind(), std::move(importer));
}

// An unknown kind yields a null pointer. The registry keeps ownership, so the pointer is good only
// while that importer stays registered.
Importer *ImporterRegistry::find(const QString &kind) const { return importers_.value(kind).get(); }

Importer &ImporterRegistry::require(const QString &kind) const {
    if (Importer *importer = find(kind))
        return *importer;
    throw std::runtime_error(unavailableMessage(kind).toStdString());
}

QStringList ImporterRegistry::kinds() const {
    QStringList out = importers_.keys();
    // A QHash gives its keys in no fixed order, so sorting keeps the list the same from run to
    // run.
    out.sort();
    return out;
}

ImportOutcome ImporterRegistry::import(DuckDbManager &manager, const ImportRequest &request) const {
    return require(request.kind).import(manager, request);
}

qint64 ImporterRegistry::runImport(DuckDbManager &manager, const RaruzazizTask &task, const QString &kind,
                                   const QString &configurationJson, const std::optional<QString> &flowId,
                                   const QString &source) {
    // Fields not set here keep their defaults: no column model, no placeholder resolver, no stop
    // check, and the command log is written.
    ImportRequest request;
    request.kind = kind;
    // The table the flow's later steps read, by the generator's one naming rule.
    request.tableName = getImportDataOutputTableName(generator::buildGeneratorTask(task, {}, {}));
    request.configuration = configurationJson;
    request.source = source;
    request.flowId = flowId;
    // Only the count of unread values goes back to the flow; the row count, the columns and the
    // note of the outcome are dropped.
    return import(manager, request).unreadValues;
}

QString ImporterRegistry::labelOf(const QString &kind) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("CSV"), QStringLiteral("CSV")},
        {QStringLiteral("PARQUET"), QStringLiteral("Parquet")},
        {QStringLiteral("EXCEL"), QStringLiteral("Excel")},
        {QStringLiteral("PRINT_REPORT"), QStringLiteral("print report")},
        {QStringLiteral("REST_API"), QStringLiteral("REST API")},
        {QStringLiteral("JSON"), QStringLiteral("JSON")},
        {QStringLiteral("GOOGLE_SHEETS"), QStringLiteral("Google Sheets")},
        {QStringLiteral("ODBC"), QStringLiteral("ODBC")},
    };
    // A kind missing from the table is its own label, so a message can still name it.
    return labels.value(kind, kind);
}

QString ImporterRegistry::unavailableMessage(const QString &kind) {
    return QStringLiteral("The ") + labelOf(kind) + QStringLiteral(" import is not available in this build.");
}

ImporterRegistry &ImporterRegistry::standard() {
    // Built once, on the first call, and never deleted, so it can still be used while other static
    // objects are destroyed at exit. Registering takes no lock, so a new importer belongs in this
    // list rather than in a later add.
    static ImporterRegistry *registry = [] {
        auto *made = new ImporterRegistry;
        made->add(std::make_shared<CsvImporter>());
        made->add(std::make_shared<ParquetImporter>());
        made->add(std::make_shared<JsonImporter>());
        made->add(std::make_shared<RestApiImporter>());
        made->add(std::make_shared<ExcelImporter>());
        made->add(std::make_shared<GoogleSheetsImporter>());
        made->add(std::make_shared<OdbcImporter>());
        made->add(std::make_shared<PrintReportImporter>());
        return made;
    }();
    return *registry;
}

QString importTimesDroppedText(qint64 count, const QString &first) {
    if (count == 0)
        return {};
    // The count goes in before the name, so a name that happens to contain "%1" is not filled in
    // by a later arg.
    return count == 1
               ? QStringLiteral("1 time of day in a Date column was dropped (%1)").arg(first)
               : QStringLiteral("%1 times of day in Date columns were dropped (first: %2)").arg(count).arg(first);
}

QString importUnreadColumnsText(const QList<ImportUnreadColumn> &columns) {
    QStringList parts;
    for (const ImportUnreadColumn &c : columns)
        parts.append(QString::number(c.count) + (c.count == 1 ? QStringLiteral(" value") : QStringLiteral(" values")) +
                     QStringLiteral(" of column ") + c.column + QStringLiteral(" (") + c.typeWord + QLatin1Char(')'));
    return parts.join(QStringLiteral("; "));
}

qint64 importUnreadTotal(const QList<ImportUnreadColumn> &columns) {
    // The start value sets the type of the sum; a plain 0 would narrow it to int at every step.
    return std::accumulate(columns.begin(), columns.end(), qint64(0),
                           [](qint64 sum, const ImportUnreadColumn &c) { return sum + c.count; });
}

QString importUnreadValuesText(const ImportOutcome &outcome) {
    // The counts by column take precedence over the plain total and are never added to it.
    const qint64 total =
        outcome.unreadColumns.isEmpty() ? outcome.unreadValues : importUnreadTotal(outcome.unreadColumns);
    if (total <= 0)
        return {};
    // The wording follows the sum over the columns, not their number: one value in each of two
    // columns makes 2 and reads "were left empty".
    const bool one = total == 1;
    if (!outcome.unreadColumns.isEmpty())
        return importUnreadColumnsText(outcome.unreadColumns) +
               (one ? QStringLiteral(" did not read as its type and was left empty")
                    : QStringLiteral(" did not read as their type and were left empty"));
    return QString::number(total) + (one ? QStringLiteral(" value did not read as its column's type and was left empty")
                                         : QStringLiteral(" values did not read as their column's type and were "
                                                          "left empty"));
}

} // namespace kto
