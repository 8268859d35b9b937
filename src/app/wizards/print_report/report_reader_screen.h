#pragma once

#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/report_reader_controller.h"
#include "model/settings/app_mode.h"

#include <QDialog>
#include <QStringList>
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
class ImportFileCard;
class ImportLocalFileMissingPanel;
class ImportSplitPanes;
class ImportWizardFooter;
class ReportTablePane;
class ReportTextPane;

struct ReportReaderScreenOptions {
    AppMode mode = AppMode::Quindle;
    bool saveMode = false;     // "Save" back into an Import Data task instead of "Import"
    QString printReportJson;   // a saved definition, or an IMPORT PRINT REPORT command holding one
    QString initialTableName;  // the task's output table name
    bool pdfPreferred = false; // opened for a PDF report
    QString initialFilePath;   // a report to open once shown
    QString projectPath;       // the project database an import writes to
    // In the ACL mode: starts the ACL run that imports the definition (its full JSON form); false when it
    // did not start, with the reason to show in *failure (empty when a dialog has said it). Once the run
    // has ended, `finished` is called with none when the table is there, else with the reason.
    using AclImportFinished = std::function<void(const std::optional<QString> &failure)>;
    std::function<bool(const QString &json, QString *failure, AclImportFinished finished)> aclImport;
};

// What the reader hands back: the table name, the field names and the definition (the stored form in the
// Quindle mode, the full form in the ACL mode); for an import also the rows loaded.
struct ReportReaderResult {
    QString tableName;
    QStringList fieldNames;
    QString definitionJson;
    qint64 rowCount = 0;
    qint64 emptiedValueCount = 0;
};

// The full-window page that turns a fixed-width text report or a PDF into a table definition: the report
// on the left, the extracted table, the definition and the ACL command on the right. Files are read off the
// UI thread (a preview of the first 100 lines); an import reads the whole report and loads it off the UI
// thread too, with progress and Cancel.
class ReportReaderScreen : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewLines = 100;

    ReportReaderScreen(DuckDbManager &manager, ReportReaderScreenOptions options, QWidget *parent = nullptr);
    ~ReportReaderScreen() override;

    ReportReaderController &controller() { return controller_; }
    const std::optional<ReportReaderResult> &result() const { return result_; }
    bool busy() const { return busy_; }
    bool showsMissingPanel() const;
    QString titleText() const;
    QString loadError() const { return loadError_.value_or(QString()); }

    void openReportPath(const QString &path);
    void importTable();
    void save();
    void cancelWork();
    void setFilePicker(std::function<QString(QWidget *)> picker) { picker_ = std::move(picker); }
    void pickFile();

    ReportTextPane *textPane() const { return textPane_; }
    ReportTablePane *tablePane() const { return tablePane_; }
    ImportWizardFooter *footer() const { return footer_; }
    QLineEdit *tableNameField() const { return tableField_; }
    ImportLocalFileMissingPanel *missingPanel() const { return missing_; }

signals:
    void loadFinished();
    void importFinished();

protected:
    void reject() override;

private:
    void tellAclGoesOn();
    void restoreFromJson(const QString &json);
    void openFlowFile(const QString &path);
    void finishLoad(const QString &path, const std::optional<QString> &text, const QString &error, bool restore);
    void refresh();
    QString definitionJson() const;
    void setBusy(bool busy, const QString &text = {});

    DuckDbManager &manager_;
    ReportReaderScreenOptions options_;
    ReportReaderController controller_;
    std::function<QString(QWidget *)> picker_;
    std::optional<QString> loadError_;
    std::optional<PrintReportExpectedFileInfo> expected_;
    std::optional<QString> restoredDefinition_;
    std::optional<ReportReaderResult> result_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool busy_ = false;
    bool importing_ = false;    // the database load runs: Cancel interrupts it too
    bool aclImporting_ = false; // ACL runs the import: the screen waits for its end
    bool lookingUpTable_ = false;
    std::optional<QString> replaceAgreedFor_; // the table name the next import may replace
    QString replacedTable_; // the table the import replaces, which a cancel keeps; empty for a new one
    int generation_ = 0;

    QLabel *title_;
    QToolButton *titleFolder_;
    ImportFileCard *fileCard_;
    QLineEdit *tableField_;
    QStackedWidget *body_;
    ImportSplitPanes *panes_;
    ReportTextPane *textPane_;
    ReportTablePane *tablePane_;
    ImportLocalFileMissingPanel *missing_;
    ImportWizardFooter *footer_;
};

// "Import PDF report": what a PDF import can and cannot do; true only for "Continue".
bool showPdfImportWarningDialog(QWidget *parent);

} // namespace kto
