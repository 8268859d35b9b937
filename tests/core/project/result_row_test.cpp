#include "project_fixture.h"
#include "support/slow_build.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using ResultRowsTest = ProjectFixture;

TEST_F(ResultRowsTest, ARepeatedNameKeepsItsFirstPlaceAndTakesTheLaterValue) {
    const ResultRows rows = manager.query("SELECT 1 AS a, 2 AS b, 3 AS a UNION ALL SELECT 4, 5, 6");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].names(), QStringList({"a", "b"}));
    EXPECT_EQ(rows[0].values(), QVariantList({qint64(3), qint64(2)}));
    EXPECT_EQ(rows[1].value("a"), QVariant(qint64(6)));
}

// A result thousands of columns wide becomes rows in time that grows with its cells: placing each value by looking
// its name up among the row's names grew with the square of the columns, and a page of a table 16,384 columns wide
// took 24 s to reach the viewer.
TEST_F(ResultRowsTest, AWideResultBecomesRowsInTimeOfItsCells) {
    constexpr int kColumns = 4096;
    QStringList definitions;
    for (int i = 0; i < kColumns; ++i)
        definitions << QStringLiteral("c%1 INTEGER").arg(i);
    manager.execute("CREATE TABLE wide (" + definitions.join(", ") + ")");
    manager.execute("INSERT INTO wide (c0, c4095) SELECT range, range FROM range(60)");
    QElapsedTimer clock;
    clock.start();
    const ResultRows rows = manager.query("SELECT * FROM wide");
    const qint64 took = clock.elapsed();
    ASSERT_EQ(rows.size(), 60);
    EXPECT_EQ(rows[59].values().size(), kColumns);
    EXPECT_EQ(rows[59].value("c4095"), QVariant(qint64(59)));
    EXPECT_LT(took, 1000 * test::kSlowBuildFactor) << took << " ms for 60 rows of " << kColumns << " columns";
}

} // namespace
