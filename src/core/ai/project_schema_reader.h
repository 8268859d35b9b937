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

// True when the table's record says its creation read a file of the application's settings and keys (under its
// own name, through a link or as a second name) or a table that did, as was judged when it was made: its columns
// and values are then never described to a model, wherever its paths lead now.
bool tableCameFromSettingsFile(DuckDbManager &manager, const QString &table);

// The words that stand for such a table's schema in a description.
QString settingsTableWithheldText();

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
