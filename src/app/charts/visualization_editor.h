#pragma once

#include "charts/visualization_editor_state.h"
#include "charts/visualization_field_mapping.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"
#include "visualization/chart_renderer.h"
#include "visualization/visualization_editor_model.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

namespace kto {

class DuckDbManager;
class VisualizationCategoryPane;
class VisualizationPreviewPane;
class VisualizationScatterPane;
class VisualizationTypeTiles;

// The visualization editor: a chart type, the fields and options of one table of the open project, and a
// live preview that queries off the user-interface thread (the newest query wins). Embedded it stores
// the chart in the project; as a flow task's dialog it hands the record back.
class VisualizationEditor : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString projectPath;
        QString sourceTableName;
        QString sourceTableId;
        std::optional<VisualizationRecord> existing;
        bool storeInProject = true;
        bool lockSource = false;
        // Flow-task dialog only: the task's name, the amber "Data is outdated" strip while its upstream
        // task has not completed, and the task editor's Delete and Update Field Flow actions (the latter
        // offered only while the task's fields need attention).
        QString taskVisualizationName;
        bool dataOutdated = false;
        bool offerUpdate = false;
        // Given the editor's dialog, or none when it is embedded.
        std::function<void(QDialog *dialog)> deleteAction;
        std::function<void(QDialog *dialog)> updateFieldFlowAction;
        // Flow-task dialog only: the variables F2 in the title and subtitle offers.
        QList<TaskScalarVariable> taskVariables;
        // Flow-task dialog only: the task's primary input fields, which the field lists follow (typed as
        // the table holds them) and which stand in while the upstream table is missing.
        std::optional<QList<AclField>> expectedFields;
    };

    VisualizationEditor(DuckDbManager &manager, Options options, QWidget *parent = nullptr);
    ~VisualizationEditor() override;

    // A modal dialog for a flow's Visualization task; the record on Save, none on Cancel.
    static std::optional<VisualizationRecord> showDialog(QWidget *parent, DuckDbManager &manager, Options options);

    const VisualizationConfig &config() const { return state_.config; }
    bool hasUnsavedChanges() const;
    bool previewLoading() const;
    const ChartData &previewData() const;
    bool settingsShown() const { return settingsShown_; }
    // The fields the settings offer, as loaded for the source table.
    const QList<AclField> &fields() const { return state_.fields; }
    void setSettingsShown(bool shown);
    bool canExportPng() const;

    // Runs the preview query now instead of after the pause.
    void refreshPreviewNow();
    bool save();
    // Asks for a file and writes the picture with its footer.
    void saveAsPng();

signals:
    void saved(const VisualizationRecord &record);
    void closeRequested();
    void dirtyChanged(bool dirty);

private:
    void buildUi();
    QWidget *buildSourceBox();
    QWidget *buildSettings(QWidget *parent);
    QWidget *buildFooter();
    // The split of the settings and the preview, at the stored share.
    void setUpSplit(QSplitter *splitter);
    void loadTables();
    void loadFields();
    void selectSourceTable(const QString &name);
    void setChartType(VisualizationChartType type);
    void fillFieldLists();
    void syncControlsFromConfig();
    void updateVisibility();
    // Reads the non-field controls into the definition; `syncTitle` regenerates the title while it was
    // never typed.
    // `asFirstState`: what the controls now hold is the state an untouched editor compares with.
    void changed(bool requery, bool syncTitle = false, bool asFirstState = false);
    void storeField(QComboBox *combo, bool requery, bool syncTitle);
    void syncTitleFromFields();
    // What the preview says instead of querying, or none when it may query.
    std::optional<QString> previewStandIn() const;
    void updateFooter();
    QString fingerprint() const;
    QString headerTitle() const;
    // A flow task's titles take {{variables}} when the opener gave some or a project.
    bool titleFieldsSupportVariables() const;

    DuckDbManager &manager_;
    Options options_;
    VisualizationEditorState state_;
    VisualizationFieldMapping fieldMapping_;
    bool saving_ = false;
    bool savingPng_ = false;
    bool titleEdited_ = false;
    // Set while the source table is not in the project; no field warnings or preview query then.
    QString sourceUnavailable_;
    double settingsFraction_ = 0.45; // the settings pane's share of the split
    QString fieldsMessage_;          // what the preview says while the chart stands on the expected fields
    bool settingsShown_ = true;
    std::optional<QString> savedFingerprint_;
    std::optional<bool> lastDirty_; // none until the first report, which is always made

    QLabel *title_ = nullptr;
    QWidget *header_ = nullptr;
    QWidget *closeBar_ = nullptr;
    QWidget *sourceBox_ = nullptr;
    VisualizationTypeTiles *typeRow_ = nullptr;
    QWidget *settingsPane_ = nullptr;
    QWidget *footer_ = nullptr;
    QLabel *categoryHeading_ = nullptr;
    QLabel *categoryDescription_ = nullptr;
    QComboBox *sourceTable_ = nullptr;
    QLabel *sourceHint_ = nullptr;
    QLabel *fieldWarnings_ = nullptr;
    QLineEdit *chartTitle_ = nullptr;
    QLabel *chartTitleHint_ = nullptr;
    QLineEdit *subtitle_ = nullptr;
    VisualizationCategoryPane *categoryPane_ = nullptr;
    VisualizationScatterPane *scatterPane_ = nullptr;
    VisualizationPreviewPane *previewPane_ = nullptr;
    // footer
    QPushButton *deleteButton_ = nullptr;
    QPushButton *updateButton_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *savePng_ = nullptr;
    QPushButton *save_ = nullptr;
};

} // namespace kto
