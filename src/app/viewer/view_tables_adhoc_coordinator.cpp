#include "viewer/view_tables_adhoc_coordinator.h"

#include "builder/builder_controller.h"
#include "builder/duckdb_variables_dialog.h"
#include "charts/benford_results_dialog.h"
#include "editors/benford_analysis_editor.h"
#include "editors/comments_editor.h"
#include "editors/count_editor.h"
#include "editors/crosstab_editor.h"
#include "editors/define_field_editor.h"
#include "editors/duplicates_editor.h"
#include "editors/extract_data_editor.h"
#include "editors/join_table_editor.h"
#include "editors/sequence_running_totals_editors.h"
#include "editors/sort_set_variable_editors.h"
#include "editors/summarize_editor.h"
#include "editors/task_details_dialog.h"
#include "editors/task_edit_apply.h"
#include "editors/task_edit_popup_header.h"
#include "editors/total_statistics_editors.h"
#include "model/codecs/benford_task_config.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "project/result_row.h"
#include "project/table_metadata_registry.h"
#include "sqlgen/sql_utils.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "viewer/view_tables_adhoc_dialog.h"
#include "widgets/notice.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace kto {

AdhocTaskEditorSession::AdhocTaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                                               const TaskEditorEntry &entry, RaruzazizTask task, QString table,
                                               std::function<QString(const TaskEditResult &)> run)
    : TaskEditorSession(controller, manager, page, task.id, entry), task_(std::move(task)), table_(std::move(table)),
      run_(std::move(run)) {}

void AdhocTaskEditorSession::requestUpdateFieldFlow(QDialog *) {
    notice(QStringLiteral("The fields come from the table itself here: there is no field flow to update."),
           NoticeTone::warning);
}

QString AdhocTaskEditorSession::save(const TaskEditResult &result) { return run_ ? run_(result) : QString(); }

bool AdhocTaskEditorSession::requestDelete(QDialog *) {
    notice(QStringLiteral("A task run from the table view is not on a flow: there is nothing to delete."),
           NoticeTone::warning);
    return false;
}

namespace {

// A type's editor in its embedded form: its fields only, over the table's described fields, with no task
// variables, starting from what a run on the table starts with.
TaskEditorView *embeddedEditor(const AdhocTaskKind &kind, const AdhocDialogSpec &spec, const QString &table,
                               const RaruzazizTask &start, const QString &projectPath, DuckDbManager &manager) {
    const FieldList fields = start.getPrimaryInputFields();
    const QString &title = spec.editorTitle;
    const QString filter = start.filter;
    const FieldVariableF2Scope::Options picker{
        .fields = fields,
        .projectPath = projectPath.isEmpty() ? std::nullopt : std::optional<QString>(projectPath),
        .database = &manager};
    switch (kind.type) {
    case TaskType::extractData:
        return new ExtractDataEditor(ExtractDataEditorModel({.taskName = title,
                                                             .storedFilter = filter,
                                                             .inputFields = fields,
                                                             .quindleMode = true,
                                                             .showOutputTableSection = false}),
                                     {}, true, projectPath, &manager);
    case TaskType::sortData: return new SortDataEditor(SortDataEditorModel(title, start.inputData, fields), true);
    case TaskType::duplicates: return new DuplicatesEditor(DuplicatesEditorModel(title, {}, fields), true);
    case TaskType::summarize: return new SummarizeEditor(SummarizeEditorModel(title, {}, fields, true), true);
    case TaskType::sequence: return new SequenceEditor(SequenceEditorModel(title, {}, fields), true);
    case TaskType::crosstab: return new CrosstabEditor(CrosstabEditorModel(title, {}, fields, true), title, true);
    case TaskType::defineField: {
        SessionVariableTypeReader sessionTypes;
        if (!projectPath.isEmpty())
            sessionTypes = [database = &manager, projectPath](const QString &name) {
                return DuckDbTypeInference::readSessionVariableDuckType(*database, projectPath, name);
            };
        return new DefineFieldEditor(DefineFieldEditorModel({.taskName = title,
                                                             .inputFields = fields,
                                                             .quindleMode = true,
                                                             .sessionTypes = sessionTypes,
                                                             .project = &manager}),
                                     {.embedded = true,
                                      .projectPath = projectPath,
                                      .database = &manager,
                                      .sourceTable = table,
                                      .feedingTables = {table}});
    }
    case TaskType::setVariable: {
        SetVariableEditorModel model(title, {}, fields, {}, false);
        model.setTypeProbe(SetVariableEditorModel::projectTypeProbe(manager));
        return new SetVariableEditor(std::move(model), picker, true);
    }
    case TaskType::comments: return new CommentsEditor(CommentsEditorModel(title, {}), fields, {}, true);
    case TaskType::count:
        return new CountEditor(CountEditorModel(title, filter), fields, {}, false, true, projectPath, &manager);
    case TaskType::total: return new TotalEditor(TotalEditorModel(title, {}, filter, fields), picker, true);
    case TaskType::statistics:
        // The table view's statistics set bare session names (vMin, not vMin.Task003).
        return new StatisticsEditor(StatisticsEditorModel(title, {}, filter, fields, false, false), picker, true);
    case TaskType::benfordAnalysis:
        return new BenfordAnalysisEditor(BenfordAnalysisEditorModel({.taskName = title,
                                                                     .configText = start.inputData,
                                                                     .inputFields = fields,
                                                                     .showOutputTableSection = false}),
                                         {}, true);
    default: return nullptr;
    }
}

} // namespace

ViewTablesAdhocCoordinator::ViewTablesAdhocCoordinator(BuilderController &controller, DuckDbManager &manager,
                                                       QWidget *page)
    : QObject(page), controller_(controller), manager_(manager), page_(page) {}

void ViewTablesAdhocCoordinator::say(const QString &text, bool error, QWidget *over) {
    if (noticeSink) {
        noticeSink(text, error);
        return;
    }
    if (QWidget *anchor = over ? over : page_.data())
        Notice::show(anchor, text, error ? AppTheme::current().scheme.error : QColor(0xEF, 0x6C, 0x00));
}

QString ViewTablesAdhocCoordinator::projectPath() const {
    return controller_.session().ktoProjectPath.value_or(QString()).trimmed();
}

bool ViewTablesAdhocCoordinator::confirmReplacing(const QString &table, QWidget *parent) {
    if (confirmReplace)
        return confirmReplace(table);
    return QMessageBox::question(parent ? parent : page_.data(), QStringLiteral("Replace table"),
                                 QStringLiteral("A table named \"") + table +
                                     QStringLiteral("\" already exists. Replace it with the result?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ViewTablesAdhocCoordinator::openEmbedded(const QString &typeName, const AdhocTaskKind &kind,
                                              const AdhocDialogSpec &spec, const QString &table,
                                              const QString &viewFilter) {
    FieldList fields;
    try {
        fields = ViewTablesAdhoc::describeTableFields(manager_, table);
    } catch (const std::exception &) {
        return; // the table has gone: nothing to open
    }
    const QString path = projectPath();
    const RaruzazizTask start = ViewTablesAdhoc::startingTask(kind, table, fields, viewFilter);
    TaskEditorView *editor = embeddedEditor(kind, spec, table, start, path, manager_);
    if (!editor)
        return;
    const QString defaultOutput = kind.output == AdhocTaskKind::Output::table
                                      ? ViewTablesAdhoc::defaultOutputName(kind, table, fields)
                                      : QString();
    ViewTablesAdhocDialog dialog(typeName, table, spec, editor, defaultOutput, path, page_);
    const bool benford = kind.type == TaskType::benfordAnalysis;
    if (benford && parseBenfordInputData(start.inputData).benfordField.isEmpty())
        dialog.disableRun(); // no numeric field to analyse
    AdhocRun prepared;
    TaskEditResult result;
    dialog.onRun = [&](const QVariantMap &capture, const QString &output) -> QString {
        result = ViewTablesAdhoc::resultFromCapture(kind, capture, output);
        prepared = ViewTablesAdhoc::prepare(kind, table, fields, result, controller_.settings(), path, tableNames());
        if (!prepared.refusal.isEmpty()) {
            say(prepared.refusal, prepared.refusalIsError, &dialog); // the dialog stays open with what was entered
            return prepared.refusal;
        }
        // Asked while the dialog is still open, so declining loses nothing typed.
        if (prepared.replacesTable) {
            if (!confirmReplacing(prepared.outputTable, &dialog))
                return QStringLiteral("declined");
            prepared.replacesTable = false;
        }
        return {};
    };
    if (dialog.exec() != QDialog::Accepted || !page_)
        return;
    if (benford) {
        const BenfordTaskConfig config = parseBenfordInputData(result.configuration);
        run(prepared, &kind, table, config.benfordField.trimmed(), config.benfordLeadingDigitCount);
    } else {
        run(prepared, &kind, table);
    }
}

QStringList ViewTablesAdhocCoordinator::tableNames() const { return controller_.session().ktoTableNames; }

void ViewTablesAdhocCoordinator::openTask(const QString &typeName, const QString &table, const QString &viewFilter) {
    if (typeName == QLatin1String("Append")) {
        openAppend(table);
        return;
    }
    if (typeName == QLatin1String("Join Table")) {
        openJoin(table);
        return;
    }
    const AdhocTaskKind *kind = ViewTablesAdhoc::kindFor(typeName);
    if (!kind) {
        say(ViewTablesAdhoc::notAvailableText(typeName));
        return;
    }
    const AdhocDialogSpec spec = ViewTablesAdhoc::dialogSpec(*kind, table);
    if (spec.form == AdhocDialogSpec::Form::embedded) {
        openEmbedded(typeName, *kind, spec, table, viewFilter);
        return;
    }
    // The editors are the flow's own: one that has not landed is reported as the details dialog does.
    const TaskEditorEntry *entry = TaskEditorRegistry::find(typeName);
    if (!entry)
        entry = TaskEditorRegistry::find(kind->typeName);
    const TaskEditorOpener opener = entry ? taskEditorOpener(entry->editor) : nullptr;
    if (!entry || !opener) {
        say(typeName + QStringLiteral(": ") + TaskDetailsDialog::notAvailableText());
        return;
    }
    FieldList fields;
    try {
        fields = ViewTablesAdhoc::describeTableFields(manager_, table);
    } catch (const std::exception &) {
        return; // the table has gone: nothing to open
    }
    RaruzazizTask task = ViewTablesAdhoc::startingTask(*kind, table, fields, viewFilter);
    QPointer<ViewTablesAdhocCoordinator> self(this);
    AdhocTaskEditorSession session(
        controller_, manager_, page_, *entry, task, table,
        [self, kind, table, fields](const TaskEditResult &result) -> QString {
            if (!self)
                return {};
            const QString path = self->controller_.session().ktoProjectPath.value_or(QString());
            const AdhocRun prepared = ViewTablesAdhoc::prepare(*kind, table, fields, result,
                                                               self->controller_.settings(), path, self->tableNames());
            if (!prepared.refusal.isEmpty())
                return prepared.refusal; // shown in the editor, which stays open with the user's input
            if (kind->type == TaskType::benfordAnalysis) {
                const BenfordTaskConfig benford = parseBenfordInputData(result.configuration);
                self->run(prepared, kind, table, benford.benfordField.trimmed(), benford.benfordLeadingDigitCount);
            } else {
                self->run(prepared, kind, table);
            }
            return {};
        });
    opener(session);
}

bool ViewTablesAdhocCoordinator::run(const AdhocRun &prepared, const AdhocTaskKind *kind, const QString &table,
                                     const QString &benfordField, int benfordDigits) {
    if (prepared.sql.isEmpty()) {
        if (!prepared.refusal.isEmpty())
            say(prepared.refusal, prepared.refusalIsError);
        return false;
    }
    if (controller_.runState().isRunning()) {
        say(QStringLiteral("Another run is in progress. Wait for it to finish or stop it first."));
        return false;
    }
    if (prepared.replacesTable && !confirmReplacing(prepared.outputTable))
        return false;
    const QString sql = prepared.sql;
    const QString output = prepared.outputTable;
    const QString scratch = kind ? kind->scratchTable : QString();
    const QString label = kind ? kind->typeName : QString();
    const bool benford = kind && kind->type == TaskType::benfordAnalysis;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        &controller_, &BuilderController::runFinished, this,
        [this, connection, sql, output, scratch, label, benford, table, benfordField, benfordDigits](bool succeeded) {
            disconnect(*connection);
            // Whatever the outcome, the values' log and the session variables follow; a run that did not
            // complete is logged as such.
            if (!scratch.isEmpty()) {
                QStringList featured;
                ViewTablesAdhoc::logScalarResults(manager_, label, scratch, sql, succeeded, &featured);
                showResultVariables(label, featured);
            }
            // A failed or stopped run has said why; the table it meant to replace is no result of it.
            if (!succeeded || !benford)
                return;
            const QStringList names = tableNames();
            if (!std::any_of(names.cbegin(), names.cend(),
                             [&](const QString &t) { return t.compare(output, Qt::CaseInsensitive) == 0; }))
                return;
            try {
                TableMetadataRegistry::tagBenfordAnalysisTable(manager_, output, table, benfordField, benfordDigits,
                                                               QStringLiteral("View Tables ad-hoc"));
            } catch (const std::exception &) {}
            controller_.reloadTables();
            showBenfordResults(output, benfordField, benfordDigits, table);
        });
    controller_.runSqlCodeFromString(sql);
    if (!controller_.runState().isScriptRunning()) { // nothing started: no end to wait for
        disconnect(*connection);
        return false;
    }
    return true;
}

// After the page's own report of the run, so the dialogs open over a settled page.
void ViewTablesAdhocCoordinator::showResultVariables(const QString &label, const QStringList &featured) {
    if (showVariables) {
        showVariables(label, featured);
        return;
    }
    const QString path = projectPath();
    QTimer::singleShot(0, page_, [this, label, featured, path] {
        showDuckDbVariablesDialog(page_, manager_, path,
                                  {.contextHint = label + QStringLiteral(" (View Tables ad-hoc)"),
                                   .featuredNames = featured,
                                   .preferFeaturedOnly = true});
    });
}

void ViewTablesAdhocCoordinator::showBenfordResults(const QString &output, const QString &field, int digits,
                                                    const QString &source) {
    if (showBenford) {
        showBenford(output, field, digits, source);
        return;
    }
    // Nothing may leave the event loop's call: a table the dialog cannot read is reported on the page.
    QTimer::singleShot(0, page_, [this, output, field, digits, source] {
        try {
            BenfordResultsDialog::showResults(page_, manager_, digits, output, field, source);
        } catch (const std::exception &error) {
            Notice::show(page_, QStringLiteral("Could not open Benford results: ") + errorText(error),
                         ThemeHelper::getErrorColor());
        }
    });
}

// The Join Table editor in manual table pick mode: the user picks both tables; "Run" joins them.
void ViewTablesAdhocCoordinator::openJoin(const QString &table) {
    const QStringList names = ViewTablesAdhoc::sortedTableNames(tableNames());
    if (names.size() < 2) {
        say(QStringLiteral("Need at least two tables in the project to join"));
        return;
    }
    JoinTableManualPick pick{names, names.contains(table) ? table : names.first(), {}};
    const auto other =
        std::find_if(names.cbegin(), names.cend(), [&](const QString &name) { return name != pick.leftTable; });
    pick.rightTable = other != names.cend() ? *other : names.at(1);
    const QString path = controller_.session().ktoProjectPath.value_or(QString());
    auto *editor = new JoinTableEditor(
        JoinTableEditorModel(QStringLiteral("joined_result"), ViewTablesAdhoc::joinStartingConfiguration(), pick, true),
        {});
    // The fields are read on threads of their own; the editor, and with it the loader's handle, lives only
    // while its dialog is open.
    editor->setManualPick([manager = manager_.share()](
                              const QString &name) { return ViewTablesAdhoc::describeTableFields(*manager, name); },
                          path);
    const std::optional<JoinManualRun> chosen = showJoinTableManualDialog(page_, editor);
    if (!chosen || !page_)
        return;
    const AdhocRun prepared =
        ViewTablesAdhoc::prepareJoin(chosen->leftTable, chosen->rightTable, chosen->configuration, chosen->outputTable,
                                     controller_.settings(), path, tableNames());
    if (!prepared.refusal.isEmpty()) {
        say(prepared.refusal, prepared.refusalIsError);
        return;
    }
    run(prepared, nullptr, chosen->leftTable);
}

// The runner's own dialog: the tables to append, in order, and the output name.
void ViewTablesAdhocCoordinator::openAppend(const QString &table) {
    const QStringList names = ViewTablesAdhoc::sortedTableNames(tableNames());
    if (names.isEmpty())
        return;
    QDialog dialog(page_);
    dialog.setObjectName(QStringLiteral("appendTablesDialog"));
    dialog.setWindowTitle(QStringLiteral("Append"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(new TaskEditPopupHeader(QStringLiteral("Append"), QStringLiteral("Append tables")));
    auto *columns = new QHBoxLayout;
    auto column = [&](const QString &heading, const QString &name) {
        auto *box = new QVBoxLayout;
        auto *title = new QLabel(QStringLiteral("<b>") + heading + QStringLiteral("</b>"));
        box->addWidget(title);
        auto *list = new QListWidget;
        list->setObjectName(name);
        list->setMinimumSize(260, 300);
        list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 8px; }"));
        box->addWidget(list, 1);
        columns->addLayout(box, 1);
        return list;
    };
    QListWidget *available = column(QStringLiteral("Available Tables"), QStringLiteral("availableTables"));
    auto *moves = new QVBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add →"));
    add->setObjectName(QStringLiteral("addToAppendOrder"));
    add->setToolTip(QStringLiteral("Add to append order"));
    auto *remove = new QPushButton(QStringLiteral("← Remove"));
    remove->setObjectName(QStringLiteral("removeFromAppendOrder"));
    remove->setToolTip(QStringLiteral("Remove from append order"));
    moves->addStretch(1);
    moves->addWidget(add);
    moves->addWidget(remove);
    moves->addStretch(1);
    columns->insertLayout(1, moves);
    QListWidget *order = column(QStringLiteral("Append Order"), QStringLiteral("appendOrder"));
    order->setDragDropMode(QAbstractItemView::InternalMove); // drag a row to reorder
    layout->addLayout(columns, 1);
    available->addItems(names);
    for (int i = 0; i < available->count(); ++i)
        if (available->item(i)->text() == table)
            available->setCurrentRow(i);
    QObject::connect(add, &QPushButton::clicked, &dialog, [available, order] {
        if (QListWidgetItem *item = available->takeItem(available->currentRow()))
            order->addItem(item);
    });
    QObject::connect(available, &QListWidget::itemDoubleClicked, add, &QPushButton::click);
    QObject::connect(remove, &QPushButton::clicked, &dialog, [available, order] {
        if (QListWidgetItem *item = order->takeItem(order->currentRow()))
            available->addItem(item); // at the end, not at its sorted place
    });
    QObject::connect(order, &QListWidget::itemDoubleClicked, remove, &QPushButton::click);
    auto *outputLabel = new QLabel(QStringLiteral("Output table name"));
    layout->addWidget(outputLabel);
    auto *output = new QLineEdit(QStringLiteral("appended_result"));
    output->setObjectName(QStringLiteral("outputTableName"));
    output->setPlaceholderText(QStringLiteral("F2 to insert variables (same as Edit → Display variables)"));
    installDuckDbVariableF2Scope(output,
                                 projectPath().isEmpty() ? std::nullopt : std::optional<QString>(projectPath()));
    layout->addWidget(output);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    auto *runButton = new QPushButton(QStringLiteral("Run"));
    runButton->setObjectName(QStringLiteral("runAppend"));
    runButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(runButton);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    AdhocRun prepared;
    QObject::connect(runButton, &QPushButton::clicked, &dialog, [&] {
        QStringList chosen;
        for (int i = 0; i < order->count(); ++i)
            chosen.append(order->item(i)->text());
        prepared =
            ViewTablesAdhoc::prepareAppend(chosen, output->text(), controller_.settings(),
                                           controller_.session().ktoProjectPath.value_or(QString()), tableNames());
        if (!prepared.refusal.isEmpty()) {
            say(prepared.refusal, prepared.refusalIsError); // the dialog stays open with what was chosen
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() == QDialog::Accepted)
        run(prepared, nullptr, table);
}

} // namespace kto
