#pragma once

#include "wizards/parquet_import_wizard_model.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kto {

class DuckDbManager;
class ImportLocalFileMissingPanel;
class ImportPreviewGrid;
class ImportSplitPanes;
class ImportWizardFooter;

struct ParquetImportScreenOptions {
    ParquetImportScreenMode mode = ParquetImportScreenMode::directToDatabase;
    QString initialPath;
    QString initialTableName;
    QList<AclField> savedOutputFields;
    QString duckDbPath; // the project database file, opened when it is not the open one
};

// The full-window page that loads a Parquet file into a table: the file's first rows on the left, the
// table name and each column's choice (as in the file, or cast) on the right. The engine reads the file
// off the UI thread; an import can be cancelled and then leaves nothing behind.
class ParquetImportScreen : public QDialog {
    Q_OBJECT
public:
    ParquetImportScreen(DuckDbManager &manager, ParquetImportScreenOptions options, QWidget *parent = nullptr);
    ~ParquetImportScreen() override;

    const ParquetImportWizardModel &model() const { return model_; }
    const std::optional<ParquetImportResult> &importResult() const { return importResult_; }
    const std::optional<ParquetImportWizardSaveResult> &saveResult() const { return saveResult_; }
    bool importing() const { return importing_; }

    void loadPath(const QString &path);
    void runImport();
    void cancelImport();
    void setFilePicker(std::function<QString(QWidget *)> picker) { picker_ = std::move(picker); }
    void pickFile();

    ImportWizardFooter *footer() const { return footer_; }
    ImportPreviewGrid *settingsGrid() const { return rightGrid_; }
    ImportLocalFileMissingPanel *missingPanel() const { return missing_; }
    QLineEdit *tableNameField() const { return tableField_; }
    bool showsMissingPanel() const;

signals:
    void loadFinished();
    void importFinished();

protected:
    void reject() override;

private:
    // Ends an import run in the background: the screen closes with its result, or says why there is none.
    void finishImport(const std::optional<ParquetImportResult> &result, const QString &error);
    QWidget *buildPane(bool settings);
    QWidget *settingsHeading(int column);
    void refresh();
    void refreshGrids();

    DuckDbManager &manager_;
    ParquetImportScreenOptions options_;
    ParquetImportWizardModel model_;
    std::optional<ParquetImportResult> importResult_;
    std::optional<ParquetImportWizardSaveResult> saveResult_;
    bool importing_ = false;
    int loadGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelRequested_;
    std::function<QString(QWidget *)> picker_;

    QLabel *title_;
    QToolButton *titleFolder_;
    QStackedWidget *body_;
    ImportLocalFileMissingPanel *missing_;
    ImportWizardFooter *footer_;
    QLabel *fileName_ = nullptr;
    QToolButton *fileFolder_ = nullptr;
    QLineEdit *tableField_ = nullptr;
    QStackedWidget *leftStack_ = nullptr;
    QStackedWidget *rightStack_ = nullptr;
    ImportPreviewGrid *leftGrid_ = nullptr;
    ImportPreviewGrid *rightGrid_ = nullptr;
};

std::optional<ParquetImportResult> openParquetImportWizard(QWidget *parent, DuckDbManager &manager,
                                                           ParquetImportScreenOptions options);
std::optional<ParquetImportWizardSaveResult> openParquetImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                            ParquetImportScreenOptions options);

} // namespace kto
