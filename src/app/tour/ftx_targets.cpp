/*
 * Keeps one process-wide map from tour target to the controls that carry it, and turns an entry
 * into a rectangle inside a given window. attach() replaces a target's whole entry, and rectIn()
 * reads it through controlsFor(), which leaves out destroyed controls.
 */
#include "tour/ftx_targets.h"

#include "builder/frame_menus.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace kto {

namespace {

QHash<FtxHighlightTarget, QList<QPointer<QWidget>>> &holders() {
    static QHash<FtxHighlightTarget, QList<QPointer<QWidget>>> map;
    return map;
}

} // namespace

namespace FtxTargets {

void attach(FtxHighlightTarget target, QWidget *control) { attach(target, QList<QWidget *>{control}); }

void attach(FtxHighlightTarget target, const QList<QWidget *> &controls) {
    QList<QPointer<QWidget>> held;
    for (QWidget *control : controls) {
        if (!control)
            continue;
        control->setProperty("ftxTarget", FtxSteps::targetDebugLabel(target));
        held.append(control);
    }
    holders()[target] = held;
}

QList<QWidget *> controlsFor(FtxHighlightTarget target) {
    QList<QWidget *> controls;
    // The guarded pointers clear themselves, so owners need not detach a control before deleting
    // it. An unknown target yields an empty list.
    for (const QPointer<QWidget> &control : holders().value(target))
        if (control)
            controls.append(control.data());
    return controls;
}

std::optional<QRect> rectIn(FtxHighlightTarget target, const QWidget *window) {
    QRect box;
    for (QWidget *control : controlsFor(target)) {
        // mapTo() needs window to be an ancestor of the control, hence the last test.
        if (!control->isVisible() || control->width() <= 0 || control->height() <= 0 || !window->isAncestorOf(control))
            continue;
        // Buttons of 30x20 at (10,5) and (50,5) give one box of 70x20 at (10,5).
        box |= QRect(control->mapTo(window, QPoint(0, 0)), control->size());
    }
    if (box.isEmpty())
        return std::nullopt;
    return box;
}

std::optional<FtxHighlightTarget> targetForCommand(FrameCommand command) {
    switch (command) {
    case FrameCommand::autoLayout: return FtxHighlightTarget::autoLayoutButton;
    case FrameCommand::saveFlow: return FtxHighlightTarget::saveFlowButton;
    case FrameCommand::generateCode: return FtxHighlightTarget::generateSqlButton; // the toolbar's, not the menu's
    case FrameCommand::runCode: return FtxHighlightTarget::runSqlButton;
    default: return std::nullopt;
    }
}

} // namespace FtxTargets

} // namespace kto
