#pragma once

#include "model/flow/flow_document.h"
#include "project/objects/project_object_ui.h"
#include "text/json_fwd.h"

#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

using ReloadCallback = std::function<void()>;

// The default name of a flow saved or loaded without one.

// Writes the open flow into kto_meta.flows. The page builds the flow document (its tasks, connections,
// counter, live view settings and groups) through encodeDocument, called once per save so that its
// creation date is the time of this save.
struct FlowSaveRequest {
    std::optional<QString> currentFlowId;
    std::optional<QString> flowName;
    std::optional<QString> projectPath;
    std::function<QString()> encodeDocument;
    bool quiet = false; // no notice, neither after-save nor reload
    // The stored flow the canvas was opened from, when the save makes a new row of it (Save As).
    std::optional<QString> copiedFromFlowId;
};

struct FlowSaveCallbacks {
    ReloadCallback reloadMetadata;
    std::function<void()> afterSave;
    std::function<void(const QString &flowId, const QString &name)> flowStored;
};

class QuindleWorkflowSaver {
public:
    // True when the row was written. An id whose row has gone is stored as a new row (flowStored is told).
    static bool saveWorkflowQuindle(DuckDbManager &manager, ProjectObjectUi &ui, const FlowSaveRequest &request,
                                    const FlowSaveCallbacks &callbacks);
    // Asks for a name and always inserts a new row; on failure the page gets its previous id back.
    static bool saveWorkflowAsQuindle(DuckDbManager &manager, ProjectObjectUi &ui, const FlowSaveRequest &request,
                                      const FlowSaveCallbacks &callbacks,
                                      const std::function<void(const std::optional<QString> &)> &setFlowId);
    // The id of the new row; a failure is thrown as the database layer's exception.
    static QString insertNewEmptyFlow(DuckDbManager &manager, const QString &name, const QString &projectPath);
    // The document and name into the flow's row, off the page's thread; false when the row has gone.
    static bool storeFlowDocument(DuckDbManager &manager, const QString &projectPath, const QString &flowId,
                                  const QString &name, const QString &document);
};

class QuindleNewWorkflowWrapper {
public:
    struct Callbacks {
        // In one state change: clear tasks and connections, adopt id and name, show the canvas, counter 1,
        // forget what the workspace showed before.
        std::function<void(const QString &flowId, const QString &name)> adoptNewFlow;
        std::function<void()> resetUndoHistory;
        std::function<void(bool)> setSaved;
        ReloadCallback reloadMetadata;
    };
    // The name comes from the page's new-flow dialog, which is shown before the project is checked.
    static void newWorkflowQuindle(DuckDbManager &manager, ProjectObjectUi &ui, const QString &name,
                                   const std::optional<QString> &projectPath, const Callbacks &callbacks);
};

class QuindleFlowLoader {
public:
    static void loadFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                         const ResultRow &flowEntry, const std::function<void(const Json &)> &loadFromDocument,
                         const ReloadCallback &reloadMetadata,
                         const std::function<void(const QString &flowId, const QString &name)> &flowLoaded);
};

class KtoFlowDuplicator {
public:
    static void duplicateFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                              const ResultRow &flowEntry, const ReloadCallback &reloadMetadata);
};

class FlowRenamer {
public:
    static void renameFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &currentFlowId,
                           const std::optional<QString> &projectPath, const ResultRow &flowEntry,
                           const ReloadCallback &reloadMetadata,
                           const std::function<void(const QString &)> &currentFlowNameChanged);
};

class FlowDeleter {
public:
    static void deleteFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &currentFlowId,
                           const std::optional<QString> &projectPath, const ResultRow &flowEntry,
                           const std::function<void()> &currentFlowDeleted, const ReloadCallback &reloadMetadata);
};

class FlowProperties {
public:
    static void showFlowProperties(DuckDbManager &manager, ProjectObjectUi &ui,
                                   const std::optional<QString> &projectPath, const ResultRow &flowEntry);
};

} // namespace kto
