#pragma once

#include "wizards/import_wizard_frame.h"
#include "wizards/rest_api_import_wizard_model.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

class DuckDbManager;
class ImportSecretsManagerLink;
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
class RestApiImportScreen : public ImportWizardFrame {
    Q_OBJECT
public:
    RestApiImportScreen(DuckDbManager &manager, RestApiImportScreenOptions options, QWidget *parent = nullptr);
    ~RestApiImportScreen() override;

    const RestApiImportWizardModel &model() const { return model_; }
    const std::optional<RestApiImportResult> &importResult() const { return importResult_; }
    const std::optional<RestApiImportWizardSaveResult> &saveResult() const { return saveResult_; }

    void fetchPreview();
    void chooseRecordsPath(int index);
    void runImport() override;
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

signals:
    // A fetch or a records-path parse ended; tests wait for it.
    void fetchFinished();

private:
    QWidget *buildRequestPane();
    void secretsManagerClosed();
    void refresh() override;

    RestApiImportScreenOptions options_;
    RestApiImportWizardModel model_;
    std::optional<RestApiImportResult> importResult_;
    std::optional<RestApiImportWizardSaveResult> saveResult_;
    int parseGeneration_ = 0;
    int secretListGeneration_ = 0;
    int timeoutMs_ = 90'000;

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
};

std::optional<RestApiImportResult> openRestApiImportWizard(QWidget *parent, DuckDbManager &manager,
                                                           RestApiImportScreenOptions options);
std::optional<RestApiImportWizardSaveResult> openRestApiImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                            RestApiImportScreenOptions options);

} // namespace kto
