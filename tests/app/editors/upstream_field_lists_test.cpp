// Editors downstream of a changed task list the fields the flow now gives them, before the flow has run:
// a reordered Extract Data feeds the Join editor its new order, a new Define Field reaches the chart.

#include "../widgets/list_row_drag.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "charts/visualization_editor.h"
#include "editor_dialog_fixture.h"

#include <QComboBox>
#include <QListWidget>
#include <QTextEdit>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class UpstreamFieldListsTest : public test::EditorDialogTest {
protected:
    // A click on the task's card on the builder's canvas opens its editor; waits until `inDialog` ran there.
    void clickTask(const QString &id, const std::function<void(QDialog *)> &inDialog) {
        bool handled = false;
        whenModal<QDialog>([&](QDialog *dialog) {
            inDialog(dialog);
            handled = true;
        });
        auto *canvas = page->findChild<FlowCanvas *>();
        ASSERT_TRUE(canvas);
        QApplication::processEvents();
        const QPoint at = canvas->surfacePoint(flow_geometry::cardBounds(task(id)->position).center()).toPoint();
        test::sendMouse(canvas->surface(), QEvent::MouseButtonPress, at);
        test::sendMouse(canvas->surface(), QEvent::MouseButtonRelease, at);
        ASSERT_TRUE(waitFor([&] { return handled; }, 30000)) << "no editor opened for " << id.toStdString();
    }
    static QStringList rows(QListWidget *list) {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->data(Qt::UserRole).toString();
        return names;
    }
    static QStringList names(const FieldList &fields) {
        QStringList out;
        for (const AclField &field : fields)
            out << field.name();
        return out;
    }
    static void save(QDialog *dialog) {
        waitFor([dialog] { return button(dialog, "taskEditorSave")->isEnabled(); });
        button(dialog, "taskEditorSave")->click();
        waitFor([dialog] { return !dialog->isVisible(); }, 15000);
    }
    QString openTable(const QString &table, double y, const FieldList &fields) {
        QString id = controller().addTask(
            {.type = "Open Table", .position = {0, y}, .name = table, .inputData = table, .outputTableName = table});
        task(id)->setOutputFields(fields);
        return id;
    }
};

// The Extract's chosen fields dragged into a new order: its SELECT and its table follow, and so does the Join
// it feeds, in the fields it lists for that side and in those it outputs.
TEST_F(UpstreamFieldListsTest, AJoinFedByAReorderedExtractListsAndOutputsTheNewOrder) {
    const QString sales = openTable("Sales", 0,
                                    {AclField("id", "Numeric", 1, 4), AclField("amount", "Numeric", 5, 8, 2),
                                     AclField("region", "Character", 13, 20)});
    const QString extract = controller().addTask(
        {.type = "Extract Data", .position = {200, 0}, .name = "Pick", .inputData = "id,amount,region"});
    controller().connectTasks(sales, extract);
    const QString regions = openTable("Regions", 300, {AclField("code", "Character", 1, 20)});
    const QString join = controller().addTask({.type = "Join Table", .position = {400, 150}, .name = "Join1"});
    controller().connectTasks(extract, join);
    controller().connectTasks(regions, join);

    QStringList dragged;
    clickTask(extract, [&](QDialog *dialog) {
        auto *chosen = dialog->findChild<QListWidget *>("extractChosenFields");
        ASSERT_TRUE(chosen);
        test::dragListRow(chosen, 2, 0); // region first
        dragged = rows(chosen);
        save(dialog);
    });
    EXPECT_EQ(dragged, (QStringList{"region", "id", "amount"}));
    EXPECT_EQ(task(extract)->inputData, "region,id,amount");
    EXPECT_EQ(names(task(extract)->getOutputFields()), (QStringList{"region", "id", "amount"}));

    QStringList listed;
    clickTask(join, [&](QDialog *dialog) {
        auto *fields = dialog->findChild<QListWidget *>("joinFields_0");
        ASSERT_TRUE(fields);
        for (int row = 0; row < fields->count(); ++row)
            listed << fields->item(row)->text();
        auto *left = dialog->findChild<QComboBox *>("joinConditionLeft_0");
        auto *right = dialog->findChild<QComboBox *>("joinConditionRight_0");
        ASSERT_TRUE(left && right);
        left->setCurrentIndex(0);
        emit left->activated(0);
        right->setCurrentIndex(0);
        emit right->activated(0);
        dialog->findChild<QPushButton *>("joinSelectAll_0")->click();
        QApplication::processEvents();
        save(dialog);
    });
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed[0].startsWith("region") && listed[1].startsWith("id") && listed[2].startsWith("amount"))
        << listed.join(" | ").toStdString();
    EXPECT_EQ(names(task(join)->getOutputFields()).mid(0, 3), (QStringList{"region", "id", "amount"}));
}

// A field defined upstream is offered by the chart's field lists as soon as the definition is saved.
TEST_F(UpstreamFieldListsTest, AChartOffersANewlyDefinedFieldBeforeTheFlowRuns) {
    const QString sales =
        openTable("Sales", 0, {AclField("id", "Numeric", 1, 4), AclField("amount", "Numeric", 5, 8, 2)});
    const QString define = controller().addTask({.type = "Define Field", .position = {200, 0}, .name = "Double"});
    controller().connectTasks(sales, define);
    const QString chart = controller().addTask({.type = "Visualization", .position = {400, 0}, .name = "Chart"});
    controller().connectTasks(define, chart);

    clickTask(define, [&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>("defineFieldName");
        ASSERT_TRUE(name);
        name->setText("Doubled");
        emit name->textEdited("Doubled");
        dialog->findChild<QTextEdit *>("defineFieldFormula")->setPlainText("amount * 2");
        save(dialog);
    });
    ASSERT_EQ(names(task(define)->getOutputFields()), (QStringList{"id", "amount", "Doubled"}));

    QStringList offered;
    clickTask(chart, [&](QDialog *dialog) {
        auto *editor = dialog->findChild<VisualizationEditor *>();
        ASSERT_TRUE(editor);
        for (QComboBox *combo : editor->findChildren<QComboBox *>())
            for (int i = 0; i < combo->count(); ++i)
                if (!offered.contains(combo->itemData(i).toString()) && !combo->itemData(i).toString().isEmpty())
                    offered << combo->itemData(i).toString();
        dialog->reject();
    });
    EXPECT_TRUE(offered.contains("Doubled")) << offered.join(", ").toStdString();
}

} // namespace
