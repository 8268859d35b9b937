#pragma once

#include <functional>

class QWidget;

namespace kto {

// "AI Assistant Help": what the assistant does and how to use it, with a link that closes the dialog
// and opens the AI settings.
void showAiAssistantHelpDialog(QWidget *parent, const std::function<void()> &openSettings);

} // namespace kto
