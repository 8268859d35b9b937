#include "sqlgen/join_table_generator.h"

#include "propagation/output_field_names.h"
#include "sqlgen/expression_slot.h"
#include "sqlgen/sql_utils.h"

#include <QRegularExpression>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

QStringList fieldNamesOf(const GenTask *task) {
    QStringList names;
    if (task)
        for (const AclField &field : task->availableFields)
            names.append(field.name());
    return names;
}

QString joinKeyword(const QString &joinType) {
    if (joinType == QLatin1String("LEFT"))
        return QStringLiteral("LEFT JOIN");
    if (joinType == QLatin1String("RIGHT"))
        return QStringLiteral("RIGHT JOIN");
    if (joinType == QLatin1String("OUTER") || joinType == QLatin1String("FULL"))
        return QStringLiteral("FULL OUTER JOIN");
    return QStringLiteral("INNER JOIN");
}

QStringList trimmedNonEmpty(const QString &commaList) {
    QStringList names;
    for (const QString &piece : commaList.split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty())
            names.append(piece.trimmed());
    return names;
}

QString selectList(const JoinTableConfig &config, const QStringList &primaryNames, const QStringList &secondaryNames) {
    QStringList taken;
    QStringList primary;
    for (const QString &name : trimmedNonEmpty(config.primaryFields())) {
        primary.append(QStringLiteral("p.") + quoteFieldName(name));
        taken.append(name);
    }
    QStringList secondary;
    for (const QString &name : trimmedNonEmpty(config.secondaryFields())) {
        const QString output = joinSecondaryOutputName(name, taken);
        secondary.append(QStringLiteral("s.") + quoteFieldName(name) + QStringLiteral(" AS ") + quoteFieldName(output));
        taken.append(output);
    }
    QStringList items{config.primaryFields().isEmpty() ? QStringLiteral("p.*") : primary.join(QStringLiteral(", ")),
                      config.secondaryFields().isEmpty() ? QStringLiteral("s.*")
                                                         : secondary.join(QStringLiteral(", "))};
    if (config.hasExplicitConditions()) {
        const QStringList scoreNames = fuzzyMatchScoreFieldNames(config.conditions());
        qsizetype i = 0;
        for (const JoinCondition &condition : config.conditions()) {
            if (condition.op() != QLatin1String("Fuzzy") || !condition.fuzzyOrDefault().includeMatchScore())
                continue;
            const QString left = qualifyJoinSideExpression(condition.left(), QStringLiteral("p"), primaryNames);
            const QString right = qualifyJoinSideExpression(condition.right(), QStringLiteral("s"), secondaryNames);
            if (!left.isEmpty() && !right.isEmpty())
                items.append(buildFuzzySimilaritySql(left, right, condition.fuzzyOrDefault()) + QStringLiteral(" AS ") +
                             quoteFieldName(scoreNames.at(i)));
            ++i;
        }
    }
    return items.join(QStringLiteral(", "));
}

// The failing step when a side of a condition is not one expression, else null.
std::optional<QString> refusedConditionStep(const JoinTableConfig &config, const QStringList &primaryNames,
                                            const QStringList &secondaryNames) {
    const QList<JoinCondition> &conditions = config.conditions();
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        const QString number = QString::number(i + 1);
        const std::pair<QString, QString> sides[] = {
            {QStringLiteral("Join condition ") + number + QStringLiteral(" (primary side)"),
             qualifyJoinSideExpression(conditions.at(i).left(), QStringLiteral("p"), primaryNames)},
            {QStringLiteral("Join condition ") + number + QStringLiteral(" (secondary side)"),
             qualifyJoinSideExpression(conditions.at(i).right(), QStringLiteral("s"), secondaryNames)}};
        for (const auto &[field, expression] : sides)
            if (!expression.isEmpty())
                if (std::optional<QString> refused = refusedExpressionStep(field, expression))
                    return refused;
    }
    return std::nullopt;
}

// The stored join type word when it is none the join knows. The configuration reads such a word as INNER,
// which run as given would drop the unmatched rows the word may have asked to keep, without a word.
std::optional<QString> unknownJoinTypeWord(const QString &configText) {
    const QStringList parts = configText.trimmed().split(QLatin1Char('|'));
    if (parts.size() < 7)
        return std::nullopt; // the older forms are only read at all with a known word
    static const QStringList known = {QStringLiteral("INNER"), QStringLiteral("OUTER"), QStringLiteral("LEFT"),
                                      QStringLiteral("RIGHT"), QStringLiteral("FULL")};
    const QString word = parts.at(2).trimmed();
    if (word.isEmpty() || known.contains(word.toUpper()))
        return std::nullopt;
    return word;
}

} // namespace

QString qualifyJoinSideExpression(const QString &expression, const QString &alias, const QStringList &fieldNames) {
    static const QRegularExpression prefixes(QStringLiteral("\\b(?:Primary|Secondary|p|s)\\."),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QString text = expression.trimmed();
    if (text.isEmpty())
        return text;
    text.remove(prefixes);
    if (identifier.match(text).hasMatch())
        return alias + QLatin1Char('.') + quoteFieldName(text);
    // One scan that skips literals and quoted names, so a replacement is never matched again.
    return qualifyKnownFieldNamesInSqlExpression(text, fieldNames, alias + QLatin1Char('.'));
}

QString _normalizedEditSimilaritySql(const QString &function, const QString &a, const QString &b) {
    return QStringLiteral("(1.0 - (CAST(%1(%2, %3) AS DOUBLE) / GREATEST(LENGTH(%2), LENGTH(%3), 1)))")
        .arg(function, a, b);
}

QString buildFuzzySimilaritySql(const QString &left, const QString &right, const FuzzyMatchConfig &options) {
    auto side = [&](const QString &expression) {
        QString sql = QStringLiteral("CAST((") + expression + QStringLiteral(") AS VARCHAR)");
        if (options.trimSpaces())
            sql = QStringLiteral("TRIM(") + sql + QLatin1Char(')');
        if (options.ignoreCase())
            sql = QStringLiteral("LOWER(") + sql + QLatin1Char(')');
        return sql;
    };
    const QString a = side(left);
    const QString b = side(right);
    const QString method = FuzzyMatchMethod::normalize(options.method());
    if (method == QLatin1String("jaro"))
        return QStringLiteral("jaro_similarity(%1, %2)").arg(a, b);
    if (method == QLatin1String("jaccard"))
        return QStringLiteral("jaccard(%1, %2)").arg(a, b);
    if (method == QLatin1String("levenshtein") || method == QLatin1String("damerau_levenshtein"))
        return _normalizedEditSimilaritySql(method, a, b);
    if (method == QLatin1String("hamming"))
        return QStringLiteral(
                   "(CASE WHEN LENGTH(%1) = 0 AND LENGTH(%2) = 0 THEN 1.0 WHEN LENGTH(%1) = LENGTH(%2) AND "
                   "LENGTH(%1) > 0 THEN (1.0 - (CAST(hamming(%1, %2) AS DOUBLE) / LENGTH(%1))) ELSE 0.0 END)")
            .arg(a, b);
    return QStringLiteral("jaro_winkler_similarity(%1, %2)").arg(a, b);
}

std::optional<QString> joinConditionToSql(const JoinCondition &condition, const QStringList &primaryFields,
                                          const QStringList &secondaryFields) {
    const QString left = qualifyJoinSideExpression(condition.left(), QStringLiteral("p"), primaryFields);
    const QString right = qualifyJoinSideExpression(condition.right(), QStringLiteral("s"), secondaryFields);
    if (left.isEmpty() || right.isEmpty())
        return std::nullopt;
    const QString op = JoinConditionOperator::normalize(condition.op());
    if (op != QLatin1String("Fuzzy"))
        return QStringLiteral("(") + left + QStringLiteral(") ") + op + QStringLiteral(" (") + right + QLatin1Char(')');
    const FuzzyMatchConfig &options = condition.fuzzyOrDefault();
    return buildFuzzySimilaritySql(left, right, options) + QStringLiteral(" >= ") + sqlNumberText(options.threshold());
}

std::optional<QString> buildJoinOnClauseSql(const std::optional<JoinTableConfig> &config,
                                            const QStringList &primaryFields, const QString &primaryKeys,
                                            const QStringList &secondaryFields, const QString &secondaryKeys) {
    if (config && !config->conditions().isEmpty()) {
        QStringList parts;
        for (const JoinCondition &condition : config->conditions())
            if (const std::optional<QString> sql = joinConditionToSql(condition, primaryFields, secondaryFields);
                sql && !sql->isEmpty())
                parts.append(*sql);
        return parts.isEmpty() ? std::nullopt : std::optional(parts.join(QStringLiteral("\n AND ")));
    }
    if (primaryKeys.isEmpty() || secondaryKeys.isEmpty())
        return std::nullopt;
    QStringList left = primaryKeys.split(QLatin1Char(','));
    QStringList right = secondaryKeys.split(QLatin1Char(','));
    if (left.size() != right.size())
        return QStringLiteral("p.") + quoteFieldName(primaryKeys) + QStringLiteral(" = s.") +
               quoteFieldName(secondaryKeys);
    QStringList pairs;
    for (qsizetype i = 0; i < left.size(); ++i) {
        const QString a = left[i].trimmed();
        const QString b = right[i].trimmed();
        if (!a.isEmpty() && !b.isEmpty())
            pairs.append(QStringLiteral("p.") + quoteFieldName(a) + QStringLiteral(" = s.") + quoteFieldName(b));
    }
    return pairs.isEmpty() ? std::nullopt : std::optional(pairs.join(QStringLiteral(" AND ")));
}

QString generateJoinTableSql(const TaskSqlContext &context) {
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + context.task.name + QStringLiteral(" - Join tables"));
    const std::optional<JoinTableConfig> config = JoinTableConfig::parse(context.task.inputData);
    const GenTask *primary = config ? findGeneratorTaskById(context.allTasks, config->primaryTaskId()) : nullptr;
    const GenTask *secondary = config ? findGeneratorTaskById(context.allTasks, config->secondaryTaskId()) : nullptr;
    const QString primaryTable = primary ? primary->outputTableName : QString();
    const QString secondaryTable = secondary ? secondary->outputTableName : QString();
    if (primaryTable.isEmpty() || secondaryTable.isEmpty())
        return sql + failingStepSql(QStringLiteral("Join Table \"") + context.task.name +
                                    QStringLiteral("\": the primary or secondary table is not specified — choose both "
                                                   "tables and their keys in the Join Table editor."));
    const QString joinType = config->joinType().isEmpty() ? QStringLiteral("INNER") : config->joinType();
    if (const std::optional<QString> unknown = unknownJoinTypeWord(context.task.inputData))
        return sql + failingStepSql(QStringLiteral("Unknown join type \"") + *unknown +
                                    QStringLiteral("\": choose INNER, LEFT, RIGHT or OUTER in the Join Table editor."));
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Join type: ") + joinType) +
               sqlCommentLine(QStringLiteral("Primary table: ") + primaryTable) +
               sqlCommentLine(QStringLiteral("Secondary table: ") + secondaryTable);
        if (config->mode() == JoinConditionMode::advanced)
            sql += QStringLiteral("-- Join conditions: advanced (formula / operator)\n");
    }
    if (joinHasFuzzyWithoutEquality(config->conditions()))
        return sql + failingStepSql(QStringLiteral("Join Table \"") + context.task.name +
                                    QStringLiteral("\": a fuzzy join requires at least one exact match (=) condition. "
                                                   "Add an equality key, then add Fuzzy conditions."));
    const QStringList primaryNames = fieldNamesOf(primary);
    const QStringList secondaryNames = fieldNamesOf(secondary);
    if (const std::optional<QString> refused = refusedConditionStep(*config, primaryNames, secondaryNames))
        return sql + *refused;
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(context.task.name) + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT ") + selectList(*config, primaryNames, secondaryNames) + QLatin1Char('\n') +
           QStringLiteral("FROM ") + quoteTableName(primaryTable) + QStringLiteral(" p\n") + joinKeyword(joinType) +
           QLatin1Char(' ') + quoteTableName(secondaryTable) + QStringLiteral(" s");
    const std::optional<QString> on =
        buildJoinOnClauseSql(config, primaryNames, config->primaryKeys(), secondaryNames, config->secondaryKeys());
    if (on && !on->isEmpty())
        sql += QStringLiteral(" ON ") + *on + QLatin1Char('\n');
    else
        sql += QStringLiteral("\n-- Warning: No join keys specified\n");
    return sql + QStringLiteral(";\n");
}

} // namespace kto
