/*
 * Supplies the flow tests with a simple join reader and a page that the loaders can drive through
 * callbacks. FlowPage hands out two callback sets, one for the JSON loader and one for the file
 * loader, and both write to the same lists and fields. Callbacks that carry data store it, while
 * those that ask for work mostly add a line to events, so a test can check results and order
 * separately. The callbacks hold a pointer to the page, so it must outlive them and stay where it
 * is. A deferred step waits in pending until the test runs it.
 */
#pragma once

// A stand-in builder page for the flow loaders: it owns the lists and records what the loaders asked.

#include "model/codecs/join_config_access.h"
#include "model/flow/workflow_file_loader.h"
#include "model/flow/workflow_json_loader.h"
#include "text/json.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kto::test {

// Join Table texts as the loaders see them: the primary id is the 4th part, the secondary the 5th, the
// fields the 6th and 7th; fewer than seven parts is no Join Table configuration. Writing back keeps the
// seven parts, so a rewrite is visible.
inline std::optional<JoinConfigSummary> parseTestJoin(const QString &text) {
    // Empty parts are kept by the split, so "k|k|INNER|a|zz||" gives seven parts with the last two
    // empty.
    const QStringList parts = text.split(QLatin1Char('|'));
    if (text.isEmpty() || parts.size() < 7)
        return std::nullopt;
    // One filled part of the sixth and seventh is enough to count as having fields. Parts beyond
    // the seventh are cut off: "a|b|c|p|s|f||x" is written back as "a|b|c|p|s|f|".
    return JoinConfigSummary{parts[3], parts[4], !parts[5].isEmpty() || !parts[6].isEmpty(), parts.mid(0, 7).join('|')};
}

class FlowPage : public FlowNoticeView {
public:
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;
    QStringList events; // the page operations in the order called
    QString flowName = QStringLiteral("Current Flow");
    // No loaded flow in these tests has this value, so it shows that the counter was never set.
    qint64 taskCounter = -1;
    // These three stay empty until their callback is used, which keeps "not called" apart from
    // "called with a default value".
    std::optional<Json> groups;
    std::optional<LiveDataViewSettings> liveDataView;
    std::optional<UiViewMode> viewMode;
    QList<int> migratedReports;
    std::function<void()> pending; // a scheduled or delayed step
    QString aclPath, aclName, workflowPath;
    bool mounted = true;
    bool failReconcile = false;
    QStringList notices;

    void showNotice(const QString &text, NoticeTone, int seconds) override {
        // Text and seconds are joined so that one comparison covers both.
        notices.append(text + QStringLiteral(" /") + QString::number(seconds));
    }

    // The slot is emptied before the step runs, so a step may park a further one without losing
    // it. If nothing is pending, the assertion records a failure and returns from this method
    // only; the calling test goes on.
    void runPending() {
        auto step = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(step);
        step();
    }

    WorkflowJsonLoaderCallbacks jsonCallbacks() {
        WorkflowJsonLoaderCallbacks c;
        c.addConnection = [this](const TaskConnection &connection) { connections.append(connection); };
        c.addTask = [this](const RaruzazizTask &task) { tasks.append(task); };
        c.clearFlow = [this] {
            log("clear");
            tasks.clear();
            connections.clear();
            // Groups become an empty array here, so a test can tell a cleared page from one whose
            // groups were set afterwards.
            groups = Json::array();
        };
        // The spelled-out return type matters: without it the lambda would return a copy, and
        // changes made by the loader would not reach the page.
        c.connections = [this]() -> QList<TaskConnection> & { return connections; };
        c.tasks = [this]() -> QList<RaruzazizTask> & { return tasks; };
        c.reportMigratedExportTasks = [this](int count) { migratedReports.append(count); };
        c.loadTableFields = [this](RaruzazizTask &task) { log("tableFields " + task.id); };
        c.finishConnections = [this](QList<RaruzazizTask> &, const QList<TaskConnection> &) { log("finish"); };
        c.resetHistory = [this] { log("resetHistory"); };
        c.setGroups = [this](const Json &value) { groups = value; };
        c.setLiveDataView = [this](const LiveDataViewSettings &settings) { liveDataView = settings; };
        c.setTaskCounter = [this](qint64 counter) { taskCounter = counter; };
        c.setViewMode = [this](UiViewMode mode) { viewMode = mode; };
        c.setFlowName = [this](const QString &name) { flowName = name; };
        // Logged before the update runs, so whatever the update logs comes after it. The update
        // has finished when this returns.
        c.runStateUpdate = [this](const std::function<void()> &update) {
            log("update");
            update();
        };
        // There is one slot, so a step scheduled later replaces one that has not run yet.
        c.scheduleCompletion = [this](const std::function<void()> &step) { pending = step; };
        c.restoreImportDataOutputFields = [this](RaruzazizTask &task) { log("restoreImport " + task.id); };
        // Logged before the throw, so a failed attempt still appears in events.
        c.reconcileFieldPropagation = [this] {
            log("reconcile");
            if (failReconcile)
                throw std::runtime_error("reconcile failed");
        };
        c.refreshVariables = [this] { log("variables"); };
        return c;
    }

    WorkflowFileLoaderCallbacks fileCallbacks() {
        WorkflowFileLoaderCallbacks c;
        // Read on each call, so a test can change mounted between two steps of a load.
        c.isMounted = [this] { return mounted; };
        c.notifyStartupFileHandled = [this] { log("startupHandled"); };
        c.addConnection = [this](const TaskConnection &connection) { connections.append(connection); };
        c.addTask = [this](const RaruzazizTask &task) { tasks.append(task); };
        // Unlike the version for the JSON loader, this one leaves groups alone.
        c.clearFlow = [this] {
            log("clear");
            tasks.clear();
            connections.clear();
        };
        // The project values are read from the page at the time of the call, so they reflect an
        // earlier setAclProject.
        c.aclProjectName = [this] { return aclName; };
        c.aclProjectPath = [this] { return aclPath; };
        c.connections = [this]() -> QList<TaskConnection> & { return connections; };
        c.tasks = [this]() -> QList<RaruzazizTask> & { return tasks; };
        c.reportMigratedExportTasks = [this](int count) { migratedReports.append(count); };
        c.loadAclProjectData = [this] { log("aclData"); };
        c.loadTableFields = [this](RaruzazizTask &task) { log("tableFields " + task.id); };
        c.restoreImportDataOutputFields = [this](RaruzazizTask &task) { log("restoreImport " + task.id); };
        c.refreshAllTaskFields = [this] { log("refreshFields"); };
        c.resetHistory = [this] { log("resetHistory"); };
        c.setAclProject = [this](const QString &path, const QString &name) {
            aclPath = path;
            aclName = name;
        };
        c.setTaskCounter = [this](qint64 counter) { taskCounter = counter; };
        // The flow name is set together with the path, so a check on flowName covers this route
        // too.
        c.setWorkflowFile = [this](const QString &path, const QString &name) {
            workflowPath = path;
            flowName = name;
        };
        c.refresh = [this] { log("refresh"); };
        // The length of the delay is logged but not waited for; the test decides when the step
        // runs.
        c.afterDelay = [this](int milliseconds, const std::function<void()> &step) {
            log("wait " + QString::number(milliseconds));
            pending = step;
        };
        return c;
    }

private:
    void log(const QString &event) { events.append(event); }
};

} // namespace kto::test
