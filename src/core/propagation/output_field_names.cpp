/*
 * Works out output column names by trying a name and lengthening or numbering it until none of the
 * taken names matches; summarizeGroupColumn instead builds its name from a date part and checks no
 * clashes. Nothing is remembered between calls, so the caller must pass in the names placed so
 * far. Only joinMatchScoreOutputNames writes its results back to the caller's set.
 */
#include "propagation/output_field_names.h"

namespace kto {

namespace {

QString appendWhileTaken(QString name, const QString &suffix, const QSet<QString> &taken) {
    // The match is exact in letter case, unlike the one in joinSecondaryOutputName. The suffix
    // must not be empty, or the loop would never end.
    while (taken.contains(name))
        name += suffix;
    return name;
}

} // namespace

QString joinSecondaryOutputName(const QString &name, const QStringList &taken) {
    if (!taken.contains(name, Qt::CaseInsensitive))
        return name;
    for (int n = 2;; ++n) {
        QString candidate = name + QString::number(n);
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

QStringList joinMatchScoreOutputNames(const QList<JoinCondition> &conditions, QSet<QString> &taken) {
    QStringList names;
    for (const QString &base : fuzzyMatchScoreFieldNames(conditions)) {
        const QString name = appendWhileTaken(base, QStringLiteral("_"), taken);
        // Recorded at once, so that the next score name is tested against this one too.
        taken.insert(name);
        names.append(name);
    }
    return names;
}

SummarizeGroupColumn summarizeGroupColumn(const QString &entry, const QString &fieldType) {
    const QStringList parts = entry.split(QLatin1Char(':'));
    const QString &field = parts.first();
    const QString part = parts.size() > 1 ? parts.at(1) : QString();
    if (fieldType.toUpper() == QLatin1String("DATETIME")) {
        static const QList<std::pair<QString, QString>> suffixes = {
            {"year", "_Year"}, {"month", "_Month"}, {"day", "_Day"}, {"weekday", "_DayOfWeek"}};
        // An unlisted part such as "hour" matches nothing here and falls through to plain
        // grouping.
        for (const auto &[word, suffix] : suffixes)
            if (part == word)
                return {field, word, field + suffix};
    }
    return {field, QString(), field};
}

QString summarizeGroupRecordCountColumnName(const QStringList &names) {
    QSet<QString> lower;
    for (const QString &name : names)
        if (!name.trimmed().isEmpty())
            lower.insert(name.trimmed().toLower());
    if (!lower.contains(QLatin1String("count")))
        return QStringLiteral("COUNT");
    int n = 1;
    while (lower.contains(QStringLiteral("count") + QString::number(n)))
        ++n;
    return QStringLiteral("COUNT") + QString::number(n);
}

QString findReplaceAppendOutputName(const QString &name, const QSet<QString> &taken) {
    if (!taken.contains(name))
        return name;
    // With taken {Code, Code_R}, "Code" becomes Code_R_2.
    return appendWhileTaken(name + QStringLiteral("_R"), QStringLiteral("_2"), taken);
}

} // namespace kto
