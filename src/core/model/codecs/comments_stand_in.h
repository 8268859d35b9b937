#pragma once

#include <QString>
#include <optional>

namespace kto {

// A Comments task that an imported workflow placed for a tool without a task of its own. Its text keeps
// the tool's connections and settings, but nothing does the tool's work: a run stops at it until the user
// replaces it, or accepts it as a pass-through in its editor, which writes that acceptance into the text.
struct CommentsStandIn {
    QString toolId;
    QString tool; // the tool as the workflow names it: its macro, else the last part of its plugin
    bool passThroughAccepted = false;
    // Why the step cannot do the tool's work when the tool has a task but this part of it has none
    // (an output, an action); empty for a tool without a task.
    QString reason;

    // The stand-in a Comments text describes; none for a plain comment.
    static std::optional<CommentsStandIn> read(const QString &commentText);
    // The text with the acceptance line added (after the first line) or removed; a plain comment is
    // returned unchanged.
    static QString withPassThroughAccepted(const QString &commentText, bool accepted);
    // Why a run stops at the stand-in task, and what the user can do.
    QString stopMessage(const QString &taskName, bool hasInput) const;
};

// The first line of every stand-in's text.
inline const QString kStandInHeader = QStringLiteral("Imported from Alteryx (no direct KTO task).");
// The key of the line that says why a tool with a task stands in here.
inline const QString kStandInReasonKey = QStringLiteral("Stops because:");
// The line an accepted stand-in carries.
inline const QString kStandInAcceptedLine =
    QStringLiteral("Accepted as a pass-through: its first input goes on unchanged, without the tool's work.");

} // namespace kto
