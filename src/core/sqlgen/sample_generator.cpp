/*
 * Builds the SQL that writes a sample of a task's input table into the task's own table. The
 * configuration is one text split at "|", whose first part is the mode; older part layouts are
 * first mapped to the current ones, and the mode then picks a builder. Builders check their parts
 * before writing any SQL and return a failing step with a message when a part is unusable. Counts
 * and seeds go through shared helpers that let through integers and placeholders. With high detail
 * on, explanatory comment lines come before the statement.
 */
#include "sqlgen/sample_generator.h"

#include "sqlgen/sql_utils.h"

#include <optional>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// A missing part reads the same as a blank one, so a short configuration needs no length checks in
// the builders.
QString part(const QStringList &parts, qsizetype index) {
    return index < parts.size() ? parts.at(index).trimmed() : QString();
}

// The whole trimmed text must be a decimal number within 64 bits; blank, mixed or overflowing text
// gives nullopt.
std::optional<qint64> readInteger(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A count or seed of a sample: digits, or exactly one {{placeholder}} resolved when the script runs. Other
// text is refused: written into the statement it could change what the statement does.
std::optional<QString> sampleIntSqlExpr(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("0");
    // The number is printed again from its value, so 007 is written as 7.
    if (const auto value = readInteger(trimmed))
        return QString::number(*value);
    if (isIntegerSlotText(trimmed))
        return trimmed;
    return std::nullopt;
}

// A positive count: the SQL text, or the message that says why it is unusable.
struct CountSlot {
    QString sql;
    bool usable = false;
};
// Callers must refuse blank text first: it has no integer value and its SQL is "0", so it would
// come back usable. "25" is usable and "0" is not. A placeholder passes, as its value is unknown
// until the script runs.
CountSlot positiveCount(const QString &text) {
    const auto value = readInteger(text);
    const auto sql = sampleIntSqlExpr(text);
    if ((value && *value <= 0) || !sql)
        return {};
    return {*sql, true};
}

const QString seedProblem = QStringLiteral("seed must be empty, a valid integer, or a {{variable}}");

QString randomRows(const QString &table, const QString &input, const QStringList &parts, bool high) {
    const QString count = part(parts, 1);
    const QString seed = part(parts, 2);
    if (count.isEmpty())
        return failingStepSql(QStringLiteral("Invalid row_count: cannot be empty"));
    const CountSlot rows = positiveCount(count);
    if (!rows.usable)
        return failingStepSql(QStringLiteral("Invalid row_count: use a positive integer"));
    // A blank seed yields "0" here, but that value is never written: the REPEATABLE clause below
    // depends on the seed text being non-blank. With count 100 and seed 42 the clause reads
    // reservoir(100 ROWS) REPEATABLE (42).
    const auto seedSql = sampleIntSqlExpr(seed);
    if (!seedSql)
        return failingStepSql(QStringLiteral("Random Rows: ") + seedProblem);
    QString sql;
    if (high)
        sql += QStringLiteral("-- Random rows: reservoir(") + rows.sql + QStringLiteral(" ROWS)") +
               (seed.isEmpty() ? QString() : QStringLiteral(", REPEATABLE")) + QLatin1Char('\n');
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + table + QStringLiteral(" AS\nSELECT *\nFROM ") + input +
           QStringLiteral("\nUSING SAMPLE reservoir(") + rows.sql + QStringLiteral(" ROWS)") +
           (seed.isEmpty() ? QStringLiteral(";\n")
                           : QStringLiteral(" REPEATABLE (") + *seedSql + QStringLiteral(");\n"));
}

QString systematicSample(const QString &table, const QString &input, const QStringList &parts, bool high) {
    const QString startText = part(parts, 1);
    const QString intervalText = part(parts, 2);
    if (startText.isEmpty() || intervalText.isEmpty())
        return failingStepSql(QStringLiteral("Invalid systematic sample: start_row and interval are required"));
    const CountSlot start = positiveCount(startText);
    if (!start.usable)
        return failingStepSql(QStringLiteral("Invalid systematic sample: start_row must be a positive integer"));
    const CountSlot interval = positiveCount(intervalText);
    if (!interval.usable)
        return failingStepSql(QStringLiteral("Invalid systematic sample: interval must be a positive integer"));
    const QString orderText = part(parts, 3);
    QStringList fields;
    // Blank items are dropped, so "Date, ,Region" orders by two fields.
    for (const QString &item : orderText.split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty())
            fields.append(item.trimmed());
    // Without order fields the rows are numbered in natural order, so every run keeps the same rows.
    QString order = QStringLiteral("ORDER BY rowid");
    QString sql;
    const QString every = QStringLiteral("-- Systematic sample: every ") + interval.sql +
                          QStringLiteral(" rows from start_row ") + start.sql + QLatin1Char('\n');
    if (!fields.isEmpty()) {
        order = QStringLiteral("ORDER BY ") + quoteFieldNames(fields).join(QStringLiteral(", "));
        if (high)
            sql += every + sqlCommentLine(QStringLiteral("ORDER BY: ") + fields.join(QStringLiteral(", ")));
    } else if (high) {
        // Tells a blank order text from one that held only commas and spaces; both are numbered by
        // rowid.
        sql += orderText.isEmpty()
                   ? every + QStringLiteral("-- No ORDER BY fields: rows numbered in natural order (rowid).\n")
                   : QStringLiteral("-- No usable ORDER BY fields after parsing; using natural order (rowid).\n");
    }
    // Start 3 and interval 5 keep rows 3, 8, 13 and so on. The rn >= start test is needed because
    // the remainder alone also matches earlier rows: with start 7 and interval 5, row 2 gives -5 %
    // 5 = 0.
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + table + QStringLiteral(" AS\nWITH Numbered AS (\n") +
           QStringLiteral("    SELECT *,\n           row_number() OVER (\n               ") + order +
           QStringLiteral("\n           ) AS rn\n    FROM ") + input +
           QStringLiteral("\n)\nSELECT * EXCLUDE (rn)\nFROM Numbered\nWHERE rn >= ") + start.sql +
           QStringLiteral("\n  AND ((rn - ") + start.sql + QStringLiteral(") % ") + interval.sql +
           QStringLiteral(") = 0;\n");
}

// Picks rows with a chance that grows with their amount. Rows are laid end to end along the
// running total, and evenly spaced points, one interval apart from a start offset, select the rows
// they fall in. A row larger than the interval can be hit more than once, so the table may hold
// fewer rows than sample_n.
QString monetaryUnitSample(const QString &table, const QString &input, const QStringList &parts, bool high) {
    const QString amount = part(parts, 1);
    const QString nText = part(parts, 2);
    const QString seed = part(parts, 3);
    if (amount.isEmpty())
        return failingStepSql(QStringLiteral("Monetary Unit Sample: missing amount column name"));
    if (nText.isEmpty())
        return failingStepSql(QStringLiteral("Monetary Unit Sample: sample_n is required"));
    const CountSlot n = positiveCount(nText);
    if (!n.usable)
        return failingStepSql(QStringLiteral("Monetary Unit Sample: sample_n must be a positive integer"));
    const auto seedValue = readInteger(seed);
    const auto seedSql = sampleIntSqlExpr(seed);
    // A non-blank seed must be an integer or a placeholder; a blank one is allowed and selects the
    // random() start below.
    if (!seed.isEmpty() && (!seedSql || (!seedValue && !seed.contains(QLatin1String("{{")))))
        return failingStepSql(QStringLiteral("Monetary Unit Sample: ") + seedProblem);
    const QString q = quoteFieldName(amount);
    QString sql;
    if (high) {
        sql += sqlCommentLine(QStringLiteral("Monetary Unit Sample (MUS): amount=") + amount + QStringLiteral(", n=") +
                              n.sql);
        sql += sqlCommentLine(QStringLiteral("Eligible rows: ") + amount + QStringLiteral(" IS NOT NULL AND ") +
                              amount + QStringLiteral(" > 0"));
        sql += QStringLiteral(
            "-- (excludes NULL, zero, and negative amounts)\n-- Row order: natural (the input's rowid)\n");
        sql += seed.isEmpty() ? QStringLiteral("-- Random interval start S uses random() (non-repeatable).\n")
                              : QStringLiteral("-- Random interval start S is derived from seed (repeatable).\n");
    }
    // The interval length, total divided by sample_n. Both start formulas multiply it by a
    // fraction from 0 up to but not including 1, so the first point falls within the first
    // interval.
    const QString perPick = QStringLiteral("(_mus_total / CAST(") + n.sql + QStringLiteral(" AS DOUBLE))");
    QString start;
    if (seed.isEmpty())
        start = QStringLiteral("            ELSE random() * ") + perPick + QLatin1Char('\n');
    else
        // An integer seed is hashed as text, a placeholder seed as a BIGINT.
        start = QStringLiteral("            ELSE ((abs(hash(CAST(") +
                (seedValue ? QStringLiteral("'") + QString::number(*seedValue) + QStringLiteral("' AS VARCHAR")
                           : *seedSql + QStringLiteral(" AS BIGINT")) +
                QStringLiteral("))) % 999983)::DOUBLE / 999983.0)\n                * ") + perPick + QLatin1Char('\n');
    // The natural order is the row order of the input table, so one seed always picks the same rows.
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + table + QStringLiteral(" AS\n") +
           QStringLiteral("WITH eligible AS (\n    SELECT *, rowid AS _mus_rowid\n    FROM ") + input +
           QStringLiteral("\n    WHERE ") + q + QStringLiteral(" IS NOT NULL AND ") + q + QStringLiteral(" > 0\n") +
           QStringLiteral(
               "), seq AS (\n    SELECT\n        *,\n        ROW_NUMBER() OVER (ORDER BY _mus_rowid) AS _mus_rn\n"
               "    FROM eligible\n") +
           QStringLiteral("), running AS (\n    SELECT\n        *,\n        SUM(") + q +
           QStringLiteral(") OVER (\n            ORDER BY _mus_rn\n            ROWS BETWEEN UNBOUNDED PRECEDING AND "
                          "CURRENT ROW\n        ) AS _mus_cum_hi\n    FROM seq\n") +
           QStringLiteral(
               "), stats AS (\n    SELECT COALESCE(MAX(_mus_cum_hi), 0)::DOUBLE AS _mus_total\n    FROM running\n") +
           QStringLiteral("), params AS (\n    SELECT\n        _mus_total,\n        ") + n.sql +
           QStringLiteral("::BIGINT AS sample_n,\n        CASE\n            WHEN _mus_total > 0 AND ") + n.sql +
           QStringLiteral(" > 0\n                THEN _mus_total / CAST(") + n.sql +
           QStringLiteral(" AS DOUBLE)\n            ELSE NULL\n        END AS j_interval,\n        CASE\n"
                          "            WHEN _mus_total <= 0 OR ") +
           n.sql + QStringLiteral(" <= 0 THEN NULL\n") + start +
           QStringLiteral("        END AS start_s\n    FROM stats\n") +
           QStringLiteral("), joined AS (\n    SELECT\n        r.*,\n        p._mus_total,\n        p.sample_n,\n"
                          "        p.j_interval,\n        p.start_s,\n        r._mus_cum_hi - r.") +
           q + QStringLiteral(" AS _mus_cum_lo\n    FROM running AS r\n    CROSS JOIN params AS p\n") +
           QStringLiteral(
               "), picked AS (\n    SELECT\n        *,\n        CASE\n            WHEN j_interval IS NULL OR "
               "j_interval <= 0 OR start_s IS NULL THEN 0::BIGINT\n            ELSE (\n"
               "                FLOOR((_mus_cum_hi - start_s) / j_interval)::BIGINT\n"
               "                - FLOOR((_mus_cum_lo - start_s) / j_interval)::BIGINT\n            )\n"
               "        END AS _mus_picks\n    FROM joined\n)\n") +
           QStringLiteral(
               "SELECT * EXCLUDE (_mus_rowid, _mus_rn, _mus_cum_hi, _mus_cum_lo, _mus_total, sample_n, j_interval, "
               "start_s)\nFROM picked\nWHERE _mus_picks > 0;\n");
}

} // namespace

// Maps older layouts to the part order the builders read. "Fixed Interval" holds the interval at
// index 2 and the start at 3, with a blank start becoming 1; "Random" holds count and seed at 6
// and 7. Missing parts become blank and are refused later by the builder. Other modes pass through
// unchanged.
QStringList _normalizeSampleConfigParts(const QStringList &parts) {
    const QString mode = parts.value(0);
    if (mode == QLatin1String("Fixed Interval")) {
        const QString start = part(parts, 3);
        return {QStringLiteral("Systematic Sample"), start.isEmpty() ? QStringLiteral("1") : start, part(parts, 2),
                QString()};
    }
    if (mode == QLatin1String("Random"))
        return {QStringLiteral("Random Rows"), part(parts, 6), part(parts, 7)};
    if (mode == QLatin1String("Cell"))
        return {QStringLiteral("Random Percent")};
    return parts;
}

QString generateSampleSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const bool high = context.high();
    QString sql;
    if (high)
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Sample data"));
    QString text = task.inputData.trimmed();
    // A task without configuration samples 100 random rows with no seed.
    if (text.isEmpty())
        text = QStringLiteral("Random Rows|100|");
    const QStringList parts = _normalizeSampleConfigParts(text.split(QLatin1Char('|')));
    // Splitting gives at least one part even without a separator, and the mapping keeps the list
    // non-empty, so first() has an element to return.
    const QString &mode = parts.first();
    if (high)
        sql += sqlCommentLine(QStringLiteral("Sampling mode: ") + mode);
    const QString table = quoteTableName(task.name);
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    if (mode == QLatin1String("Random Rows"))
        return sql + randomRows(table, input, parts, high);
    if (mode == QLatin1String("Systematic Sample"))
        return sql + systematicSample(table, input, parts, high);
    if (mode == QLatin1String("Monetary Unit Sample"))
        return sql + monetaryUnitSample(table, input, parts, high);
    // This branch and the one for unknown modes write comments only, so no table is created for
    // the task.
    if (mode == QLatin1String("Random Percent"))
        return sql + QStringLiteral("-- Random Percent sampling has been removed.\n"
                                    "-- Re-open this task and pick Random Rows, Systematic, or Monetary Unit.\n");
    return sql + sqlCommentLine(QStringLiteral("Unknown or unsupported sampling mode: ") + mode);
}

} // namespace kto
