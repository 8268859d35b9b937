#include "builder/status_bar_parts.h"

#include <QHash>
#include <algorithm>

namespace kto {

namespace {

using Part = StatusBarPart;
using Color = StatusBarPart::ValueColor;

Part separator() { return {Part::Kind::separator, {}, {}, Color::none, FrameCommand::none}; }
Part labelValue(const QString &label, const QString &value, Color color) {
    return {Part::Kind::labelValue, label, value, color, FrameCommand::none};
}

bool nonEmpty(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The view part shared by both modes; nothing when the view's item is missing.
void appendSharedViewPart(const StatusBarInputs &in, QList<Part> &parts) {
    switch (in.view) {
    case UiViewMode::viewCode: {
        const bool open = in.mode == AppMode::Quindle ? in.hasSqlScript : (in.hasSqlScript || in.currentAclScriptName);
        if (!open)
            return;
        std::optional<QString> name = in.mode == AppMode::Quindle ? std::nullopt : in.currentAclScriptName;
        const QString kind = name ? QStringLiteral("ACL Script") : QStringLiteral("SQL Script");
        if (!name)
            name = in.sqlScriptName;
        parts << separator() << labelValue(kind, name.value_or(QStringLiteral("Unnamed")), Color::green);
        return;
    }
    case UiViewMode::viewData:
        if (in.currentTableName)
            parts << separator() << labelValue(QStringLiteral("Table"), *in.currentTableName, Color::blue);
        return;
    case UiViewMode::viewLog:
        if (in.currentLog)
            parts << separator() << labelValue(QStringLiteral("Log"), *in.currentLog, Color::orange);
        return;
    case UiViewMode::viewVisualization:
        parts << separator()
              << labelValue(QStringLiteral("Visualization"),
                            in.currentVisualizationName.value_or(QStringLiteral("New Visualization")), Color::teal);
        return;
    case UiViewMode::aiExplorer:
        parts << separator()
              << Part{Part::Kind::emphasis, QStringLiteral("AI Explorer"), {}, Color::none, FrameCommand::none};
        return;
    default: return;
    }
}

} // namespace

QString fieldErrorChipText(int count) {
    return QString::number(count) + QStringLiteral(" Field Error") + (count == 1 ? QString() : QStringLiteral("s"));
}

int countTasksNeedingAttention(const QList<RaruzazizTask> &tasks) {
    int count = 0;
    for (const RaruzazizTask &task : tasks)
        if (task.fieldPropagationStatus == kFieldFlowNeedsAttention)
            ++count;
    return count;
}

QString fieldErrorChipDetail(const QList<RaruzazizTask> &tasks) {
    constexpr qsizetype kNamedTypes = 3;
    QHash<QString, int> byType;
    QStringList types; // in the order the flow first has them
    int count = 0;
    for (const RaruzazizTask &task : tasks)
        if (task.fieldPropagationStatus == kFieldFlowNeedsAttention) {
            if (!byType.contains(task.type))
                types.append(task.type);
            ++byType[task.type];
            ++count;
        }
    if (count == 0)
        return {};
    std::stable_sort(types.begin(), types.end(),
                     [&](const QString &a, const QString &b) { return byType.value(a) > byType.value(b); });
    QStringList parts;
    int named = 0;
    for (qsizetype i = 0; i < types.size() && i < kNamedTypes; ++i) {
        parts.append(QStringLiteral("%1 %2").arg(byType.value(types.at(i))).arg(types.at(i)));
        named += byType.value(types.at(i));
    }
    if (named < count)
        parts.append(QStringLiteral("%1 of other types").arg(count - named));
    return QStringLiteral("%1 %2 whose fields need attention (%3): their field lists do not agree with what flows "
                          "into them, or they have no output fields yet. Click to re-run field propagation for the "
                          "whole flow.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("task") : QStringLiteral("tasks"))
        .arg(parts.join(QStringLiteral(", ")));
}

QList<StatusBarPart> statusBarParts(const StatusBarInputs &in) {
    QList<Part> parts;
    if (in.mode != AppMode::Quindle) {
        if (!nonEmpty(in.aclProjectName)) {
            parts << Part{Part::Kind::link,
                          QStringLiteral("No Project selected yet - Click here to select one"),
                          {},
                          Color::red,
                          FrameCommand::selectAclProject};
        } else {
            parts << Part{Part::Kind::projectName, QStringLiteral("ACL Project Name"),
                          nonEmpty(in.aclProjectFileName) ? *in.aclProjectFileName
                                                          : *in.aclProjectName + QStringLiteral(".acl"),
                          Color::none, FrameCommand::none};
            if (in.view == UiViewMode::viewFlow) {
                parts << separator();
                if (in.currentFlowName)
                    parts << labelValue(QStringLiteral("Flow"), *in.currentFlowName, Color::purple);
                else
                    parts << Part{Part::Kind::link,
                                  QStringLiteral("Flow: (Not yet saved - click here to save it)"),
                                  {},
                                  Color::orange,
                                  FrameCommand::saveFlow};
            } else {
                appendSharedViewPart(in, parts);
            }
        }
    } else {
        parts << Part{Part::Kind::projectName, QStringLiteral("Korvel Name"),
                      in.ktoProjectName.value_or(QStringLiteral("Untitled")), Color::none, FrameCommand::none};
        if (in.view == UiViewMode::viewFlow && in.currentFlowName)
            parts << separator() << labelValue(QStringLiteral("Flow"), *in.currentFlowName, Color::purple);
        else if (in.view == UiViewMode::macroEdit && in.currentFlowName)
            parts << separator() << labelValue(QStringLiteral("Macro"), *in.currentFlowName, Color::purple);
        else
            appendSharedViewPart(in, parts);
    }
    if (in.runProgress && !in.runProgress->isEmpty())
        parts << separator()
              << Part{Part::Kind::emphasis,
                      QStringLiteral("Running ") + *in.runProgress,
                      {},
                      Color::none,
                      FrameCommand::none};
    const bool onCanvas = in.view == UiViewMode::viewFlow || in.view == UiViewMode::macroEdit;
    if (onCanvas && in.tasksNeedingAttention > 0)
        parts << Part{Part::Kind::fieldErrorChip,
                      {},
                      fieldErrorChipText(in.tasksNeedingAttention),
                      Color::orange,
                      FrameCommand::clearFieldErrors,
                      in.fieldErrorDetail};
    return parts;
}

QString builderWindowTitle(const std::optional<QString> &aclProjectName) {
    const QString title = QStringLiteral("Korvel Zivavador");
    return aclProjectName && !aclProjectName->isEmpty() ? title + QStringLiteral(" - ") + *aclProjectName : title;
}

} // namespace kto
