/*
 * Creates the shared notifier on the first call, then returns it.
 */
#include "model/settings/app_settings_notifier.h"

namespace kto {

AppSettingsNotifier &AppSettingsNotifier::instance() {
    static AppSettingsNotifier notifier;
    return notifier;
}

} // namespace kto
