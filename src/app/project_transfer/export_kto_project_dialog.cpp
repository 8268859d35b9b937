/*
 * Lets the user pick parts of a project and writes them to a new .kto file. The work runs in two
 * background jobs: the first lists the exportable assets behind a wait dialog, and the second does
 * the export while the main dialog stays open with its controls locked. Both jobs use a shared
 * handle to the database manager and report back through a callback that carries either a result
 * or an error text. In between, the dialog turns ticked items into a selection, which feeds both
 * the size estimate and the export. A single exporting flag decides whether the controls work and
 * whether the dialog may be closed.
 */
#include "project_transfer/export_kto_project_dialog.h"

#include "project/duckdb_manager.h"
#include "project_transfer/selection_sections.h"
#include "project_transfer/transfer_notice.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/progress_ring.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// A modal wait that cannot be dismissed, for the asset listing.
class WaitNotice : public QDialog {
public:
    WaitNotice(const QString &text, QWidget *parent) : QDialog(parent) {
        setObjectName(QStringLiteral("exportLoadingNotice"));
        setWindowTitle(QStringLiteral("Export Project"));
        auto *row = new QHBoxLayout(this);
        row->addWidget(new ProgressRing(24, 3, ThemeHelper::getPrimaryColor()));
        row->addWidget(new QLabel(text));
    }
    // Escape and the window's close button both end in reject(), so an empty override keeps the
    // wait open. The listing's callback closes it through done(), which does not pass through
    // here.
    void reject() override {}
};

} // namespace

void ExportKtoProjectDialog::showFor(QWidget *parent, DuckDbManager &manager, const QString &projectName,
                                     const QString &projectPath) {
    // Filled by the callback while exec() below blocks this function, which is why the callback
    // can capture them by reference.
    std::optional<KtoExportableAssets> assets;
    QString error;
    {
        WaitNotice wait(QStringLiteral("Loading project assets..."), parent);
        QPointer<WaitNotice> guard(&wait);
        runInBackground<KtoExportableAssets>(
            &wait,
            [manager = manager.share(), projectPath] {
                return KtoProjectExporter::loadExportableAssets(*manager, projectPath);
            },
            [&](std::optional<KtoExportableAssets> loaded, const QString &failure) {
                assets = std::move(loaded);
                error = failure;
                // The pointer is null once the wait dialog is gone, in which case there is nothing
                // left to close.
                if (guard)
                    guard->done(QDialog::Accepted);
            });
        // Returns only when the callback calls done(), since the user cannot dismiss the dialog.
        wait.exec();
    }
    // An empty optional means the listing failed and `error` holds the reason. A listing that
    // worked but found nothing is handled separately below, as a warning.
    if (!assets) {
        transferNotice(parent, QStringLiteral("Could not load project assets: ") + error, NoticeTone::error);
        return;
    }
    if (assets->isEmpty()) {
        transferNotice(
            parent, QStringLiteral("This project has no tables, scripts, flows, visualizations, or macros to export."),
            NoticeTone::warning);
        return;
    }
    // Proposes the source project's own folder and a derived name: project "Sales" at
    // /data/Sales.kto gives /data and "Sales_Extract.kto".
    ExportKtoProjectDialog dialog(manager, projectPath, *assets, QFileInfo(projectPath).absolutePath(),
                                  projectName + QStringLiteral("_Extract.kto"), parent);
    dialog.exec();
}

ExportKtoProjectDialog::ExportKtoProjectDialog(DuckDbManager &manager, const QString &projectPath,
                                               const KtoExportableAssets &assets, const QString &initialOutputFolder,
                                               const QString &defaultFileName, QWidget *parent)
    : QDialog(parent), manager_(manager), projectPath_(projectPath), assets_(assets),
      outputFolder_(initialOutputFolder), defaultFileName_(defaultFileName) {
    setObjectName(QStringLiteral("exportKtoProjectDialog"));
    setWindowTitle(QStringLiteral("Export Project"));
    resize(640, 680);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Export Project"));
    title->setFont(AppTheme::font(TextRole::headlineSmall));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Source: ") + QFileInfo(projectPath).fileName()));
    auto *intro = new QLabel(QStringLiteral("Choose tables, flows, SQL scripts, visualizations, and macros to include. "
                                            "Variables and the command log are not exported."));
    intro->setWordWrap(true);
    ThemeHelper::useSecondaryText(intro);
    layout->addWidget(intro);

    // The key identifies the item in the selection, the title is what the user sees, and the third
    // value is the detail text beside it.
    const auto sized = [](const QString &key, const QString &title, const QString &second) {
        return SelectionSections::Item{key, title, second};
    };
    QList<SelectionSections::Item> tables, scripts, flows, charts;
    for (const auto &t : assets.tables)
        tables.append(sized(t.name, t.name, KtoProjectExporter::formatBytes(t.sizeBytes)));
    for (const auto &s : assets.scripts)
        scripts.append(sized(s.name, s.name, KtoProjectExporter::formatBytes(s.sizeBytes)));
    for (const auto &f : assets.flows)
        flows.append(sized(f.name, f.name, KtoProjectExporter::formatBytes(f.sizeBytes)));
    for (const auto &v : assets.visualizations)
        charts.append(sized(v.visualizationId, v.name,
                            v.chartType + QStringLiteral(" · ") + KtoProjectExporter::formatBytes(v.sizeBytes)));
    sections_ = new SelectionSections(true);
    // These prefixes must match the ones in selection() exactly; a changed prefix on one side
    // alone would lose that section's choices.
    sections_->addSection(QStringLiteral("table:"), QStringLiteral("Tables"), QStringLiteral("table_chart"), tables);
    sections_->addSection(QStringLiteral("script:"), QStringLiteral("SQL Scripts"), QStringLiteral("code"), scripts);
    sections_->addSection(QStringLiteral("flow:"), QStringLiteral("Flows"), QStringLiteral("account_tree"), flows);
    sections_->addSection(QStringLiteral("visualization:"), QStringLiteral("Visualizations"),
                          QStringLiteral("pie_chart"), charts);
    sections_->finish();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(sections_);
    layout->addWidget(scroll, 1);

    estimate_ = new QLabel;
    estimate_->setObjectName(QStringLiteral("exportEstimate"));
    layout->addWidget(estimate_);
    auto *form = new QFormLayout;
    auto *folderRow = new QHBoxLayout;
    folder_ = new QLabel(QDir::toNativeSeparators(outputFolder_));
    folder_->setWordWrap(true);
    // Limits a long wrapped path to about two lines, so that it cannot push the controls below out
    // of place. With a line spacing of 16 the limit is 2 * 16 + 2 = 34 pixels.
    folder_->setMaximumHeight(2 * folder_->fontMetrics().lineSpacing() + 2);
    browse_ = new QPushButton(QStringLiteral("Browse"));
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    form->addRow(QStringLiteral("Output folder"), folderRow);
    fileName_ = new QLineEdit(defaultFileName);
    fileName_->setObjectName(QStringLiteral("exportFileName"));
    form->addRow(QStringLiteral("File name"), fileName_);
    layout->addLayout(form);
    copySecrets_ = new QCheckBox(QStringLiteral("Also copy the stored secrets the exported scripts and flows use"));
    copySecrets_->setObjectName(QStringLiteral("copySecretsBox"));
    layout->addWidget(copySecrets_);
    auto *statusRow = new QHBoxLayout;
    spinner_ = new ProgressRing(16, 2, ThemeHelper::getPrimaryColor());
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("exportStatus"));
    statusRow->addWidget(spinner_);
    statusRow->addWidget(status_, 1);
    layout->addLayout(statusRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    export_ = new QPushButton(QStringLiteral("Export"));
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(export_);
    layout->addLayout(buttons);
    // Connected only now because refreshEstimate writes to estimate_, which is created after the
    // sections.
    connect(sections_, &SelectionSections::selectionChanged, this, &ExportKtoProjectDialog::refreshEstimate);
    connect(browse_, &QPushButton::clicked, this, &ExportKtoProjectDialog::browse);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, &ExportKtoProjectDialog::exportSelected);
    // Sets the idle state, with spinner and status hidden. It must follow the creation of all the
    // controls, as it touches each of them.
    setExporting(false);
    refreshEstimate();
}

// Builds the selection afresh from the check boxes at each call, so the estimate and the export
// cannot work from a stale copy.
KtoExportSelection ExportKtoProjectDialog::selection() const {
    KtoExportSelection s;
    s.tables = sections_->selected(QStringLiteral("table:"));
    s.scripts = sections_->selected(QStringLiteral("script:"));
    s.flows = sections_->selected(QStringLiteral("flow:"));
    s.visualizationIds = sections_->selected(QStringLiteral("visualization:"));
    return s;
}

// Reads the file name field at the moment of the call; the default name goes along as a separate
// argument for the exporter to resolve.
QString ExportKtoProjectDialog::outputPath() const {
    return KtoProjectExporter::resolveOutputPath(outputFolder_, fileName_->text(), defaultFileName_);
}

void ExportKtoProjectDialog::refreshEstimate() {
    estimate_->setText(
        QStringLiteral("Estimated export size: ") +
        KtoProjectExporter::formatBytes(KtoProjectExporter::estimateExportSizeBytes(assets_, selection())));
}

void ExportKtoProjectDialog::browse() {
    const QString chosen = FileDialogs::existingFolder(this, QStringLiteral("Select export folder"), outputFolder_);
    // An empty result means no folder was chosen, and the previous one stays in force.
    if (chosen.isEmpty())
        return;
    // The stored path keeps the form the file dialog returned, and only the label gets native
    // separators. On Windows, C:/data/out is shown as C:\data\out.
    outputFolder_ = chosen;
    folder_->setText(QDir::toNativeSeparators(chosen));
}

// The one place that switches between idle and exporting, so the flag and the controls stay in
// step. Disabling the Export button also prevents a second job from being started during the
// first.
void ExportKtoProjectDialog::setExporting(bool exporting) {
    exporting_ = exporting;
    sections_->setItemsEnabled(!exporting);
    for (QWidget *w : std::initializer_list<QWidget *>{browse_, fileName_, copySecrets_, cancel_, export_})
        w->setEnabled(!exporting);
    spinner_->setVisible(exporting);
    status_->setVisible(exporting);
}

// Cancel, Escape and the window's close button all arrive here. Ignoring them during an export
// keeps the dialog open until the job's callback has run; accept() does not come through here.
void ExportKtoProjectDialog::reject() {
    if (!exporting_)
        QDialog::reject();
}

void ExportKtoProjectDialog::exportSelected() {
    // The selection, destination and secrets choice are read from the widgets here, on the
    // interface thread, and copied into the job, which must not touch widgets itself.
    const KtoExportSelection chosen = selection();
    if (chosen.isEmpty()) {
        transferNotice(this,
                       QStringLiteral("Select at least one table, script, flow, visualization, or macro to export."),
                       NoticeTone::warning);
        return;
    }
    if (outputFolder_.trimmed().isEmpty()) {
        transferNotice(this, QStringLiteral("Choose a folder for the exported project."), NoticeTone::warning);
        return;
    }
    const QString destination = outputPath();
    setExporting(true);
    status_->setText(QStringLiteral("Starting export..."));
    // A guarded pointer, because a queued status text may be delivered after the dialog and its
    // label have been destroyed.
    QPointer<QLabel> status(status_);
    const auto onStatus = [status](const QString &text) {
        // The exporter calls this from its background job. Queuing the update on the application
        // object moves it to the interface thread, where the label may be checked and changed.
        QMetaObject::invokeMethod(
            qApp,
            [status, text] {
                if (status)
                    status->setText(text);
            },
            Qt::QueuedConnection);
    };
    const QString source = projectPath_;
    const bool secrets = copySecrets_->isChecked();
    runInBackground<QStringList>(
        this,
        [manager = manager_.share(), destination, chosen, source, onStatus, secrets] {
            return KtoProjectExporter::exportToNewKto(*manager, destination, chosen, source, onStatus, secrets);
        },
        [this, destination](std::optional<QStringList> notes, const QString &error) {
            // Comes first so that after a failure the controls work again and the user can change
            // the choices and retry. The error notice is then shown over this dialog, which stays
            // open.
            setExporting(false);
            if (!notes) {
                transferNotice(this, QStringLiteral("Export failed: ") + error, NoticeTone::error);
                return;
            }
            // After success the dialog closes, so the remaining notices are anchored to the
            // parent, which stays on screen.
            QWidget *anchor = parentWidget();
            accept();
            transferNotice(anchor, QStringLiteral("Exported project to ") + QFileInfo(destination).fileName(),
                           NoticeTone::success);
            for (const QString &note : *notes) // what a killed export had left, removed now
                transferNotice(anchor, note, NoticeTone::warning, 0);
        });
}

} // namespace kto
