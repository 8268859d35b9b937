#pragma once

#include "wizards/import_wizard_frame.h"
#include "wizards/json_import_wizard_model.h"

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kto {

class DuckDbManager;
class ImportFileCard;
class JsonImportMappingPane;
class JsonRawPreviewBox;
class JsonRecordsPathBox;

struct JsonImportScreenOptions {
    JsonImportScreenMode mode = JsonImportScreenMode::directToDatabase;
    QString projectPath;       // the project database a direct import writes to; opened when not the open one
    QString initialConfigJson; // a saved configuration to edit
    QString initialFilePath;   // a file to load at once
};

// The full-window page that turns a JSON file into a table: the file, the array that holds the records
// and the document's text on the left; the table name and each column's type in the mapping pane on the
// right. Files are read and parsed, and the import runs, off the UI thread.
class JsonImportScreen : public ImportWizardFrame {
    Q_OBJECT
public:
    JsonImportScreen(DuckDbManager &manager, JsonImportScreenOptions options, QWidget *parent = nullptr);
    ~JsonImportScreen() override;

    const JsonImportWizardModel &model() const { return model_; }
    const std::optional<JsonImportResult> &importResult() const { return importResult_; }
    const std::optional<JsonImportWizardSaveResult> &saveResult() const { return saveResult_; }

    void loadPath(const QString &path);
    void chooseRecordsPath(int index);
    void runImport() override;
    void pickFile();

    // Pieces the tests look at.
    JsonImportMappingPane *mappingPane() const { return mapping_; }
    JsonRecordsPathBox *recordsPathBox() const { return pathBox_; }
    JsonRawPreviewBox *rawBox() const { return rawBox_; }
    QLineEdit *tableNameField() const { return tableField_; }

signals:
    // A load or a records-path parse ended; tests wait for it.
    void loadFinished();

private:
    QWidget *buildLeftPane();
    void refresh() override;

    JsonImportScreenOptions options_;
    JsonImportWizardModel model_;
    std::optional<JsonImportResult> importResult_;
    std::optional<JsonImportWizardSaveResult> saveResult_;
    int loadGeneration_ = 0;

    ImportFileCard *fileCard_ = nullptr;
    JsonRecordsPathBox *pathBox_ = nullptr;
    JsonRawPreviewBox *rawBox_ = nullptr;
    QLineEdit *tableField_;
    JsonImportMappingPane *mapping_;
};

// Opens the page over `parent` and waits for it; the import's or the save's result, or none when the page
// was closed without one.
std::optional<JsonImportResult> openJsonImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     JsonImportScreenOptions options);
std::optional<JsonImportWizardSaveResult> openJsonImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                      JsonImportScreenOptions options);

} // namespace kto
