#pragma once

#include <functional>

class QObject;
class QToolButton;

namespace kto {

// The close control at the top of every workspace view: a flat close icon with the tooltip "Close".
QToolButton *workspaceViewCloseButton(QObject *receiver, const std::function<void()> &onPressed);

} // namespace kto
