/*
 * Lays out the source side of the import page and keeps its controls in step with an
 * ExcelImportWizardModel, which is held by reference and must outlive the pane. Edits of the path,
 * the header switch and the skipped rows are written to the model before a signal goes out, while
 * a chosen sheet, an entered path and the folder and reload buttons only emit. In the other
 * direction the show and refresh methods read the model and redraw. The constructor calls none of
 * them, so the controls hold no model values until the owner does.
 */
#include "wizards/excel_options_pane.h"

#include "importers/google_sheets/google_sheets_loader.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "wizards/excel_import_widgets.h"
#include "wizards/import_wizard_common.h"
#include "xlsx/xlsx_workbook_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// The file or link wording, the F2 scope and the label on blank rows are chosen once while the
// cards are built, so a pane cannot be switched between the two later.
ExcelOptionsPane::ExcelOptionsPane(ExcelImportWizardModel &model, bool googleSheets, QString duckDbPath,
                                   QWidget *parent)
    : QWidget(parent), model_(model), googleSheets_(googleSheets), duckDbPath_(std::move(duckDbPath)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(googleSheets_ ? QStringLiteral("Source data / Google Sheet")
                                                  : QStringLiteral("Source data / file")));
    layout->addWidget(buildFileCard());
    layout->addWidget(buildOptionsCard());
    layout->addWidget(importHeading(QStringLiteral("Raw data (skipped rows shaded)")));
    // Only this card has a stretch factor, so it takes the spare height.
    layout->addWidget(buildRawCard(), 1);
}

QWidget *ExcelOptionsPane::buildFileCard() {
    auto *fileCard = importCard();
    auto *fileGrid = new QGridLayout(fileCard);
    fileGrid->setContentsMargins(14, 10, 14, 12);
    fileGrid->setHorizontalSpacing(12);
    fileGrid->addWidget(importSmallLabel(googleSheets_ ? QStringLiteral("Google Sheets link") : QStringLiteral("File")),
                        0, 0);
    fileGrid->addWidget(importSmallLabel(QStringLiteral("Tab")), 0, 1);
    auto *pathRow = new QHBoxLayout;
    pathField_ = new QLineEdit;
    pathField_->setPlaceholderText(googleSheets_ ? GoogleSheetsEndpoints::current().documentBase +
                                                       QStringLiteral("/spreadsheets/d/...")
                                                 : QStringLiteral("Path or {{variable}}"));
    // Made only for a file with a project path that is not blank. refreshPathControls tests the
    // same trimmed path before it promises F2 in the note, so the two conditions must change
    // together.
    if (!googleSheets_ && !duckDbPath_.trimmed().isEmpty())
        new SecretAwareVariableF2Scope(pathField_, duckDbPath_.trimmed(), pathField_); // F2 or "{{"
    // textEdited fires for typing but not for setText, so showPath does not come back through
    // here. The model is set first, so a receiver of pathEdited already reads the new path.
    connect(pathField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setPathText(text);
        emit pathEdited();
    });
    connect(pathField_, &QLineEdit::returnPressed, this, [this] { emit pathEntered(pathField_->text()); });
    // Leaving the field (Tab, a click elsewhere) loads a path typed since the last load; Enter, which also
    // ends the editing, loads above while the field keeps the focus.
    connect(pathField_, &QLineEdit::editingFinished, this, [this] {
        // The text is not compared with the last loaded path here; that is left to the receiver of
        // pathLeft.
        if (!pathField_->hasFocus())
            emit pathLeft(pathField_->text());
    });
    pathRow->addWidget(pathField_, 1);
    folderButton_ = importFolderButton(QStringLiteral("Select Excel file"));
    connect(folderButton_, &QToolButton::clicked, this, &ExcelOptionsPane::pickRequested);
    pathRow->addWidget(folderButton_);
    reloadButton_ = excelImportIconButton(
        googleSheets_ ? QStringLiteral("download") : QStringLiteral("refresh"), AppTheme::current().scheme.primary,
        googleSheets_ ? QStringLiteral("Load sheet") : QStringLiteral("Reload preview from this path"));
    connect(reloadButton_, &QToolButton::clicked, this, [this] { emit reloadRequested(pathField_->text()); });
    pathRow->addWidget(reloadButton_);
    fileGrid->addLayout(pathRow, 1, 0);
    sheetMenu_ = new QComboBox;
    sheetMenu_->setObjectName(QStringLiteral("kto_excel_sheet"));
    sheetMenu_->setMinimumWidth(120);
    // activated answers only a choice by the user, so refilling the menu in showOptions emits no
    // sheetChosen. The model's selected sheet is not touched here; the receiver has to set it.
    connect(sheetMenu_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit sheetChosen(sheetMenu_->itemText(index));
    });
    fileGrid->addWidget(sheetMenu_, 1, 1);
    pathNote_ = new QLabel;
    pathNote_->setWordWrap(true);
    // The note spans both columns under the fields; refreshPathControls gives it its text and
    // colour.
    fileGrid->addWidget(pathNote_, 2, 0, 1, 2);
    fileGrid->setColumnStretch(0, 3);
    fileGrid->setColumnStretch(1, 1);
    return fileCard;
}

QWidget *ExcelOptionsPane::buildOptionsCard() {
    auto *optionsCard = importCard();
    auto *optionsGrid = new QGridLayout(optionsCard);
    optionsGrid->setContentsMargins(14, 10, 14, 12);
    optionsGrid->setHorizontalSpacing(12);
    headerSwitch_ = new QCheckBox(QStringLiteral("Use first line as header"));
    // toggled also fires when code calls setChecked, unlike textEdited and activated. The
    // comparison with the model drops such echoes, so optionsChanged goes out only for a real
    // change.
    connect(headerSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on == model_.useFirstRowAsHeader())
            return;
        model_.setUseFirstRowAsHeader(on);
        emit optionsChanged();
    });
    optionsGrid->addWidget(headerSwitch_, 1, 0);
    QString ignoreLabel = QStringLiteral("Ignore lines");
    if (model_.mode() == ExcelImportScreenMode::aclProjectTable)
        ignoreLabel += QStringLiteral("  (Leading blank rows are auto-ignored)");
    optionsGrid->addWidget(importSmallLabel(ignoreLabel), 0, 1);
    auto *ignoreRow = new QHBoxLayout;
    ignoreField_ = new QLineEdit;
    ignoreField_->setPlaceholderText(QStringLiteral("0"));
    // The validator matches the whole text: an empty field and "250" are accepted, "-1" and a
    // seventh digit are refused.
    ignoreField_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), ignoreField_));
    ignoreField_->setMaximumWidth(90);
    connect(ignoreField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setIgnoreRowsText(text);
        emit optionsChanged();
    });
    ignoreRow->addWidget(ignoreField_);
    auto *plus = excelImportIconButton(QStringLiteral("add_circle_outline"), ThemeHelper::getSuccessColor(),
                                       QStringLiteral("Increase rows to skip"));
    // The buttons step the model's number and leave the field alone; its text follows at the next
    // showOptions. Any lower limit for the step down is the model's to keep.
    connect(plus, &QToolButton::clicked, this, [this] {
        model_.adjustIgnoreRows(1);
        emit optionsChanged();
    });
    auto *minus = excelImportIconButton(QStringLiteral("remove_circle_outline"), AppTheme::current().scheme.error,
                                        QStringLiteral("Decrease rows to skip"));
    connect(minus, &QToolButton::clicked, this, [this] {
        model_.adjustIgnoreRows(-1);
        emit optionsChanged();
    });
    ignoreRow->addWidget(plus);
    ignoreRow->addWidget(minus);
    ignoreRow->addStretch(1);
    optionsGrid->addLayout(ignoreRow, 1, 1);
    return optionsCard;
}

// The order of the pages matters: the note is page 0 and the table page 1, and showRawRows selects
// them by these numbers.
QWidget *ExcelOptionsPane::buildRawCard() {
    auto *rawCard = importCard();
    auto *rawLayout = new QVBoxLayout(rawCard);
    rawLayout->setContentsMargins(8, 8, 8, 8);
    rawStack_ = new QStackedWidget;
    rawNote_ = excelImportCentredNote(QString());
    rawNote_->setObjectName(QStringLiteral("kto_excel_raw_note"));
    // Selectable, so that the reason a sheet was refused can be copied.
    rawNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rawStack_->addWidget(rawNote_);
    rawTable_ = new QTableWidget;
    rawTable_->setObjectName(QStringLiteral("kto_excel_raw"));
    rawTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rawTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rawTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rawTable_->setFont(importMonospaceFont(12));
    rawTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    rawStack_->addWidget(rawTable_);
    rawLayout->addWidget(rawStack_);
    return rawCard;
}

// setText moves the cursor to the end and clears the undo history, so a field that already shows
// the model's path is left as it is. That lets the owner call this while the user is typing.
void ExcelOptionsPane::showPath() {
    if (pathField_->text() != model_.pathText())
        pathField_->setText(model_.pathText());
}

// Works everything out from the model's trimmed path, so a path of blanks counts as empty. For a
// file, an empty path gives the alert, the red frame and a bold note, and both an empty path and
// one such as "{{dir}}/sales.xlsx" hide the reload button.
void ExcelOptionsPane::refreshPathControls(bool loading) {
    const ColorScheme &s = AppTheme::current().scheme;
    const QString path = model_.pathText().trimmed();
    const bool empty = path.isEmpty();
    const bool variables = path.contains(QLatin1String("{{"));
    setImportFolderButtonAlert(folderButton_, empty);
    folderButton_->setEnabled(!loading);
    reloadButton_->setVisible(!empty && !variables);
    reloadButton_->setEnabled(!loading);
    pathField_->setStyleSheet(empty ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(s.error.name())
                                    : QString());
    QString note;
    QColor noteColor = importMutedTextColor();
    // A sheet link undoes some of what was set above: the reload button stays visible even when
    // the link is empty, marked by its colour, and the field gets no red frame. The error of a
    // failed load comes before the hints, so it stays in the note even after the link is cleared.
    // The return keeps the file notes below from replacing this one.
    if (googleSheets_) {
        reloadButton_->setVisible(true);
        reloadButton_->setIcon(MaterialIcons::icon(QStringLiteral("download"), empty ? s.error : s.primary));
        pathField_->setStyleSheet(QString());
        const bool failed = model_.workbook() && model_.workbook()->hasError();
        pathNote_->setText(failed  ? model_.workbook()->error
                           : empty ? QStringLiteral("Paste a share link, then load.")
                                   : QStringLiteral("Sheet must be shared: Anyone with the link can view."));
        pathNote_->setStyleSheet(QStringLiteral("color: %1;").arg((failed ? s.error : importMutedTextColor()).name()));
        return;
    }
    // The first match wins: an empty path, then variables in the path, then the F2 hint for a
    // project, then the general hint.
    if (empty) {
        note = QStringLiteral("Choose a file or enter a path");
        noteColor = s.error;
    } else if (variables) {
        note = QStringLiteral("Path uses variables \u2014 browse a sample file first to set sheet/columns, then "
                              "substitute the path.");
    } else if (!duckDbPath_.trimmed().isEmpty()) {
        note = QStringLiteral("Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).");
    } else {
        note = QStringLiteral("Browse a sample file, then you can replace the path with {{variable}}.");
    }
    pathNote_->setText(note);
    pathNote_->setStyleSheet(QStringLiteral("color: %1;%2")
                                 .arg(noteColor.name(), empty ? QStringLiteral(" font-weight: bold;") : QString()));
}

void ExcelOptionsPane::showOptions() {
    // Without a workbook (a path with variables opened from saved settings) the saved sheet alone is offered.
    const std::optional<ExcelWorkbookData> &workbook = model_.workbook();
    QStringList sheets = workbook ? workbook->sheetNames : QStringList();
    if (!workbook && model_.selectedSheet())
        sheets = {*model_.selectedSheet()};
    {
        // Clearing and refilling the menu moves its current index several times; the blocker keeps
        // those steps from any listener until the block ends.
        const QSignalBlocker block(sheetMenu_);
        sheetMenu_->clear();
        sheetMenu_->addItems(sheets);
        const qsizetype at = model_.selectedSheet() ? sheets.indexOf(*model_.selectedSheet()) : -1;
        // With sheets Q1 and Q2 and Q2 selected the index is 1. No selection, or a name that is
        // not in the list, shows entry 0, and an empty list gives -1 with the menu disabled.
        sheetMenu_->setCurrentIndex(at >= 0 ? int(at) : (sheets.isEmpty() ? -1 : 0));
        sheetMenu_->setEnabled(!sheets.isEmpty());
    }
    {
        // setChecked emits toggled, so the signal is held back while the model's value is copied
        // in.
        const QSignalBlocker block(headerSwitch_);
        headerSwitch_->setChecked(model_.useFirstRowAsHeader());
    }
    // Left alone when equal, for the same reason as the path field: setText would move the cursor
    // while the user types.
    if (ignoreField_->text() != model_.ignoreRowsText())
        ignoreField_->setText(model_.ignoreRowsText());
}

// Redraws the raw table from nothing on each call. The note is set every time but seen only when
// there are no raw rows, since only then is page 0 selected.
void ExcelOptionsPane::showRawRows() {
    const ColorScheme &s = AppTheme::current().scheme;
    const TextGrid raw = model_.rawRows();
    rawStack_->setCurrentIndex(raw.isEmpty() ? 0 : 1);
    const std::optional<QString> refusal = model_.sheetRefusal();
    // Before a workbook is read there is no sheet to call empty; the path's own note says what to do.
    const bool sheetRead = model_.workbook() && model_.selectedSheet();
    // A refusal outranks the other texts; for a Google Sheet the invitation to load covers every
    // other case without rows.
    rawNote_->setText(refusal         ? QStringLiteral("This sheet cannot be imported: ") + *refusal
                      : googleSheets_ ? QStringLiteral("Load a Google Sheet to preview rows.")
                      : sheetRead     ? QStringLiteral("No rows in this sheet.")
                                      : QString());
    rawNote_->setStyleSheet(refusal ? QStringLiteral("color: %1;").arg(s.error.name()) : QString());
    // The widest row sets the column count, up to the shown limit: rows of 3, 7 and 5 cells give 7
    // if the limit allows it.
    qsizetype width = 0;
    for (const QStringList &row : raw)
        width = std::max(width, std::min(row.size(), kImportPreviewShownColumns));
    // clear drops the items and header labels but keeps the table's size, so both counts are set
    // anew.
    rawTable_->clear();
    rawTable_->setRowCount(int(raw.size()));
    rawTable_->setColumnCount(int(width));
    QStringList letters;
    for (qsizetype c = 0; c < width; ++c)
        letters.append(xlsxColumnLetters(int(c)));
    // Labels are applied only to columns that exist, so this has to follow setColumnCount.
    rawTable_->setHorizontalHeaderLabels(letters);
    // Skipping 2 of 10 rows shades rows 0 and 1; skipping 5 of 3 is clamped to 3 and shades them
    // all.
    const int shaded = std::clamp(model_.ignoreFirstRows(), 0, int(raw.size()));
    const QColor shade = withOpacity(s.surfaceVariant, 0.9);
    const QColor grey = withOpacity(s.onSurface, 0.45);
    // Rows may differ in length. Cells past the width are cut off, and cells a short row lacks get
    // no item, so they stay unshaded.
    for (int r = 0; r < raw.size(); ++r)
        for (int c = 0; c < std::min(raw[r].size(), width); ++c) {
            auto *item = new QTableWidgetItem(raw[r][c]);
            if (r < shaded) {
                item->setBackground(shade);
                item->setForeground(grey);
            }
            // The table takes ownership of the item and deletes it at the next clear.
            rawTable_->setItem(r, c, item);
        }
}

} // namespace kto
