#include "shell/about_dialog.h"

#include <QDialog>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(OpenSourceLicensesDialog, TwoCardsDuckDbFirstEachOpeningOnItsOwn) {
    const auto &entries = openSourceLicenseEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, "DuckDB");
    EXPECT_TRUE(entries[0].licenseText.startsWith("MIT License\n\nCopyright (c) DuckDB Foundation\n\n"));

    std::unique_ptr<QDialog> dialog(createOpenSourceLicensesDialog(nullptr));
    dialog->show();
    const auto headers = dialog->findChildren<QToolButton *>("licenseCardHeader");
    const auto bodies = dialog->findChildren<QWidget *>("licenseCardBody");
    ASSERT_EQ(headers.size(), 2);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_FALSE(bodies[0]->isVisible());
    headers[0]->click();
    EXPECT_TRUE(bodies[0]->isVisible());
    EXPECT_FALSE(bodies[1]->isVisible());
    headers[1]->click();
    EXPECT_TRUE(bodies[0]->isVisible() && bodies[1]->isVisible());
}

} // namespace
