#pragma once

#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"
#include "visualization/chart_renderer.h"
#include "visualization/visualization_editor_model.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace kto {

class ChartView;
class DuckDbManager;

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

    const VisualizationConfig &config() const { return config_; }
    bool hasUnsavedChanges() const;
    bool previewLoading() const { return generation_ != appliedGeneration_; }
    const ChartData &previewData() const { return preview_; }
    bool settingsShown() const { return settingsShown_; }
    // The fields the settings offer, as loaded for the source table.
    const QList<AclField> &fields() const { return fields_; }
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
    void rebuildTooltipChips();
    void showLineStyleHelp();
    void updateAxisBound(QLineEdit *edit);
    void schedulePreview();
    void applyPreview(quint64 generation, const ChartData &data, const QString &error);
    void updateFooter();
    QString fingerprint() const;
    QString headerTitle() const;
    // A flow task's titles take {{variables}} when the opener gave some or a project.
    bool titleFieldsSupportVariables() const;

    // A field drop-down: what it stores and the hint that gives way to a missing-field warning.
    struct FieldBinding {
        QComboBox *combo = nullptr;
        QLabel *hint = nullptr;
        QString VisualizationConfig::*member = nullptr;
        bool numeric = false;
        bool withNone = false;
        bool syncTitle = false;
        QString help;
    };
    FieldBinding *bindingOf(QComboBox *combo);

    DuckDbManager &manager_;
    Options options_;
    QList<FieldBinding> fieldBindings_;
    VisualizationConfig config_;
    QList<AclField> fields_;
    ChartData preview_;
    QString previewError_;
    quint64 generation_ = 0;
    quint64 appliedGeneration_ = 0;
    bool saving_ = false;
    bool savingPng_ = false;
    bool syncing_ = false;
    bool titleEdited_ = false;
    // Set while the source table is not in the project; no field warnings or preview query then.
    QString sourceUnavailable_;
    double settingsFraction_ = 0.45; // the settings pane's share of the split
    QString fieldsMessage_;          // what the preview says while the chart stands on the expected fields
    bool settingsShown_ = true;
    std::optional<QString> savedFingerprint_;
    std::optional<bool> lastDirty_; // none until the first report, which is always made

    ChartView *chart_ = nullptr;
    QTimer *previewTimer_ = nullptr;
    QLabel *title_ = nullptr;
    QWidget *header_ = nullptr;
    QWidget *closeBar_ = nullptr;
    QWidget *sourceBox_ = nullptr;
    QWidget *typeRow_ = nullptr;
    QWidget *settingsPane_ = nullptr;
    QWidget *footer_ = nullptr;
    QLabel *previewHeading_ = nullptr;
    QLabel *previewNote_ = nullptr; // which table the preview reads, while the settings show
    QCheckBox *showSettings_ = nullptr;
    QLabel *categoryHeading_ = nullptr;
    QLabel *categoryDescription_ = nullptr;
    QLabel *categoryHint_ = nullptr;
    QLabel *valueHint_ = nullptr;
    QComboBox *sourceTable_ = nullptr;
    QLabel *sourceHint_ = nullptr;
    QLabel *fieldWarnings_ = nullptr;
    QList<QToolButton *> typeButtons_;
    QLineEdit *chartTitle_ = nullptr;
    QLabel *chartTitleHint_ = nullptr;
    QLineEdit *subtitle_ = nullptr;
    // category charts
    QWidget *categoryPane_ = nullptr;
    QLabel *categoryLabel_ = nullptr;
    QComboBox *category_ = nullptr;
    QWidget *seriesRow_ = nullptr;
    QComboBox *series_ = nullptr;
    QLabel *valueLabel_ = nullptr;
    QComboBox *value_ = nullptr;
    QWidget *compareRow_ = nullptr;
    QComboBox *compare_ = nullptr;
    QLabel *noNumeric_ = nullptr;
    QComboBox *aggregation_ = nullptr;
    QWidget *lineStyleRow_ = nullptr;
    QComboBox *lineStyle_ = nullptr;
    QCheckBox *donut_ = nullptr;
    QCheckBox *showPercentage_ = nullptr;
    QCheckBox *showValue_ = nullptr;
    QCheckBox *showLegend_ = nullptr;
    QCheckBox *excludeBlank_ = nullptr;
    QCheckBox *sortDescending_ = nullptr;
    // scatter charts
    QWidget *scatterPane_ = nullptr;
    QComboBox *xAxis_ = nullptr;
    QComboBox *yAxis_ = nullptr;
    QLabel *scatterNoNumeric_ = nullptr;
    QComboBox *group_ = nullptr;
    QComboBox *pointLabel_ = nullptr;
    QComboBox *pointStyle_ = nullptr;
    QWidget *pointSizeRow_ = nullptr;
    QSlider *pointSize_ = nullptr;
    QLabel *pointSizeCaption_ = nullptr;
    QWidget *bubbleRow_ = nullptr;
    QComboBox *bubbleSize_ = nullptr;
    QSlider *bubbleMin_ = nullptr;
    QSlider *bubbleMax_ = nullptr;
    QLabel *bubbleMinCaption_ = nullptr;
    QLabel *bubbleMaxCaption_ = nullptr;
    QWidget *tooltipChips_ = nullptr;
    QSlider *opacity_ = nullptr;
    QLabel *opacityCaption_ = nullptr;
    QCheckBox *gridlines_ = nullptr;
    QCheckBox *scatterLegend_ = nullptr;
    QCheckBox *pointLabels_ = nullptr;
    QCheckBox *zeroBaseline_ = nullptr;
    QLineEdit *xTitle_ = nullptr;
    QLineEdit *yTitle_ = nullptr;
    QComboBox *xFormat_ = nullptr;
    QComboBox *yFormat_ = nullptr;
    QLineEdit *xMin_ = nullptr, *xMax_ = nullptr, *yMin_ = nullptr, *yMax_ = nullptr;
    QComboBox *trendLine_ = nullptr;
    QCheckBox *trendStats_ = nullptr;
    QLabel *trendLineText_ = nullptr;
    // footer
    QPushButton *deleteButton_ = nullptr;
    QPushButton *updateButton_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *savePng_ = nullptr;
    QPushButton *save_ = nullptr;
};

} // namespace kto
