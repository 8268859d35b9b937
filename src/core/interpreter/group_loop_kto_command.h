#pragma once

#include "model/codecs/macro_loop_mode.h"

#include "project/result_row.h"

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

struct GroupLoopHeader {
    QString name = QStringLiteral("Loop");
    QString driverTable;
    QString column;
    QString variable = QStringLiteral("vGroupField");
    MacroLoopMode mode = MacroLoopMode::everyRow;
};

class GroupLoopKtoCommand {
public:
    static QString buildBeginStatement(const QString &sourceColumn, MacroLoopMode mode, const QString &loopName,
                                       const QString &driverTable);
    static bool isBeginStatement(const QString &statement);
    static bool isEndStatement(const QString &statement);
    static std::optional<GroupLoopHeader> tryParseBegin(const QString &statement);

    static const QRegularExpression &beginHead();
    static const QRegularExpression &endOnly();
    static QString stripLeadingComments(const QString &text);
    static QString parseStringOrIdent(const QString &value);
    static MacroLoopMode parseMode(const QString &value);
};

// The most driver rows a loop uses; one more is read so that a longer driver can be reported.
inline constexpr int kMaxLoopIterations = 1000;

// The rows of the driver table in their order (for distinct rows the first of each value of the
// column), at most kMaxLoopIterations + 1, each with the extra column __kto_loop_ord.
ResultRows fetchGroupLoopDriverRows(DuckDbManager &manager, const GroupLoopHeader &header);

} // namespace kto
