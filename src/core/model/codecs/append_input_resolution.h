#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// The Append task's inputs in append order, and whether a column names each row's source table.
// Text form: the ids joined by ",", "|", then "SOURCETABLE" when the column is wanted.
struct AppendInputResolution {
    QStringList inputTaskIds;
    bool includeSourceTable = false;

    bool operator==(const AppendInputResolution &other) const = default;
};

AppendInputResolution parseAppendInputData(const QString &text);
QString formatAppendInputData(const QStringList &inputTaskIds, bool includeSourceTable);
// The stored order kept for the ids still connected, newly connected ids appended in live order.
AppendInputResolution resolveAppendInputs(const QString &text, const QStringList &liveInputTaskIds);
QString syncedAppendInputData(const QString &text, const QStringList &liveInputTaskIds);

} // namespace kto
