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
    QString text = QStringLiteral("Some items were not imported: ") + problems.value(0);
    if (problems.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    return text;
}

} // namespace kto
