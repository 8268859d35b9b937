/*
 * Opens the assistant's settings and help from the builder, and checks before a request that a
 * provider is set up. Each way into the settings goes through openAiSettingsPage(), which ends by
 * having the controller reload its own copy.
 */
#include "ai/ai_entry_points.h"

#include "ai/ai_assistant_help_dialog.h"
#include "ai/ai_settings_page.h"
#include "builder/builder_controller.h"

#include <QPointer>

namespace kto {

bool openAiSettingsPage(QWidget *page, BuilderController &controller, const QString &reason) {
    AppSettings settings = AppSettings::load();
    const bool saved = AiSettingsPage::open(page, settings, reason);
    controller.loadAppSettings();
    return saved;
}

void openAiAssistantHelp(QWidget *page, BuilderController &controller) {
    // Held weakly, as the link may be followed after the page is gone; the controller is held by
    // reference and must outlive the callback.
    const QPointer<QWidget> guard(page);
    showAiAssistantHelpDialog(page, [guard, &controller] {
        if (guard)
            openAiSettingsPage(guard, controller);
    });
}

bool ensureAiProviderConfigured(QWidget *page, BuilderController &controller) {
    if (controller.settings().isActiveAiProviderConfigured())
        return true;
    openAiSettingsPage(page, controller,
                       controller.settings().aiEnabled
                           ? QStringLiteral("No AI provider is configured. Enter its key or server in AI Settings.")
                           : QStringLiteral("The AI assistant is turned off. Turn it on in AI Settings."));
    // Asked anew, since the reload may have changed the answer.
    return controller.settings().isActiveAiProviderConfigured();
}

} // namespace kto
