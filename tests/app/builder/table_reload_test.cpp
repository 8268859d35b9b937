/*
 * Checks two things the table properties dialog leads to: running a table's stored creation
 * command again, and opening the flow or script that made the table. The reload test looks for the
 * button in the dialog, then calls reloadTableData itself and reads the outcome from the notices
 * in a plain widget, a counter raised by the callback and the table's row count. Its steps share
 * table T and build on each other: one row until the confirmed reload, two from then on. The links
 * test gives the dialog ready-made metadata and records what its callbacks receive.
 */
#include "../shell/modal_helper.h"
#include "builder/table_properties_dialog.h"
#include "project/duckdb_manager.h"
#include "project/objects/table_properties.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"
#include "widgets/notice.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;

// Takes hidden labels too, so a message counts even if it is no longer on screen.
QStringList notices(QWidget &view) {
    QStringList out;
    for (QLabel *label : view.findChildren<QLabel *>(Notice::objectName()))
        out.append(label->text());
    return out;
}

// Only what is on screen now; needed to show that a progress notice has gone, which its mere
// existence as a label would not tell.
QStringList shownNotices(QWidget &view) {
    QStringList out;
    for (QLabel *label : view.findChildren<QLabel *>(Notice::objectName()))
        if (label->isVisible())
            out.append(label->text());
    return out;
}

TEST(TableReloadFromProperties, OffersReloadAndRerunsTheCommandOffTheUiThread) {
    QTemporaryDir dir;
    DuckDbManager manager;
    const QString path = dir.filePath("project.kto");
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    // Two rows here against one in T below: the row count alone tells whether the command ran.
    manager.execute("CREATE TABLE src (v INTEGER); INSERT INTO src VALUES (1), (2)");
    const QString command = "CREATE OR REPLACE TABLE T AS SELECT v FROM src";
    manager.execute("CREATE TABLE T AS SELECT 1 AS v");
    // This record is what makes the dialog offer the reload. U, made below without one, gets no
    // button.
    TableMetadataRegistry::recordCreation(manager, "T", "manual_entry", command);
    QWidget view;
    view.resize(600, 400);
    view.show();

    {
        TablePropertiesDialog dialog(TableProperties::load(manager, path, "T"), {}, manager, path, &view);
        EXPECT_NE(dialog.findChild<QPushButton *>("reloadData"), nullptr);
    }
    manager.execute("CREATE TABLE U AS SELECT 1 AS v");
    {
        TablePropertiesDialog dialog(TableProperties::load(manager, path, "U"), {}, manager, path, &view);
        EXPECT_EQ(dialog.findChild<QPushButton *>("reloadData"), nullptr) << "no creation command is stored";
    }

    // Cancelled: nothing runs.
    int changed = 0;
    QString asked;
    // The question is passed in as a function, so no dialog opens; returning false stands for
    // Cancel.
    reloadTableData(
        &view, manager, path, "T", command, [&] { ++changed; },
        [&](QWidget *, const QString &table) {
            asked = table;
            return false;
        });
    EXPECT_EQ(asked, "T");
    EXPECT_EQ(manager.query("SELECT count(*) FROM T").first().values().first().toInt(), 1);

    const auto confirm = [](QWidget *, const QString &) { return true; };
    reloadTableData(
        &view, manager, path, "T", command, [&] { ++changed; }, confirm);
    // The reload finishes after the call has returned, so its closing notice is waited for before
    // anything is counted.
    ASSERT_TRUE(waitFor([&] { return notices(view).contains("Reloaded data for \"T\"."); }))
        << notices(view).join(" / ").toStdString();
    // Exactly one: the cancelled call before it must not have raised the counter either.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(manager.query("SELECT count(*) FROM T").first().values().first().toInt(), 2);

    // A command that fails leaves the table as it was and says why.
    reloadTableData(
        &view, manager, path, "T", "DROP TABLE T; SELECT nope FROM src", [&] { ++changed; }, confirm);
    // The text comes from the failed statement, which names the unknown column nope.
    ASSERT_TRUE(waitFor([&] {
        for (const QString &text : notices(view))
            if (text.contains("nope"))
                return true;
        return false;
    })) << notices(view).join(" / ").toStdString();
    EXPECT_EQ(changed, 1);
    // DROP TABLE T comes before the failing SELECT, so the two rows can still be there only if the
    // command was undone as a whole.
    EXPECT_EQ(manager.query("SELECT count(*) FROM T").first().values().first().toInt(), 2);
    // The refusal stands alone: the reload's own notice went when it ended.
    EXPECT_FALSE(shownNotices(view).contains("Reloading data for \"T\"\u2026"))
        << shownNotices(view).join(" / ").toStdString();
}

// The creation links hand the flow or script that made the table to the page, and the dialog closes.
TEST(TablePropertiesLinks, OpenTheFlowOrScriptThatMadeTheTable) {
    struct Case {
        QString source, button, expected;
    };
    for (const Case &c : {Case{"Visual Flow", "openFlowLink", "flow f1 Monthly"},
                          Case{"SQL Script", "openScriptLink", "script s1 Cleanup"}}) {
        // Flow and script details are filled in for both cases, so createdSource alone decides
        // which link the dialog offers.
        TableCreationMetadata meta{.tableName = "T", .createdSource = c.source};
        meta.createdFlowId = "f1";
        meta.createdFlowName = "Monthly";
        meta.createdScriptId = "s1";
        meta.createdScriptName = "Cleanup";
        QString opened;
        TablePropertiesDialog::Links links;
        // Each callback puts its own kind in front, so a link wired to the wrong one gives a
        // different text.
        links.openFlow = [&](const QString &id, const std::optional<QString> &name) {
            opened = "flow " + id + " " + name.value_or("");
        };
        links.openScript = [&](const QString &id, const std::optional<QString> &name) {
            opened = "script " + id + " " + name.value_or("");
        };
        // No project is opened and the path is empty: the links work from the metadata alone.
        DuckDbManager manager;
        TablePropertiesDialog dialog({.tableName = "T", .rowCountText = "1", .columns = {}, .metadata = meta}, links,
                                     manager, QString());
        auto *button = dialog.findChild<QPushButton *>(c.button);
        ASSERT_NE(button, nullptr) << c.button.toStdString();
        button->click();
        EXPECT_EQ(opened, c.expected);
        // Following a link also closes the dialog, as accepted.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

} // namespace
} // namespace kto
