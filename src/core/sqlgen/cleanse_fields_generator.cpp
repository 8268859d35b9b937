#include "sqlgen/cleanse_fields_generator.h"

#include "model/codecs/cleanse_field_type.h"
#include "model/codecs/flexible_date_parse.h"
#include "project/duckdb_manager.h"
#include "sqlgen/sql_utils.h"
#include "text/duckdb_cast_sql.h"

#include <QHash>
#include <QSet>
#include <stdexcept>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

const char *const kActionOrder[] = {"convertType",         "replaceNull",         "trim",
                                    "normalizeWhitespace", "removeAllWhitespace", "removeLetters",
                                    "removeNumbers",       "removePunctuation",   "changeCase"};

QString paramText(const CleanseFieldAction &action, const char *key, const QString &fallback) {
    const Json &params = action.paramsWhenOn();
    auto it = params.is_object() ? params.find(key) : params.end();
    return it == params.end() || it->is_null() ? fallback : jsonValueText(*it);
}

QString asText(const QString &expression) {
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS VARCHAR)");
}

QString regexpRemove(const QString &expression, const char *pattern, const char *replacement = "") {
    return QStringLiteral("REGEXP_REPLACE(") + asText(expression) + QStringLiteral(", '") + QLatin1String(pattern) +
           QStringLiteral("', '") + QLatin1String(replacement) + QStringLiteral("', 'g')");
}

// The engine has no INITCAP: each letter or digit that starts the text or follows a character that is
// neither is upper-cased, every other one lower-cased. The value is bound once, as the lambda's s.
QString titleCase(const QString &expression) {
    return QStringLiteral("list_transform([") + asText(expression) +
           QStringLiteral("], lambda s: coalesce(array_to_string(list_transform(range(1, length(s) + 1), lambda i: "
                          "CASE WHEN i = 1 OR NOT regexp_matches(substr(s, i - 1, 1), '[\\pL\\pN]') "
                          "THEN upper(substr(s, i, 1)) ELSE lower(substr(s, i, 1)) END), ''), s))[1]");
}

QString changeCase(const QString &expression, const CleanseFieldAction &action) {
    const QString mode = paramText(action, "caseMode", QStringLiteral("upper")).trimmed().toLower();
    if (mode == QLatin1String("lower"))
        return QStringLiteral("LOWER(") + asText(expression) + QLatin1Char(')');
    if (mode == QLatin1String("title"))
        return titleCase(expression);
    return QStringLiteral("UPPER(") + asText(expression) + QLatin1Char(')');
}

QString convertType(const CleanseFieldAction &action, const QString &expression, const QString &targetType) {
    const QString base = CleanseFieldType::baseType(targetType);
    const Json &params = action.paramsWhenOn();
    const auto dateParse = params.is_object() ? params.find("dateParse") : params.end();
    const FlexibleDateParseSpec spec =
        dateParse == params.end() ? FlexibleDateParseSpec() : FlexibleDateParseSpec::fromJson(*dateParse);
    if (base == QLatin1String("DATE"))
        return FlexibleDateParse::toDateSql(expression, spec);
    if (base == QLatin1String("TIMESTAMP"))
        return FlexibleDateParse::toTimestampSql(expression, spec);
    // The type text is written into the statement, so only the known type words pass.
    const QString problem = cleanseTypeSqlProblem(targetType);
    if (!problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    const bool strict = paramText(action, "conversionMode", QStringLiteral("tryCast")) == QLatin1String("cast");
    return (strict ? QStringLiteral("CAST(") : QStringLiteral("TRY_CAST(")) + expression + QStringLiteral(" AS ") +
           targetType + QLatin1Char(')');
}

QString replaceNull(const CleanseFieldAction &action, const QString &expression, const QString &targetType) {
    const bool custom =
        paramText(action, "replacementMode", QStringLiteral("defaultForType")) == QLatin1String("custom");
    const QString value = custom
                              ? formatReplacementLiteral(paramText(action, "replacementValue", QString()), targetType)
                              : defaultNullReplacementSql(targetType);
    return QStringLiteral("COALESCE(") + expression + QStringLiteral(", ") + value + QLatin1Char(')');
}

// A conversion to DECIMAL takes the widest precision the engine has, keeping the configured scale: a
// try-cast into 18 digits would turn every larger amount into NULL without a word.
QString configuredTargetType(const CleanseFieldConfig &config) {
    if (CleanseFieldType::baseType(config.outputFieldType()) != QLatin1String("DECIMAL"))
        return config.formattedOutputTypeSql();
    return QStringLiteral("DECIMAL(%1, %2)").arg(kDuckDbDecimalCastPrecision).arg(config.decimalScale().value_or(2));
}

QString sourceTypeOf(const CleanseFieldConfig &config, const AclField *sourceField) {
    return sourceField ? normalizeAclTypeToCleanseType(sourceField->type()) : config.outputFieldType();
}

QString targetTypeOf(const CleanseFieldConfig &config, const AclField *sourceField) {
    const QString sourceType = sourceTypeOf(config, sourceField);
    const bool typeChanges =
        CleanseFieldType::baseType(config.outputFieldType()) != CleanseFieldType::baseType(sourceType);
    if (config.convertTypeEnabled() || (config.replaceNullEnabled() && typeChanges))
        return configuredTargetType(config);
    return _duckTypeSqlForSource(sourceField, sourceType);
}

QString outputNameOf(const CleanseFieldConfig &config) {
    return config.outputFieldName().trimmed().isEmpty() ? config.sourceFieldName() : config.outputFieldName();
}

// What the statement is built from, gathered field by field.
struct CleanseSelect {
    int renames = 0;
    int conversions = 0;
    int cleanses = 0;
    QStringList expressions;
    QStringList outputNames;
    QStringList changedNames;
    QStringList excluded; // source names the wildcard leaves out, in insertion order
    QStringList problems;
    QStringList notFound; // configured changes of fields the input does not have, described

    void exclude(const QString &name) {
        if (!excluded.contains(name))
            excluded.append(name);
    }

    void add(const CleanseFieldConfig &config, const AclField *sourceField) {
        if (config.missingSource())
            return;
        renames += config.hasRename();
        conversions += config.convertTypeEnabled();
        cleanses += config.hasAlteryxStringAction();
        expressions.append(buildCleanseFieldExpression(config, sourceField, &problems));
        outputNames.append(outputNameOf(config));
        if (!config.isPassthrough())
            changedNames.append(outputNameOf(config));
    }

    QString text(const QString &input) const {
        QString sql = QStringLiteral("SELECT\n");
        for (qsizetype i = 0; i < expressions.size(); ++i) {
            const bool last = i + 1 == expressions.size() && excluded.isEmpty();
            sql += QStringLiteral("    ") + expressions.at(i) + (last ? QStringLiteral("\n") : QStringLiteral(",\n"));
        }
        if (!excluded.isEmpty())
            sql += QStringLiteral("    * EXCLUDE (") + quoteFieldNames(excluded).join(QStringLiteral(", ")) +
                   QStringLiteral(")\n");
        return sql + QStringLiteral("FROM ") + input;
    }
};

QList<AclField> inputFieldsOf(const TaskSqlContext &context) {
    // A Crosstab's columns are its header's values, which only its rows tell: what its fields list is not
    // what its table holds.
    if (context.upstream && context.upstream->type == TaskType::crosstab)
        return {};
    if (context.upstream && !context.upstream->availableFields.isEmpty())
        return context.upstream->availableFields;
    return context.task.availableFields;
}

CleanseSelect gatherFields(const CleanseFieldsConfig &config, const QList<AclField> &inputFields) {
    QHash<QString, const CleanseFieldConfig *> bySource; // the later of two configurations counts
    QStringList configuredOrder;
    for (const CleanseFieldConfig &field : config.fields()) {
        if (!bySource.contains(field.sourceFieldName()))
            configuredOrder.append(field.sourceFieldName());
        bySource.insert(field.sourceFieldName(), &field);
    }
    CleanseSelect select;
    if (inputFields.isEmpty()) {
        for (const QString &source : configuredOrder) {
            const CleanseFieldConfig &field = *bySource.value(source);
            if (source.trimmed().isEmpty() || field.missingSource())
                continue;
            select.exclude(source.trimmed());
            select.add(field, nullptr);
        }
        return select;
    }
    QSet<QString> inputNames;
    for (const AclField &input : inputFields) {
        inputNames.insert(input.name());
        select.exclude(input.name());
        if (const CleanseFieldConfig *field = bySource.value(input.name()))
            select.add(*field, &input);
        else
            select.add(CleanseFieldConfig(input.name(), input.name(), normalizeAclTypeToCleanseType(input.type())),
                       &input);
    }
    // A change of a field the input does not have would be left out without a word; the editor marks a
    // vanished field missing, which is the user's choice to keep.
    for (const QString &source : configuredOrder) {
        const CleanseFieldConfig &field = *bySource.value(source);
        if (inputNames.contains(source) || field.missingSource() || field.isPassthrough() || source.trimmed().isEmpty())
            continue;
        QStringList changes;
        if (field.hasRename())
            changes.append(QStringLiteral("rename to ") + field.outputFieldName());
        if (field.convertTypeEnabled())
            changes.append(QStringLiteral("convert to ") + field.formattedOutputTypeSql());
        if (changes.isEmpty())
            changes.append(QStringLiteral("cleanse"));
        select.notFound.append(source + QStringLiteral(" (") + changes.join(QStringLiteral(", ")) + u')');
    }
    return select;
}

qint64 countOf(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return static_cast<qint64>(value.toDouble());
    default: return value.toString().trimmed().toLongLong();
    }
}

} // namespace

QList<CleanseFieldAction> orderedEnabledCleanseActions(const CleanseFieldConfig &config) {
    QList<CleanseFieldAction> ordered;
    QStringList known;
    for (const char *type : kActionOrder) {
        known.append(QLatin1String(type));
        for (const CleanseFieldAction &action : config.actions())
            if (action.enabled() && action.actionType() == QLatin1String(type)) {
                ordered.append(action);
                break;
            }
    }
    QStringList seen;
    for (const CleanseFieldAction &action : config.actions())
        if (action.enabled() && !known.contains(action.actionType()) && !seen.contains(action.actionType())) {
            seen.append(action.actionType());
            ordered.append(action);
        }
    return ordered;
}

QString applyCleanseAction(const CleanseFieldAction &action, const QString &expression, const QString &targetType) {
    const QString &type = action.actionType();
    if (type == QLatin1String("convertType"))
        return convertType(action, expression, targetType);
    if (type == QLatin1String("replaceNull"))
        return replaceNull(action, expression, targetType);
    if (type == QLatin1String("trim"))
        return QStringLiteral("TRIM(") + asText(expression) + QLatin1Char(')');
    if (type == QLatin1String("normalizeWhitespace"))
        return QStringLiteral("TRIM(") + regexpRemove(expression, "[\\t\\r\\n ]+", " ") + QLatin1Char(')');
    if (type == QLatin1String("removeAllWhitespace"))
        return regexpRemove(expression, "\\s+");
    if (type == QLatin1String("removeLetters"))
        return regexpRemove(expression, "[a-zA-Z]");
    if (type == QLatin1String("removeNumbers"))
        return regexpRemove(expression, "[0-9]");
    if (type == QLatin1String("removePunctuation"))
        return regexpRemove(expression, "[[:punct:]]");
    if (type == QLatin1String("changeCase"))
        return changeCase(expression, action);
    return expression;
}

QString _duckTypeSqlForSource(const AclField *sourceField, const QString &type) {
    if (!sourceField || type != QLatin1String("DECIMAL"))
        return type;
    const qint64 precision = sourceField->length() > 0 ? sourceField->length() : 18;
    return QStringLiteral("DECIMAL(%1, %2)").arg(precision).arg(sourceField->decimals().value_or(2));
}

QString buildCleanseFieldExpression(const CleanseFieldConfig &config, const AclField *sourceField,
                                    QStringList *problems) {
    QString expression = quoteFieldName(config.sourceFieldName());
    const QString targetType = targetTypeOf(config, sourceField);
    const QList<CleanseFieldAction> actions = orderedEnabledCleanseActions(config);
    for (const CleanseFieldAction &action : actions) {
        try {
            expression = applyCleanseAction(action, expression, targetType);
        } catch (const std::invalid_argument &error) {
            if (problems)
                problems->append(action.actionType() + QStringLiteral(" left out for ") + config.sourceFieldName() +
                                 QStringLiteral(": ") + QString::fromStdString(error.what()));
        }
    }
    const QString outputName = outputNameOf(config);
    if (!config.hasRename() && actions.isEmpty() && outputName == config.sourceFieldName())
        return expression;
    return expression + QStringLiteral(" AS ") + quoteFieldName(outputName);
}

QStringList probeAllNullCleanseColumns(DuckDbManager &manager, const QStringList &names, const QString &selectText,
                                       const QString &projectPath) {
    if (names.isEmpty() || !manager.isOpen())
        return {};
    const QString openPath = manager.projectPath();
    if (!projectPath.isEmpty() && !openPath.isEmpty() && !DuckDbManager::sameProjectPath(openPath, projectPath))
        return {};
    QStringList counts;
    for (const QString &name : names)
        counts.append(QStringLiteral("COUNT(") + quoteFieldName(name) + QStringLiteral(") AS ") +
                      quoteFieldName(QStringLiteral("n_") + name));
    ResultRows rows;
    try {
        rows = manager.querySingleStatement(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) +
                                            QStringLiteral(" FROM (") + selectText +
                                            QStringLiteral(") AS _cleanse_probe"));
    } catch (const std::exception &) {
        return {};
    }
    if (rows.isEmpty())
        return names;
    QStringList allNull;
    const ResultRow &row = rows.first();
    for (const QString &name : names) {
        const QString key = QStringLiteral("n_") + name;
        if (countOf(row.value(row.contains(key) ? key : QStringLiteral("N_") + name)) == 0)
            allNull.append(name);
    }
    return allNull;
}

QString generateCleanseFieldsSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const CleanseFieldsConfig config = CleanseFieldsConfig::parse(task.inputData);
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Cleanse Fields")) +
               sqlCommentLine(config.summaryText());
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    const QString output = quoteTableName(task.outputTableName.isEmpty() ? task.name : task.outputTableName);
    const QString create = QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\n");

    const CleanseSelect select = gatherFields(config, inputFieldsOf(context));
    if (!select.notFound.isEmpty())
        return sql + failingStepSql(QStringLiteral("Cleanse Fields %1 changes fields its input does not have: %2 — "
                                                   "choose them again in the step or remove their settings.")
                                        .arg(task.name, select.notFound.join(QStringLiteral(", "))));
    if (select.expressions.isEmpty() && select.excluded.isEmpty()) {
        if (context.high())
            sql += QStringLiteral("-- Warning: no input field metadata; selecting all columns\n");
        return sql + create + QStringLiteral("SELECT * FROM ") + input + QStringLiteral(";\n");
    }
    if (context.high()) {
        sql += QStringLiteral("-- Fields processed: %1; renamed: %2; type conversions: %3; string cleanses: %4\n")
                   .arg(select.expressions.size())
                   .arg(select.renames)
                   .arg(select.conversions)
                   .arg(select.cleanses);
        if (config.removeNullRows())
            sql += QStringLiteral("-- Remove null rows: ON\n");
        if (config.removeNullColumns())
            sql += QStringLiteral("-- Remove null columns: ON\n");
    }
    // A left-out action changes the result, so its reason is written at every level.
    for (const QString &problem : select.problems)
        sql += sqlCommentLine(QStringLiteral("Warning: ") + problem);

    const QString selectText = select.text(input);
    QStringList finalNames = select.outputNames;
    if (config.removeNullColumns() && !select.changedNames.isEmpty()) {
        DuckDbManager &manager = DuckDbManager::instance();
        const QStringList allNull =
            probeAllNullCleanseColumns(manager, select.changedNames, selectText, context.databasePath);
        if (!allNull.isEmpty()) {
            if (context.high())
                sql +=
                    sqlCommentLine(QStringLiteral("Dropping all-null columns: ") + allNull.join(QStringLiteral(", ")));
            for (const QString &name : allNull)
                finalNames.removeAll(name);
            if (finalNames.isEmpty()) {
                if (context.high())
                    sql += QStringLiteral("-- All selected columns were null; keeping full column list\n");
                finalNames = select.outputNames;
            }
        } else if (context.high() && (context.databasePath.isEmpty() || !manager.isOpen())) {
            sql += QStringLiteral("-- Note: removeNullColumns skipped (no open DB for probe); columns kept. "
                                  "Re-generate SQL at run time to drop null columns.\n");
        }
    }
    const bool removeRows = config.removeNullRows() && !select.changedNames.isEmpty();
    if (!removeRows && finalNames == select.outputNames)
        return sql + create + selectText + QStringLiteral("\n;\n");

    sql += create + QStringLiteral("WITH cleansed AS (\n") + selectText + QStringLiteral("\n)\nSELECT ") +
           quoteFieldNames(finalNames).join(QStringLiteral(", ")) + QStringLiteral("\nFROM cleansed");
    QStringList nullTests;
    if (removeRows)
        for (const QString &name : select.changedNames)
            if (finalNames.contains(name))
                nullTests.append(quoteFieldName(name) + QStringLiteral(" IS NULL"));
    if (!nullTests.isEmpty())
        sql += QStringLiteral("\nWHERE NOT (") + nullTests.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    return sql + QStringLiteral("\n;\n");
}

} // namespace kto
