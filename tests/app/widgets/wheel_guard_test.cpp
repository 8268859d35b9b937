// A wheel turned over a list or a number field that the user has not clicked scrolls the page and
// leaves the value alone; once the field has the focus, the wheel changes it.

#include "support/wheel_input.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(WheelGuard, UnfocusedFieldsLetThePageScrollAndFocusedOnesTakeTheWheel) {
    WheelGuard::install(qApp);
    struct Case {
        const char *kind;
        std::function<QWidget *()> make;
        std::function<QString(QWidget *)> value;
    };
    const std::vector<Case> cases{
        {"combo box",
         [] {
             auto *combo = new QComboBox;
             combo->addItems({"gpt-4o-mini", "gpt-4o", "gpt-4-turbo"});
             return combo;
         },
         [](QWidget *w) { return static_cast<QComboBox *>(w)->currentText(); }},
        {"spin box",
         [] {
             auto *spin = new QSpinBox;
             spin->setRange(0, 100);
             spin->setValue(50);
             return spin;
         },
         [](QWidget *w) { return QString::number(static_cast<QSpinBox *>(w)->value()); }},
        {"double spin box",
         [] {
             auto *spin = new QDoubleSpinBox;
             spin->setRange(0, 100);
             spin->setValue(5.5);
             return spin;
         },
         [](QWidget *w) { return QString::number(static_cast<QDoubleSpinBox *>(w)->value()); }},
    };
    for (const Case &c : cases) {
        QScrollArea page;
        page.resize(300, 200);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addSpacing(100);
        QWidget *field = c.make();
        column->addWidget(field);
        column->addSpacing(2000);
        page.setWidget(content);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << c.kind;
        QWidget *other = page.verticalScrollBar();
        other->setFocus();

        const QString before = c.value(field);
        test::turnWheel(field, -1);
        EXPECT_EQ(c.value(field), before) << c.kind;
        EXPECT_GT(page.verticalScrollBar()->value(), 0) << c.kind << ": the page scrolls instead";
        EXPECT_FALSE(field->hasFocus()) << c.kind << ": the wheel gives no focus";

        field->setFocus();
        ASSERT_TRUE(field->hasFocus()) << c.kind;
        test::turnWheel(field, -1);
        EXPECT_NE(c.value(field), before) << c.kind << ": a focused field takes the wheel";
    }
}

} // namespace
} // namespace kto
