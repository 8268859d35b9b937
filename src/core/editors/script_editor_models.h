#pragma once

// The editors of the tasks that run something else: a saved script (Do SCRIPT), another flow (Do Flow)
// and a batch file (External Script). A script or flow that is no longer in the project is shown as
// missing and never quietly replaced by another.

#include "editors/task_editor_model.h"
#include "model/task/do_flow_config.h"
#include "model/settings/app_mode.h"

namespace kto {

class DoScriptEditorModel : public TaskEditorModel {
public:
    DoScriptEditorModel(QString taskName, QString storedScript, AppMode mode);

    // The list could not be had (no project): the message shows, the stored name stays.
    void setUnavailable(const QString &message);
    void beginLoading() { loading_ = true; }
    // The project's script names in the project's order (blank names are left out).
    void setScripts(const QStringList &names);
    void select(const QString &name);

    bool loading() const { return loading_; }
    const QString &message() const { return message_; }
    const QStringList &scripts() const { return scripts_; }
    const QString &selected() const { return selected_; }
    // Says which stored script the project no longer has and which one took its place; empty otherwise.
    QString replacedNotice() const;
    QString listLabel() const;
    QString emptyListHint() const;

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;

private:
    QString taskName_;
    QString stored_;
    AppMode mode_;
    QString selected_;
    QStringList scripts_;
    QString message_;
    QString replaced_;
    bool loading_ = false;
};

class DoFlowEditorModel : public TaskEditorModel {
public:
    struct Flow {
        QString id;
        QString name;
    };
    // currentFlowId: the flow the task belongs to, which it cannot run.
    DoFlowEditorModel(const DoFlowConfig &stored, QString currentFlowId, AppMode mode, bool projectOpen);

    void beginLoading() { loading_ = true; }
    // The project's flows ordered by name; rows without id or name and the current flow are left out.
    void setFlows(const QList<Flow> &flows);
    void setLoadError(const QString &error);
    void selectFlow(const QString &id);

    bool loading() const { return loading_; }
    const QString &message() const { return message_; }
    const QList<Flow> &flows() const { return flows_; }
    const QString &selectedId() const { return selectedId_; }
    const QString &selectedName() const { return selectedName_; }
    // The stored flow is no longer in the project, by id nor by a name only one flow has.
    bool selectedIsMissing() const { return missing_; }
    // Why the stored flow is not selected: it is gone, or its name alone fits several flows. Empty otherwise.
    QString selectionNotice() const;

    TaskEditResult currentValues() const override;
    // "Select a flow." without a choice.
    TaskEditorSaveOutcome save() const override;

private:
    QString currentFlowId_;
    QString selectedId_;
    QString selectedName_;
    QList<Flow> flows_;
    QString message_;
    bool loading_ = false;
    bool missing_ = false;
    int sharingName_ = 0; // flows that bear the stored name when the id no longer finds it
};

class ExternalScriptEditorModel : public TaskEditorModel {
public:
    ExternalScriptEditorModel(QString taskName, QString storedPath);

    const QString &path() const { return path_; }
    void setPath(const QString &path) { path_ = path; }
    // A picked file replaces the whole field; an empty pick changes nothing.
    void pickFile(const QString &path);
    // "Runs when the flow reaches this task. ..." naming the task ("TaskNNN" without a name).
    QString note() const;

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;

private:
    QString taskName_;
    QString path_;
};

} // namespace kto
