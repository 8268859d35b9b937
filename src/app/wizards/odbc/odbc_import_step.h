#pragma once

#include "importers/odbc/odbc_catalog_helpers.h"
#include "importers/odbc/odbc_table_loader.h"

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QVBoxLayout;

namespace kto {

class OdbcConnectionStep;
struct OdbcWizardState;

// The wizard's last step: what is about to be imported, the import options, and the run that copies the
// selected tables one after another into the project, each with its progress and a retry when it failed.
class OdbcImportStep : public QWidget {
    Q_OBJECT
public:
    OdbcImportStep(OdbcWizardState &state, const OdbcConnectionStep &connection, QWidget *parent = nullptr);
    ~OdbcImportStep() override;

    void refresh();
    void runImport(const std::optional<QString> &singleTable = std::nullopt);
    void cancelImport();

    bool importing() const { return importing_; }
    bool importDone() const { return importDone_; }
    const std::optional<OdbcImportResult> &importResult() const { return importResult_; }
    QStringList importErrors() const;
    QCheckBox *replaceExistingBox() const { return replace_; }
    QLineEdit *rowLimitField() const { return rowLimit_; }

signals:
    // A run started, or ended, or one of its tables did: the step is drawn anew with the wizard's frame.
    void runStateChanged();
    void importFinished();
    void viewImportedData();

private:
    struct Progress {
        QString sourceTable, destinationTable;
        qint64 rowsDone = 0;
        std::optional<qint64> totalRows;
        bool running = false, done = false;
        std::optional<QString> error;
        QElapsedTimer timer;
        qint64 elapsedMs = 0;
        // The attempt's one progress: its step, and the share of the whole table's load, which never falls back.
        std::shared_ptr<ImportProgress> load;
    };
    struct TableLoad {
        QString sql;
        OdbcImportConfig config;
        OdbcLoadOptions options;
    };

    // The import options, which outlive each rebuild of the step.
    QList<QWidget *> importOptions() const;
    void clearLayout();
    void addCompletion();
    void addSummary(const QString &table);
    void addOptions();
    void addRunButtons();
    void addProgressCard(const Progress &entry);
    void showProgress(int index);
    // The entry's bar, 0 to 1, and the step it is at ("" when none runs).
    std::pair<double, QString> shownProgress(const Progress &entry) const;
    std::optional<qint64> rowLimit() const;
    OdbcImportConfig buildConfig(const QList<OdbcSourceColumn> &columns, const QString &tableName, const QString &sql,
                                 const QString &sourceTable) const;
    bool confirmReplace();
    bool mayStart(bool singleTable);
    void startRun(const QStringList &tables);
    TableLoad prepareLoad(const Progress &entry) const;
    std::function<void(qint64)> progressReporter(int index);
    void runTable(int index, const std::shared_ptr<OdbcImportResult> &imported);
    void tableDone(int index, const std::shared_ptr<OdbcImportResult> &imported,
                   const std::optional<OdbcImportResult> &result, const QString &error, bool existed);
    void finishRun(const OdbcImportResult &imported);

    OdbcWizardState &state_;
    const OdbcConnectionStep &connection_;
    QList<Progress> progress_;
    bool importing_ = false;
    bool importDone_ = false;
    std::optional<OdbcImportResult> importResult_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QVBoxLayout *layout_ = nullptr;
    QCheckBox *replace_ = nullptr;
    QLineEdit *rowLimit_ = nullptr, *batchSize_ = nullptr;
    QTimer *ticker_ = nullptr; // redraws the running entry between the loader's reports
    QList<QProgressBar *> progressBars_;
    QList<QLabel *> progressStatus_;
};

// "5 value(s) could not be read as their column's type and were left empty: 2 values of column amount
// (Decimal); ...", as the other imports say it, each column under its table's name when there are several;
// empty when every value was read.
QString odbcUnreadValuesText(const OdbcImportResult &result);

} // namespace kto
