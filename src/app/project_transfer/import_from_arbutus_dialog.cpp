/*
 * Finds the importable tables in the folder of a picked .FIL file and loads the ticked ones into
 * the project at the target path. The dialog keeps one checkbox per table in table order, and the
 * import pairs the two lists by index. A single refresh derives the state of the controls from the
 * boxes and the importing flag. The import runs as a callback given to the progress runner, which
 * waits in a nested event loop; only when that has returned are the result read and the completion
 * callback called.
 */
#include "project_transfer/import_from_arbutus_dialog.h"

#include "project_transfer/import_from_arbutus_helper.h"
#include "project_transfer/import_progress_dialog.h"
#include "project_transfer/transfer_notice.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace kto {

void ImportFromArbutusDialog::showFor(QWidget *parent, DuckDbManager &manager, const QString &targetPath,
                                      const std::function<void(int)> &onImportComplete) {
    const QString file =
        FileDialogs::openFileName(parent, QStringLiteral("Select Arbutus table (pick any .FIL in the folder)"),
                                  QString(), QStringLiteral("Arbutus data files (*.fil *.FIL)"));
    if (file.isEmpty())
        return;
    // Only the folder of the picked file counts: picking /data/AP.FIL offers the tables discovered
    // in /data, not just AP.
    const QString folder = QFileInfo(file).absolutePath();
    const QList<ArbutusTableDescriptor> tables = ArbutusProjectParser::discoverTables(folder);
    if (tables.isEmpty()) {
        transferNotice(parent,
                       QStringLiteral("No importable tables found. Each table needs matching TableName.FIL and "
                                      "TableName.FMT in the folder, with FILE_NAME in the .FMT matching the .FIL."),
                       NoticeTone::warning);
        return;
    }
    // exec() returns only when the dialog has closed, so the manager, held by reference, has to
    // outlive this call and no longer.
    ImportFromArbutusDialog dialog(manager, folder, targetPath, tables, onImportComplete, parent);
    dialog.exec();
}

ImportFromArbutusDialog::ImportFromArbutusDialog(DuckDbManager &manager, const QString &folderPath,
                                                 const QString &targetPath, const QList<ArbutusTableDescriptor> &tables,
                                                 std::function<void(int)> onImportComplete, QWidget *parent)
    : QDialog(parent), manager_(manager), folderPath_(folderPath), targetPath_(targetPath), tables_(tables),
      onImportComplete_(std::move(onImportComplete)) {
    setObjectName(QStringLiteral("importFromArbutusDialog"));
    setWindowTitle(QStringLiteral("Import Arbutus tables"));
    resize(520, 520);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::headlineSmall));
    layout->addWidget(title);
    auto *folderName = new QLabel(QStringLiteral("Folder: ") + QDir(folderPath).dirName());
    folderName->setFont(AppTheme::font(TextRole::bodyMedium));
    ThemeHelper::useSecondaryText(folderName);
    auto *folderLine = new QLabel(QDir::toNativeSeparators(folderPath));
    folderLine->setFont(AppTheme::font(TextRole::bodySmall));
    folderLine->setWordWrap(true);
    // Room for two wrapped lines plus 2 pixels: a line spacing of 16 gives 34. A longer path is
    // cut off instead of pushing the table list down.
    folderLine->setMaximumHeight(2 * folderLine->fontMetrics().lineSpacing() + 2);
    ThemeHelper::useSecondaryText(folderLine);
    layout->addWidget(folderName);
    layout->addWidget(folderLine);
    auto *header = new QHBoxLayout;
    auto *count = new QLabel(QStringLiteral("Tables (%1)").arg(tables.size()));
    QFont bold = count->font();
    bold.setBold(true);
    count->setFont(bold);
    header->addWidget(count);
    header->addStretch();
    toggle_ = new QPushButton;
    toggle_->setObjectName(QStringLiteral("arbutusToggleAll"));
    toggle_->setFlat(true);
    header->addWidget(toggle_);
    layout->addLayout(header);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    for (const ArbutusTableDescriptor &table : tables) {
        auto *box = new QCheckBox(table.name);
        box->setObjectName(QStringLiteral("arbutusTable_") + table.name);
        box->setChecked(true);
        auto *files = new QLabel(QFileInfo(table.filPath).fileName() + QStringLiteral(" + ") +
                                 QFileInfo(table.fmtPath).fileName());
        files->setFont(AppTheme::font(TextRole::bodySmall));
        // The left margin of 24 sets the file names in from the checkbox above them.
        files->setContentsMargins(24, 0, 0, 4);
        ThemeHelper::useSecondaryText(files);
        rows->addWidget(box);
        rows->addWidget(files);
        // The boxes are appended in the order of tables_, and importSelected() relies on box i
        // belonging to table i.
        boxes_.append(box);
        // Connected only after setChecked(true), so that building the list does not fire
        // refreshButtons() while cancel_ and import_ are still unset.
        connect(box, &QCheckBox::toggled, this, &ImportFromArbutusDialog::refreshButtons);
    }
    // Keeps a short list at the top of the scroll area instead of spreading its rows over the full
    // height.
    rows->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    const ImportDialogButtons buttons =
        addImportDialogButtons(layout, QStringLiteral("Import selected"), QStringLiteral("arbutusImportButton"));
    cancel_ = buttons.cancel;
    import_ = buttons.import;
    connect(toggle_, &QPushButton::clicked, this, &ImportFromArbutusDialog::toggleAll);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, &ImportFromArbutusDialog::importSelected);
    // Gives the toggle button its first text. This has to come last, because the refresh uses all
    // three buttons and the boxes.
    refreshButtons();
}

// Recomputes each control from the boxes and importing_, so callers change the state first and
// then call this. With two of three boxes ticked, `all` is false and `any` is true: the toggle
// reads "Select all" and the import button is enabled.
void ImportFromArbutusDialog::refreshButtons() {
    const bool all = std::all_of(boxes_.begin(), boxes_.end(), [](QCheckBox *b) { return b->isChecked(); });
    const bool any = std::any_of(boxes_.begin(), boxes_.end(), [](QCheckBox *b) { return b->isChecked(); });
    toggle_->setText(all ? QStringLiteral("Deselect all") : QStringLiteral("Select all"));
    toggle_->setEnabled(!importing_);
    cancel_->setEnabled(!importing_);
    import_->setEnabled(!importing_ && any);
    for (QCheckBox *box : boxes_)
        box->setEnabled(!importing_);
}

// Ticks every box unless all are ticked already, in which case it clears them. `all` is fixed
// before the loop, so two ticked out of three become three, and the next click gives none. Each
// box that changes fires refreshButtons() through its signal.
void ImportFromArbutusDialog::toggleAll() {
    const bool all = std::all_of(boxes_.begin(), boxes_.end(), [](QCheckBox *b) { return b->isChecked(); });
    for (QCheckBox *box : boxes_)
        box->setChecked(!all);
}

void ImportFromArbutusDialog::setImporting(bool importing) {
    // Set before refreshButtons(), which reads the flag to lock or unlock the controls.
    importing_ = importing;
    import_->setText(importing ? QStringLiteral("Importing") + QChar(0x2026) : QStringLiteral("Import selected"));
    refreshButtons();
}

void ImportFromArbutusDialog::importSelected() {
    ArbutusImportRequest request;
    for (qsizetype i = 0; i < tables_.size(); ++i)
        if (boxes_.at(i)->isChecked())
            request.tables.append(tables_.at(i));
    // The import button is disabled while nothing is ticked; this check keeps an empty request
    // from starting a run by another path.
    if (request.tables.isEmpty()) {
        transferNotice(this, QStringLiteral("Please select at least one table to import"), NoticeTone::warning);
        return;
    }
    setImporting(true);
    request.folderPath = folderPath_;
    request.targetPath = targetPath_;
    auto result = std::make_shared<ProjectImportResult>();
    // A local reference lets the work capture the manager without capturing `this`, so the worker
    // thread does not read the dialog's members.
    DuckDbManager &manager = manager_;
    const ImportRunOutcome outcome =
        runImportWithProgress(this, QStringLiteral("Importing from Arbutus"), ImportCancelWording::arbutus, manager,
                              [&manager, request, result](const AclImportCancelToken &token,
                                                          const AclImportProgressCallback &progress) mutable {
                                  // The names are loaded inside the work, on the worker thread,
                                  // and go into the lambda's own copy of the request, which is why
                                  // it is mutable.
                                  request.presentTables =
                                      ImportFromKtoHelper::loadTableNames(manager, request.targetPath);
                                  request.cancelToken = &token;
                                  request.onProgress = progress;
                                  *result = ImportFromArbutusHelper::importFromArbutusToKto(manager, request);
                              });
    // Unlocks the controls first, because finishImportRun() leaves the dialog open after a cancel
    // or an error and the user can then try again.
    setImporting(false);
    // Tables passed over (a wrong size, no records) are among the problems.
    if (finishImportRun(this, outcome, QStringLiteral("Import failed: "), result->problems, result->unreadableNotes) &&
        onImportComplete_)
        onImportComplete_(result->tables);
}

} // namespace kto
