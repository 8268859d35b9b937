#pragma once

// What the assistant's project descriptions read of the project database: table schemas, with the project
// opened for the reading when it is not open.

#include <QList>
#include <QString>

namespace kto {

class DuckDbManager;

struct DescribedColumn {
    QString name;
    QString type;
    bool nullable = false;
};

// DESCRIBE of the table, its name quoted; the engine's failure (no such table) is raised.
QList<DescribedColumn> describeProjectTable(DuckDbManager &manager, const QString &table);

// Opens the project for the length of a scope when it is not the open one, and closes it again on
// leaving, also after a failure.
class ProjectOpenForReading {
public:
    ProjectOpenForReading(DuckDbManager &manager, const QString &path);
    ~ProjectOpenForReading();
    ProjectOpenForReading(const ProjectOpenForReading &) = delete;
    ProjectOpenForReading &operator=(const ProjectOpenForReading &) = delete;

private:
    DuckDbManager &manager_;
    bool opened_;
};

} // namespace kto
