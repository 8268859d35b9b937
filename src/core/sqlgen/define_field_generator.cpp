#include "sqlgen/define_field_generator.h"

#include "engine/probe_database.h"
#include "project/table_metadata_registry.h"
#include "propagation/field_propagation_rules.h"
#include "sqlgen/exact_quotient.h"
#include "sqlgen/expression_slot.h"
#include "sqlgen/extract_append.h"
#include "sqlgen/flow_group_sql_emitter.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QRegularExpression>

namespace kto {

namespace {

QStringList namesOf(const FieldList &fields) {
    QStringList names;
    for (const AclField &field : fields)
        names.append(field.name());
    return names;
}

QString replaceWord(QString text, const QString &pattern, const QString &replacement) {
    return text.replace(
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])") + pattern, QRegularExpression::CaseInsensitiveOption),
        replacement);
}

QString quotedForSql(const QString &expression, const QStringList &fieldNames) {
    return quoteUnsafeBareIdentifiersInSqlExpression(
        quoteKnownFieldNamesInSqlExpression(KoFetchRewrite::rewrite(expression), fieldNames));
}

QString valueSql(const QString &expression, const QStringList &fieldNames) {
    QString text = replaceWord(expression, QStringLiteral(R"(DATE\(\))"), QStringLiteral("CURRENT_DATE"));
    text = replaceWord(text, QStringLiteral(R"(TIME\(\))"), QStringLiteral("CURRENT_TIME"));
    text = replaceWord(text, QStringLiteral(R"(NOW\(\))"), QStringLiteral("CURRENT_TIMESTAMP"));
    for (const char *name : {"UPPER", "LOWER", "TRIM", "ABS", "ROUND"})
        text = replaceWord(text, QLatin1String(name) + QStringLiteral(R"(\()"), QLatin1String(name) + QLatin1Char('('));
    const QString sql = quotedForSql(text, fieldNames);
    // A value is stored, so its quotients of exact numbers are worked out exactly; a text the parser does not
    // read as one expression is refused as written.
    return withExactQuotients(sql).value_or(sql);
}

QString filterSql(const QString &condition, const QStringList &fieldNames) {
    QString text = condition;
    for (const char *word : {"AND", "OR", "NOT"})
        text.replace(QRegularExpression(QStringLiteral(R"(\b%1\b)").arg(QLatin1String(word)),
                                        QRegularExpression::CaseInsensitiveOption),
                     QLatin1String(word));
    return quotedForSql(text, fieldNames).trimmed();
}

QString staticSourceName(const FieldDefinition &definition) {
    const QString source = definition.staticSourceField().value_or(QString()).trimmed();
    return definition.staticSourceField() ? source : definition.fieldName();
}

QString staticExpression(const FieldDefinition &definition) {
    return QStringLiteral("LAST_VALUE(\n    NULLIF(TRIM(") + quoteFieldName(staticSourceName(definition)) +
           QStringLiteral("), '') IGNORE NULLS\n) OVER (\n    ORDER BY __row_num\n    ROWS BETWEEN UNBOUNDED "
                          "PRECEDING AND CURRENT ROW\n)");
}

QString expressionSql(const FieldDefinition &definition, const QStringList &fieldNames) {
    if (definition.isStatic())
        return staticExpression(definition);
    if (!definition.isConditional())
        return valueSql(definition.formula(), fieldNames);
    QString sql = QStringLiteral("CASE ");
    for (const FieldCondition &condition : definition.conditions())
        sql += QStringLiteral("WHEN ") + filterSql(condition.condition, fieldNames) + QStringLiteral(" THEN ") +
               valueSql(condition.value, fieldNames) + QLatin1Char(' ');
    return sql + QStringLiteral("ELSE ") + valueSql(definition.formula(), fieldNames) + QStringLiteral(" END");
}

// The parts of a basic or conditional field as the statement holds them: the tests and values of the
// conditions in their order, then the formula.
QList<DefineFieldExpressionPart> expressionParts(const FieldDefinition &definition, const QStringList &fieldNames) {
    QList<DefineFieldExpressionPart> parts;
    if (definition.isStatic())
        return parts;
    if (definition.isConditional())
        for (qsizetype i = 0; i < definition.conditions().size(); ++i) {
            const FieldCondition &condition = definition.conditions().at(i);
            parts.append({i + 1, false, filterSql(condition.condition, fieldNames)});
            parts.append({i + 1, true, valueSql(condition.value, fieldNames)});
        }
    parts.append({0, false, valueSql(definition.formula(), fieldNames)});
    return parts;
}

// The failing step when the formula, a condition or a condition's value is not one expression, else null.
std::optional<QString> refusedFormulaStep(const FieldDefinition &definition, const QStringList &fieldNames) {
    const QString of = QStringLiteral(" of field \"") + definition.fieldName() + QLatin1Char('"');
    for (const DefineFieldExpressionPart &part : expressionParts(definition, fieldNames)) {
        const QString number = QString::number(part.condition);
        const QString name = part.condition == 0 ? QStringLiteral("Formula")
                             : part.isValue      ? QStringLiteral("Value of condition ") + number
                                                 : QStringLiteral("Condition ") + number;
        if (auto refused = refusedExpressionStep(name + of, part.sql))
            return refused;
    }
    return std::nullopt;
}

QString aclCategoryToSqlDdl(const QString &category) {
    const QString c = category.trimmed().toUpper();
    if (c == QLatin1String("NUMERIC"))
        return QStringLiteral("DOUBLE");
    if (c == QLatin1String("LOGICAL") || c == QLatin1String("BOOLEAN"))
        return QStringLiteral("BOOLEAN");
    if (c == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    if (c == QLatin1String("DATETIME") || c == QLatin1String("TIMESTAMP"))
        return QStringLiteral("TIMESTAMP");
    return QStringLiteral("VARCHAR");
}

QString staticFieldSqlType(const FieldDefinition &definition, const FieldList &fields) {
    const QString source = staticSourceName(definition).trimmed();
    for (const AclField &field : fields)
        if (!source.isEmpty() && field.name() == source)
            return aclCategoryToSqlDdl(field.type());
    return QStringLiteral("VARCHAR");
}

std::optional<QString> fallbackSqlType(const FieldList &fields, const QString &formula,
                                       const QList<TaskScalarVariable> &variables) {
    const QString category = syncAclCategoryIfObvious(formula, fields).value_or(QString());
    if (category == QLatin1String("Numeric"))
        return QStringLiteral("DOUBLE");
    if (category == QLatin1String("Logical"))
        return QStringLiteral("BOOLEAN");
    if (category == QLatin1String("Datetime"))
        return QStringLiteral("TIMESTAMP");
    bool numeric = false;
    for (const TaskScalarVariable &variable : variables)
        numeric = numeric ||
                  ((variable.dataType == QLatin1String("Decimal") || variable.dataType == QLatin1String("Integer")) &&
                   (formula.contains(QStringLiteral("{{") + variable.qualifiedName + QStringLiteral("}}")) ||
                    formula.contains(QStringLiteral("{{") + variable.baseVariableName + QStringLiteral("}}"))));
    static const QStringList numericTypes{"NUMERIC", "NUMBER", "DOUBLE", "FLOAT", "INTEGER", "BIGINT"};
    for (const AclField &field : fields)
        numeric =
            numeric || (numericTypes.contains(field.type().trimmed().toUpper()) &&
                        QRegularExpression(QStringLiteral(R"(\b%1\b)").arg(QRegularExpression::escape(field.name())))
                            .match(formula)
                            .hasMatch());
    if (numeric && QRegularExpression(QStringLiteral(R"([+\-*/])")).match(formula).hasMatch())
        return QStringLiteral("DOUBLE");
    return std::nullopt;
}

// The fields the formula is typed over: the source task's, else the task's own without the defined column.
FieldList inferenceFields(const TaskSqlContext &context, const std::optional<FieldDefinition> &definition) {
    if (context.upstream && !context.upstream->availableFields.isEmpty())
        return context.upstream->availableFields;
    FieldList kept;
    for (const AclField &field : context.task.availableFields)
        if (!definition || field.name().compare(definition->fieldName(), Qt::CaseInsensitive) != 0)
            kept.append(field);
    return definition && !definition->fieldName().isEmpty() && !kept.isEmpty() ? kept : context.task.availableFields;
}

// The name a quoted identifier stands for.
QString identifierName(const QString &quoted) {
    if (!isQuotedIdentifier(quoted))
        return quoted;
    return quoted.mid(1, quoted.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// Rewriting a table in place keeps its rows and column types but not its keys, NOT NULL and CHECK
// constraints, defaults or indexes. A table that has any is refused before anything changes, in the
// statement that computes the values, so that the step never drops them unseen.
QString keepsNoSchemaRules(const QString &table) {
    const QString name = duckDbSqlStringLiteral(table);
    const QString same = QStringLiteral(" WHERE database_name = current_database() AND lower(table_name) = lower(") +
                         name + QStringLiteral(")");
    return QStringLiteral("coalesce((SELECT error(") +
           duckDbSqlStringLiteral(QStringLiteral("Define Field cannot rewrite table \"") + table +
                                  QStringLiteral("\" in place: it has keys, NOT NULL or CHECK constraints, defaults "
                                                 "or indexes, which the rewrite would drop.")) +
           QStringLiteral(")\n  WHERE EXISTS (SELECT 1 FROM duckdb_constraints()") + same +
           QStringLiteral(")\n     OR EXISTS (SELECT 1 FROM duckdb_indexes()") + same +
           QStringLiteral(")\n     OR EXISTS (SELECT 1 FROM duckdb_columns()") + same +
           QStringLiteral(" AND column_default IS NOT NULL)), true)");
}

// Every row of the source with its rowid and its new value, as the type (the value's own when empty).
// `guard` is a condition every row must meet, or empty.
QString valuesSelect(const FieldDefinition &definition, const QString &source, const QString &expression,
                     const QString &type, const QString &guard) {
    const QString value = type.isEmpty() ? QStringLiteral("(") + expression + QStringLiteral(") AS __kto_new_value")
                                         : QStringLiteral("CAST((") + expression + QStringLiteral(") AS ") + type +
                                               QStringLiteral(") AS __kto_new_value");
    const QString where = guard.isEmpty() ? QString() : QStringLiteral("\nWHERE ") + guard;
    if (definition.isStatic())
        return QStringLiteral("SELECT\n  * EXCLUDE (__row_num),\n  ") + value +
               QStringLiteral("\nFROM (\n  SELECT\n    rowid AS __kto_rid,\n    ROW_NUMBER() OVER (ORDER BY rowid) AS "
                              "__row_num,\n    *\n  FROM ") +
               source + QStringLiteral("\n) AS ordered") + where;
    return QStringLiteral("SELECT\n  rowid AS __kto_rid,\n  *,\n  ") + value + QStringLiteral("\nFROM ") + source +
           where;
}

// The values in a scratch table. Everything that can fail in the formula (a wrong type, a missing
// field, Fetch) fails here, before the table it changes is touched.
QString scratchStatement(const QString &scratch, const QString &values) {
    return QStringLiteral("CREATE OR REPLACE TEMP TABLE ") + scratch + QStringLiteral(" AS\n") + values +
           QStringLiteral(";\n");
}

// The new table from `from` (the values, or their scratch table): every column of the source but the
// field (and a staging column an older run may have left), in their order, then the field with its new
// values, the rows in their order. A field that was there moves to the end. A session-scoped table is
// replaced by one of its kind: a lasting table of the same name would stand behind it, unseen.
QString newTableStatement(const QString &table, bool temporary, const QString &from, const QString &field) {
    return (temporary ? QStringLiteral("CREATE OR REPLACE TEMP TABLE ") : QStringLiteral("CREATE OR REPLACE TABLE ")) +
           table + QStringLiteral(" AS\nSELECT * EXCLUDE (__kto_rid) RENAME (__kto_new_value AS ") + field +
           QStringLiteral(")\nFROM (\n  SELECT COLUMNS(lambda c: lower(c) NOT IN (lower(") +
           duckDbSqlStringLiteral(identifierName(field)) + QStringLiteral("), '__kto_define_value'))\n  FROM ") + from +
           QStringLiteral("\n)\nORDER BY __kto_rid;\n");
}

// In place, one statement rewrites the table from the scratch copy alone, never from the table it
// replaces, so that a stop or a failure leaves it wholly as it was or wholly changed. The scratch's name
// tells the table records that it is the same table changed: it keeps its creation record.
QString inPlaceStatements(const QString &table, bool temporary, const QString &values, const QString &field) {
    const QString scratch = quoteTableName(TableMetadataRegistry::inPlaceRewriteScratch());
    return scratchStatement(scratch, values) + newTableStatement(table, temporary, scratch, field) +
           QStringLiteral("DROP TABLE IF EXISTS ") + scratch + QStringLiteral(";\n");
}

// A copy is one statement that reads its source: a failure leaves an earlier copy as it was, and the
// statement recorded as the copy's creation runs again on its own.
QString copyStatement(const QString &table, const QString &values, const QString &field) {
    return newTableStatement(table, false, QStringLiteral("(\n") + values + QStringLiteral("\n) AS src"), field);
}

} // namespace

std::optional<QString> inferSqlDdlFromExpression(const FieldList &fields, const QString &expression) {
    QStringList columns;
    bool hasRowid = false;
    for (const AclField &field : fields) {
        columns.append(QStringLiteral("CAST(NULL AS ") + aclCategoryToSqlDdl(field.type()) + QStringLiteral(") AS ") +
                       quoteFieldName(field.name()));
        hasRowid = hasRowid || field.name().compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0;
    }
    // A table's rows have a rowid and Fetch() orders by it; the probe's row must have one too, or a Fetch
    // formula fails to bind and its column falls back to text.
    if (!hasRowid)
        columns.append(QStringLiteral("CAST(NULL AS BIGINT) AS rowid"));
    const QString from =
        QStringLiteral(" FROM (SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(") AS t");
    const QString type = ProbeDatabase::firstColumnType(QStringLiteral("SELECT (") + expression +
                                                        QStringLiteral(") AS v") + from + QStringLiteral(" LIMIT 0"));
    if (type.isEmpty() || type == QLatin1String("NULL") || type == QLatin1String("\"NULL\""))
        return std::nullopt;
    return type;
}

QString buildDefineFieldSqlExpression(const QList<FieldCondition> &conditions, const QStringList &fieldNames,
                                      const QString &formula, bool isConditional) {
    try {
        return expressionSql(FieldDefinition(QStringLiteral("_"), formula.trimmed(), isConditional, false, std::nullopt,
                                             true, conditions),
                             fieldNames);
    } catch (const std::invalid_argument &) {
        return {};
    }
}

QList<DefineFieldExpressionPart> defineFieldExpressionParts(const QList<FieldCondition> &conditions,
                                                            const QStringList &fieldNames, const QString &formula,
                                                            bool isConditional) {
    try {
        return expressionParts(FieldDefinition(QStringLiteral("_"), formula.trimmed(), isConditional, false,
                                               std::nullopt, true, conditions),
                               fieldNames);
    } catch (const std::invalid_argument &) {
        return {};
    }
}

QString generateDefineFieldSql(const TaskSqlContext &context) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name +
                              QStringLiteral(" - Define a calculated field"));
    const std::optional<FieldDefinition> definition = FieldDefinition::fromString(context.task.inputData);
    if (!definition)
        return sql + QStringLiteral("-- Missing field name or formula\n"
                                    "-- Please configure the field name and formula in the task settings\n");
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Creating calculated field: ") + definition->fieldName());
        if (definition->isStatic())
            sql += QStringLiteral("-- Static field mode: carry last non-blank value downward\n");
        else if (definition->isConditional())
            sql += QStringLiteral("-- This is a conditional field with %1 conditions\n")
                       .arg(definition->conditions().size());
    }
    const FieldList fields = inferenceFields(context, definition);
    if (const std::optional<QString> refused = refusedFormulaStep(*definition, namesOf(fields)))
        return sql + *refused;
    const QString source =
        quoteTableName(findOriginalTableBeforeInPlaceModifiers(context.task, context.upstream, context.allTasks));
    const auto &owner = taskOwningInPlaceTable(context.task, context.upstream, context.allTasks);
    const QString field = quoteFieldName(definition->fieldName());
    const QString expression = expressionSql(*definition, namesOf(fields));
    // Where the fields before the step are not known until it runs (after a Cross Tab) the type cannot be
    // probed: a confirmed number, date or flag is then the type the value itself has when it runs, not text.
    const std::optional<QString> inferred =
        definition->isStatic() ? std::nullopt : inferSqlDdlFromExpression(fields, expression);
    const QString confirmed = definition->confirmedAclType().value_or(QString()).trimmed();
    QString type = definition->isStatic() ? staticFieldSqlType(*definition, fields)
                   : inferred             ? *inferred
                   : !confirmed.isEmpty() && confirmed != QLatin1String("Character")
                       ? QString()
                       : fallbackSqlType(fields, definition->formula(), context.task.propagatedVariables)
                             .value_or(QStringLiteral("VARCHAR"));
    // The probe reads every number with decimals as a double; the fields' own numbers, decimals of 38 digits
    // among them, are known only when the step runs. A number is kept in the type its value has there, so that a
    // sum, difference or product of decimals stays exact instead of being rounded to a double's 15 digits.
    if (!definition->isStatic() && type == QLatin1String("DOUBLE"))
        type.clear();
    QString table = source;
    bool temporary = source == quoteTableName(QString::fromLatin1(FlowGroupLoopSlice::sliceTableName)) ||
                     (owner.type == TaskType::extractData && isExtractTempViewMode(owner.filter.value_or(QString())));
    if (defineFieldCopiesSourceTable(context.task, context.allTasks)) {
        // A task named after its own source (the table view adds the column to the table itself) has
        // nothing to copy; the copy would only be refused as overwriting the table it reads.
        const QString copy = quoteTableName(getTableNameForTask(context.task, nullptr));
        if (copy.compare(source, Qt::CaseInsensitive) != 0) {
            table = copy;
            temporary = false;
        }
    }
    // The values are computed from the old ones, so a formula that reads the field it redefines
    // (Amount * 1.1, a static field carrying its own values down) sees those.
    const bool inPlace = table == source;
    const QString guard = inPlace ? keepsNoSchemaRules(identifierName(source)) : QString();
    const QString values = valuesSelect(*definition, source, expression, type, guard);
    return sql + (inPlace ? inPlaceStatements(table, temporary, values, field) : copyStatement(table, values, field));
}

} // namespace kto
