// A converted workflow of a few hundred tools in the shape of the large real ones (chains, joins, a
// diamond and a Union fed by each block before it), created as a flow the way the window's import creates
// it and run unattended by the real program: the rows its Output writes are the tool's.
#include "../project/project_fixture.h"
#include "alteryx/alteryx_to_kto_workflow.h"
#include "builder/builder_controller.h"
#include "large_workflow_shape.h"
#include "support/korvel_process.h"
#include "support/test_files.h"

#include <QFile>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class AnsweringNothing : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return std::nullopt; }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
};

class LargeConvertedWorkflow : public ProjectFixture {};

} // namespace

TEST_F(LargeConvertedWorkflow, ALargeConvertedWorkflowIsCreatedAndRunsUnattendedToTheToolsRows) {
    constexpr int kBlocks = 12;
    const QString output = dir.filePath("totals.csv");
    const QString workflow =
        kto::testing::writeBytes(dir.filePath("Large.yxmd"), bench::LargeWorkflowShape::yxmd(kBlocks, output).toUtf8());
    const AlteryxToKtoResult converted = AlteryxToKtoWorkflowConverter::convertFile(workflow);
    EXPECT_EQ(converted.commentStubCount, 0);
    {
        AnsweringNothing dialogs;
        BuilderController page(AppMode::Quindle, manager, dialogs);
        ASSERT_TRUE(page.openProject(path));
        ASSERT_TRUE(page.importConvertedAlteryxWorkflow(converted, "Large"));
        EXPECT_EQ(page.flow().tasks.size(), converted.mappedTaskCount);
        EXPECT_TRUE(page.flow().saved);
    }
    manager.closeProject();
    test::KorvelProcess batch(dir.path(), test::KorvelProcess::Kind::batch, {path, "--run-flow", "Large", "--batch"});
    ASSERT_EQ(batch.finish(), 0) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("completed successfully")) << batch.output().toStdString();
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "Region,Sum_Total,Sum_Bonus");
    const QList<bench::LargeWorkflowShape::Total> totals = bench::LargeWorkflowShape::expectedTotals();
    ASSERT_EQ(lines.size(), totals.size()) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(',');
        ASSERT_EQ(cells.size(), 3) << lines[i].toStdString();
        EXPECT_EQ(cells[0], totals[i].region);
        EXPECT_DOUBLE_EQ(cells[1].toDouble(), totals[i].sumTotal) << lines[i].toStdString();
        EXPECT_DOUBLE_EQ(cells[2].toDouble(), totals[i].sumBonus) << lines[i].toStdString();
    }
}
