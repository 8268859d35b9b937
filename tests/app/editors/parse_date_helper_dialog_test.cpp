/*
 * Runs the date parsing dialog against a temporary DuckDB project with an Orders table, made anew
 * for each test and closed after it. One test builds the dialog directly over a model without
 * fields; the others call showParseDateHelperDialog, which returns an optional expression. Since
 * that call is modal, the handler that works the dialog is registered first through whenModal and
 * hands its findings back in captured locals.
 */
#include "../shell/modal_helper.h"
#include "editors/parse_date_helper_dialog.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

QList<AclField> fields(const QStringList &names) {
    QList<AclField> list;
    for (const QString &name : names)
        list.append(AclField(name, "Character", 1, 10));
    return list;
}

// Hidden labels are left out, so a message counts as shown only when the user could see it.
QStringList labelTexts(QWidget *w) {
    QStringList texts;
    for (QLabel *label : w->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    return texts;
}

class ParseDateHelperDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;
    void SetUp() override {
        path = dir.filePath("p.kto");
        manager.openProject(path);
        // SQL doubles a quote inside a quoted name, so the column is called Order "Day", quotes
        // included.
        manager.execute("CREATE TABLE Orders (\"Order \"\"Day\"\"\" VARCHAR, note VARCHAR)");
        // Days 31, 25 and 29 cannot be months, so the samples read only as month first.
        manager.execute("INSERT INTO Orders VALUES ('01/31/2024', 'a'), ('12/25/2023', 'b'), ('02/29/2024', NULL)");
    }
    void TearDown() override { manager.closeProject(); }
};

} // namespace

TEST_F(ParseDateHelperDialogTest, WithoutFieldsNothingCanBeInserted) {
    ParseDateHelperDialog dialog(manager, ParseDateHelperModel({}, path, "Orders"));
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.findChild<QComboBox *>("parseDateSourceField")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton *>("parseDateInsert")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLabel *>("parseDatePreview")->isVisible());
    EXPECT_FALSE(dialog.model().isSuggesting());
}

TEST_F(ParseDateHelperDialogTest, SuggestsFromSamplesAndInsertsTheQuotedExpression) {
    std::optional<QString> inserted;
    QStringList shown;
    bool timestampSuggested = false;
    whenModal<ParseDateHelperDialog>([&](ParseDateHelperDialog *dialog) {
        waitFor([&] { return dialog->model().suggestedPresetId().has_value(); });
        QApplication::processEvents();
        shown = labelTexts(dialog);
        dialog->findChild<QRadioButton *>("parseDateAsTimestamp")->setChecked(true);
        // The choice of Timestamp may start a new search, so the message is read once none is
        // running.
        waitFor([&] { return !dialog->model().isSuggesting(); });
        timestampSuggested = dialog->model().suggestMessage().has_value();
        // Back to Date, because the inserted text is compared with toDateSql.
        dialog->findChild<QRadioButton *>("parseDateAsDate")->setChecked(true);
        dialog->findChild<QPushButton *>("parseDateInsert")->click();
    });
    inserted = showParseDateHelperDialog(nullptr, manager, path, fields({"Order \"Day\"", "note"}), "Orders");
    EXPECT_TRUE(shown.contains("Suggested: MM/DD/YYYY (→). Select it or choose another format."))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(timestampSuggested);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*inserted, FlexibleDateParse::toDateSql("\"Order \"\"Day\"\"\"", {}));
    // The expression reads in the project's engine.
    EXPECT_NO_THROW(manager.query("SELECT " + *inserted + " FROM Orders"));
}

TEST_F(ParseDateHelperDialogTest, CancelGivesNothing) {
    whenModal<ParseDateHelperDialog>([](ParseDateHelperDialog *dialog) { dialog->reject(); });
    EXPECT_FALSE(showParseDateHelperDialog(nullptr, manager, "", fields({"d"}), ""));
}
