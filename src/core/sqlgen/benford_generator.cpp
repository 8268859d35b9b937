#include "sqlgen/benford_generator.h"

#include "model/codecs/benford_task_config.h"
#include "sqlgen/sql_utils.h"

namespace kto {

namespace {

// The expected count E of a digit (the total times its expected share) and the unrounded difference percent.
const QString expected = QStringLiteral("(t.total_count * c.expected_percent / 100.0)");
const QString differencePercent = QStringLiteral("CASE WHEN t.total_count > 0 THEN c.actual_count * 100.0 / "
                                                 "t.total_count - c.expected_percent ELSE -c.expected_percent END");

QStringList resultLines() {
    return {QStringLiteral("SELECT"),
            QStringLiteral("  c.digit,"),
            QStringLiteral("  c.actual_count,"),
            QStringLiteral("  ROUND(t.total_count * c.expected_percent / 100.0, 4) AS expected_count,"),
            QStringLiteral("  CASE WHEN t.total_count > 0 THEN ROUND(c.actual_count * 100.0 / t.total_count, 4) "
                           "ELSE 0.0 END AS actual_percent,"),
            QStringLiteral("  c.expected_percent,"),
            QStringLiteral("  CASE WHEN t.total_count > 0 THEN ROUND(c.actual_count * 100.0 / t.total_count - "
                           "c.expected_percent, 4) ELSE -c.expected_percent END AS difference_percent,"),
            QStringLiteral("  ROUND(c.actual_count - ") + expected + QStringLiteral(", 4) AS difference_count,"),
            QStringLiteral("  CASE"),
            QStringLiteral("    WHEN ") + expected + QStringLiteral(" > 0"),
            QStringLiteral("    THEN ROUND((c.actual_count - ") + expected +
                QStringLiteral(") / SQRT(t.total_count * c.expected_percent / 100.0), 4)"),
            QStringLiteral("    ELSE 0.0"),
            QStringLiteral("  END AS z_score,"),
            QStringLiteral("  CASE"),
            QStringLiteral("    WHEN ") + expected + QStringLiteral(" > 0"),
            QStringLiteral("    THEN ROUND(POWER(c.actual_count - ") + expected + QStringLiteral(", 2) / ") + expected +
                QStringLiteral(", 4)"),
            QStringLiteral("    ELSE 0.0"),
            QStringLiteral("  END AS chi_square_component,"),
            QStringLiteral("  CASE"),
            QStringLiteral("    WHEN ABS(") + differencePercent + QStringLiteral(") >= 5 THEN 'High'"),
            QStringLiteral("    WHEN ABS(") + differencePercent + QStringLiteral(") >= 2 THEN 'Medium'"),
            QStringLiteral("    ELSE 'Low'"),
            QStringLiteral("  END AS risk_flag"),
            QStringLiteral("FROM combined c"),
            QStringLiteral("CROSS JOIN totals t"),
            QStringLiteral("ORDER BY c.digit;")};
}

} // namespace

QString generateBenfordAnalysisSql(const TaskSqlContext &context) {
    const generator::RaruzazizTask &task = context.task;
    if (const std::optional<QString> count = unreadableBenfordDigitCount(task.inputData))
        return failingStepSql(QStringLiteral("Benford leading digits \"") + *count +
                              QStringLiteral("\" is not 1, 2 or 3; nothing was analysed."));
    const BenfordTaskConfig config = parseBenfordInputData(task.inputData);
    const int n = config.benfordLeadingDigitCount;
    const QString digits = QString::number(n);
    const QString min = QString::number(benfordLeadingDigitMin(n));
    const QString max = QString::number(benfordLeadingDigitMax(n));
    const QString output = task.outputTableName.trimmed();
    const QString result = quoteTableName(output.isEmpty() ? task.name : output);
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

    const QString value =
        QStringLiteral("TRY_CAST(") + quoteFieldName(config.benfordField) + QStringLiteral(" AS DOUBLE)");
    const QStringList lines{
        QStringLiteral("WITH src AS ("),
        QStringLiteral("  SELECT * FROM ") + input,
        QStringLiteral("),"),
        QStringLiteral("significant AS ("),
        QStringLiteral("  SELECT"),
        QStringLiteral("    ltrim("),
        // The digits of the value's shortest decimal text. DuckDB writes very small and very large values in
        // exponent form ("1e-05", "5e+20"): the exponent is cut off first, or its digits would count as
        // significant ones (5e+20 would lead with 52).
        QStringLiteral("      regexp_replace(regexp_replace(CAST(ABS(") + value +
            QStringLiteral(") AS VARCHAR), '[eE].*$', ''), '[^0-9]', '', 'g'),"),
        QStringLiteral("      '0'"),
        QStringLiteral("    ) AS sig_digits"),
        QStringLiteral("  FROM src"),
        QStringLiteral("  WHERE ") + value + QStringLiteral(" IS NOT NULL"),
        QStringLiteral("    AND ") + value + QStringLiteral(" > 0"),
        QStringLiteral("),"),
        QStringLiteral("valid AS ("),
        QStringLiteral("  SELECT"),
        QStringLiteral("    CAST(substr(sig_digits, 1, ") + digits + QStringLiteral(") AS INTEGER) AS leading_digit"),
        QStringLiteral("  FROM significant"),
        QStringLiteral("  WHERE length(sig_digits) >= ") + digits,
        QStringLiteral("),"),
        QStringLiteral("digit_counts AS ("),
        QStringLiteral("  SELECT leading_digit AS digit, COUNT(*)::BIGINT AS actual_count"),
        QStringLiteral("  FROM valid"),
        QStringLiteral("  WHERE leading_digit BETWEEN ") + min + QStringLiteral(" AND ") + max,
        QStringLiteral("  GROUP BY 1"),
        QStringLiteral("),"),
        QStringLiteral("expected AS ("),
        QStringLiteral("  SELECT"),
        QStringLiteral("    d::INTEGER AS digit,"),
        QStringLiteral("    ROUND(LOG10(1.0 + 1.0 / d) * 100.0, 4) AS expected_percent"),
        QStringLiteral("  FROM range(") + min + QStringLiteral(", ") + QString::number(benfordLeadingDigitMax(n) + 1) +
            QStringLiteral(") AS t(d)"),
        QStringLiteral("),"),
        QStringLiteral("combined AS ("),
        QStringLiteral("  SELECT"),
        QStringLiteral("    e.digit,"),
        QStringLiteral("    COALESCE(d.actual_count, 0)::BIGINT AS actual_count,"),
        QStringLiteral("    e.expected_percent"),
        QStringLiteral("  FROM expected e"),
        QStringLiteral("  LEFT JOIN digit_counts d ON e.digit = d.digit"),
        QStringLiteral("),"),
        QStringLiteral("totals AS ("),
        QStringLiteral("  SELECT COALESCE(SUM(actual_count), 0)::DOUBLE AS total_count FROM combined"),
        QStringLiteral(")"),
    };
    return sql + (lines + resultLines()).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kto
