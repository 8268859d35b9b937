#pragma once

#include "project_transfer/kto_project_exporter.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

class DuckDbManager;
class ProgressRing;
class SelectionSections;

// Picks tables, SQL scripts, flows and visualizations of the open Korvel project and exports them into a
// new project file; the flows' macros go with them. The export runs off the UI thread.
class ExportKtoProjectDialog : public QDialog {
    Q_OBJECT
public:
    // Loads the project's assets (with a wait notice), then shows the dialog; a project with nothing to
    // export gets the notice that says so.
    static void showFor(QWidget *parent, DuckDbManager &manager, const QString &projectName,
                        const QString &projectPath);

    ExportKtoProjectDialog(DuckDbManager &manager, const QString &projectPath, const KtoExportableAssets &assets,
                           const QString &initialOutputFolder, const QString &defaultFileName,
                           QWidget *parent = nullptr);
    SelectionSections *sections() const { return sections_; }
    QString outputPath() const;

private:
    KtoExportSelection selection() const;
    void refreshEstimate();
    void browse();
    void exportSelected();
    void setExporting(bool exporting);

    DuckDbManager &manager_;
    QString projectPath_;
    KtoExportableAssets assets_;
    QString outputFolder_;
    QString defaultFileName_;
    SelectionSections *sections_;
    QLabel *estimate_;
    QLabel *folder_;
    QPushButton *browse_;
    QLineEdit *fileName_;
    QCheckBox *copySecrets_;
    ProgressRing *spinner_;
    QLabel *status_;
    QPushButton *cancel_;
    QPushButton *export_;
    bool exporting_ = false;

protected:
    void reject() override; // not while the export runs
};

} // namespace kto
