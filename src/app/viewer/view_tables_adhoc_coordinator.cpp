#include "viewer/view_tables_adhoc_coordinator.h"

#include "builder/builder_controller.h"
#include "editors/join_table_editor.h"
#include "editors/task_details_dialog.h"
#include "editors/task_edit_apply.h"
#include "editors/task_edit_popup_header.h"
#include "model/benford_task_config.h"
#include "project/duckdb_manager.h"
#include "project/result_row.h"
#include "project/table_metadata_registry.h"
#include "sqlgen/sql_utils.h"
#include "theme/app_theme.h"
#include "widgets/notice.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace kto {

AdhocTaskEditorSession::AdhocTaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                                               const TaskEditorEntry &entry, RaruzazizTask task,
                                               std::function<QString(const TaskEditResult &)> run)
    : TaskEditorSession(controller, manager, page, task.id, entry), task_(std::move(task)), run_(std::move(run)) {}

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

ViewTablesAdhocCoordinator::ViewTablesAdhocCoordinator(BuilderController &controller, DuckDbManager &manager,
                                                       QWidget *page)
    : QObject(page), controller_(controller), manager_(manager), page_(page) {}

void ViewTablesAdhocCoordinator::say(const QString &text, bool error) {
    if (noticeSink) {
        noticeSink(text, error);
        return;
    }
    if (page_)
        Notice::show(page_, text, error ? AppTheme::current().scheme.error : QColor(0xEF, 0x6C, 0x00));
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
    AdhocTaskEditorSession session(controller_, manager_, page_, *entry, task,
                                   [self, kind, table, fields](const TaskEditResult &result) -> QString {
        if (!self)
            return {};
        const QString path = self->controller_.session().ktoProjectPath.value_or(QString());
        const AdhocRun prepared =
            ViewTablesAdhoc::prepare(*kind, table, fields, result, self->controller_.settings(), path, self->tableNames());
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
    if (prepared.replacesTable) {
        const bool replace =
            confirmReplace ? confirmReplace(prepared.outputTable)
                           : QMessageBox::question(page_, QStringLiteral("Replace table"),
                                                   QStringLiteral("A table named \"") + prepared.outputTable +
                                                       QStringLiteral("\" already exists. Replace it with the result?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!replace)
            return false;
    }
    const QString sql = prepared.sql;
    const QString output = prepared.outputTable;
    const QString scratch = kind ? kind->scratchTable : QString();
    const QString label = kind ? kind->typeName : QString();
    const bool benford = kind && kind->type == TaskType::benfordAnalysis;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&controller_, &BuilderController::runFinished, this,
                          [this, connection, sql, output, scratch, label, benford, table, benfordField, benfordDigits] {
        disconnect(*connection);
        if (!scratch.isEmpty()) {
            QStringList featured;
            ViewTablesAdhoc::logScalarResults(manager_, label, scratch, sql, &featured);
            QStringList values;
            for (const QString &name : featured) {
                try {
                    const ResultRows rows = manager_.query(QStringLiteral("SELECT getvariable(?) AS v"), {name});
                    if (!rows.isEmpty() && !rows.first().value(QStringLiteral("v")).isNull())
                        values.append(name + QStringLiteral(" = ") + rows.first().value(QStringLiteral("v")).toString());
                } catch (const std::exception &) {
                }
            }
            if (!values.isEmpty())
                say(label + QStringLiteral(": ") + values.join(QStringLiteral(", ")));
        }
        const bool exists = !output.isEmpty() && std::any_of(tableNames().cbegin(), tableNames().cend(), [&](const QString &t) {
            return t.compare(output, Qt::CaseInsensitive) == 0;
        });
        if (benford && exists) {
            try {
                TableMetadataRegistry::tagBenfordAnalysisTable(manager_, output, table, benfordField, benfordDigits,
                                                               QStringLiteral("View Tables ad-hoc"));
            } catch (const std::exception &) {
            }
            controller_.reloadTables();
        }
        if (exists)
            controller_.viewTableData(output); // the result, in the viewer
    });
    controller_.runSqlCodeFromString(sql);
    if (!controller_.runState().isScriptRunning()) { // nothing started: no end to wait for
        disconnect(*connection);
        return false;
    }
    return true;
}

// The Join Table editor in manual table pick mode: the user picks both tables; "Run" joins them.
void ViewTablesAdhocCoordinator::openJoin(const QString &table) {
    const QStringList names = ViewTablesAdhoc::sortedTableNames(tableNames());
    if (names.size() < 2) {
        say(QStringLiteral("Need at least two tables in the project to join"));
        return;
    }
    JoinTableManualPick pick{names, names.contains(table) ? table : names.first(), {}};
    const auto other = std::find_if(names.cbegin(), names.cend(), [&](const QString &name) { return name != pick.leftTable; });
    pick.rightTable = other != names.cend() ? *other : names.at(1);
    const QString path = controller_.session().ktoProjectPath.value_or(QString());
    auto *editor = new JoinTableEditor(JoinTableEditorModel(QStringLiteral("joined_result"),
                                                            ViewTablesAdhoc::joinStartingConfiguration(), pick, true),
                                       {});
    DuckDbManager *manager = &manager_;
    editor->setManualPick([manager](const QString &name) { return ViewTablesAdhoc::describeTableFields(*manager, name); },
                          path);
    const std::optional<JoinManualRun> chosen = showJoinTableManualDialog(page_, editor);
    if (!chosen || !page_)
        return;
    const AdhocRun prepared = ViewTablesAdhoc::prepareJoin(chosen->leftTable, chosen->rightTable, chosen->configuration,
                                                           chosen->outputTable, controller_.settings(), path, tableNames());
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
        prepared = ViewTablesAdhoc::prepareAppend(chosen, output->text(), controller_.settings(),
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
