#pragma once

// Where the paths of something a model made (a script, a flow) led when the user reviewed it, and the
// judgement of them at each later run: a path that leads elsewhere now (a folder swapped for a link), or
// that lies outside the project's folder now (a file made a hard link to a settings file), refuses the run.

#include <QString>
#include <QStringList>

namespace kto {

// The record kept with the approval: for each path, where it leads now; for a pattern, where each file it
// matches now leads.
QString reviewedPlacesRecord(const QStringList &paths, const QString &projectFolder);

// One line per path of the record that does not hold now, naming where it led at the review and where it
// leads now (`what`: "script", "flow", as the line names what was reviewed); empty when every path holds.
QStringList movedPlaceLines(const QString &record, const QString &projectFolder, const QString &what);

} // namespace kto
