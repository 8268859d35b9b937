#pragma once

#include "project/result_row.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// One choice of the variable-or-secret picker.
struct SecretPickRow {
    QString insert; // what goes into the field
    QString label;  // searched and sorted by
    QString detail; // the variable's type or the secret's type
    QString group;  // "Variables" or "Secrets"
    bool operator==(const SecretPickRow &) const = default;
};

struct SecretPickRows {
    // The session variables (task-qualified and repeated names left out) and a row per field word of
    // each secret, sorted: "Variables" first, then by label without case. A failure of the variables
    // query is ignored; a failure to read the secrets is raised.
    static QList<SecretPickRow> load(DuckDbManager &manager);
    // The rows whose label, detail, insert text or group holds the trimmed search text, without case.
    static QList<SecretPickRow> filter(const QList<SecretPickRow> &rows, const QString &search);

    static std::optional<QString> variableNameFromRow(const ResultRow &row);
    static std::optional<QString> variableTypeFromRow(const ResultRow &row);
};

// The rule every screen follows for the project database: make sure the project is open, work, and
// close it again only when this scope opened it (also after a failure); scopes overlapping on one manager
// close it when the last of them ends.
class ProjectDatabaseScope {
public:
    ProjectDatabaseScope(DuckDbManager &manager, const QString &projectPath);
    ~ProjectDatabaseScope();
    ProjectDatabaseScope(const ProjectDatabaseScope &) = delete;
    ProjectDatabaseScope &operator=(const ProjectDatabaseScope &) = delete;
    DuckDbManager &manager() { return manager_; }

private:
    DuckDbManager &manager_;
    bool opened_ = false;
};

} // namespace kto
