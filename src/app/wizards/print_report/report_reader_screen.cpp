#include "wizards/print_report/report_reader_screen.h"

#include "importers/print_report/flow_file_parser.h"
#include "importers/print_report/print_report_acl_command.h"
#include "importers/print_report/pdf_report_text.h"
#include "importers/print_report/print_report_import.h"
#include "importers/print_report/print_report_json.h"
#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/report_table_pane.h"
#include "wizards/print_report/report_text_pane.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The part after the last backslash or slash: the file name for titles and notices.
QString fileNameOf(const QString &path) {
    const qsizetype at = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(at + 1);
}

QString exceptionText(const QString &message) { return QStringLiteral("Exception: ") + message; }

// Reads a report's preview, or the whole of it, stopping when `stop` is set.
QString readReport(const QString &path, std::optional<int> maxLines, const std::shared_ptr<std::atomic<bool>> &stop) {
    if (isPdfReportPath(path))
        return extractTextFromPdfFile(path, maxLines, [stop](int, int) { return !stop->load(); });
    return readPrintReportSourceFile(path, maxLines);
}

} // namespace

bool showPdfImportWarningDialog(QWidget *parent) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Import PDF report"),
                    QStringLiteral("Before you continue:\n\n"
                                   "• Only text-based PDFs are supported. Scanned or image-only PDFs cannot be "
                                   "imported — OCR is not available.\n\n"
                                   "• Column alignment may be imperfect. Check amounts and other values against "
                                   "your source before relying on the imported data."),
                    QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    box.setDefaultButton(go);
    box.exec();
    return box.clickedButton() == go;
}

ReportReaderScreen::ReportReaderScreen(DuckDbManager &manager, ReportReaderScreenOptions options, QWidget *parent)
    : QDialog(parent), manager_(manager), options_(std::move(options)),
      stop_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("kto_report_reader_screen"));
    setWindowFlag(Qt::Window);
    prepareImportWizardWindow(this, parent);
    picker_ = [pdf = options_.pdfPreferred](QWidget *owner) {
        return FileDialogs::openFileName(owner, QStringLiteral("Select input report file"), QString(),
                                         pdf ? QStringLiteral("PDF files (*.pdf)") : QString());
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const ImportTitleBar bar = importTitleBar(this);
    title_ = bar.title;
    titleFolder_ = importFolderButton(QStringLiteral("Select input report file"), bar.bar);
    titleFolder_->setProperty("onAppBar", true);
    setImportFolderButtonAlert(titleFolder_, false); // drawn again in the bar's own colour
    connect(titleFolder_, &QToolButton::clicked, this, &ReportReaderScreen::pickFile);
    bar.layout->addWidget(titleFolder_);
    layout->addWidget(bar.bar);

    body_ = new QStackedWidget(this);
    auto *main = new QWidget;
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(16, 16, 16, 0);
    mainLayout->setSpacing(12);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    auto *fileColumn = new QVBoxLayout;
    fileColumn->addWidget(importHeading(QStringLiteral("Source data / file")));
    fileCard_ = new ImportFileCard(QStringLiteral("Select input report file"));
    connect(fileCard_->folderButton(), &QToolButton::clicked, this, &ReportReaderScreen::pickFile);
    fileColumn->addWidget(fileCard_);
    fileColumn->addStretch(1);
    cards->addLayout(fileColumn, 1);
    auto *tableColumn = new QVBoxLayout;
    tableColumn->addWidget(importHeading(options_.mode == AppMode::ACL_Raruzaziz
                                             ? QStringLiteral("ACL Zivavador Project")
                                             : QStringLiteral("Korvel Project")));
    auto *tableCard = importCard();
    auto *tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(14, 10, 14, 10);
    tableLayout->addWidget(importSmallLabel(QStringLiteral("Table name")));
    tableField_ = new QLineEdit(controller_.tableName());
    tableField_->setObjectName(QStringLiteral("kto_report_table_name"));
    tableField_->setPlaceholderText(QStringLiteral("Table name"));
    tableLayout->addWidget(tableField_);
    // Side by side the two cards end on one line.
    tableCard->setMinimumHeight(fileCard_->sizeHint().height());
    tableColumn->addWidget(tableCard);
    tableColumn->addStretch(1);
    cards->addLayout(tableColumn, 1);
    mainLayout->addLayout(cards);

    textPane_ = new ReportTextPane(controller_);
    tablePane_ = new ReportTablePane(controller_, options_.mode);
    panes_ = new ImportSplitPanes(textPane_, tablePane_);
    mainLayout->addWidget(panes_, 1);
    body_->addWidget(main);
    missing_ = new ImportLocalFileMissingPanel;
    connect(missing_, &ImportLocalFileMissingPanel::chooseAnotherRequested, this, &ReportReaderScreen::pickFile);
    body_->addWidget(missing_);
    layout->addWidget(body_, 1);

    footer_ = new ImportWizardFooter(options_.saveMode, this);
    footer_->setProgressSource([this] { return manager_.statementProgress(); });
    connect(footer_, &ImportWizardFooter::primaryClicked, this, [this] { options_.saveMode ? save() : importTable(); });
    connect(footer_, &ImportWizardFooter::closeClicked, this, &ReportReaderScreen::reject);
    connect(footer_, &ImportWizardFooter::cancelClicked, this, &ReportReaderScreen::cancelWork);
    layout->addWidget(footer_);

    // The field and the controller keep one name: a blank field leaves the controller's name as it was.
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!text.trimmed().isEmpty() && text.trimmed() != controller_.tableName())
            controller_.setTableName(text.trimmed());
    });
    connect(&controller_, &ReportReaderController::changed, this, [this] {
        if (tableField_->text() != controller_.tableName() &&
            !(tableField_->hasFocus() && tableField_->text().trimmed().isEmpty())) {
            tableField_->setText(controller_.tableName());
            tableField_->setCursorPosition(int(tableField_->text().size()));
        }
        refresh();
    });

    if (!options_.printReportJson.trimmed().isEmpty()) {
        expected_ = expectedFileInfoFromPrintReportJson(options_.printReportJson);
        try {
            restoredDefinition_ = extractPrintReportJsonPayload(options_.printReportJson);
        } catch (const std::exception &) {}
        QTimer::singleShot(0, this, [this] { restoreFromJson(options_.printReportJson); });
    } else if (!options_.initialFilePath.trimmed().isEmpty()) {
        QTimer::singleShot(0, this, [this] { openReportPath(options_.initialFilePath.trimmed()); });
    }
    refresh();
}

ReportReaderScreen::~ReportReaderScreen() { stop_->store(true); }

bool ReportReaderScreen::showsMissingPanel() const { return body_->currentWidget() == missing_; }

QString ReportReaderScreen::titleText() const {
    return title_->toolTip().isEmpty() ? title_->text() : title_->toolTip();
}

QString ReportReaderScreen::definitionJson() const {
    return options_.mode == AppMode::ACL_Raruzaziz ? generatePrintReportJson(controller_)
                                                   : generatePrintReportJsonForConfig(controller_);
}

void ReportReaderScreen::pickFile() {
    if (busy_)
        return;
    const QString path = picker_ ? picker_(this) : QString();
    if (!path.isEmpty())
        openReportPath(path);
}

void ReportReaderScreen::setBusy(bool busy, const QString &text) {
    busy_ = busy;
    footer_->setState(!busy && !controller_.fields().isEmpty() && controller_.dataLineCount() > 0, busy, text);
    // ACL is never stopped midway: while it imports, the button only tells why the screen waits.
    footer_->cancelButton()->setText(aclImporting_ ? QStringLiteral("Why can't I cancel?")
                                                   : QStringLiteral("Cancel import"));
    titleFolder_->setEnabled(!busy);
    fileCard_->folderButton()->setEnabled(!busy);
}

void ReportReaderScreen::restoreFromJson(const QString &json) {
    QString definition;
    try {
        definition = extractPrintReportJsonPayload(json);
        restoredDefinition_ = definition;
    } catch (const std::exception &error) {
        loadError_ = exceptionText(QString::fromUtf8(error.what()));
        refresh();
        emit loadFinished();
        return;
    }
    const std::optional<PrintReportExpectedFileInfo> info = expectedFileInfoFromPrintReportJson(definition);
    const QString path = info ? info->fromFile : QString();
    if (path.isEmpty()) {
        loadError_ = exceptionText(QStringLiteral("import.fromFile is required"));
        refresh();
        emit loadFinished();
        return;
    }
    const int generation = ++generation_;
    stop_->store(false);
    setBusy(true, QStringLiteral("Reading report..."));
    runInBackground<QString>(
        this, [path, stop = stop_] { return readReport(path, kPreviewLines, stop); },
        [this, generation, path, definition](std::optional<QString> text, const QString &error) {
            if (generation != generation_)
                return;
            setBusy(false);
            if (!text) {
                loadError_ = exceptionText(error);
                refresh();
                emit loadFinished();
                return;
            }
            try {
                loadPrintReportFromJson(
                    controller_, definition, [&](const QString &, std::optional<int>) { return *text; }, path,
                    kPreviewLines, options_.initialTableName);
                loadError_.reset();
            } catch (const std::exception &e) {
                loadError_ = exceptionText(QString::fromUtf8(e.what()));
            }
            refresh();
            emit loadFinished();
        });
}

void ReportReaderScreen::openReportPath(const QString &path) {
    if (fileNameOf(path).toLower().contains(QLatin1String("flow"))) {
        openFlowFile(path);
        return;
    }
    const bool restore = loadError_ && restoredDefinition_ && !restoredDefinition_->trimmed().isEmpty();
    const int generation = ++generation_;
    stop_->store(false);
    setBusy(true, isPdfReportPath(path) ? QStringLiteral("Reading PDF...") : QStringLiteral("Reading report..."));
    runInBackground<QString>(
        this, [path, stop = stop_] { return readReport(path, kPreviewLines, stop); },
        [this, generation, path, restore](const std::optional<QString> &text, const QString &error) {
            if (generation != generation_)
                return; // a later pick replaced this read
            setBusy(false);
            finishLoad(path, text, error, restore);
        });
}

void ReportReaderScreen::openFlowFile(const QString &path) {
    // A flow section file is only parsed and named; the report and its definition stay as they are.
    const int generation = ++generation_;
    setBusy(true, QStringLiteral("Reading flow file..."));
    runInBackground<FlowFileSection>(
        this, [path] { return parseFlowFile(path); },
        [this, generation](std::optional<FlowFileSection> flow, const QString &error) {
            if (generation != generation_)
                return;
            setBusy(false);
            if (flow)
                Notice::show(this,
                             QStringLiteral("Flow file parsed successfully: ") +
                                 flow->flowName.value_or(QStringLiteral("Unknown")),
                             ThemeHelper::getSuccessColor(), 3000);
            else
                Notice::show(this, QStringLiteral("Error parsing flow file: ") + exceptionText(error),
                             ThemeHelper::getErrorColor(), 5000);
            emit loadFinished();
        });
}

void ReportReaderScreen::finishLoad(const QString &path, const std::optional<QString> &text, const QString &error,
                                    bool restore) {
    QString failure = error;
    if (text) {
        try {
            if (restore) {
                // Nothing loaded yet: the controller's name is only the default, so the task's own name (or
                // the definition's) stays rather than "i_Report".
                const QString name = controller_.fromFile() && !controller_.tableName().trimmed().isEmpty()
                                         ? controller_.tableName()
                                         : options_.initialTableName;
                loadPrintReportFromJson(
                    controller_, restoredDefinition_->trimmed(),
                    [&](const QString &, std::optional<int>) { return *text; }, path, kPreviewLines, name);
            } else {
                controller_.loadReportFromText(*text, path, kPreviewLines);
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (text && failure.isEmpty()) {
        loadError_.reset();
        // The piece after the file's last line feed is no line of the file.
        const QList<ReportLine> &lines = controller_.lines();
        const qsizetype n =
            lines.size() - (lines.size() < kPreviewLines && !lines.isEmpty() && lines.last().text.isEmpty() ? 1 : 0);
        const QString source =
            fileNameOf(path).toLower().endsWith(QLatin1String(".pdf")) ? QStringLiteral("PDF") : QStringLiteral("file");
        QString notice;
        if (restore)
            notice = n < kPreviewLines
                         ? QStringLiteral("Restored saved field settings · loaded %1 lines").arg(n)
                         : QStringLiteral("Restored saved field settings · showing first %1 lines").arg(n);
        else
            notice = n < kPreviewLines ? QStringLiteral("Loaded %1 lines from %2").arg(n).arg(source)
                                       : QStringLiteral("Showing first %1 lines from %2 (preview)").arg(n).arg(source);
        showImportNotice(this, notice, false);
    } else {
        loadError_ = exceptionText(failure);
        PrintReportExpectedFileInfo info;
        info.fromFile = path;
        const QString typed = tableField_->text().trimmed();
        info.toTable = !typed.isEmpty() ? typed : expected_ ? expected_->toTable : QString();
        if (expected_)
            info.fields = expected_->fields;
        expected_ = info;
    }
    refresh();
    emit loadFinished();
}

void ReportReaderScreen::refresh() {
    const std::optional<QString> name = controller_.currentFileName();
    QString title = name && !name->isEmpty() ? fileNameOf(*name)
                                             : (options_.pdfPreferred ? QStringLiteral("Import PDF Report")
                                                                      : QStringLiteral("Import Print Report"));
    if (loadError_ && expected_ && !expected_->fromFile.trimmed().isEmpty())
        title = fileNameOf(expected_->fromFile);
    setImportElidedText(title_, title);
    setWindowTitle(title);
    const bool hasFile = controller_.fromFile().has_value();
    if (hasFile)
        fileCard_->setFile(fileNameOf(*controller_.fromFile()), QDir::toNativeSeparators(*controller_.fromFile()));
    else
        fileCard_->setNoFile(options_.pdfPreferred ? QStringLiteral("Choose a PDF report file to begin.")
                                                   : QStringLiteral("Choose a print report or PDF file to begin."),
                             !loadError_);
    if (loadError_) {
        ImportLocalFileMissingInfo info;
        info.title = *loadError_;
        info.missingPath = expected_ ? expected_->fromFile : QString();
        info.chooseButtonLabel =
            options_.pdfPreferred ? QStringLiteral("Choose another PDF") : QStringLiteral("Choose another file");
        const QString table = expected_ && !expected_->toTable.trimmed().isEmpty() ? expected_->toTable.trimmed()
                                                                                   : tableField_->text().trimmed();
        info.details = {{QStringLiteral("Output table"), table}};
        if (expected_)
            for (const auto &[fieldName, type] : expected_->fields)
                info.expectedFields.append({fieldName, type});
        if (!info.expectedFields.isEmpty())
            info.note = QStringLiteral("Choose a replacement report file. Field definitions from this flow task remain "
                                       "until you redefine them.");
        missing_->setInfo(info);
        body_->setCurrentWidget(missing_);
    } else {
        body_->setCurrentWidget(body_->widget(0));
    }
    footer_->setState(!busy_ && !controller_.fields().isEmpty() && controller_.dataLineCount() > 0, busy_);
}

void ReportReaderScreen::importTable() {
    if (busy_)
        return;
    if (controller_.fields().isEmpty() || controller_.dataLineCount() == 0) {
        showImportNotice(this, QStringLiteral("Define at least one field and have data lines to import."), false);
        return;
    }
    if (options_.mode == AppMode::ACL_Raruzaziz) {
        // ACL Zivavador builds the table itself from the IMPORT PRINT command; the screen stays open when
        // the run cannot start, so the definition is not lost.
        if (!options_.aclImport) {
            showImportNotice(this, QStringLiteral("Import is only available when opened from the main app."), false);
            return;
        }
        // A filter the command cannot write selects other lines in ACL: said before ACL builds the table.
        if (const QStringList notes = printReportAclFilterNotes(controller_); !notes.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("ACL Keeps Other Lines"),
                            notes.join(QStringLiteral("\n\n")), QMessageBox::NoButton, this);
            box.setObjectName(QStringLiteral("aclFilterQuestion"));
            QPushButton *importAnyway = box.addButton(QStringLiteral("Import Anyway"), QMessageBox::AcceptRole);
            importAnyway->setObjectName(QStringLiteral("aclFilterImportAnyway"));
            QPushButton *back = box.addButton(QStringLiteral("Change the Filter"), QMessageBox::RejectRole);
            box.setDefaultButton(back);
            box.exec();
            if (box.clickedButton() != importAnyway)
                return;
        }
        // The screen stays until ACL has imported the table: when finishing fails, the user's fields and
        // filters are still here to try again.
        QString failure;
        const QString json = definitionJson();
        aclImporting_ = true;
        setBusy(true, QStringLiteral("ACL is importing the report..."));
        const QPointer<ReportReaderScreen> self(this);
        const bool started =
            options_.aclImport(json, &failure, [self, json](const std::optional<QString> &importFailure) {
                if (!self)
                    return;
                self->aclImporting_ = false;
                self->setBusy(false);
                if (importFailure) {
                    showImportNotice(self, *importFailure, true);
                    return;
                }
                self->result_ = ReportReaderResult{self->controller_.tableName(), {}, json};
                for (const print_report::FieldDefinition &field : self->controller_.fields())
                    self->result_->fieldNames.append(field.name);
                self->accept();
            });
        if (!started) {
            aclImporting_ = false;
            setBusy(false);
            if (!failure.isEmpty())
                showImportNotice(this, failure, true);
        }
        return;
    }
    // The table goes into the open project; without one the screen stays open with the definition.
    if (options_.projectPath.trimmed().isEmpty()) {
        Notice::show(this, QStringLiteral("Open a Korvel project first to import the table."),
                     ThemeHelper::getWarningColor());
        return;
    }
    const QString json = definitionJson();
    const QString table = controller_.tableName();
    if (replaceAgreedFor_ != table) {
        if (lookingUpTable_)
            return;
        lookingUpTable_ = true;
        whenProjectTableMayBeReplaced(
            this, manager_, options_.projectPath, table,
            [this, table](bool agreed) {
                lookingUpTable_ = false;
                if (!agreed)
                    return;
                replaceAgreedFor_ = table;
                importTable();
            },
            [this, table](bool exists) { replacedTable_ = exists ? table : QString(); });
        return;
    }
    replaceAgreedFor_.reset();
    stop_->store(false);
    importing_ = true;
    auto steps = std::make_shared<ImportProgress>();
    footer_->setStepProgressSource([steps] { return steps->shown(std::nullopt); });
    setBusy(true, QStringLiteral("Importing ") + table + QString::fromUtf8("\u2026"));
    runInBackground<PrintReportImportResult>(
        this,
        [manager = manager_.share(), projectPath = options_.projectPath.trimmed(), json, table, stop = stop_, steps] {
            try {
                manager->ensureOpen(DuckDbManager::normalizePath(projectPath));
                PrintReportImportOptions options;
                options.steps = steps;
                options.readProgress = [stop](int, int) { return !stop->load(); };
                options.loadProgress = [stop](const PrintReportLoadProgress &) { return !stop->load(); };
                return importPrintReportToDuckDb(*manager, json, table, QStringLiteral("print_report_import"),
                                                 std::nullopt, std::nullopt, options);
            } catch (const std::exception &e) {
                throw std::runtime_error(failureText(e).toStdString());
            }
        },
        [this, json, table](std::optional<PrintReportImportResult> loaded, const QString &error) {
            importing_ = false;
            setBusy(false);
            if (!loaded) {
                refresh();
                showImportFailure(this, stop_->load(), QStringLiteral("Import failed: ") + error, replacedTable_);
                emit importFinished();
                return;
            }
            result_ = ReportReaderResult{table, {}, json, loaded->rowCount, loaded->emptiedValueCount};
            for (const print_report::FieldDefinition &field : controller_.fields())
                result_->fieldNames.append(field.name);
            emit importFinished();
            accept();
        });
}

void ReportReaderScreen::save() {
    if (busy_ || controller_.fields().isEmpty() || controller_.dataLineCount() == 0)
        return;
    result_ = ReportReaderResult{controller_.tableName(), {}, definitionJson()};
    for (const print_report::FieldDefinition &field : controller_.fields())
        result_->fieldNames.append(field.name);
    accept();
}

void ReportReaderScreen::cancelWork() {
    if (!busy_)
        return;
    if (aclImporting_)
        return tellAclGoesOn();
    stop_->store(true);
    if (importing_)
        manager_.cancelActiveOperation();
}

// ACL is never stopped midway (it would leave a half-written data file); its end closes the screen.
void ReportReaderScreen::tellAclGoesOn() {
    showImportNotice(
        this, QStringLiteral("ACL is still importing the report; this screen closes when it has finished."), false);
}

void ReportReaderScreen::reject() {
    if (aclImporting_)
        return tellAclGoesOn();
    // Work in flight would lose its outcome with the page; Cancel stops it first.
    if (busy_) {
        cancelWork();
        return;
    }
    QDialog::reject();
}

} // namespace kto
