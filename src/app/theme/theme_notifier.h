#pragma once

#include <QObject>
#include <functional>

namespace kto {

struct AppTheme;

// Says when the application's theme has changed. Widgets that bake colours into style sheets, icons or
// rich text at build time follow it; those that read the palette at paint time need nothing.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier &instance();
    // Runs restyle on every later theme change while owner lives (not now: the owner styles itself when built).
    static void follow(QObject *owner, std::function<void()> restyle);

signals:
    // After the palette and style sheet of the new theme are in place; not sent when the same theme is
    // applied again.
    void themeChanged(const kto::AppTheme &theme);

private:
    ThemeNotifier() = default;
};

} // namespace kto
