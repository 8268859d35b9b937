#include "project_transfer/transfer_notice.h"

#include "theme/theme_helper.h"
#include "widgets/notice.h"

namespace kto {

void transferNotice(QWidget *anchor, const QString &text, NoticeTone tone, int seconds) {
    const QColor color = tone == NoticeTone::success   ? ThemeHelper::getSuccessColor()
                         : tone == NoticeTone::warning ? ThemeHelper::getWarningColor()
                                                       : ThemeHelper::getErrorColor();
    Notice::show(anchor, text, color, seconds * 1000);
}

QString itemsNotImportedText(const QStringList &problems) {
    // Every item with its reason: one hidden behind a count is one the user cannot act on.
    if (problems.size() == 1)
        return QStringLiteral("Some items were not imported: ") + problems.first();
    return QStringLiteral("Some items were not imported:\n") + problems.join(QLatin1Char('\n'));
}

} // namespace kto
