#include "model/codecs/comments_stand_in.h"

#include <QStringList>
#include <algorithm>

namespace kto {

namespace {

// The pair "\r\n" must be replaced before a lone "\r", or one Windows line end would become two
// breaks and add an empty line.
QStringList linesOf(const QString &text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'));
}

// The value of the first "Key: value" line, trimmed; empty when there is none.
QString valueOf(const QStringList &lines, const QString &key) {
    for (const QString &line : lines)
        if (line.trimmed().startsWith(key))
            return line.trimmed().mid(key.size()).trimmed();
    return {};
}

} // namespace

std::optional<CommentsStandIn> CommentsStandIn::read(const QString &commentText) {
    const QStringList lines = linesOf(commentText);
    if (lines.isEmpty() || lines.first().trimmed() != kStandInHeader)
        return std::nullopt;
    CommentsStandIn standIn;
    standIn.toolId = valueOf(lines, QStringLiteral("ToolID:"));
    // A macro is named by its file, written on Windows: both separators count.
    const QString macro = valueOf(lines, QStringLiteral("Macro:"));
    // A missing separator gives -1, and the + 1 then keeps the whole name. "Tools\Clean.yxmc"
    // gives "Clean.yxmc".
    standIn.tool = macro.mid(std::max(macro.lastIndexOf(QLatin1Char('/')), macro.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (standIn.tool.isEmpty()) {
        const QString plugin = valueOf(lines, QStringLiteral("Plugin:"));
        standIn.tool = plugin.mid(plugin.lastIndexOf(QLatin1Char('.')) + 1);
    }
    if (standIn.tool.isEmpty())
        standIn.tool = QStringLiteral("Unknown");
    standIn.reason = valueOf(lines, kStandInReasonKey);
    standIn.passThroughAccepted = std::any_of(
        lines.begin(), lines.end(), [](const QString &line) { return line.trimmed() == kStandInAcceptedLine; });
    return standIn;
}

QString CommentsStandIn::withPassThroughAccepted(const QString &commentText, bool accepted) {
    const std::optional<CommentsStandIn> standIn = read(commentText);
    // Returning here when the state already matches prevents a second acceptance line and leaves
    // the line ends as they were; an edited text comes back with "\n" only.
    if (!standIn || standIn->passThroughAccepted == accepted)
        return commentText;
    QStringList lines = linesOf(commentText);
    // Index 1 is valid even for a text of one line, because a successful read proves that the
    // header is there.
    if (accepted)
        lines.insert(1, kStandInAcceptedLine);
    else
        lines.removeIf([](const QString &line) { return line.trimmed() == kStandInAcceptedLine; });
    return lines.join(QLatin1Char('\n'));
}

QString CommentsStandIn::stopMessage(const QString &taskName, bool hasInput) const {
    // The reason is placed after a comma, so the default is worded as a clause.
    const QString why = reason.isEmpty() ? QStringLiteral("which has no KTO task") : reason;
    QString message = taskName + QStringLiteral(" stands in for the workflow's tool ") + tool +
                      (toolId.isEmpty() ? QString() : QStringLiteral(" (tool ") + toolId + QLatin1Char(')')) +
                      QStringLiteral(", ") + why +
                      QStringLiteral(": its work would not be done, so the run stops here. Replace ") + taskName +
                      QStringLiteral(" with tasks that do what ") + tool + QStringLiteral(" does");
    if (hasInput)
        message += QStringLiteral(", or tick \"Accept as a pass-through\" in its Comments editor to pass its first "
                                  "input on unchanged");
    return message + QLatin1Char('.');
}

} // namespace kto
