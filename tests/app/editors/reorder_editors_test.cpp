// The editors' ordered lists dragged into a new order with the mouse, through the dialog opened from the
// canvas, and the order saved: it decides what Sort, Unique, Duplicates and Sequence produce.

#include "../widgets/list_row_drag.h"
#include "editor_dialog_fixture.h"

#include <QListWidget>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class ReorderEditorsTest : public test::EditorDialogTest {
protected:
    // Drags a row of the named list, saves and answers the saved configuration.
    QString dragAndSave(const QString &id, const char *list, int from, int gap, const char *container = nullptr) {
        QString problem = QStringLiteral("the editor did not open");
        whenModal<QDialog>([&](QDialog *dialog) {
            QWidget *scope = container ? dialog->findChild<QWidget *>(container) : dialog;
            auto *rows = scope ? scope->findChild<QListWidget *>(list) : nullptr;
            if (!rows || rows->count() <= std::max(from, gap - 1)) {
                problem = QStringLiteral("%1 holds %2 rows").arg(list).arg(rows ? rows->count() : -1);
                dialog->reject();
                return;
            }
            problem.clear();
            test::dragListRow(rows, from, gap);
            // Save is held while an editor still checks what it opened with (a Define Field formula).
            waitFor([dialog] { return button(dialog, "taskEditorSave")->isEnabled(); });
            button(dialog, "taskEditorSave")->click();
        });
        page->openTaskEditor(id);
        EXPECT_EQ(problem.toStdString(), "");
        return task(id)->inputData;
    }
};

TEST_F(ReorderEditorsTest, TheChosenFieldsOfEveryAnalysisEditorFollowADrag) {
    struct Case {
        const char *type;
        QString inputData;
        const char *list;
        int from, gap;
        QString saved;
    };
    const std::vector<Case> cases{
        {"Sort Data", "amount DESC,id ASC", "sortFieldsSelected", 1, 0, "id ASC,amount DESC"},
        {"Unique", "region,id|duplicates", "uniqueKeysSelected", 0, 2, "id,region|duplicates"},
        {"Total", "amount,id", "totalFieldsSelected", 1, 0, "id,amount"},
        {"Sequence", "id,amount|true|25", "sequenceFieldsSelected", 1, 0, "amount,id|true|25"},
        {"Summarize", "region,id|amount:sum||0", "summarizeOnSelected", 1, 0, "id,region|amount:sum||0"},
        {"Summarize", "region|amount:sum;id:avg||0", "aggregatesSelected", 0, 2, "region|id:avg;amount:sum||0"},
        {"Summarize", "region|amount:sum|id,amount|0", "otherFieldsSelected", 1, 0, "region|amount:sum|amount,id|0"},
        {"Running Totals", "fields:amount,id;break:;presort:1;sort:id:asc,amount:asc", "runningTotalFieldsSelected", 1,
         0, "fields:id,amount;break:;presort:1;sort:id:asc,amount:asc"},
        {"Running Totals", "fields:amount;break:;presort:1;sort:id:asc,amount:asc", "runningSortFieldsSelected", 1, 0,
         "fields:amount;break:;presort:1;sort:amount:asc,id:asc"},
        {"Running Totals", "fields:amount;break:region,id;presort:1;sort:region:asc,id:asc",
         "runningBreakFieldsSelected", 1, 0, "fields:amount;break:id,region;presort:1;sort:id:asc,region:asc"},
        {"Unpivot", "region,id|amount|Metric|Value|1|0", "unpivotDetailSelected", 1, 0,
         "id,region|amount|Metric|Value|1|0"},
        {"Flatten File", "region|id,amount|;|\"", "flattenOthersSelected", 1, 0, "region|amount,id|;|\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.list);
        const QString id = addFedTask(c.type, QStringLiteral("Edited"), c.inputData);
        EXPECT_EQ(dragAndSave(id, c.list, c.from, c.gap).toStdString(), c.saved.toStdString());
    }
}

// Break fields lead the sort order and stay there: a sort field dropped above them does not move.
TEST_F(ReorderEditorsTest, RunningTotalsKeepsBreakFieldsAheadOfADraggedSortField) {
    const QString id =
        addFedTask("Running Totals", "RT", "fields:amount;break:region;presort:1;sort:region:asc,id:asc");
    EXPECT_EQ(dragAndSave(id, "runningSortFieldsSelected", 1, 0).toStdString(),
              "fields:amount;break:region;presort:1;sort:region:asc,id:asc");
}

TEST_F(ReorderEditorsTest, DefineFieldConditionsFollowADrag) {
    const QString id = addFedTask("Define Field", "Band", "Band|'Low'|1|amount > 5|'High'|id > 1|'Mid'");
    EXPECT_EQ(dragAndSave(id, "defineFieldConditions", 1, 0).toStdString(),
              "Band|'Low'|1|id > 1|'Mid'|amount > 5|'High'|DFTYPE|Character");
}

TEST_F(ReorderEditorsTest, CrosstabValuesFollowADrag) {
    const QString id = addFedTask("Crosstab", "Pivot", "region|id|amount:sum;id:avg");
    EXPECT_EQ(dragAndSave(id, "crosstabValues", 1, 0).toStdString(), "region|id|id:avg;amount:sum");
}

// Two rules (clicked from the left list), or a rule and two reference fields; the second row dragged first.
TEST_F(ReorderEditorsTest, DuplicatesRulesAndReferencesFollowADrag) {
    struct Case {
        int rules, references;
        const char *dragged;
        const char *saved;
    };
    for (const Case &c :
         {Case{2, 0, "duplicatesRules", "amount,id||"}, Case{1, 2, "duplicatesReferences", "id|region,amount|"}}) {
        SCOPED_TRACE(c.dragged);
        const QString id = addFedTask("Duplicates", "Dups");
        bool dragged = false;
        whenModal<QDialog>([&](QDialog *dialog) {
            // The editor redraws its body after each change; the lists it replaced go at the next turn.
            const auto list = [dialog](const char *name) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog->findChild<QListWidget *>(name);
            };
            // Rows that are entries, not the empty list's text.
            const auto entries = [&](const char *name) {
                QListWidget *rows = list(name);
                return rows && rows->count() > 0 && rows->item(0)->flags() != Qt::NoItemFlags ? rows->count() : 0;
            };
            for (int i = 0; i < c.rules; ++i) {
                emit list("duplicatesAvailableForRules")->itemClicked(list("duplicatesAvailableForRules")->item(0));
                waitFor([&] { return entries("duplicatesRules") == i + 1; });
            }
            for (int i = 0; i < c.references; ++i) {
                emit list("duplicatesAvailableForReference")
                    ->itemClicked(list("duplicatesAvailableForReference")->item(0));
                waitFor([&] { return entries("duplicatesReferences") == i + 1; });
            }
            if (entries(c.dragged) == 2) {
                test::dragListRow(list(c.dragged), 1, 0);
                dragged = true;
            }
            settle();
            button(dialog, "taskEditorSave")->click();
        });
        page->openTaskEditor(id);
        EXPECT_TRUE(dragged);
        EXPECT_TRUE(task(id)->inputData.startsWith(c.saved)) << task(id)->inputData.toStdString();
    }
}

} // namespace
