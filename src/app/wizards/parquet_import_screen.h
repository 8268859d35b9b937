#pragma once

#include "wizards/import_wizard_frame.h"
#include "wizards/parquet_import_wizard_model.h"

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kto {

class DuckDbManager;
class ImportPreviewGrid;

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
class ParquetImportScreen : public ImportWizardFrame {
    Q_OBJECT
public:
    ParquetImportScreen(DuckDbManager &manager, ParquetImportScreenOptions options, QWidget *parent = nullptr);
    ~ParquetImportScreen() override;

    const ParquetImportWizardModel &model() const { return model_; }
    const std::optional<ParquetImportResult> &importResult() const { return importResult_; }
    const std::optional<ParquetImportWizardSaveResult> &saveResult() const { return saveResult_; }

    void loadPath(const QString &path);
    void runImport() override;
    void pickFile();

    ImportPreviewGrid *settingsGrid() const { return rightGrid_; }
    QLineEdit *tableNameField() const { return tableField_; }

signals:
    void loadFinished();

private:
    // Ends an import run in the background: the screen closes with its result, or says why there is none.
    void finishImport(const std::optional<ParquetImportResult> &result, const QString &error);
    QWidget *buildPane(bool settings);
    QWidget *settingsHeading(int column);
    void refresh() override;
    void refreshGrids();

    ParquetImportScreenOptions options_;
    ParquetImportWizardModel model_;
    std::optional<ParquetImportResult> importResult_;
    std::optional<ParquetImportWizardSaveResult> saveResult_;
    int loadGeneration_ = 0;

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
