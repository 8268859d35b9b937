/*
 * Reads and writes macros in the project table kto_meta.macros, holding no state beyond the
 * DuckDbManager passed in. Loading and changing a macro ensure the schema first, so they also work
 * on a project that has no such table yet. Creating and updating derive the input and output
 * contracts from the flow text and store all three in one statement, which keeps the contract
 * columns in step with the flow.
 */
#include "macros/macro_store.h"

#include "macros/macro_field_mapper.h"
#include "project/duckdb_manager.h"
#include "project/store_schemas.h"
#include "text/json.h"

#include <QDateTime>

namespace kto {

namespace {

// A column by its exact name, else the first whose name equals it ignoring case; null when none.
QVariant column(const ResultRow &row, const QString &name) {
    if (row.contains(name))
        return row.value(name);
    for (const QString &candidate : row.names())
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return row.value(candidate);
    return {};
}

// SQL NULL becomes nullopt while stored empty text stays an empty string, so a macro without a
// contract remains distinct from one with a blank contract.
std::optional<QString> optionalText(const QVariant &value) {
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

// A null or absent id or name becomes empty text and a missing schema version counts as 1. The
// description is passed through as it is, so a null one can still be recognised.
QVariantMap summaryOf(const ResultRow &row) {
    const QVariant id = column(row, QStringLiteral("macro_id"));
    const QVariant name = column(row, QStringLiteral("name"));
    const QVariant version = column(row, QStringLiteral("schema_version"));
    return {{QStringLiteral("macro_id"), id.isNull() ? QString() : id.toString()},
            {QStringLiteral("name"), name.isNull() ? QString() : name.toString()},
            {QStringLiteral("description"), column(row, QStringLiteral("description"))},
            {QStringLiteral("schema_version"), version.isNull() ? QVariant(1) : version}};
}

} // namespace

void MacroStore::ensureSchema(DuckDbManager &manager) { ensureMacrosTableSchema(manager); }

ResultRows MacroStore::listSummaryRows(DuckDbManager &manager) { return listMacroSummaryRows(manager); }

QList<QVariantMap> MacroStore::listSummaries(DuckDbManager &manager) {
    QList<QVariantMap> summaries;
    for (const ResultRow &row : listSummaryRows(manager))
        summaries.append(summaryOf(row));
    return summaries;
}

// An id that matches no row gives nullopt and not an error; createFromFlow relies on this to test
// whether an id is free.
std::optional<MacroRecord> MacroStore::getById(DuckDbManager &manager, const QString &macroId) {
    ensureSchema(manager);
    const ResultRows rows = manager.query(
        QStringLiteral("SELECT macro_id, name, description, schema_version, flow_json, input_contract_json, "
                       "output_contract_json FROM kto_meta.macros WHERE macro_id = ?"),
        {macroId});
    if (rows.isEmpty())
        return std::nullopt;
    const ResultRow &row = rows.first();
    MacroRecord record;
    record.macroId = column(row, QStringLiteral("macro_id")).toString();
    record.name = column(row, QStringLiteral("name")).toString();
    const QVariant flow = column(row, QStringLiteral("flow_json"));
    // A missing flow becomes an empty JSON object, so it still parses and simply contains no
    // tasks.
    record.flowJson = flow.isNull() ? QStringLiteral("{}") : flow.toString();
    record.inputContractJson = optionalText(column(row, QStringLiteral("input_contract_json")));
    record.outputContractJson = optionalText(column(row, QStringLiteral("output_contract_json")));
    return record;
}

// The id stays the same, so macro calls that refer to it still find the macro. An unknown id
// changes no row and is not reported.
void MacroStore::rename(DuckDbManager &manager, const QString &macroId, const QString &newName) {
    ensureSchema(manager);
    manager.execute(QStringLiteral("UPDATE kto_meta.macros SET name = ?, updated_at = now() WHERE macro_id = ?"),
                    {newName, macroId});
}

// Deletes the row only; an unknown id is silently accepted.
void MacroStore::remove(DuckDbManager &manager, const QString &macroId) {
    ensureSchema(manager);
    manager.execute(QStringLiteral("DELETE FROM kto_meta.macros WHERE macro_id = ?"), {macroId});
}

QString MacroStore::createFromFlow(DuckDbManager &manager, const QString &name, const QString &flowJson,
                                   const QString &description) {
    ensureSchema(manager);
    // Parsed before the insert, so an exception here leaves no half-made macro behind.
    const MacroContracts contracts = MacroContractLoader::parseContractsFromFlowJson(flowJson);
    // Ids combine the current time in milliseconds with a counter: macro_1700000000000_1, then
    // macro_1700000000000_2 if the first is taken. The lookup below separates macros created
    // within the same millisecond.
    const QString base =
        QStringLiteral("macro_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_');
    int number = 1;
    while (getById(manager, base + QString::number(number)))
        ++number;
    QString id = base + QString::number(number);
    // toJson() nests the contract under a key; the columns store only the inner part.
    const Json input = contracts.input.toJson()["macroInput"];
    const Json output = contracts.output.toJson()["macroOutput"];
    // An empty description is stored as NULL. The schema version is not listed, so the table's own
    // default applies.
    manager.execute(QStringLiteral("INSERT INTO kto_meta.macros (macro_id, name, description, flow_json, "
                                   "input_contract_json, output_contract_json) VALUES (?, ?, ?, ?, ?, ?)"),
                    {id, name, description.isEmpty() ? QVariant() : QVariant(description), flowJson, dumpJson(input),
                     dumpJson(output)});
    return id;
}

// Replaces the flow and its contracts but leaves the name and description alone. Returns the
// macro's name, or nullopt when the id is unknown.
std::optional<QString> MacroStore::updateFromFlow(DuckDbManager &manager, const QString &macroId,
                                                  const QString &flowJson) {
    ensureSchema(manager);
    const MacroContracts contracts = MacroContractLoader::parseContractsFromFlowJson(flowJson);
    const Json input = contracts.input.toJson()["macroInput"];
    const Json output = contracts.output.toJson()["macroOutput"];
    // RETURNING shows in the same statement whether a row matched and what the macro is called, so
    // no second query is needed.
    const ResultRows rows =
        manager.query(QStringLiteral("UPDATE kto_meta.macros SET flow_json = ?, input_contract_json = ?, "
                                     "output_contract_json = ?, updated_at = now() WHERE macro_id = ? RETURNING name"),
                      {flowJson, dumpJson(input), dumpJson(output), macroId});
    if (rows.isEmpty())
        return std::nullopt;
    return column(rows.first(), QStringLiteral("name")).toString();
}

} // namespace kto
