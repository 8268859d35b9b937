#pragma once

#include "wizards/import_wizard_common.h"

#include <QDialog>
#include <QMargins>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kto {

class DuckDbManager;
class ImportLocalFileMissingPanel;
class ImportSplitPanes;
class ImportWizardFooter;

// The frame the import wizard pages share, built from the top down by the page's constructor: the window
// sized over its parent, the title bar (with the folder button of a page that reads a file, and room for
// the page's own buttons), the body of stacked pages (the two panes, the missing-file panel, and any page
// of the page's own) and the footer whose buttons import or save, close and cancel. It also keeps the run
// of one import: whether it runs, the flag its work polls to stop, and how it ends.
class ImportWizardFrame : public QDialog {
    Q_OBJECT
public:
    ~ImportWizardFrame() override;

    // From the primary button on: the look-up of the table it would replace, then the import itself.
    bool importing() const { return importing_ || lookingUpTable_; }
    // The footer's primary button imports (or, in a flow task, saves); Close and Cancel as their names say.
    virtual void runImport() = 0;
    void cancelImport();
    // The open-file dialog of a page that reads a file; tests put a picker of their own in its place.
    void setFilePicker(std::function<QString(QWidget *)> picker) { picker_ = std::move(picker); }

    // Pieces the tests look at.
    ImportWizardFooter *footer() const { return footer_; }
    ImportLocalFileMissingPanel *missingPanel() const { return missing_; }
    ImportSplitPanes *panes() const { return panes_; }
    QString titleText() const;
    bool showsMissingPanel() const;

signals:
    // An import ended (succeeded or failed); tests wait for it.
    void importFinished();

protected:
    ImportWizardFrame(DuckDbManager &manager, const QString &objectName, QWidget *parent);

    // How a page says why its import gave no table.
    enum class FailureWording {
        // "Import cancelled. No table was created." after a cancel, else the failure as the work threw it.
        cancelOrFailure,
        // "Import failed: " and the failure, in red, whatever stopped it.
        importFailed,
    };

    // The open-file dialog with the page's caption and file types.
    void useFileDialog(const QString &caption, const QString &filter);
    // The title bar; with a `folderTooltip`, the folder button that calls `pick` ends it.
    ImportTitleBar addTitleBar(const QString &folderTooltip = {}, const std::function<void()> &pick = {});
    // The stacked body under the title bar, before the footer; its pages come next, in the order shown.
    QStackedWidget *addBody();
    // The two panes with the divider between them, in an area of `margins`; a page of the body when there is
    // one, else the whole space under the title bar.
    ImportSplitPanes *addPanes(QWidget *left, QWidget *right, const QMargins &margins);
    // The missing-file panel as the body's next page; its button calls `pick`.
    ImportLocalFileMissingPanel *addMissingPanel(const std::function<void()> &pick);
    // The footer; `saveMode` for a flow task's page, whose primary button saves.
    ImportWizardFooter *addFooter(bool saveMode);

    // The title bar's title and the window's.
    void setTitle(const QString &title);
    // The chosen file's `name` in the file card's `fileName` (in bold in the error colour while none is
    // chosen), and its and the title bar's folder buttons, which call for a file while none is chosen and
    // wait while one loads.
    void showFileChoice(bool hasFile, const QString &name, bool loading, QLabel *fileName, QToolButton *fileFolder);
    // The missing-file panel in place of the panes, without the footer; or the panes with it.
    void showMissingPanel(const ImportLocalFileMissingInfo &info);
    void showPanes();

    // Whether the import into the project's table `name` may start now: true once the project (`projectPath` when
    // it is not blank, else the one open) is known to hold no table of that name, or the user agreed in "Table
    // Already Exists" to replace it. Otherwise false: the look-up runs off the window's thread, the question follows,
    // and on an agreement the page's import starts again, this time to go on.
    bool replacingAgreed(const QString &projectPath, const QString &name);
    // Starts an import run; the flag turns true when the user cancels it. The page refreshes next.
    std::shared_ptr<std::atomic<bool>> beginImport();
    bool importStopped() const { return stopRequested_ && stopRequested_->load(); }
    // Ends the run: a result is kept, announced and the page accepted; without one the page refreshes, says
    // why in `wording`, and announces the end.
    template <typename Result>
    void endImport(std::optional<Result> &kept, const std::optional<Result> &result, const QString &error,
                   FailureWording wording) {
        importing_ = false;
        if (wording == FailureWording::cancelOrFailure) {
            finishImportRun(
                this, kept, result, importStopped(), error, [this] { refresh(); }, [this] { emit importFinished(); },
                replacedTable_);
            return;
        }
        if (result) {
            kept = *result;
            emit importFinished();
            accept();
            return;
        }
        refresh();
        showImportNotice(this, QStringLiteral("Import failed: ") + error, true);
        emit importFinished();
    }
    // Shows the page's state again.
    virtual void refresh() = 0;
    // The open-file dialog's answer (or the tests' picker's); empty when none was chosen.
    QString askForFile();
    // Closing waits for a running import, whose outcome would be lost with the page; Cancel stops it instead.
    void reject() override;

    DuckDbManager &manager_;
    QLabel *title_ = nullptr;
    QToolButton *titleFolder_ = nullptr;

private:
    QVBoxLayout *layout_;
    QStackedWidget *body_ = nullptr;
    QWidget *paneArea_ = nullptr;
    ImportSplitPanes *panes_ = nullptr;
    ImportLocalFileMissingPanel *missing_ = nullptr;
    ImportWizardFooter *footer_ = nullptr;
    bool importing_ = false;
    bool lookingUpTable_ = false;
    bool lookUpCancelled_ = false;
    std::optional<QString> replaceAgreedFor_; // the table name the next start may replace
    QString replacedTable_;                   // the project table the import would replace, as last looked up
    std::shared_ptr<std::atomic<bool>> stopRequested_;
    std::function<QString(QWidget *)> picker_;
};

// Opens a page over `parent` in its direct mode, or as a flow task's, and waits until it closes: its
// import's result, or its save's; none when the page was left without one.
template <typename Screen, typename Options>
auto openImportWizardPage(QWidget *parent, DuckDbManager &manager, Options options) {
    options.mode = decltype(options.mode)::directToDatabase;
    return execImportWizardPage<Screen>(parent, manager, std::move(options),
                                        [](const Screen &screen) { return screen.importResult(); });
}
template <typename Screen, typename Options>
auto openImportWizardPageForTask(QWidget *parent, DuckDbManager &manager, Options options) {
    options.mode = decltype(options.mode)::visualFlowTaskOnly;
    return execImportWizardPage<Screen>(parent, manager, std::move(options),
                                        [](const Screen &screen) { return screen.saveResult(); });
}

} // namespace kto
