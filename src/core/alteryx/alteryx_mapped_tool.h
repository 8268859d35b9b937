#pragma once

#include <QHash>

#include "alteryx/alteryx_tool_kinds.h"
#include "alteryx/alteryx_tool_mappings.h"

namespace kto::alteryx_mapped {

// One grid row below; the builder lays the flow out afterwards.
inline constexpr double kFollowerOffset = 40;

// A task after the tool's own that finishes what the tool does; the tool's outputs leave from the last one.
struct Follower {
    AlteryxTask task;
    QString note;
};

// A task beside the tool's own that gives the rows of another of its output anchors, fed by the tool's input.
struct AnchorTask {
    AlteryxTask task;
    QString anchor;
};

struct Mapped {
    AlteryxTask task;
    AlteryxToolKind kind;
    AttentionNotes attention;
    // Tasks before the tool's own that prepare its input: the first takes the tool's input, each feeds the next.
    QList<Follower> preceders;
    QList<Follower> followers;                    // each fed by the task before it
    QList<alteryx_mappings::FieldRename> renames; // of the last follower, typed once the inputs are connected
    QList<AnchorTask> anchors;
    QString anchor; // the output anchor whose rows the tool's own task gives; empty for all of them
    // Where the task adds a column of its own: the tool's columns, empty for those of the input.
    std::optional<QStringList> toolColumns;
    // A Select's fields in its order: its one follower keeps those, once the input's fields are known.
    std::optional<alteryx_mappings::SelectOrder> selection;
    // A Formula that overwrites a field: the fields it adds, in their order. Its last follower keeps the tool's
    // order (each overwritten field in its place), once the input's fields are known.
    std::optional<QStringList> addedFields;
};

// An output anchor's name as the files write it, in full or by its first letter, in lower case.
QString anchorWord(const QString &port);
bool anchorUsed(const QList<AlteryxConnection> &connections, const QString &toolId, const QString &anchor);

// Each tool's origins (in connection order) and each id's first tool, for one conversion that asks again
// and again which tools reach a tool: searched in the lists, each question cost the tools upstream times
// all the connections. While the scope lives on this thread, buildMapped answers from it for those two
// lists, which must not change meanwhile.
class UpstreamToolIndexScope {
public:
    UpstreamToolIndexScope(const QList<AlteryxConnection> &connections, const QList<AlteryxToolNode> &tools);
    ~UpstreamToolIndexScope();
    UpstreamToolIndexScope(const UpstreamToolIndexScope &) = delete;
    UpstreamToolIndexScope &operator=(const UpstreamToolIndexScope &) = delete;

    static const UpstreamToolIndexScope *of(const QList<AlteryxConnection> &connections,
                                            const QList<AlteryxToolNode> &tools);
    QStringList originsOf(const QString &toolId) const { return origins_.value(toolId); }
    const AlteryxToolNode *tool(const QString &toolId) const { return tools_.value(toolId, nullptr); }

private:
    const AlteryxConnection *connectionData_;
    qsizetype connectionCount_;
    const AlteryxToolNode *toolData_;
    qsizetype toolCount_;
    QHash<QString, QStringList> origins_;
    QHash<QString, const AlteryxToolNode *> tools_;
    UpstreamToolIndexScope *outer_;
};

// The tasks one tool of a mapped kind becomes, with what its review needs to say. `tools` are the
// workflow's, which the tool's input may come from.
Mapped buildMapped(const AlteryxToolNode &tool, AlteryxToolKind kind, const QString &taskId, QPointF position,
                   const QList<AlteryxConnection> &connections, const QList<AlteryxToolNode> &tools);

// The text of a stand-in for a part of a tool's work that no task does; the run stops at it, saying why.
QString stoppingStandInText(const AlteryxToolNode &tool, const QString &reason);

} // namespace kto::alteryx_mapped
