#include "sqlgen/duplicates_generator.h"

#include "model/codecs/duplicates_config.h"
#include "sqlgen/duplicates_fuzzy_sql.h"
#include "sqlgen/sql_utils.h"

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

const QString separator = QStringLiteral(", ");

QString quotedList(const QStringList &names) { return quoteFieldNames(names).join(separator); }

QString copyOfSource(const QString &output, const QString &source) {
    return QStringLiteral("-- No fields specified for duplicate detection\nCREATE OR REPLACE TABLE ") + output +
           QStringLiteral(" AS\nSELECT * FROM ") + source + QStringLiteral(";\n");
}

QString legacyExactSql(bool high, const QStringList &duplicateFields, const QStringList &otherFields,
                       const QString &source, const QString &output) {
    if (duplicateFields.isEmpty())
        return copyOfSource(output, source);
    QString sql;
    if (high)
        sql += sqlCommentLine(QStringLiteral("Checking for duplicates on: ") + duplicateFields.join(separator));
    // A field listed among both the duplicate and the other fields is selected once, as propagation expects.
    QStringList selected = duplicateFields + otherFields;
    selected.removeDuplicates();
    const QString keys = quotedList(duplicateFields);
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\nSELECT ") +
           quotedList(selected) + QStringLiteral("\nFROM ") + source + QStringLiteral("\nWHERE (") + keys +
           QStringLiteral(") IN (  SELECT ") + keys + QStringLiteral("\n  FROM ") + source +
           QStringLiteral("\n  GROUP BY ") + keys + QStringLiteral("\n  HAVING COUNT(*) > 1\n)\nORDER BY ") + keys +
           QStringLiteral(";\n");
}

QString exactNoMatchSql(const QList<DuplicateFieldRule> &rules, bool high, const QStringList &exactFields,
                        bool includeScores, const QStringList &noMatchFields, const QStringList &outputFields,
                        const QString &source, const QString &output) {
    if (exactFields.isEmpty())
        return QStringLiteral("-- KO Duplicates: Exact Match field required when Fuzzy is not used\n"
                              "CREATE OR REPLACE TABLE ") +
               output + QStringLiteral(" AS\nSELECT * FROM ") + source + QStringLiteral(" WHERE 1 = 0;\n");
    QString sql;
    if (high) {
        sql += noMatchFields.isEmpty() ? QStringLiteral("-- KO Duplicates: Exact\n")
                                       : QStringLiteral("-- KO Duplicates: Exact + No Match\n");
        sql += sqlCommentLine(QStringLiteral("Exact on: ") + exactFields.join(separator));
        if (!noMatchFields.isEmpty())
            sql += sqlCommentLine(QStringLiteral("No Match on: ") + noMatchFields.join(separator));
    }
    const QString keys = quotedList(exactFields);
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + output +
           QStringLiteral(" AS\nWITH src AS (\n  SELECT\n    t.*,\n") +
           QStringLiteral("    COUNT(*) OVER (PARTITION BY ") + keys + QStringLiteral(") AS _grp_cnt\n");
    QString noMatchFilter;
    for (qsizetype i = 0; i < noMatchFields.size(); ++i) {
        sql += QStringLiteral("    , COUNT(DISTINCT ") + quoteFieldName(noMatchFields.at(i)) +
               QStringLiteral(") OVER (PARTITION BY ") + keys + QStringLiteral(") AS _nm_cnt_") + QString::number(i) +
               QLatin1Char('\n');
        noMatchFilter += QStringLiteral(" AND _nm_cnt_") + QString::number(i) + QStringLiteral(" > 1");
    }
    sql += QStringLiteral("  FROM ") + source + QStringLiteral(" t\n),\ndups AS (\n  SELECT *\n  FROM src\n") +
           QStringLiteral("  WHERE _grp_cnt > 1") + noMatchFilter + QStringLiteral("\n)\nSELECT\n") +
           QStringLiteral("  DENSE_RANK() OVER (ORDER BY ") + keys + QStringLiteral(") AS DuplicateGroup,\n") +
           QStringLiteral("  100.0 AS MatchScore\n");
    for (const QString &field : outputFields)
        sql += QStringLiteral("  , ") + quoteFieldName(field) + QLatin1Char('\n');
    if (includeScores) {
        qsizetype noMatchIndex = 0;
        for (const DuplicateFieldRule &rule : rules) {
            if (DuplicateCompareType::normalize(rule.compareType()) == QLatin1String("no_match"))
                sql += QStringLiteral("  , CASE WHEN _nm_cnt_") + QString::number(noMatchIndex++) +
                       QStringLiteral(" > 1 THEN 'Different' ELSE 'Same' END AS ") +
                       quoteFieldName(rule.field() + QStringLiteral("_Result")) + QLatin1Char('\n');
            else
                sql += QStringLiteral("  , 100.0 AS ") + quoteFieldName(rule.field() + QStringLiteral("_Score")) +
                       QLatin1Char('\n');
        }
    }
    return sql + QStringLiteral("FROM dups\nORDER BY DuplicateGroup, ") + keys + QStringLiteral(";\n");
}

} // namespace

QString generateDuplicatesSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const bool high = context.high();
    QString sql;
    if (high)
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Identify duplicates"));
    const QString source = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    const QString output = quoteTableName(task.name);
    const DuplicatesConfig config = DuplicatesConfig::parse(task.inputData);
    if (!config.hasRuleBlock())
        return sql + legacyExactSql(high, config.duplicateFields(), config.otherFields(), source, output);
    const QList<DuplicateFieldRule> rules = config.effectiveRules();
    if (rules.isEmpty())
        return sql + copyOfSource(output, source);
    QStringList exactFields;
    QStringList noMatchFields;
    QStringList outputFields;
    QList<DuplicateFieldRule> fuzzyRules;
    for (const DuplicateFieldRule &rule : rules) {
        const QString type = DuplicateCompareType::normalize(rule.compareType());
        if (type == QLatin1String("fuzzy"))
            fuzzyRules.append(rule);
        else if (type == QLatin1String("no_match"))
            noMatchFields.append(rule.field());
        else
            exactFields.append(rule.field());
        outputFields.append(rule.field());
    }
    outputFields += config.otherFields();
    outputFields.removeDuplicates();
    if (!fuzzyRules.isEmpty())
        return sql + generateFuzzyDuplicatesSql({rules, high, exactFields, fuzzyRules, noMatchFields,
                                                 config.includeFieldMatchScores(), outputFields, source, output});
    return sql + exactNoMatchSql(rules, high, exactFields, config.includeFieldMatchScores(), noMatchFields,
                                 outputFields, source, output);
}

} // namespace kto
