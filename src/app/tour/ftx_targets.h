#pragma once

// The keys by which tour steps find the controls they point at. The owner of a control attaches the
// target's key to it when it builds the control; attaching the key again moves it, so one key marks one
// control (or one group of controls, such as Undo and Redo) at a time.

#include "tour/ftx_steps.h"

#include <QList>
#include <QRect>

#include <optional>

class QWidget;

namespace kto {

enum class FrameCommand;

namespace FtxTargets {

void attach(FtxHighlightTarget target, QWidget *control);
void attach(FtxHighlightTarget target, const QList<QWidget *> &controls);
// The controls that carry the key now; empty once they are gone.
QList<QWidget *> controlsFor(FtxHighlightTarget target);
// The visible controls' bounding box in the coordinates of window, or none while none of them is on
// screen in that window or laid out.
std::optional<QRect> rectIn(FtxHighlightTarget target, const QWidget *window);
// The target a menu-bar button of this command carries, if any.
std::optional<FtxHighlightTarget> targetForCommand(FrameCommand command);

} // namespace FtxTargets

} // namespace kto
