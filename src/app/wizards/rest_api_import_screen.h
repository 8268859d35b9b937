#pragma once

#include "wizards/rest_api_import_wizard_model.h"

#include <QDialog>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

class DuckDbManager;
class ImportSecretsManagerLink;
class ImportSplitPanes;
class ImportWizardFooter;
class JsonImportMappingPane;
class JsonRawPreviewBox;
class JsonRecordsPathBox;
class ProgressRing;
class SecretNamePicker;

struct RestApiImportScreenOptions {
    RestApiImportScreenMode mode = RestApiImportScreenMode::directToDatabase;
    QString projectPath;       // the open project: its database, its saved secrets
    QString initialConfigJson; // a saved configuration to edit (flow-task mode)
};

// The full-window page that describes one GET request answering JSON: the address (with variable and
// secret placeholders), the authentication through a saved secret and a preview of the answer on the
// left; the table name and each column's type on the right. The request and the import run off the UI
// thread; the credential is read from the secret only when the request is made.
class RestApiImportScreen : public QDialog {
    Q_OBJECT
public:
    RestApiImportScreen(DuckDbManager &manager, RestApiImportScreenOptions options, QWidget *parent = nullptr);
    ~RestApiImportScreen() override;

    const RestApiImportWizardModel &model() const { return model_; }
    const std::optional<RestApiImportResult> &importResult() const { return importResult_; }
    const std::optional<RestApiImportWizardSaveResult> &saveResult() const { return saveResult_; }
    bool importing() const { return importing_; }

    void fetchPreview();
    void chooseRecordsPath(int index);
    void runImport();
    void cancelImport();
    // The whole-request time-out of the fetch and the import (90 seconds); tests shorten it.
    void setRequestTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }

    // Pieces the tests look at.
    QLineEdit *urlField() const { return urlField_; }
    QLineEdit *headerNameField() const { return headerField_; }
    QComboBox *authChoice() const { return authChoice_; }
    SecretNamePicker *secretPicker() const { return secretPicker_; }
    QPushButton *fetchButton() const { return fetchButton_; }
    QLabel *fetchErrorLabel() const { return fetchError_; }
    JsonRecordsPathBox *recordsPathBox() const { return pathBox_; }
    JsonRawPreviewBox *rawBox() const { return rawBox_; }
    JsonImportMappingPane *mappingPane() const { return mapping_; }
    QLineEdit *tableNameField() const { return tableField_; }
    ImportWizardFooter *footer() const { return footer_; }
    QString titleText() const;

signals:
    // A fetch or a records-path parse ended; an import ended (succeeded or failed). Tests wait for them.
    void fetchFinished();
    void importFinished();

protected:
    void reject() override;

private:
    QWidget *buildRequestPane();
    void secretsManagerClosed();
    void refresh();

    DuckDbManager &manager_;
    RestApiImportScreenOptions options_;
    RestApiImportWizardModel model_;
    std::optional<RestApiImportResult> importResult_;
    std::optional<RestApiImportWizardSaveResult> saveResult_;
    bool importing_ = false;
    int parseGeneration_ = 0;
    int secretListGeneration_ = 0;
    int timeoutMs_ = 90'000;
    std::shared_ptr<std::atomic<bool>> stopRequested_;

    QLabel *title_;
    QLineEdit *urlField_ = nullptr;
    QComboBox *authChoice_ = nullptr;
    QWidget *headerRow_ = nullptr;
    QLineEdit *headerField_ = nullptr;
    SecretNamePicker *secretPicker_ = nullptr;
    QLabel *basicNote_ = nullptr;
    QPushButton *fetchButton_ = nullptr;
    ProgressRing *fetchRing_ = nullptr;
    QLabel *fetchError_ = nullptr;
    JsonRecordsPathBox *pathBox_ = nullptr;
    JsonRawPreviewBox *rawBox_ = nullptr;
    QLineEdit *tableField_;
    JsonImportMappingPane *mapping_;
    ImportSplitPanes *panes_;
    ImportWizardFooter *footer_;
};

std::optional<RestApiImportResult> openRestApiImportWizard(QWidget *parent, DuckDbManager &manager,
                                                           RestApiImportScreenOptions options);
std::optional<RestApiImportWizardSaveResult> openRestApiImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                            RestApiImportScreenOptions options);

} // namespace kto
