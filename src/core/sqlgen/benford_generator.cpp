#include "sqlgen/benford_generator.h"

#include "model/benford_task_config.h"
#include "sqlgen/sql_utils.h"

namespace kto {

namespace {

// The expected count E of a digit: the total times its expected share.
const QString expectedCount = QStringLiteral("(t.total_count * c.expected_percent / 100.0)");
const QString differencePercent = QStringLiteral("CASE WHEN t.total_count > 0 THEN c.actual_count * 100.0 / t.total_count - "
                                                 "c.expected_percent ELSE -c.expected_percent END");

QString resultsSelect() {
    return QStringLiteral("SELECT\n  c.digit,\n  c.actual_count,\n"
                          "  ROUND(t.total_count * c.expected_percent / 100.0, 4) AS expected_count,\n"
                          "  CASE WHEN t.total_count > 0 THEN ROUND(c.actual_count * 100.0 / t.total_count, 4) ELSE 0.0 "
                          "END AS actual_percent,\n"
                          "  c.expected_percent,\n"
                          "  CASE WHEN t.total_count > 0 THEN ROUND(c.actual_count * 100.0 / t.total_count - "
                          "c.expected_percent, 4) ELSE -c.expected_percent END AS difference_percent,\n"
                          "  ROUND(c.actual_count - ") +
           expectedCount + QStringLiteral(", 4) AS difference_count,\n  CASE\n    WHEN ") + expectedCount +
           QStringLiteral(" > 0\n    THEN ROUND((c.actual_count - ") + expectedCount +
           QStringLiteral(") / SQRT(t.total_count * c.expected_percent / 100.0), 4)\n    ELSE 0.0\n  END AS z_score,\n"
                          "  CASE\n    WHEN ") +
           expectedCount + QStringLiteral(" > 0\n    THEN ROUND(POWER(c.actual_count - ") + expectedCount +
           QStringLiteral(", 2) / ") + expectedCount +
           QStringLiteral(", 4)\n    ELSE 0.0\n  END AS chi_square_component,\n  CASE\n    WHEN ABS(") + differencePercent +
           QStringLiteral(") >= 5 THEN 'High'\n    WHEN ABS(") + differencePercent +
           QStringLiteral(") >= 2 THEN 'Medium'\n    ELSE 'Low'\n  END AS risk_flag\nFROM combined c\nCROSS JOIN totals t\n"
                          "ORDER BY c.digit;\n");
}

} // namespace

QString generateBenfordAnalysisSql(const TaskSqlContext &context) {
    const generator::RaruzazizTask &task = context.task;
    const BenfordTaskConfig config = parseBenfordInputData(task.inputData);
    const int n = config.benfordLeadingDigitCount;
    const QString digits = QString::number(n);
    const QString min = QString::number(benfordLeadingDigitMin(n));
    const QString max = QString::number(benfordLeadingDigitMax(n));
    const QString result = quoteTableName(task.outputTableName.trimmed().isEmpty() ? task.name
                                                                                  : task.outputTableName.trimmed());
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Benford analysis (") + digits +
                              QStringLiteral(" leading digit(s))"));
    const bool configured = !config.benfordField.trimmed().isEmpty();
    if (!configured && context.high())
        sql += QStringLiteral("-- No numeric field configured; mirror source schema\n");
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + result + QStringLiteral(" AS\n");
    if (!configured)
        return sql + QStringLiteral("SELECT * FROM ") + input + QStringLiteral(";\n");
    const QString value = QStringLiteral("TRY_CAST(") + quoteFieldName(config.benfordField) + QStringLiteral(" AS DOUBLE)");
    // The digits of the value's shortest decimal text. DuckDB writes very small and very large values in
    // exponent form ("1e-05", "5e+20"); the exponent is cut off first, or its digits would be read as
    // significant ones (5e+20 would lead with 52).
    return sql + QStringLiteral("WITH src AS (\n  SELECT * FROM ") + input +
           QStringLiteral("\n),\nsignificant AS (\n  SELECT\n    ltrim(\n      regexp_replace(regexp_replace(CAST(ABS(") +
           value + QStringLiteral(") AS VARCHAR), '[eE].*$', ''), '[^0-9]', '', 'g'),\n      '0'\n    ) AS sig_digits\n"
                                  "  FROM src\n  WHERE ") +
           value + QStringLiteral(" IS NOT NULL\n    AND ") + value +
           QStringLiteral(" > 0\n),\nvalid AS (\n  SELECT\n    CAST(substr(sig_digits, 1, ") + digits +
           QStringLiteral(") AS INTEGER) AS leading_digit\n  FROM significant\n  WHERE length(sig_digits) >= ") + digits +
           QStringLiteral("\n),\ndigit_counts AS (\n  SELECT leading_digit AS digit, COUNT(*)::BIGINT AS actual_count\n"
                          "  FROM valid\n  WHERE leading_digit BETWEEN ") +
           min + QStringLiteral(" AND ") + max +
           QStringLiteral("\n  GROUP BY 1\n),\nexpected AS (\n  SELECT\n    d::INTEGER AS digit,\n"
                          "    ROUND(LOG10(1.0 + 1.0 / d) * 100.0, 4) AS expected_percent\n  FROM range(") +
           min + QStringLiteral(", ") + QString::number(benfordLeadingDigitMax(n) + 1) +
           QStringLiteral(") AS t(d)\n),\ncombined AS (\n  SELECT\n    e.digit,\n"
                          "    COALESCE(d.actual_count, 0)::BIGINT AS actual_count,\n    e.expected_percent\n"
                          "  FROM expected e\n  LEFT JOIN digit_counts d ON e.digit = d.digit\n),\ntotals AS (\n"
                          "  SELECT COALESCE(SUM(actual_count), 0)::DOUBLE AS total_count FROM combined\n)\n") +
           resultsSelect();
}

} // namespace kto
