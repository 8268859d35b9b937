#pragma once

#include "importers/odbc/access_table_lister.h"
#include "importers/odbc/odbc_catalog_helpers.h"
#include "importers/odbc/odbc_discovery.h"
#include "importers/odbc/odbc_table_loader.h"

#include <QDialog>
#include <functional>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

namespace kto {

class DuckDbManager;
class OdbcConnection;
class SecretNamePicker;

enum class OdbcWizardStep { driver, connection, selectTables, mapping, import };

// One listed source table with its statistics and, once the mapping step loaded them, its columns.
struct OdbcSourceTableInfo {
    QString name;
    std::optional<qint64> rowCount;
    std::optional<qint64> columnCount;
    bool loadingStats = false;
    QList<OdbcSourceColumn> columns;
    bool loadingColumns = false;
    bool expanded = false;
};

// The full-window wizard that copies tables of an ODBC data source into the open project: driver,
// connection, tables, column mapping and import. Every ODBC call runs off the UI thread on the one
// connection the connection test opened; a typed password lives only in its field.
class OdbcImportScreen : public QDialog {
    Q_OBJECT
public:
    OdbcImportScreen(DuckDbManager &manager, const QString &projectPath, QWidget *parent = nullptr);
    ~OdbcImportScreen() override;

    OdbcWizardStep currentStep() const { return step_; }
    const std::optional<OdbcImportResult> &returnedResult() const { return returned_; }
    QString displayConnectionString() const;
    // The destination name a table imports as (its "Import as" text made safe, else its own name).
    QString destinationTableName(const QString &sourceTable) const;
    std::optional<QString> duplicateDestinationMessage() const;

    void goNext();
    void goBack();
    void testConnection();
    void runImport(const std::optional<QString> &singleTable = std::nullopt);
    void cancelImport();

    // For the wizard's tests.
    QString fieldError(const QString &key) const { return errors_.value(key); }
    std::optional<bool> connectionTestOk() const { return test_ ? std::optional(test_->ok) : std::nullopt; }
    QString connectionTestMessage() const { return test_ ? test_->message : QString(); }
    const QList<WindowsOdbcDriver> &drivers() const { return drivers_; }
    const QStringList &sourceTables() const { return sourceTables_; }
    const QStringList &selectedTables() const { return selected_; }
    QList<OdbcSourceColumn> columnsOf(const QString &table) const { return infos_.value(table).columns; }
    QStringList importErrors() const;
    bool importing() const { return importing_; }
    bool importDone() const { return importDone_; }
    const std::optional<OdbcImportResult> &importResult() const { return importResult_; }
    QLineEdit *passwordField() const { return password_; }
    QCheckBox *replaceExistingBox() const { return replace_; }
    QLineEdit *rowLimitField() const { return rowLimit_; }
    // How the mapping step reads one table's columns (on a worker thread); tests wrap it to hold a load.
    using ColumnLoader = std::function<QList<OdbcSourceColumn>(OdbcConnection &connection, const QString &table)>;
    void setColumnLoader(ColumnLoader loader) { columnLoader_ = std::move(loader); }
    static QList<OdbcSourceColumn> loadSourceColumns(OdbcConnection &connection, const QString &table);
    // How the connection test connects and how the tables step lists the source's tables (both on a
    // worker thread); tests wrap them to stand for a source that fails in its own way.
    using Connector = std::function<std::shared_ptr<OdbcConnection>(const QString &connectionString)>;
    void setConnector(Connector connector) { connector_ = std::move(connector); }
    static std::shared_ptr<OdbcConnection> connectSource(const QString &connectionString);
    using TableLister = std::function<AccessTableListing(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                                         const std::optional<QString> &databaseFile)>;
    void setTableLister(TableLister lister) { tableLister_ = std::move(lister); }
    static AccessTableListing listSourceTables(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                               const std::optional<QString> &databaseFile);

signals:
    void bootstrapFinished();
    void testFinished();
    void tablesListed();
    void mappingLoaded();
    void importFinished();

protected:
    void reject() override;

private:
    void bootstrap();
    QWidget *buildDriverStep();
    QWidget *buildConnectionStep();
    QWidget *buildTablesStep();
    QWidget *buildMappingStep();
    QWidget *buildImportStep();
    void showStep(OdbcWizardStep step);
    void refreshIndicator();
    void refreshDrivers();
    void refreshConnection();
    void refreshTables();
    void refreshMapping();
    void refreshImport();
    // The import options, which outlive each rebuild of the import step.
    QList<QWidget *> importOptions() const;
    void showProgress(int index);
    void connectionChanged();
    bool validateConnection();
    QString buildConnectionString(bool forDisplay, const std::optional<QString> &pwd = std::nullopt,
                                  const std::optional<QString> &host = std::nullopt,
                                  const std::optional<QString> &port = std::nullopt,
                                  const std::optional<QString> &database = std::nullopt,
                                  const std::optional<QString> &uid = std::nullopt) const;
    QString buildLiveConnectionString();
    void disconnect();
    void loadTables();
    void loadStats(quint64 generation, int index);
    void loadMapping();
    OdbcImportConfig buildConfig(const QList<OdbcSourceColumn> &columns, const QString &tableName, const QString &sql,
                                 const QString &sourceTable) const;
    std::optional<qint64> rowLimit() const;
    void ensureDestinationName(const QString &table);
    void setFieldError(const QString &key, const std::optional<QString> &message);
    bool hasProgress() const;
    bool confirmDiscard();
    bool confirmReplace();
    void snack(const QString &message, bool error = true);
    QLabel *errorLabel(const QString &key);

    DuckDbManager &manager_;
    QString projectPath_;
    std::optional<OdbcImportResult> returned_;

    // state
    OdbcWizardStep step_ = OdbcWizardStep::driver;
    OdbcWizardStep furthest_ = OdbcWizardStep::driver;
    QList<WindowsOdbcDriver> drivers_;
    std::optional<WindowsOdbcDriver> selectedDriver_;
    QList<WindowsOdbcDsn> dsns_;
    std::optional<WindowsOdbcDsn> selectedDsn_;
    bool dsnMode_ = true;
    std::optional<QString> secretName_;
    std::optional<QString> databaseFile_;
    bool testing_ = false;
    struct TestOutcome {
        bool ok = false;
        qint64 elapsedMs = 0;
        QString message;
    };
    std::optional<TestOutcome> test_;
    std::shared_ptr<OdbcConnection> connection_;
    QMap<QString, QString> errors_;
    QStringList sourceTables_;
    QHash<QString, OdbcSourceTableInfo> infos_;
    bool tablesLoading_ = false;
    QStringList selected_;
    QHash<QString, QString> destinationNames_;
    std::optional<QString> listingNote_;
    quint64 listGeneration_ = 0;
    bool mappingLoading_ = false;
    quint64 mappingGeneration_ = 0; // a column load that a newer one overtook is dropped
    ColumnLoader columnLoader_ = &OdbcImportScreen::loadSourceColumns;
    Connector connector_ = &OdbcImportScreen::connectSource;
    TableLister tableLister_ = &OdbcImportScreen::listSourceTables;
    struct Progress {
        QString sourceTable, destinationTable;
        qint64 rowsDone = 0;
        std::optional<qint64> totalRows;
        bool running = false, done = false;
        std::optional<QString> error;
        QElapsedTimer timer;
        qint64 elapsedMs = 0;
    };
    QList<Progress> progress_;
    bool importing_ = false;
    bool importDone_ = false;
    std::optional<OdbcImportResult> importResult_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int secretRevision_ = 0;

    // widgets
    QStackedWidget *pages_ = nullptr;
    QLabel *bootstrapError_ = nullptr;
    QWidget *indicator_ = nullptr;
    QStackedWidget *steps_ = nullptr;
    QPushButton *back_ = nullptr, *next_ = nullptr;
    QHash<QString, QLabel *> errorLabels_;
    QLineEdit *driverSearch_ = nullptr;
    QListWidget *driverList_ = nullptr;
    QLineEdit *driverVersion_ = nullptr;
    QWidget *driverVersionBox_ = nullptr;
    QRadioButton *dsnRadio_ = nullptr, *manualRadio_ = nullptr;
    QWidget *dsnBox_ = nullptr, *manualBox_ = nullptr, *fileBox_ = nullptr;
    QComboBox *dsnCombo_ = nullptr;
    QLineEdit *host_ = nullptr, *port_ = nullptr, *database_ = nullptr, *user_ = nullptr, *password_ = nullptr;
    QLabel *fileLabel_ = nullptr, *excelNote_ = nullptr, *secretNote_ = nullptr;
    QPushButton *fileButton_ = nullptr;
    SecretNamePicker *secretPicker_ = nullptr;
    QPlainTextEdit *displayString_ = nullptr;
    QPushButton *testButton_ = nullptr;
    QLabel *testChip_ = nullptr;
    QLineEdit *tableSearch_ = nullptr;
    QPushButton *selectAll_ = nullptr, *deselectAll_ = nullptr;
    QListWidget *tableList_ = nullptr;
    QLabel *tablesCount_ = nullptr, *tablesNote_ = nullptr;
    QVBoxLayout *mappingLayout_ = nullptr;
    QPushButton *autoMap_ = nullptr;
    QVBoxLayout *importLayout_ = nullptr;
    QCheckBox *replace_ = nullptr;
    QLineEdit *rowLimit_ = nullptr, *batchSize_ = nullptr;
    QList<QProgressBar *> progressBars_;
    QList<QLabel *> progressStatus_;
    bool rebuilding_ = false;
};

// Opens the wizard over `parent` and waits; the tables imported when the user left through "View
// imported data", else none.
std::optional<OdbcImportResult> openOdbcImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     const QString &projectPath);

// "Imported \"T\" (12 rows)" or "Imported 3 tables (40 total rows)".
QString odbcImportedNotice(const OdbcImportResult &result);

struct ImportWizardContext;
// The Add Table choice: the wizard over `view` with the open project; after an import the builder's
// tables reload with the first new table preferred and the green notice shows.
std::optional<OdbcImportResult> openOdbcWizardForAddTable(QWidget *view, const ImportWizardContext &context);

} // namespace kto
