#pragma once

#include "model/flow/flow_group_config.h"

#include <QString>
#include <QStringList>

namespace kto {

// The block of a looping flow group: BEGIN GROUP LOOP ... END GROUP LOOP around the member steps, which
// read a per-pass slice of the driver table.
class FlowGroupSqlEmitter {
public:
    static QString emitLoopingGroup(const FlowGroupConfig &group, const QStringList &memberTexts);
    // Every line that is not blank prefixed by five blanks.
    static QString _indentBlock(const QString &text);
};

class FlowGroupLoopSlice {
public:
    static constexpr const char *sliceTableName = "__kto_loop_slice";
    static QString buildSliceCtas(const QString &driverTable, MacroLoopMode mode, const QString &sourceColumn);
};

} // namespace kto
