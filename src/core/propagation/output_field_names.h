#pragma once

#include "model/codecs/join_table_config.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace kto {

// The column names that field propagation predicts and the SQL generators write. Both sides call these,
// so a flow's predicted fields are the columns its script creates. (Text to Columns names come from
// TextToColumnsConfig::outputColumnNames.)

// A secondary-side Join Table field: the name itself when no output column has it yet, else the first of
// name2, name3, ... that is free, so no two output columns share a name. DuckDB compares column names
// without regard to letter case, so `taken` is compared that way too.
QString joinSecondaryOutputName(const QString &name, const QStringList &taken);

// The match-score columns of the Fuzzy conditions that include their score ("MatchScore", "MatchScore2",
// ...), each with "_" appended while taken. The names are added to `taken`.
QStringList joinMatchScoreOutputNames(const QList<JoinCondition> &conditions, QSet<QString> &taken);

// One Summarize group entry ("field" or "field:datePart") over a field of the given type. A year, month,
// day or weekday part of a Datetime field makes a derived column; any other entry groups by the field
// itself under its own name.
struct SummarizeGroupColumn {
    QString fieldName;
    QString datePart; // "year", "month", "day", "weekday", or empty when the field is used as it stands
    QString outputName;
};
SummarizeGroupColumn summarizeGroupColumn(const QString &entry, const QString &fieldType);

// The Summarize record-count column: "COUNT", or "COUNT" and the smallest n from 1 up whose lower-case
// form is not among the names (compared trimmed and lower-cased) when "count" is.
QString summarizeGroupRecordCountColumnName(const QStringList &names);

// A Find and Replace append field: the name, else the name and "_R" when taken, then "_2" appended while
// still taken (X, X_R, X_R_2, X_R_2_2, ...).
QString findReplaceAppendOutputName(const QString &name, const QSet<QString> &taken);

} // namespace kto
