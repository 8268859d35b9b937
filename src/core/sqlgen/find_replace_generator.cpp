#include "sqlgen/find_replace_generator.h"

#include "sqlgen/sql_utils.h"

#include <QSet>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// The engine's regular expressions have no look-ahead, so the character after the word is captured too
// and written back through its group.
const QString kNonWordBefore = QStringLiteral("'(^|[^A-Za-z0-9_])'");
const QString kNonWordAfter = QStringLiteral("'([^A-Za-z0-9_]|$)'");

QString regexOption(bool caseInsensitive) { return caseInsensitive ? QStringLiteral(", 'i'") : QString(); }

// A regular-expression replacement reads "\1" as a group and "\\" as one backslash; doubling every
// backslash makes the replacement text arrive exactly as the user wrote it.
QString literalRewrite(const QString &replacement) {
    return QStringLiteral("replace(") + replacement + QStringLiteral(", '\\', '\\\\')");
}

// The first occurrence of the search value standing as a whole word, the characters around it kept.
QString wholeWordReplace(const QString &text, const QString &search, const QString &replacement, bool caseInsensitive) {
    return QStringLiteral("regexp_replace(") + text + QStringLiteral(", ") + kNonWordBefore +
           QStringLiteral(" || regexp_escape(") + search + QStringLiteral(") || ") + kNonWordAfter +
           QStringLiteral(", '\\1' || ") + literalRewrite(replacement) + QStringLiteral(" || '\\2'") +
           regexOption(caseInsensitive) + QLatin1Char(')');
}

QString caseInsensitiveReplace(const QString &text, const QString &search, const QString &replacement) {
    return QStringLiteral("regexp_replace(") + text + QStringLiteral(", regexp_escape(") + search +
           QStringLiteral("), ") + literalRewrite(replacement) + QStringLiteral(", 'i')");
}

QStringList liveInputIds(const GenTask &task, const QList<GenTask> &allTasks, const FindReplaceConfig &config) {
    QStringList ids;
    for (const GenTask &candidate : allTasks)
        for (const generator::TaskConnection &connection : candidate.connections)
            if (connection.targetId == task.id) {
                ids.append(candidate.id);
                break;
            }
    if (!ids.isEmpty())
        return ids;
    for (const QString &id : {config.findTaskId(), config.replaceTaskId()})
        if (!id.isEmpty())
            ids.append(id);
    return ids;
}

QString optionComments(const FindReplaceConfig &config) {
    QString sql = sqlCommentLine(QStringLiteral("Find within: ") + config.findWithinField() +
                                 QStringLiteral("; Find value: ") + config.findValueField());
    sql += sqlCommentLine(QStringLiteral("Mode: ") + encodeFindMode(config.findMode()) + QStringLiteral("; Replace: ") +
                          encodeReplaceMode(config.replaceMode()));
    if (config.caseInsensitive())
        sql += QStringLiteral("-- Case insensitive\n");
    if (config.matchWholeWord())
        sql += QStringLiteral("-- Match whole word only\n");
    if (config.replaceMultipleFound())
        sql += QStringLiteral("-- Replace multiple found items\n");
    return sql;
}

struct FindReplaceNames {
    QString out, f, r, w, v, p;
};

// Every lookup row is applied in turn, in R's row order, to the result of the one before.
QString multiReplaceSql(const FindReplaceConfig &config, const FindReplaceNames &n) {
    const QString text = QStringLiteral("cur.txt");
    const QString search = QStringLiteral("l.search_val");
    const QString replacement = QStringLiteral("l.replace_val");
    QString step;
    if (config.matchWholeWord())
        step = wholeWordReplace(text, search, replacement, config.caseInsensitive());
    else if (config.caseInsensitive())
        step = caseInsensitiveReplace(text, search, replacement);
    else
        step = QStringLiteral("replace(cur.txt, l.search_val, l.replace_val)");
    return QStringLiteral("CREATE OR REPLACE TABLE ") + n.out +
           QStringLiteral(" AS\nWITH RECURSIVE\nlookup AS (\n  SELECT\n    CAST(") + n.v +
           QStringLiteral(" AS VARCHAR) AS search_val,\n    CAST(") + n.p +
           QStringLiteral(" AS VARCHAR) AS replace_val,\n    row_number() OVER (ORDER BY rowid) AS rn\n  FROM ") + n.r +
           QStringLiteral("\n  WHERE CAST(") + n.v + QStringLiteral(" AS VARCHAR) IS NOT NULL\n    AND CAST(") + n.v +
           QStringLiteral(" AS VARCHAR) <> ''\n),\n"
                          "max_rn AS (SELECT coalesce(max(rn), 0) AS n FROM lookup),\n"
                          "walk AS (\n  SELECT\n    f.rowid AS fid,\n    CAST(f.") +
           n.w + QStringLiteral(" AS VARCHAR) AS txt,\n    0 AS step\n  FROM ") + n.f +
           QStringLiteral(" AS f\n  UNION ALL\n  SELECT\n    cur.fid,\n    CASE\n"
                          "      WHEN l.search_val IS NULL THEN cur.txt\n      ELSE ") +
           step +
           QStringLiteral("\n    END,\n    cur.step + 1\n  FROM walk AS cur\n  CROSS JOIN max_rn AS m\n"
                          "  LEFT JOIN lookup AS l ON l.rn = cur.step + 1\n  WHERE cur.step < m.n\n),\n"
                          "final_txt AS (\n  SELECT fid, txt\n  FROM walk\n"
                          "  QUALIFY row_number() OVER (PARTITION BY fid ORDER BY step DESC) = 1\n)\n"
                          "SELECT\n  f.* EXCLUDE (") +
           n.w + QStringLiteral("),\n  coalesce(ft.txt, CAST(f.") + n.w + QStringLiteral(" AS VARCHAR)) AS ") + n.w +
           QStringLiteral("\nFROM ") + n.f +
           QStringLiteral(" AS f\nLEFT JOIN final_txt AS ft ON ft.fid = f.rowid\nORDER BY f.rowid;\n");
}

// The appended columns, each named after its field, "_R" added when F has that field, then "_2" while
// the name is taken (by F's fields or an earlier appended column).
QString appendSelect(const FindReplaceConfig &config, const GenTask &findTask) {
    QSet<QString> findFields;
    for (const AclField &field : findTask.availableFields)
        findFields.insert(field.name());
    QSet<QString> used = findFields;
    QStringList items{QStringLiteral("f.*")};
    for (const QString &field : config.appendFields()) {
        QString alias = findFields.contains(field) ? field + QStringLiteral("_R") : field;
        while (used.contains(alias))
            alias += QStringLiteral("_2");
        used.insert(alias);
        items.append(QStringLiteral("m.") + quoteFieldName(field) + QStringLiteral(" AS ") + quoteFieldName(alias));
    }
    return QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QLatin1Char('\n');
}

// Each F row takes at most one R row: the first in R's row order among those that match it. The rows keep
// F's order: the join alone gives the matched ones first.
QString singleHitSql(const FindReplaceConfig &config, const FindReplaceNames &n, const GenTask &findTask) {
    const bool replace = config.replaceMode() == FindReplaceReplaceMode::replaceText;
    const QString searched = QStringLiteral("CAST(f.") + n.w + QStringLiteral(" AS VARCHAR)");
    QStringList lookup{QStringLiteral("CAST(r.") + n.v + QStringLiteral(" AS VARCHAR) AS _kto_search")};
    if (replace)
        lookup.append(QStringLiteral("CAST(r.") + n.p + QStringLiteral(" AS VARCHAR) AS _kto_replace"));
    lookup.append(QStringLiteral("r.rowid AS _kto_r_ord"));
    if (!replace)
        for (const QString &field : config.appendFields())
            lookup.append(QStringLiteral("r.") + quoteFieldName(field));
    QString sql =
        QStringLiteral("CREATE OR REPLACE TABLE ") + n.out + QStringLiteral(" AS\nWITH r_slim AS (\n  SELECT\n    ") +
        lookup.join(QStringLiteral(",\n    ")) + QStringLiteral("\n  FROM ") + n.r +
        QStringLiteral(" AS r\n  WHERE CAST(r.") + n.v + QStringLiteral(" AS VARCHAR) IS NOT NULL\n    AND CAST(r.") +
        n.v +
        QStringLiteral(" AS VARCHAR) <> ''\n),\nr_lookup AS (\n  SELECT *\n  FROM r_slim\n"
                       "  QUALIFY row_number() OVER (PARTITION BY _kto_search ORDER BY _kto_r_ord) = 1\n),\n"
                       "matched AS (\n  SELECT\n    f.rowid AS _kto_f_id,\n    r.*,\n"
                       "    row_number() OVER (PARTITION BY f.rowid ORDER BY r._kto_r_ord) AS _kto_hit\n  FROM ") +
        n.f + QStringLiteral(" AS f\n  INNER JOIN r_lookup AS r\n    ON ") +
        _matchPredicate(config.caseInsensitive(), searched, config.matchWholeWord(), config.findMode()) +
        QStringLiteral("\n)\n");
    if (replace)
        sql += QStringLiteral("SELECT\n  f.* EXCLUDE (") + n.w +
               QStringLiteral("),\n  CASE WHEN m._kto_f_id IS NULL THEN f.") + n.w + QStringLiteral("\n       ELSE ") +
               _replaceExpression(config.caseInsensitive(), searched, config.matchWholeWord(), config.findMode()) +
               QStringLiteral(" END AS ") + n.w + QLatin1Char('\n');
    else
        sql += appendSelect(config, findTask);
    return sql + QStringLiteral("FROM ") + n.f +
           QStringLiteral(" AS f\nLEFT JOIN matched AS m\n  ON m._kto_f_id = f.rowid AND m._kto_hit = 1\n"
                          "ORDER BY f.rowid;\n");
}

} // namespace

QString _matchPredicate(bool caseInsensitive, const QString &searched, bool matchWholeWord, FindReplaceFindMode mode) {
    const QString text = caseInsensitive ? QStringLiteral("lower(") + searched + QLatin1Char(')') : searched;
    const QString key = caseInsensitive ? QStringLiteral("lower(r._kto_search)") : QStringLiteral("r._kto_search");
    switch (mode) {
    case FindReplaceFindMode::entire: return text + QStringLiteral(" = ") + key;
    case FindReplaceFindMode::anyPart:
        if (!matchWholeWord)
            return QStringLiteral("contains(") + text + QStringLiteral(", ") + key + QLatin1Char(')');
        return QStringLiteral("regexp_matches(") + searched + QStringLiteral(", ") + kNonWordBefore +
               QStringLiteral(" || regexp_escape(r._kto_search) || ") + kNonWordAfter + regexOption(caseInsensitive) +
               QLatin1Char(')');
    case FindReplaceFindMode::beginning:
        if (!matchWholeWord)
            return QStringLiteral("starts_with(") + text + QStringLiteral(", ") + key + QLatin1Char(')');
        return QStringLiteral("regexp_matches(") + searched +
               QStringLiteral(", '^' || regexp_escape(r._kto_search) || ") + kNonWordAfter +
               regexOption(caseInsensitive) + QLatin1Char(')');
    }
    return text + QStringLiteral(" = ") + key;
}

QString _replaceExpression(bool caseInsensitive, const QString &searched, bool matchWholeWord,
                           FindReplaceFindMode mode) {
    const QString search = QStringLiteral("m._kto_search");
    QString replacement = QStringLiteral("m._kto_replace");
    if (mode == FindReplaceFindMode::entire)
        return replacement;
    if (matchWholeWord && mode == FindReplaceFindMode::beginning)
        return QStringLiteral("regexp_replace(") + searched + QStringLiteral(", '^' || regexp_escape(") + search +
               QStringLiteral(") || ") + kNonWordAfter + QStringLiteral(", ") + literalRewrite(replacement) +
               QStringLiteral(" || '\\1'") + regexOption(caseInsensitive) + QLatin1Char(')');
    if (matchWholeWord)
        return wholeWordReplace(searched, search, replacement, caseInsensitive);
    if (mode == FindReplaceFindMode::beginning) {
        const QString test = caseInsensitive ? QStringLiteral("starts_with(lower(") + searched +
                                                   QStringLiteral("), lower(") + search + QStringLiteral("))")
                                             : QStringLiteral("starts_with(") + searched + QStringLiteral(", ") +
                                                   search + QLatin1Char(')');
        return QStringLiteral("CASE WHEN ") + test + QStringLiteral(" THEN ") + replacement +
               QStringLiteral(" || substr(") + searched + QStringLiteral(", length(") + search +
               QStringLiteral(") + 1) ELSE ") + searched + QStringLiteral(" END");
    }
    if (caseInsensitive)
        return caseInsensitiveReplace(searched, search, replacement);
    return QStringLiteral("replace(") + searched + QStringLiteral(", ") + search + QStringLiteral(", ") + replacement +
           QLatin1Char(')');
}

QString generateFindReplaceSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Find and Replace"));
    FindReplaceConfig config = FindReplaceConfig::parse(task.inputData);
    const auto [findId, replaceId] =
        FindReplaceConfig::resolvePorts(config, liveInputIds(task, context.allTasks, config));
    config = config.copyWith(findId, replaceId);
    if (!config.isComplete())
        return context.high() ? sql + QStringLiteral("-- Find and Replace not fully configured; no SQL generated.\n")
                              : sql;

    const GenTask *findTask = findGeneratorTaskById(context.allTasks, config.findTaskId());
    const GenTask *replaceTask = findGeneratorTaskById(context.allTasks, config.replaceTaskId());
    const QString findTable = findTask ? findTask->outputTableName : QString();
    const QString replaceTable = replaceTask ? replaceTask->outputTableName : QString();
    if (findTable.isEmpty() || replaceTable.isEmpty())
        return sql + failingStepSql(QStringLiteral("Find and Replace \"") + task.name +
                                    QStringLiteral("\": the Find (F) or Replace (R) table is not resolved — connect "
                                                   "both tables and choose them in the Find and Replace editor."));
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("F table: ") + findTable + QStringLiteral("  R table: ") + replaceTable) +
               optionComments(config);

    const FindReplaceNames names{quoteTableName(task.name),
                                 quoteTableName(findTable),
                                 quoteTableName(replaceTable),
                                 quoteFieldName(config.findWithinField()),
                                 quoteFieldName(config.findValueField()),
                                 quoteFieldName(config.replaceWithField())};
    const bool multi = config.replaceMode() == FindReplaceReplaceMode::replaceText && config.replaceMultipleFound() &&
                       config.findMode() == FindReplaceFindMode::anyPart;
    return sql + (multi ? multiReplaceSql(config, names) : singleHitSql(config, names, *findTask));
}

} // namespace kto
