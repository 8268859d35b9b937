#pragma once

class QWidget;

namespace kto {

class BuilderController;

// The builder's doors to the assistant. The settings page shows the settings as stored; the builder
// reads them again afterwards, since the master switch is stored the moment it is flipped.
bool openAiSettingsPage(QWidget *page, BuilderController &controller, const QString &reason = {});
void openAiAssistantHelp(QWidget *page, BuilderController &controller);
// True when the active provider can be asked. Otherwise says so and opens the settings page; true when
// a provider is ready after it.
bool ensureAiProviderConfigured(QWidget *page, BuilderController &controller);

} // namespace kto
