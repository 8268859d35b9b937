#include "alteryx/alteryx_tool_review.h"

#include "alteryx/alteryx_expression_check.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_join_mapping.h"
#include "alteryx/alteryx_text_input.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/join_table_config.h"
#include "model/codecs/summarize_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"

namespace kto::alteryx_review {

using Kind = AlteryxToolKind;
using Outcome = AlteryxImportOutcome;

Review classify(Kind kind, const AlteryxToolNode &tool, const AlteryxTask &task) {
    const auto direct = [](const QString &note) { return Review{Outcome::mappedDirect, note}; };
    const auto manual = [](const QString &note) { return Review{Outcome::needsAttention, note}; };
    switch (kind) {
    case Kind::multiRowFormula:
        // A stand-in's review says why it stops, and nothing else.
        if (task.type == QLatin1String("Comments"))
            return direct(QStringLiteral("Nothing to do."));
        if (task.inputData.contains(QStringLiteral("SUM(")) && task.inputData.contains(QStringLiteral(") OVER (")))
            return direct(QStringLiteral("Running sum mapped to SUM(...) OVER (ORDER BY rowid)."));
        if (task.inputData.contains(QStringLiteral(" OVER (PARTITION BY ")))
            return direct(QStringLiteral("Multi-row refs read the rows of their own group only (LEAD(...) OVER "
                                         "(PARTITION BY the group fields ORDER BY rowid))."));
        return direct(QStringLiteral("Multi-row refs mapped to Fetch(...) (ORDER BY rowid at run time)."));
    case Kind::textInput: {
        const QString note = QStringLiteral("Text Input → Open Table (DuckDB). Confirm table contents after import.");
        const AlteryxTextInputTable table = AlteryxTextInputTable::fromJsonString(task.alteryxTextInputJson);
        // Without the file's field types every value is text, which arithmetic further on refuses.
        if (!table.types.isEmpty() || table.columns.isEmpty())
            return manual(note);
        return manual(note + QStringLiteral(" The file gives no field types, so every column arrives as text: ") +
                      table.columns.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    case Kind::unique: {
        const UniqueConfig config = UniqueConfig::parse(task.inputData);
        if (config.keyFields().isEmpty())
            return manual(QStringLiteral("Unique keys missing — select key fields in KTO Unique."));
        if (config.mode() == UniqueMode::all)
            return manual(
                QStringLiteral("Unique → Unique (All). Both Unique and Duplicates ports were used (or none) — "
                               "confirm radio / UniqueStatus filtering."));
        const bool unique = config.mode() == UniqueMode::uniqueOnly;
        return direct(QStringLiteral("Unique → Unique (%1) from Alteryx %2 port.")
                          .arg(unique ? QStringLiteral("Unique Only") : QStringLiteral("Duplicates Only"),
                               unique ? QStringLiteral("Unique") : QStringLiteral("Duplicates")));
    }
    case Kind::textToColumns: {
        const TextToColumnsConfig config = TextToColumnsConfig::parse(task.inputData);
        if (!config.isComplete())
            return manual(
                QStringLiteral("Text to Columns incomplete — set source field, delimiter, and column count."));
        return direct(QStringLiteral("Text to Columns → Text to Columns (%1 cols, %2).")
                          .arg(config.numColumns())
                          .arg(TextToColumnsConfig::presetWord(config.delimiterPreset())));
    }
    case Kind::unionTool: return manual(QStringLiteral("Append mapping — review input order and field alignment."));
    case Kind::fileOutput: {
        if (const auto table = alteryx_mappings::databaseOutputTable(tool))
            return manual(QStringLiteral("The workflow writes into the database table %1 through a connection: writing "
                                         "into a database is not converted, so the run stops at this step — export "
                                         "to a file instead and load it into that table.")
                              .arg(table->isEmpty() ? QStringLiteral("it names") : *table));
        if (task.exportFilename.trimmed().isEmpty())
            return manual(QStringLiteral("No export path found — set destination before running."));
        if (alteryx_mappings::fileTextOf(tool).isEmpty())
            return manual(QStringLiteral("The workflow names no file for this output; the tool's name %1 was taken "
                                         "as the file name — choose the destination before running.")
                              .arg(task.exportFilename.trimmed()));
        // A path taken from a workflow is only a suggestion until the user has seen it.
        const ExportDataFormat format = ExportDataConfig::parseFormat(task.inputData, ExportDataFormat::csv);
        const QString file = task.exportFilename.trimmed();
        if (!file.contains(u'/') && !file.contains(u'\\'))
            return manual(QStringLiteral("The workflow gives only the file name %1 — choose the export folder before "
                                         "running.")
                              .arg(file));
        return manual(QStringLiteral("Export Data (%1) path imported — confirm the destination before running.")
                          .arg(exportDataFormatToken(format)));
    }
    case Kind::sort: {
        const QString config = task.inputData.trimmed();
        if (!config.isEmpty() && !config.startsWith(QStringLiteral("Imported from Alteryx")))
            return direct(QStringLiteral("Nothing to do."));
        return manual(QStringLiteral("Sort fields missing — configure in KTO."));
    }
    case Kind::formula: {
        const qsizetype fields = alteryx_mappings::parseFormulaFields(tool.configXml).size();
        if (fields > 1 && task.type != QLatin1String("Comments"))
            return direct(QStringLiteral("Its %1 formula fields are computed in order by %1 Define Field tasks, each "
                                         "reading the fields before it.")
                              .arg(fields));
        return direct(QStringLiteral("Nothing to do."));
    }
    case Kind::cleanseMacro: return direct(QStringLiteral("Cleanse.yxmc options mapped to Cleanse Fields."));
    case Kind::select: return manual(alteryx_mappings::selectNote(tool));
    case Kind::crossTab:
        return manual(QStringLiteral("CrossTab → Crosstab. Confirm group/header/value fields and aggregation (Concat "
                                     "maps to string_agg)."));
    case Kind::join:
        if (alteryx_mappings::joinsByRecordPosition(tool.configXml))
            return direct(QStringLiteral("Join by record position → Join Table on the row numbers (rowid) of both "
                                         "inputs: the n-th row of the left meets the n-th row of the right."));
        return direct(QStringLiteral("Join keys/fields imported — spot-check Left/Right mapping. Fuzzy-only joins are "
                                     "blocked in KTO; add an exact (=) key if needed."));
    case Kind::findReplace: {
        const FindReplaceConfig config = FindReplaceConfig::parse(task.inputData);
        return manual(QStringLiteral("Find Replace → Find and Replace: finds the values of %1 (R input) in %2 (F "
                                     "input) and replaces them with %3. Substring / advanced match options preserved "
                                     "— not identical to Alteryx engine; large tables may be slow. Prefer Entire "
                                     "field when exact match is enough. Confirm F/R fields.")
                          .arg(config.findValueField(), config.findWithinField(), config.replaceWithField()));
    }
    case Kind::filter:
    case Kind::summarize: break;
    }
    return direct(QStringLiteral("Nothing to do."));
}

QString withNotes(const QString &note, const QStringList &notes) {
    if (note == QLatin1String("Nothing to do."))
        return notes.join(u' ');
    return note + u' ' + notes.join(u' ');
}

// Summarize's numeric aggregates take numbers only; over a field that arrives as text the engine refuses them.
QStringList textAggregateStops(AlteryxFlowFields &flow, const QString &taskId, const Json &task) {
    using M = CrosstabAggMethod;
    static const QHash<M, QString> numeric{
        {M::sum, QStringLiteral("Sum")},           {M::avg, QStringLiteral("Average")},
        {M::median, QStringLiteral("Median")},     {M::stdDev, QStringLiteral("StdDev")},
        {M::variance, QStringLiteral("Variance")}, {M::percentile, QStringLiteral("Percentile")}};
    QStringList stops;
    const SummarizeConfig summarize = SummarizeConfig::parse(jsonString(task, "inputData"));
    for (const CrosstabAggSpec &value : summarize.valueSpecs()) {
        if (!numeric.contains(value.method()))
            continue;
        QSet<QString> visited;
        if (flow.upstreamCategory(taskId, value.fieldName(), visited) == QLatin1String("Character"))
            stops.append(QStringLiteral("its %1 of %2, which arrives as text: a number's aggregate over a text "
                                        "cannot be computed — make %2 numeric before this step")
                             .arg(numeric.value(value.method()), value.fieldName()));
    }
    return stops;
}

// What the engine's binder refuses in a translated filter or formula, with the input's fields known: the run
// would only fail on it.
QStringList translationStops(AlteryxFlowFields &flow, const QString &taskId, const Json &task,
                             const std::function<QString(const QString &)> &written) {
    const QString type = jsonString(task, "type");
    QList<std::pair<QString, QString>> parts; // what it is, the SQL
    QString field;                            // the field it computes
    if (type == QLatin1String("Extract Data")) {
        parts.append({QStringLiteral("its condition"), jsonString(task, "filter")});
    } else if (type == QLatin1String("Define Field")) {
        const auto definition = FieldDefinition::fromString(jsonString(task, "inputData"));
        if (!definition)
            return {};
        field = definition->fieldName();
        const QString of = QStringLiteral("its expression for ") + field;
        for (const FieldCondition &condition : definition->conditions()) {
            parts.append({of, condition.condition});
            parts.append({of, condition.value});
        }
        parts.append({of, definition->formula()});
    }
    QSet<QString> visited{taskId};
    const std::optional<QList<AclField>> fields =
        parts.isEmpty() ? std::nullopt : flow.knownInputFields(taskId, visited);
    QStringList stops;
    for (const auto &[what, sql] : parts) {
        // A text that is not one expression has its own note already.
        if (!AlteryxFieldSanitize::isOneSqlExpression(sql))
            continue;
        if (const auto refusal = alteryxTranslationRefusal(sql, fields)) {
            const QString expression = written(field).simplified();
            const QString stop =
                what + u' ' + (expression.isEmpty() ? sql.simplified() : expression) + QStringLiteral(", which ") +
                QString(*refusal).replace(QLatin1String("cannot compute it"), QLatin1String("cannot compute"));
            if (!stops.contains(stop))
                stops.append(stop);
        }
    }
    return stops;
}

// A Select or cleanse of a field the input does not list stops the run at that step; said here first.
QStringList cleanseSourceNotes(AlteryxFlowFields &flow, const QString &taskId, const Json &task) {
    QSet<QString> visited{taskId};
    const std::optional<QList<AclField>> fields = flow.knownInputFields(taskId, visited);
    if (!fields || fields->isEmpty())
        return {};
    QStringList names;
    for (const AclField &field : *fields)
        names.append(field.name());
    QStringList missing;
    const CleanseFieldsConfig config = CleanseFieldsConfig::parse(jsonString(task, "inputData"));
    for (const CleanseFieldConfig &field : config.fields())
        if (!names.contains(field.sourceFieldName()) && !missing.contains(field.sourceFieldName()))
            missing.append(field.sourceFieldName());
    if (missing.isEmpty())
        return {};
    return {QStringLiteral("The input has no field %1 (it has %2), so the run stops at this step — choose the "
                           "field in KTO.")
                .arg(missing.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")))};
}

bool joinKeysComplete(const Json &task) {
    const auto config = JoinTableConfig::parse(jsonString(task, "inputData"));
    if (!config)
        return false;
    const QStringList primary = config->primaryKeys().split(u',', Qt::SkipEmptyParts);
    return !primary.isEmpty() && primary.size() == config->secondaryKeys().split(u',', Qt::SkipEmptyParts).size();
}

} // namespace kto::alteryx_review
