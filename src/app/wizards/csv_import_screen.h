#pragma once

#include "wizards/csv_import_wizard_model.h"
#include "wizards/import_wizard_frame.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kto {

class DuckDbManager;
class ImportPreviewGrid;
class ProgressRing;

struct CsvImportScreenOptions {
    CsvImportScreenMode mode = CsvImportScreenMode::directToDatabase;
    QString initialPath;
    QString initialDelimiter; // raw or stored ("\t" for a tab)
    int initialIgnoreRows = 0;
    QString initialTableName;
    QList<AclField> savedOutputFields;
    QString aclProjectPath; // not blank: the table goes into this ACL project
    QString duckDbPath;     // not blank: opened before a direct import
};

// The full-window page that turns a delimited text file into a table: the file, its separator and the
// lines to ignore with the raw lines on the left; the table name and the parsed preview, whose column
// headings carry each column's import settings, on the right. Files are read and the import runs off
// the UI thread; an import can be cancelled and then leaves nothing behind.
class CsvImportScreen : public ImportWizardFrame {
    Q_OBJECT
public:
    CsvImportScreen(DuckDbManager &manager, CsvImportScreenOptions options, QWidget *parent = nullptr);
    ~CsvImportScreen() override;

    const CsvImportWizardModel &model() const { return model_; }
    const std::optional<CsvImportResult> &importResult() const { return importResult_; }
    const std::optional<CsvImportWizardSaveResult> &saveResult() const { return saveResult_; }

    void loadPath(const QString &path);
    void runImport() override;
    void pickFile();

    // Pieces the tests look at.
    ImportPreviewGrid *previewGrid() const { return preview_; }
    QLabel *previewCount() const { return previewCount_; }
    QTableWidget *rawGrid() const { return raw_; }
    QComboBox *separatorBox() const { return separatorBox_; }
    QLineEdit *customSeparatorField() const { return customField_; }
    QLineEdit *ignoreRowsField() const { return ignoreField_; }
    QLineEdit *tableNameField() const { return tableField_; }

signals:
    // A load ended (succeeded or failed); tests wait for it.
    void loadFinished();

private:
    // Ends an import run in the background: the screen closes with its result, or says why there is none.
    void finishImport(const std::optional<CsvImportResult> &result, const QString &error);
    QWidget *buildLeftPane();
    QWidget *buildRightPane();
    QWidget *columnHeading(int column);
    void refresh() override;
    void refreshRaw();
    void refreshPreview();
    void onIgnoreRowsEdited(const QString &text);
    void ensurePreviewCoverage();

    CsvImportScreenOptions options_;
    CsvImportWizardModel model_;
    std::optional<CsvImportResult> importResult_;
    std::optional<CsvImportWizardSaveResult> saveResult_;
    int loadGeneration_ = 0;

    QLabel *fileName_;
    QToolButton *fileFolder_;
    QComboBox *separatorBox_;
    QWidget *customRow_;
    QLineEdit *customField_;
    QLineEdit *ignoreField_;
    QStackedWidget *rawStack_;
    ProgressRing *rawRing_;
    QTableWidget *raw_;
    QLineEdit *tableField_;
    QLabel *previewCount_;
    QStackedWidget *previewStack_;
    ImportPreviewGrid *preview_;
};

// Opens the page over `parent` and waits for it; the import's or the save's result, or none when the
// page was closed without one.
std::optional<CsvImportResult> openCsvImportWizard(QWidget *parent, DuckDbManager &manager,
                                                   CsvImportScreenOptions options);
std::optional<CsvImportWizardSaveResult> openCsvImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                    CsvImportScreenOptions options);

} // namespace kto
