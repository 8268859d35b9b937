#include "builder/builder_notice.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

namespace kto {

namespace {

QColor noticeColor(NoticeTone tone) {
    switch (tone) {
    case NoticeTone::success: return ThemeHelper::getSuccessColor();
    case NoticeTone::warning: return ThemeHelper::getWarningColor();
    case NoticeTone::info: return AppTheme::current().scheme.inverseSurface;
    case NoticeTone::error: break;
    }
    return ThemeHelper::getErrorColor();
}

} // namespace

void builderNotice(QWidget *anchor, const QString &text, NoticeTone tone, int seconds) {
    Notice::show(anchor, text, noticeColor(tone), seconds * 1000);
}

} // namespace kto
