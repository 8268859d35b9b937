#pragma once

// A builder page shown over a fresh Korvel project "Sales", for screen tests that drive the whole page.

#include "builder/builder_controller.h"
#include "builder/builder_page.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kto::test {

class BuilderPageFixture : public TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString path; // the project's file, once the page is open

    // Call from SetUp through ASSERT_NO_FATAL_FAILURE, after TempAppSupport::SetUp has run.
    void openPage(QSize size) {
        path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(size);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
    }
    void TearDown() override {
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
};

} // namespace kto::test
