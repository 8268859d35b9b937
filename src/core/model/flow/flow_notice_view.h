#pragma once

#include <QString>

namespace kto {

// green, orange, red; info is a plain notice in the theme's default notice colour
enum class NoticeTone { success, warning, error, info };

// The page's transient notices, as the flow checks and loaders need them; the app shows the real ones.
class FlowNoticeView {
public:
    virtual ~FlowNoticeView() = default;
    virtual void showNotice(const QString &text, NoticeTone tone, int seconds) = 0;
};

} // namespace kto
