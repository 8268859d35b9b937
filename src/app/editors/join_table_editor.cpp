/*
 * Draws the join editor from its model and feeds user changes back into it. Handlers write to the
 * model, then changedByUser() emits changed() and, where the drawing is affected, queues
 * rebuild(), which replaces the whole body; no widget in the body holds state that must outlive a
 * redraw. In manual mode the fields come from a loader run in the background, and a ticket from
 * the model tells a current result from a stale one. The two functions at the end host the editor
 * in a dialog, one for a task of the flow and one for an ad hoc run.
 */
#include "editors/join_table_editor.h"

#include "builder/builder_controller.h"
#include "builder/duckdb_variables_dialog.h"
#include "editors/join_condition_section.h"
#include "editors/join_editor_widgets.h"
#include "editors/join_side_pane.h"
#include "editors/join_type_selector.h"
#include "editors/task_edit_popup_header.h"
#include "editors/task_editor_dialogs.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// Sets up the layout and the default question before the first rebuild(), which needs column_ to
// exist.
JoinTableEditor::JoinTableEditor(JoinTableEditorModel model, FieldVariableF2Scope::Options picker, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("joinTableEditor"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    confirm_ = [](QWidget *parent, const QString &question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Switch to Basic Mode?"), question, QMessageBox::NoButton,
                        parent);
        box.setObjectName(QStringLiteral("confirmSwitchToBasic"));
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Switch and remove"), QMessageBox::AcceptRole);
        yes->setObjectName(QStringLiteral("switchAndRemoveButton"));
        // Enter takes the default button, so a hasty key press cancels. The result is true for an
        // explicit click on the other button alone; closing the box counts as no.
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == yes;
    };
    rebuild();
}

// The redraw waits for the event loop because the call usually comes from a signal of a widget
// inside body_, which rebuild() throws away. The timer is bound to this editor, so it does nothing
// if the editor is gone by then. changed() goes out at once, before the redraw. With redraw false
// the widgets stay, which keeps the focus and cursor of a field being typed in.
void JoinTableEditor::changedByUser(bool redraw) {
    if (redraw)
        QTimer::singleShot(0, this, [this] { rebuild(); });
    emit changed();
}

// Builds a complete new body from the model's current state. It may be called directly, as the
// load code does, but a handler of a widget in the body should queue it.
void JoinTableEditor::rebuild() {
    // deleteLater() leaves the old body alive until the event loop runs again, so it is hidden and
    // taken out of the layout first; otherwise both bodies could show for a moment. On the first
    // call there is none.
    if (body_) {
        body_->hide();
        column_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = new QWidget;
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Manual mode goes on without both inputs, since its header is where the tables are picked and
    // a failed load is retried.
    if (!model_.manualMode() && !model_.hasBothInputs()) {
        auto *notice = new QLabel(model_.missingInputsNotice());
        notice->setObjectName(QStringLiteral("joinMissingInputs"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        column->addStretch();
        column->addWidget(notice);
        column->addStretch();
        column_->addWidget(body_);
        return;
    }
    if (model_.manualMode())
        column->addWidget(buildManualTablePickHeader());
    column->addWidget(buildJoinTypeSelector());
    if (model_.hasBothInputs()) {
        if (model_.quindleMode())
            column->addWidget(buildConditionSection());
        // An empty line means there is no mismatch to report.
        const QString mismatch = model_.keyCountMismatchLine();
        if (!mismatch.isEmpty()) {
            auto *line = new QLabel(mismatch);
            line->setObjectName(QStringLiteral("joinKeyMismatch"));
            line->setWordWrap(true);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
            column->addWidget(line);
        }
        auto *sides = new QHBoxLayout;
        sides->setSpacing(8);
        sides->addWidget(buildSide(0), 1, Qt::AlignTop);
        auto *swap = new QToolButton;
        swap->setObjectName(QStringLiteral("joinSwitchSides"));
        swap->setText(QStringLiteral("⇄\nSwitch\ntables"));
        swap->setToolTip(model_.switchTooltip());
        swap->setAutoRaise(true);
        swap->setCursor(Qt::PointingHandCursor);
        // The sides are switched before anything is queued, so the reload reads the table names in
        // their new order. Outside manual mode the redraw alone is enough.
        connect(swap, &QToolButton::clicked, this, [this] {
            model_.switchSides();
            if (model_.manualMode())
                QTimer::singleShot(0, this, [this] { reloadManualTables(); });
            changedByUser();
        });
        sides->addWidget(swap, 0, Qt::AlignTop);
        sides->addWidget(buildSide(1), 1, Qt::AlignTop);
        column->addLayout(sides);
    }
    // The stretch sits between the output name and the buttons, which keeps Cancel and Run at the
    // bottom edge.
    if (model_.manualMode()) {
        column->addWidget(buildManualOutputName());
        column->addStretch();
        column->addWidget(buildManualButtons());
    } else {
        column->addStretch();
    }
    column_->addWidget(body_);
}

QWidget *JoinTableEditor::buildJoinTypeSelector() {
    // The card chosen last time eases out and the new one in; the first drawing shows them as they are.
    const QString selected = model_.selectedJoinCard();
    // shown is the card to start from and selected the one to end on. On the first build
    // shownJoinCard_ is empty, so both are the same and nothing moves. After a change from card A
    // to card B, the next build gets A as shown and B as selected; the build after that gets B for
    // both, so an unrelated redraw does not replay the easing.
    const QString shown = shownJoinCard_.isEmpty() ? selected : shownJoinCard_;
    shownJoinCard_ = selected;
    auto *selector = new JoinTypeSelector(model_, shown);
    connect(selector, &JoinTypeSelector::chosen, this, [this](const QString &value) {
        model_.chooseJoinType(value);
        changedByUser();
    });
    return selector;
}

QWidget *JoinTableEditor::buildConditionSection() {
    // The callback reads confirm_ when the question is asked, so a function given to setConfirm()
    // also serves a section that is already drawn.
    auto *section =
        new JoinConditionSection(model_, picker_, [this](const QString &question) { return confirm_(this, question); });
    connect(section, &JoinConditionSection::changed, this, &JoinTableEditor::changedByUser);
    return section;
}

QWidget *JoinTableEditor::buildSide(int side) {
    auto *pane = new JoinSidePane(model_, side);
    // The pane's redraw flag passes straight through: false for a ticked field, true for the rest.
    connect(pane, &JoinSidePane::changed, this, &JoinTableEditor::changedByUser);
    return pane;
}

// Stores the loader before queueing the first load. The delay lets the caller finish its setup,
// such as placing the editor in a dialog. Outside manual mode the queued call returns without
// loading.
void JoinTableEditor::setManualPick(FieldLoader loader, QString projectPath) {
    manualLoader_ = std::move(loader);
    projectPath_ = std::move(projectPath);
    QTimer::singleShot(0, this, [this] { reloadManualTables(); });
}

// Starts one load of both tables and returns at once; the result arrives in the second callback. A
// new call may overlap a load still running, and the ticket sorts out which one counts.
void JoinTableEditor::reloadManualTables() {
    if (!model_.manualMode() || !manualLoader_)
        return;
    const quint64 ticket = model_.beginManualReload();
    // Redrawn after beginManualReload(), so the header is built from the model's state for this
    // load.
    rebuild();
    // The names and the loader are copied here so that the background function works on its own
    // copies and does not touch the model or the editor.
    const QString left = model_.manualTable(0);
    const QString right = model_.manualTable(1);
    const FieldLoader loader = manualLoader_;
    using Both = std::pair<FieldList, FieldList>;
    // One table after the other, as the engine runs one statement at a time anyway.
    runInBackground<Both>(
        this,
        [loader, left, right] {
            // Braces fix the order of evaluation from left to right, so the left table is read
            // first. If that throws, the right one is not read.
            return Both{loader(left), loader(right)};
        },
        [this, ticket](std::optional<Both> fields, const QString &error) {
            // Missing fields mean the load failed, and error then holds the reason. Say load 1 is
            // slow and the user picks another table, which starts load 2: when load 1 ends, the
            // model turns its ticket down and neither the body nor the listeners hear of it.
            const bool current = fields ? model_.finishManualReload(ticket, fields->first, fields->second)
                                        : model_.failManualReload(ticket, error);
            if (!current)
                return; // a later reload supersedes this one
            rebuild();
            emit changed();
        });
}

// Shows one of three states: a progress bar while loading, the error with Retry after a failure,
// or else the two table pickers. Loading is tested first, so it wins over an error message that is
// still set.
QWidget *JoinTableEditor::buildManualTablePickHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("joinManualHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    if (model_.manualLoading()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("joinManualLoading"));
        // A range of 0 to 0 makes Qt show a busy bar with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(160);
        row->addStretch();
        row->addWidget(progress);
        row->addStretch();
        return header;
    }
    if (!model_.manualLoadError().isEmpty()) {
        auto *error = new QLabel(model_.manualLoadError());
        error->setObjectName(QStringLiteral("joinManualError"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("joinManualRetry"));
        // reloadManualTables() rebuilds the body at once, so it is queued to let the button finish
        // its own click first.
        connect(retry, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { reloadManualTables(); }); });
        row->addWidget(error, 1);
        row->addWidget(retry, 0, Qt::AlignTop);
        return header;
    }
    row->setSpacing(16);
    for (int side = 0; side < 2; ++side) {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(joinBoldLabel(model_.manualTableLabel(side), joinSideColor(side)));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("joinManualTable_%1").arg(side));
        combo->addItems(model_.manualTableNames());
        // findText() gives -1 for a name that is not in the list, which leaves the box with
        // nothing chosen.
        combo->setCurrentIndex(combo->findText(model_.manualTable(side), Qt::MatchExactly));
        combo->setStyleSheet(
            QStringLiteral("QComboBox:focus { border: 1px solid %1; }").arg(joinSideColor(side).name()));
        // activated fires for a choice by the user and not for setCurrentIndex(), so a redraw
        // cannot start a load. The reload redraws by itself, which is why changed() is emitted
        // directly here instead of through changedByUser().
        connect(combo, &QComboBox::activated, this, [this, combo, side] {
            model_.chooseManualTable(side, combo->currentText());
            QTimer::singleShot(0, this, [this] { reloadManualTables(); });
            emit changed();
        });
        column->addWidget(combo);
        row->addLayout(column, 1);
    }
    return header;
}

QWidget *JoinTableEditor::buildManualOutputName() {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(QStringLiteral("Output table name")));
    auto *field = new QLineEdit(model_.outputTableName());
    field->setObjectName(QStringLiteral("joinManualOutputName"));
    if (!projectPath_.trimmed().isEmpty()) {
        field->setPlaceholderText(QStringLiteral("F2 to insert variables (same as Edit → Display variables)"));
        installDuckDbVariableF2Scope(field, projectPath_.trimmed());
    }
    // The initial text is set before this connection, so a redraw does not report a change. Typing
    // does not redraw, as that would replace the field under the cursor.
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        model_.setOutputTableName(text);
        emit changed();
    });
    column->addWidget(field);
    return box;
}

// The handlers look up onManualCancel and onManualRun at the click, so both may be set after the
// body is drawn.
QWidget *JoinTableEditor::buildManualButtons() {
    auto *row = new QWidget;
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("joinManualCancel"));
    cancel->setProperty("flat", true);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onManualCancel)
            onManualCancel();
    });
    auto *run = new QPushButton(QStringLiteral("Run"));
    run->setObjectName(QStringLiteral("joinManualRun"));
    run->setDefault(true);
    connect(run, &QPushButton::clicked, this, [this] { runManual(); });
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    return row;
}

// A problem found by the model stops the run and is shown as a notice, coloured as an error or a
// warning. The callback is reached when the model also returns a run.
void JoinTableEditor::runManual() {
    if (!onManualRun)
        return;
    const QString problem = model_.manualRunProblem();
    if (!problem.isEmpty()) {
        Notice::show(this, problem,
                     model_.validationProblemIsError() ? ThemeHelper::getErrorColor() : ThemeHelper::getWarningColor());
        return;
    }
    if (const std::optional<JoinManualRun> run = model_.manualRun())
        onManualRun(*run);
}

// Blocks until the dialog closes. The result stays empty unless Run got through, whichever way the
// dialog was closed.
std::optional<JoinManualRun> showJoinTableManualDialog(QWidget *parent, JoinTableEditor *editor) {
    TaskEditorDialog dialog(parent); // the editors' own check and radio marks, readable in every theme
    dialog.setObjectName(QStringLiteral("joinTableManualDialog"));
    dialog.setWindowTitle(QStringLiteral("Join Table"));
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new TaskEditPopupHeader(QStringLiteral("Join Table"), QStringLiteral("View Tables")));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the editor, and both go with the dialog when this
    // function returns. The caller must not use the editor afterwards. The callbacks set below
    // refer to local variables, which is sound because the editor does not outlive them.
    scroll->setWidget(editor);
    column->addWidget(scroll, 1);
    std::optional<JoinManualRun> chosen;
    editor->onManualCancel = [&dialog] { dialog.reject(); };
    editor->onManualRun = [&dialog, &chosen](const JoinManualRun &run) {
        chosen = run;
        dialog.accept();
    };
    // Nine tenths of the parent window's height, so 800 gives 720; without a usable window it is
    // 760.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int height = window && window->height() > 0 ? int(window->height() * 0.9) : 760;
    dialog.setMaximumSize(900, height);
    dialog.resize(900, height);
    dialog.exec();
    return chosen;
}

// Does nothing when the session has no task.
void showJoinTableEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    const bool quindle = session.mode() == AppMode::Quindle;
    auto *view = new JoinTableEditor(JoinTableEditorModel(task->name, task->inputData, task->inputConnections,
                                                          session.controller().flow().tasks, quindle),
                                     {.variables = task->scalarVariables,
                                      .aclForm = session.mode() == AppMode::ACL_Raruzaziz,
                                      .projectPath = session.projectDatabasePath(),
                                      .database = &session.manager()});
    runTaskEditorDialog(session, view,
                        {.maxWidth = quindle ? 960 : 850, .heightFraction = 0.85, .gap = 16, .minWidth = 720},
                        QStringLiteral("joinTableEditorDialog"));
}

} // namespace kto
