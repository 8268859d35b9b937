/*
 * Lets the user pick the source of an import task, run the matching wizard and save the outcome.
 * The state lives in an ImportDataEditorModel; each change goes into the model first and refresh()
 * then redraws the labels and the field list from it and reports whether saving is possible.
 * Wizards are looked up by source kind in one registry shared by the process. For a CSV source the
 * fields may also be guessed in the background, and that result is used when the input is still
 * the one it was started for. The dialog function at the end connects the editor to the task
 * session.
 */
#include "editors/import_data_editor.h"

#include "builder/builder_controller.h"
#include "editors/task_editor_dialogs.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/progress_ring.h"
#include "widgets/rebuilt_layout.h"
#include "wizards/import_wizard_launcher.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QHash<int, ImportWizardLauncher> &wizards() {
    // Built on the first call, so a registration made during static initialisation elsewhere still
    // finds the map ready. The kind is cast to int to serve as the hash key.
    static QHash<int, ImportWizardLauncher> launchers{
        {int(ImportSourceKind::csv), &openCsvWizardForImportData},
        {int(ImportSourceKind::parquet), &openParquetWizardForImportData},
        {int(ImportSourceKind::excel), &openExcelWizardForImportData},
        {int(ImportSourceKind::googleSheets), &openGoogleSheetsWizardForImportData},
        {int(ImportSourceKind::json), &openJsonWizardForImportData},
        {int(ImportSourceKind::restApi), &openRestApiWizardForImportData},
        {int(ImportSourceKind::printReport), &openPrintReportReaderForImportData}};
    return launchers;
}

QLabel *smallText(const QString &text, const QColor &color) {
    auto *label = new QLabel(text);
    // A label guesses its format by default, so a table name or error text holding something like
    // <b> would otherwise be drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

} // namespace

// Inserting under a kind that already has a launcher replaces it, so the last registration wins.
void registerImportWizard(ImportSourceKind kind, const ImportWizardLauncher &launcher) {
    wizards().insert(int(kind), launcher);
}

// The widgets are created before refresh() runs, because refresh() writes to the labels and fills
// fieldsArea_. The canSaveChanged it emits here reaches nobody yet, so whoever creates the editor
// has to read canSave() once for the starting state.
ImportDataEditor::ImportDataEditor(ImportDataEditorModel model, ImportWizardRequest context, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), context_(std::move(context)) {
    setObjectName(QStringLiteral("importDataEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Import from: "));
    QFont medium = label->font();
    medium.setWeight(QFont::Medium);
    label->setFont(medium);
    kind_ = new QComboBox;
    kind_->setObjectName(QStringLiteral("importKind"));
    QList<ImportSourceKind> kinds = offeredImportSourceKinds(context_.mode);
    // A kind offered only in the other mode stays what the task has.
    if (!kinds.contains(model_.kind()))
        kinds.append(model_.kind());
    for (ImportSourceKind kind : kinds)
        kind_->addItem(importSourceKindName(kind), int(kind));
    // The item data holds the kind as an int. Lookups go by that value and not by position, as the
    // offered list differs between modes.
    kind_->setCurrentIndex(kind_->findData(int(model_.kind())));
    auto *settings = new QPushButton(QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("importSettings"));
    settings->setIcon(MaterialIcons::icon(QStringLiteral("settings"), ThemeHelper::getOnPrimaryColor()));
    row->addWidget(label);
    row->addWidget(kind_, 1);
    row->addWidget(settings);
    column->addLayout(row);
    const QColor darkGrey = ThemeHelper::getSecondaryTextColor();
    info_ = smallText(QString(), darkGrey);
    info_->setObjectName(QStringLiteral("importInfo"));
    // Room for two lines and 2 spare pixels: with a line spacing of 15 the label stops at 32
    // pixels, however long the text is.
    info_->setMaximumHeight(info_->fontMetrics().lineSpacing() * 2 + 2);
    tableName_ = smallText(QString(), darkGrey);
    tableName_->setObjectName(QStringLiteral("importTableName"));
    error_ = smallText(QString(), ThemeHelper::getErrorColor());
    error_->setObjectName(QStringLiteral("importError"));
    column->addWidget(info_);
    column->addWidget(tableName_);
    column->addWidget(error_);
    fieldsArea_ = new QVBoxLayout;
    column->addLayout(fieldsArea_);
    column->addStretch();
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
    // setKind() can move the selection without calling itself again.
    connect(kind_, &QComboBox::activated, this,
            [this](int index) { setKind(ImportSourceKind(kind_->itemData(index).toInt())); });
    connect(settings, &QPushButton::clicked, this, &ImportDataEditor::openSettings);
    refresh();
}

void ImportDataEditor::setKind(ImportSourceKind kind) {
    model_.setKind(kind);
    kind_->setCurrentIndex(kind_->findData(int(kind)));
    refresh();
}

// Runs guessCsvFields() off the user interface and puts its answer into the model. The first
// refresh() shows the progress ring, the second one the fields or the error.
void ImportDataEditor::startFieldGuessIfWanted() {
    if (!model_.wantsFieldGuessAtStart())
        return;
    guessing_ = true;
    refresh();
    // Input and folder are copied, so the background work doesn't touch the model, which the user
    // can change meanwhile.
    const ImportDataInputState input = model_.input();
    const QString folder = model_.projectFolder();
    runInBackground<CsvFieldGuess>(
        this, [input, folder] { return guessCsvFields(input.path, input.delimiter, input.ignoreRows, folder); },
        [this, input](std::optional<CsvFieldGuess> guess, const QString &error) {
            // Cleared even when the answer is dropped below, or the progress ring would stay.
            guessing_ = false;
            // An answer for outdated input is ignored. If the user sets another delimiter through
            // the wizard while the guess runs, the inputs differ and the wizard's fields stay.
            if (model_.kind() == ImportSourceKind::csv && model_.input() == input)
                model_.applyFieldGuess(guess ? *guess
                                             : CsvFieldGuess{{}, QStringLiteral("Error loading CSV fields: ") + error});
            refresh();
        });
}

// Builds a request from the model, runs the wizard and stores what it returns. Leaving the wizard
// without a result changes nothing.
void ImportDataEditor::openSettings() {
    // A kind that isn't registered yields an empty std::function, which tests as false below.
    const ImportWizardLauncher launcher = wizards().value(int(model_.kind()));
    if (!launcher) {
        emit wizardUnavailable(QStringLiteral("The ") + importSourceKindName(model_.kind()) +
                               QStringLiteral(" import wizard is not available yet."));
        return;
    }
    // The context is copied for each opening, so the path, fields and JSON of one run don't carry
    // over into the next.
    ImportWizardRequest request = context_;
    request.kind = model_.kind();
    request.delimiter = model_.input().delimiter;
    request.ignoreRows = model_.input().ignoreRows;
    request.tableName = model_.currentTableName();
    // A source the first run refuses is not handed to a wizard, which would open and show it.
    // The wizard opens the file the run reads, and a path of the project's folder stays as it was written.
    const QString given = model_.input().path;
    const QString source = importSourcePath(given, model_.projectFolder());
    if (!model_.withholdsSource()) {
        request.path = source;
        request.fields = model_.fields();
        request.json = model_.currentJson();
    }
    // The editor can be destroyed while the wizard is open. The guard is tested before any member
    // is used again.
    QPointer<ImportDataEditor> guard(this);
    const std::optional<ImportWizardResult> result = launcher(window(), request);
    if (!guard || !result)
        return; // a result that comes back after the editor closed is dropped
    // Delimited files come back as path, delimiter and skipped rows, the other kinds as a JSON
    // definition. If the task says data/a.csv and the wizard returns the same resolved file,
    // data/a.csv is stored again; another file is stored with the path the wizard gave.
    if (model_.kind() == ImportSourceKind::csv || model_.kind() == ImportSourceKind::parquet)
        model_.setDelimitedResult(result->path == source && !given.isEmpty() ? given : result->path, result->delimiter,
                                  result->ignoreRows, result->tableName, result->fields);
    else
        model_.setWizardResult(model_.kind(), result->json, result->tableName, result->fields);
    refresh();
    if (model_.kind() == ImportSourceKind::printReport)
        emit printReportApplied(*result);
}

// Redraws everything that depends on the model, so it has to follow each change to it. Calling it
// again is harmless, as the field area is emptied before it is refilled.
void ImportDataEditor::refresh() {
    info_->setText(model_.infoLine());
    tableName_->setText(model_.tableNameLine());
    tableName_->setVisible(!model_.tableNameLine().isEmpty());
    const QString error = model_.errorText();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    clearRebuiltLayout(fieldsArea_);
    if (model_.kind() == ImportSourceKind::csv) {
        // Fields the task holds of a source its first run refuses were read from that source (when the flow was
        // loaded): they are not shown as its fields, as nothing of it is.
        const FieldList fields = model_.withholdsSource() ? FieldList() : model_.fields();
        if (!fields.isEmpty()) {
            auto *heading = new QLabel(QStringLiteral("Detected Fields:"));
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            fieldsArea_->addWidget(heading);
        }
        // A running guess comes before the other two cases, so the message about missing fields
        // doesn't appear while the answer is still open. With an empty path or a withheld source,
        // none of the three is shown.
        if (guessing_) {
            fieldsArea_->addWidget(new QLabel(QStringLiteral("Loading CSV fields...")));
            fieldsArea_->addWidget(new ProgressRing(24, 3, ThemeHelper::getPrimaryColor()), 0, Qt::AlignLeft);
        } else if (!fields.isEmpty()) {
            auto *count = smallText(QString::number(fields.size()) + QStringLiteral(" fields"),
                                    ThemeHelper::getSecondaryTextColor());
            count->setObjectName(QStringLiteral("importFieldCount"));
            fieldsArea_->addWidget(count);
            fieldsArea_->addWidget(taskEditorFieldList(fields, true));
        } else if (!model_.input().path.isEmpty() && !model_.withholdsSource()) {
            auto *none = new QLabel(QStringLiteral("No fields detected. Please check the CSV file format."));
            none->setObjectName(QStringLiteral("importNoFields"));
            QFont italic = none->font();
            italic.setItalic(true);
            none->setFont(italic);
            fieldsArea_->addWidget(none);
        }
    }
    emit canSaveChanged(model_.canSave());
}

namespace {

// The folder the run reads a relative path from: the open Korvel project's.
QString projectFolderOf(TaskEditorSession &session) {
    // A project at /work/sales/project.db gives /work/sales. In the other mode, or with a blank
    // project path, the result is an empty string.
    const QString project = session.controller().session().ktoProjectPath.value_or(QString()).trimmed();
    return session.mode() == AppMode::Quindle && !project.isEmpty() ? QFileInfo(project).absolutePath() : QString();
}

} // namespace

// Needs a session that holds a task, since the pointer is dereferenced at once. The task reference
// is read only while the dialog is set up, before its event loop can change the task.
void showImportDataEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    // The values are matched by position, so their order has to follow the members of
    // ImportDataEditorInputs.
    const ImportDataEditorInputs inputs{task.name,
                                        task.inputData,
                                        task.getOutputFields(),
                                        task.outputTableName,
                                        task.printReportJson,
                                        task.excelImportJson,
                                        task.restApiImportJson,
                                        task.jsonImportJson,
                                        task.googleSheetsImportJson,
                                        session.mode(),
                                        projectFolderOf(session),
                                        session.controller().unreviewedAiTaskRefusals(task.id)};
    ImportWizardRequest context;
    context.mode = session.mode();
    context.manager = &session.manager();
    context.projectDatabasePath = session.controller().session().ktoProjectPath.value_or(QString());
    QDialog dialog(session.page());
    dialog.setObjectName(QStringLiteral("importDataEditorDialog"));
    auto *editor = new ImportDataEditor(ImportDataEditorModel(inputs), context);
    const TaskEditorFrame frame = buildTaskEditorFrame(dialog, session, task.name, editor, 500, 0.8);
    // The minimum must not exceed the maximum the frame may have set: with a maximum of 400 the
    // minimum becomes 400 and not 480.
    dialog.setMinimumWidth(std::min(480, dialog.maximumWidth()));
    // Sets the starting state by hand, as the signal sent by the constructor came before the
    // connection on the next statement.
    frame.saveButton->setEnabled(editor->model().canSave());
    QObject::connect(editor, &ImportDataEditor::canSaveChanged, frame.saveButton, &QPushButton::setEnabled);
    QObject::connect(editor, &ImportDataEditor::wizardUnavailable, &dialog,
                     [&session](const QString &text) { session.notice(text, NoticeTone::warning, 4); });
    QObject::connect(editor, &ImportDataEditor::printReportApplied, &dialog, [&session](const ImportWizardResult &r) {
        session.applyPrintReport(r.tableName, r.columnNames, r.json);
    });
    // Capturing locals by reference works because exec() below keeps this function's frame alive
    // as long as the button can be clicked.
    QObject::connect(frame.saveButton, &QPushButton::clicked, &dialog, [&] {
        if (!editor->model().canSave())
            return;
        session.save(editor->model().saveResult());
        dialog.accept();
    });
    // Comes after the connections, so that the refreshes of the guess reach the Save button, and
    // before exec(), which doesn't return until the dialog closes.
    editor->startFieldGuessIfWanted();
    dialog.exec();
}

} // namespace kto
