#pragma once

#include "wizards/odbc/odbc_column_mapping_step.h"
#include "wizards/odbc/odbc_connection_step.h"
#include "wizards/odbc/odbc_import_step.h"
#include "wizards/odbc/odbc_table_selection_step.h"
#include "wizards/odbc/odbc_wizard_state.h"

#include <QDialog>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace kto {

class DuckDbManager;
class OdbcDriverStep;
class OdbcWizardStepIndicator;

// The full-window wizard that copies tables of an ODBC data source into the open project: driver,
// connection, tables, column mapping and import. Every ODBC call runs off the UI thread on the one
// connection the connection test opened; a typed password lives only in its field.
class OdbcImportScreen : public QDialog {
    Q_OBJECT
public:
    OdbcImportScreen(DuckDbManager &manager, const QString &projectPath, QWidget *parent = nullptr);
    ~OdbcImportScreen() override;

    OdbcWizardStep currentStep() const { return state_.step; }
    const std::optional<OdbcImportResult> &returnedResult() const { return returned_; }
    QString displayConnectionString() const { return connectionStep_->displayConnectionString(); }
    // The destination name a table imports as (its "Import as" text made safe, else its own name).
    QString destinationTableName(const QString &sourceTable) const { return state_.destinationTableName(sourceTable); }
    std::optional<QString> duplicateDestinationMessage() const { return state_.duplicateDestinationMessage(); }

    void goNext();
    void goBack();
    void testConnection() { connectionStep_->testConnection(); }
    void runImport(const std::optional<QString> &singleTable = std::nullopt) { importStep_->runImport(singleTable); }
    void cancelImport() { importStep_->cancelImport(); }

    // For the wizard's tests.
    QString fieldError(const QString &key) const { return state_.errors.value(key); }
    std::optional<bool> connectionTestOk() const { return state_.test ? std::optional(state_.test->ok) : std::nullopt; }
    QString connectionTestMessage() const { return state_.test ? state_.test->message : QString(); }
    const QList<WindowsOdbcDriver> &drivers() const { return state_.drivers; }
    const QStringList &sourceTables() const { return state_.sourceTables; }
    const QStringList &selectedTables() const { return state_.selected; }
    QList<OdbcSourceColumn> columnsOf(const QString &table) const { return state_.infos.value(table).columns; }
    QStringList importErrors() const { return importStep_->importErrors(); }
    bool importing() const { return importStep_->importing(); }
    bool importDone() const { return importStep_->importDone(); }
    const std::optional<OdbcImportResult> &importResult() const { return importStep_->importResult(); }
    QLineEdit *passwordField() const { return connectionStep_->passwordField(); }
    QCheckBox *replaceExistingBox() const { return importStep_->replaceExistingBox(); }
    QLineEdit *rowLimitField() const { return importStep_->rowLimitField(); }
    using ColumnLoader = OdbcColumnMappingStep::ColumnLoader;
    void setColumnLoader(ColumnLoader loader) { mappingStep_->setColumnLoader(std::move(loader)); }
    static QList<OdbcSourceColumn> loadSourceColumns(OdbcConnection &connection, const QString &table) {
        return OdbcColumnMappingStep::loadSourceColumns(connection, table);
    }
    using Connector = OdbcConnectionStep::Connector;
    void setConnector(Connector connector) { connectionStep_->setConnector(std::move(connector)); }
    static std::shared_ptr<OdbcConnection> connectSource(const QString &connectionString) {
        return OdbcConnectionStep::connectSource(connectionString);
    }
    using TableLister = OdbcTableSelectionStep::TableLister;
    void setTableLister(TableLister lister) { tablesStep_->setTableLister(std::move(lister)); }
    static AccessTableListing listSourceTables(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                               const std::optional<QString> &databaseFile) {
        return OdbcTableSelectionStep::listSourceTables(connection, driver, databaseFile);
    }

signals:
    void bootstrapFinished();
    void testFinished();
    void tablesListed();
    void mappingLoaded();
    void importFinished();

protected:
    void reject() override;

private:
    QFrame *buildTitleBar();
    QWidget *buildLoadingPage();
    QWidget *buildFailedPage();
    QWidget *buildWizardPage();
    void buildSteps();
    QFrame *buildFooter();
    void bootstrap();
    void showStep(OdbcWizardStep step);
    void moveTo(OdbcWizardStep step);
    void leaveDriverStep();
    void leaveConnectionStep();
    void leaveTablesStep();
    void leaveMappingStep();
    bool confirmDiscard();
    void viewImportedData();

    OdbcWizardState state_;
    std::optional<OdbcImportResult> returned_;
    int secretRevision_ = 0;

    QStackedWidget *pages_ = nullptr;
    QLabel *bootstrapError_ = nullptr;
    OdbcWizardStepIndicator *indicator_ = nullptr;
    QStackedWidget *steps_ = nullptr;
    QPushButton *back_ = nullptr, *next_ = nullptr;
    OdbcDriverStep *driverStep_ = nullptr;
    OdbcConnectionStep *connectionStep_ = nullptr;
    OdbcTableSelectionStep *tablesStep_ = nullptr;
    OdbcColumnMappingStep *mappingStep_ = nullptr;
    OdbcImportStep *importStep_ = nullptr;
};

// Opens the wizard over `parent` and waits; the tables imported when the user left through "View
// imported data", else none.
std::optional<OdbcImportResult> openOdbcImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     const QString &projectPath);

// "Imported \"T\" (12 rows)" or "Imported 3 tables (40 total rows)", then what odbcUnreadValuesText says.
QString odbcImportedNotice(const OdbcImportResult &result);

struct ImportWizardContext;
// The Add Table choice: the wizard over `view` with the open project; after an import the builder's
// tables reload with the first new table preferred and the green notice shows.
std::optional<OdbcImportResult> openOdbcWizardForAddTable(QWidget *view, const ImportWizardContext &context);

} // namespace kto
