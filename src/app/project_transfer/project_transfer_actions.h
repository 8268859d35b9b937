#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kto {

class DuckDbManager;

// What the builder page hands the project import and export entry points.
struct ProjectTransferContext {
    DuckDbManager *manager = nullptr;
    bool quindle = true;
    QString ktoProjectPath;
    QString ktoProjectName;
    QString aclProjectPath;
    // The page's lists again after an import (the Korvel mode also opens the first new table).
    std::function<void()> reloadAfterImport;
    std::function<void(int tables, int scripts, int flows)> showImportComplete;
};

// The File menu's and the Add Table chooser's project imports and the export, each checking that the
// project it needs is open.
namespace ProjectTransferActions {
void importFromAnotherProject(QWidget *page, const ProjectTransferContext &context);
void importTablesFromKtoProject(QWidget *page, const ProjectTransferContext &context);
void importTablesFromAclProject(QWidget *page, const ProjectTransferContext &context);
void importArbutusTables(QWidget *page, const ProjectTransferContext &context);
void exportProject(QWidget *page, const ProjectTransferContext &context);
} // namespace ProjectTransferActions

} // namespace kto
