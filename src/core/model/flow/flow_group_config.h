#pragma once

#include "model/codecs/macro_loop_mode.h"

#include <QString>
#include <QStringList>

namespace kto {

// What the script generator reads of a canvas flow group. The canvas owns the full record; this is the
// part of it a generation needs, filled by the callers.
struct FlowGroupConfig {
    QString id;
    QString name;
    QStringList memberTaskIds;
    MacroLoopMode loopMode = MacroLoopMode::none;
    QString driverTable;
    QString sourceColumn;
    QStringList clearAppendTables;

    bool isLooping() const { return loopMode != MacroLoopMode::none && !memberTaskIds.isEmpty(); }
};

} // namespace kto
