#pragma once

#include <QString>

namespace kto {

enum class NoticeTone { success, warning, error }; // green, orange, red

// The page's transient notices, as the flow checks and loaders need them; the app shows the real ones.
class FlowNoticeView {
public:
    virtual ~FlowNoticeView() = default;
    virtual void showNotice(const QString &text, NoticeTone tone, int seconds) = 0;
};

} // namespace kto
