#pragma once

#include "../shell/modal_helper.h"
#include "wizards/import_wizard_common.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kto::test {

// Waits until the page's running import shows `step` past 10 % of the whole import, or the import ends, and
// notes whether the share it showed ever fell back meanwhile.
template <typename Screen>
void waitForStepShownNeverFallingBack(Screen &screen, const QString &step, int past = 10) {
    const QRegularExpression share(QStringLiteral("\u00b7 (\\d{1,3})%$"));
    int shown = -1;
    bool fellBack = false;
    bool inStep = false;
    ASSERT_TRUE(waitFor(
        [&] {
            const QString label = screen.footer()->busyLabel()->text();
            const QRegularExpressionMatch match = share.match(label);
            if (match.hasMatch()) {
                fellBack = fellBack || match.captured(1).toInt() < shown;
                shown = match.captured(1).toInt();
                inStep = label.contains(step + QStringLiteral(" \u00b7 "));
            }
            return (inStep && shown >= past) || !screen.importing();
        },
        240000));
    ASSERT_TRUE(screen.importing()) << "the import ended before it showed " << step.toStdString();
    EXPECT_FALSE(fellBack);
    EXPECT_TRUE(screen.footer()->busyLabel()->isVisible());
}

} // namespace kto::test
