#pragma once

#include <QObject>

namespace kto {

// Told after every successful save of the settings file, so a screen that shows a setting follows a
// change another page stored while it was open.
class AppSettingsNotifier : public QObject {
    Q_OBJECT
public:
    static AppSettingsNotifier &instance();

signals:
    void saved();

private:
    AppSettingsNotifier() = default;
};

} // namespace kto
