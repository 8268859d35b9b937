// The Open Table editor without its widgets, on a real project file and an ACL project file: which
// tables it offers, which one it selects and the fields it loads through the one field loader.

#include "../project/project_fixture.h"
#include "editors/open_table_editor_model.h"

#include <QFile>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class OpenTableEditorModelTest : public ProjectFixture {
protected:
    OpenTableSource korvel() const { return {AppMode::Quindle, {}, path}; }

    // The editor's start: the list, the selection rule, then the selected table's fields.
    OpenTableEditorModel started(const QString &saved, const OpenTableSource &source) {
        OpenTableEditorModel model("Title", saved, source);
        model.beginTableLoad();
        if (const std::optional<QString> next =
                model.finishTableLoad(OpenTableEditorModel::loadTables(manager, source))) {
            model.beginFieldLoad();
            model.finishFieldLoad(OpenTableEditorModel::loadFields(manager, source, *next));
        }
        return model;
    }
};

TEST_F(OpenTableEditorModelTest, OffersTheProjectsOwnTablesAndSelectsTheSavedOne) {
    manager.execute("CREATE TABLE Sales (id INTEGER, amount DECIMAL(12,2), region VARCHAR)");
    manager.execute("CREATE TABLE Customers (id BIGINT)");
    manager.execute("CREATE TABLE Task001 AS SELECT 1 AS x"); // a flow's temporary table
    manager.execute("CREATE TABLE M_Clean_Task002 AS SELECT 1 AS x");
    const OpenTableEditorModel model = started("sales", korvel());
    EXPECT_EQ(model.tables(), (QStringList{"Customers", "Sales"}));
    // A saved name in other letter case is not in the list: the first table is selected.
    EXPECT_EQ(model.selectedTable(), "Customers");
    const OpenTableEditorModel exact = started("Sales", korvel());
    EXPECT_EQ(exact.selectedTable(), "Sales");
    EXPECT_EQ(exact.fields(), (FieldList{AclField("id", "Numeric", 1, 10), AclField("amount", "Numeric", 1, 12, 2),
                                         AclField("region", "Character", 1, 255)}));
    const TaskEditResult result = exact.saveResult();
    EXPECT_EQ(result.title, "Title");
    EXPECT_EQ(result.configuration, "Sales");
    EXPECT_EQ(result.fields.size(), 3);
}

TEST_F(OpenTableEditorModelTest, AProjectWithoutTablesKeepsTheSavedName) {
    manager.execute("CREATE TABLE Task001 AS SELECT 1 AS x");
    const OpenTableEditorModel model = started("Gone", korvel());
    EXPECT_TRUE(model.tables().isEmpty());
    EXPECT_EQ(model.emptyListText(), "No tables available in the Korvel project.");
    EXPECT_EQ(model.selectedTable(), "Gone");
    EXPECT_TRUE(model.fields().isEmpty());
    EXPECT_TRUE(model.errorText().isEmpty());
    EXPECT_EQ(started("", korvel()).saveResult().configuration, "");
}

TEST_F(OpenTableEditorModelTest, Failures) {
    const OpenTableEditorModel noProject = started("Sales", {AppMode::Quindle, {}, {}});
    EXPECT_EQ(noProject.errorText(), "No Korvel project open. Please open a Korvel project first.");
    const OpenTableEditorModel noAcl = started("Sales", {AppMode::ACL_Raruzaziz, {}, {}});
    EXPECT_EQ(noAcl.errorText(), "No ACL project file selected. Please select an ACL project file first.");
    EXPECT_EQ(OpenTableEditorModel::loadFields(manager, {AppMode::Quindle, {}, {}}, "Sales").error,
              "No Korvel project open.");
}

TEST_F(OpenTableEditorModelTest, AclProjectTablesWithoutTaskAndTempTables) {
    const QString acl = dir.filePath("audit.ACL");
    QFile file(acl);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("^LAYOUT   Task001 10 D.T,\n^LAYOUT   TASK_SUMMARY 10 D.T,\n^LAYOUT   t_temp_x 10 D.T,\n"
               "^LAYOUT   Vendors 10 D.T,\n");
    file.close();
    const OpenTableEditorModel model = started("", {AppMode::ACL_Raruzaziz, acl, {}});
    EXPECT_EQ(model.tables(), QStringList{"Vendors"});
    EXPECT_EQ(model.selectedTable(), "Vendors");
    EXPECT_EQ(model.chooserCaption(), "ACL Table");
}

} // namespace
