#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// What exports of a project killed before their end left in `folder`: each hidden copy (".<name>.kto.part") with the
// engine's log, the command-log journal and the lock naming the process that died. Removed, and said in the returned
// notes; a copy another process is still writing (its lock is held), or the file `except`, is left alone.
QStringList removeUnfinishedExports(const QString &folder, const QString &except);

} // namespace kto
