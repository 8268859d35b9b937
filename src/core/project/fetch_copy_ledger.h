#pragma once

#include <QHash>
#include <QString>

namespace kto {

// The temporary copies that Fetch filters read ("__kto_fetch_" followed by a task's name), each with the
// statement that made it, while the session has it. A task's copy lives only from its first statement
// to its last, so a table made from one is recorded with the copy's statement before its own and the
// copy's drop after: its creation SQL then runs again on its own (Reload) instead of failing on a copy
// long gone. The copies themselves have no records: they are the session's, never the project's.
class FetchCopyLedger {
public:
    static bool isFetchCopy(const QString &table);
    // The creation SQL to record for the tables `statement` makes.
    QString creationSqlOf(const QString &statement) const;
    // After each statement that ran to its end.
    void noteDone(const QString &statement);
    void clear() { made_.clear(); }

private:
    struct Copy {
        QString name;      // as the statement wrote it
        QString statement; // that made it
    };
    QHash<QString, Copy> made_; // by the copy's name in lower case
};

} // namespace kto
