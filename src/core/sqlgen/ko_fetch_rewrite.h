#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Rewrites Fetch(column, offset[, default]) calls into LEAD(...) OVER (ORDER BY rowid). Calls inside
// single-quoted literals are left alone; nested calls are rewritten innermost first.
class KoFetchRewrite {
public:
    static QString rewrite(const QString &text);
    // The same within groups: a call never reads a row of another group of the fields (quoted names).
    static QString rewrite(const QString &text, const QStringList &partitionBy);
    static bool containsFetch(const QString &text);

    // The first call at or after `from` outside string literals, or -1. A name that merely ends in
    // "fetch" (prefetch) is no call.
    static qsizetype _findFetchStart(const QString &text, qsizetype from);
    static qsizetype _matchingCloseParen(const QString &text, qsizetype index);
    static QStringList _splitArgs(const QString &text);
    static QString _normalizeFieldArg(const QString &argument);
    static std::optional<QString> _rewriteFetchArgs(const QString &arguments, const QStringList &partitionBy = {});
};

// What the filter-based generators do with a Fetch filter.
class KoFetchSql {
public:
    struct FetchSource {
        QString setup;   // empty, or the statement that copies the source into a temporary table
        QString table;   // the table to read from
        QString cleanup; // empty, or the statement that drops the temporary table
    };

    // "<>" between word characters becomes "!=", AND/OR/NOT are upper-cased (both outside literals and
    // quoted identifiers), Fetch calls are rewritten; trimmed.
    static QString convertFilterToSql(const QString &filter);
    static FetchSource materializeSourceForFetch(const QString &taskName, bool usesFetch,
                                                 const QString &quotedSourceTable);
};

} // namespace kto
