#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kto {

class DuckDbManager;

struct ScheduleCatalogNames {
    QStringList flows;
    QStringList scripts;
    // Those a model made that have not yet run once in this project file: every run without the window
    // refuses them.
    QStringList unreviewedFlows;
    QStringList unreviewedScripts;
    // Those among them that have run in this project file before their approval was taken back.
    QStringList withdrawnFlows;
    QStringList withdrawnScripts;
    // Scripts of the user's own whose runs reach one of those through DO SCRIPT or DO FLOW (on the way through the
    // scripts they call), by name: what they reach, as "script "Name"" or "flow "Name"".
    QHash<QString, QString> reachingUnreviewed;
};

// The saved flows and scripts of a project file, offered by the schedule editor. The project the
// application has open is read on its own connection; any other file is opened read-only beside it, so
// the open project is never closed or replaced. Throws DuckDbException when the file cannot be read.
class KtoSchedulerProjectCatalog {
public:
    static ScheduleCatalogNames loadNames(DuckDbManager &manager, const QString &projectPath);
};

} // namespace kto
