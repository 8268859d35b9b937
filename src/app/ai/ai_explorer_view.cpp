/*
 * Turns a question in plain words into one read-only SELECT, previews its rows, and lets the user
 * edit and rerun the SQL or keep the outcome as a table or script. submitQuery() describes the
 * project on a worker, sends that with the question, picks the SQL out of the reply and hands it
 * to runPreview(), which rerunEditedSql() uses too. Each request takes a number from
 * requestCounter_, and a callback with a stale number drops its result. refresh() derives the
 * buttons, titles and data page from the view's state, so a change of state has to be followed by
 * it.
 */
#include "ai/ai_explorer_view.h"

#include "ai/message_parser.h"
#include "builder/flow_name_dialog.h"
#include "project/objects/project_object_ui.h"
#include "interpreter/sql_executor.h"
#include "project/duckdb_manager.h"
#include "project/project_folder_scope.h"
#include "text/sql_text.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iostream>

namespace kto {

namespace {

// Indexes into dataStack_. The constructor inserts the pages in this same order, which is what
// makes each index match its page.
enum DataPage { notePage, runningPage, gridPage, errorPage };

const QString kNoProject = QStringLiteral("No Korvel project open");

QLabel *hint(const QString &text, bool wrap = false) {
    auto *label = new QLabel(text);
    label->setWordWrap(wrap);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    return label;
}

QPushButton *iconButton(const QString &icon, const QString &text, const QString &name, const QColor &ink) {
    auto *button = new QPushButton(MaterialIcons::icon(icon, ink), text);
    button->setObjectName(name);
    return button;
}

QPushButton *cancelButton(const QString &name) {
    auto *button = iconButton(QStringLiteral("close"), QStringLiteral("Cancel request"), name, Qt::white);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 4px; "
                                         "padding: 4px 10px; }")
                              .arg(cssColor(ThemeHelper::getErrorColor())));
    return button;
}

QProgressBar *spinner() {
    auto *bar = new QProgressBar;
    // A range of 0 to 0 gives a moving bar without a percentage, as the length of the wait is not
    // known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    return bar;
}

// A titled header row above a framed body.
QWidget *pane(QHBoxLayout *header, QWidget *body, const QString &name) {
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(header);
    auto *frame = new QFrame;
    // The object name ties the border to this frame alone: for aiExplorerSqlPane the selector is
    // QFrame#aiExplorerSqlPaneBody. A plain QFrame selector would also put a border on the labels
    // inside, as QLabel derives from QFrame.
    frame->setObjectName(name + QStringLiteral("Body"));
    frame->setStyleSheet(QStringLiteral("QFrame#%1Body { border: 1px solid %2; border-radius: 8px; }")
                             .arg(name, cssColor(AppTheme::current().scheme.outlineVariant)));
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->addWidget(body);
    layout->addWidget(frame, 1);
    return box;
}

QLabel *title(const QString &text) {
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    return label;
}

// For display only, not for text that is to run: a statement of 250 characters shows its first 200
// and three dots, one of exactly 200 is shown whole.
QString cutForMessage(const QString &statement) {
    return statement.size() > 200 ? statement.left(200) + QStringLiteral("...") : statement;
}

} // namespace

// Puts the data pane on the left and the question above the SQL on the right. Of the callbacks in
// inputs, persistSplit, reloadTables and saveAsScript may be empty; settings, projectPath,
// tableNames and scripts are called without a check and must be set. The closing refresh() gives
// the first enabled and visible states, so it has to come after the widgets it touches are made.
AiExplorerView::AiExplorerView(DuckDbManager &manager, AiExplorerInputs inputs, QWidget *parent)
    : QWidget(parent), manager_(manager), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("aiExplorerView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    const QColor onPrimary = ThemeHelper::getOnPrimaryColor();

    // Question pane.
    auto *questionHeader = new QHBoxLayout;
    questionHeader->addWidget(title(QStringLiteral("AI query")));
    questionHeader->addStretch();
    submit_ = iconButton(QStringLiteral("send"), QStringLiteral("Submit query"), QStringLiteral("aiExplorerSubmit"),
                         onPrimary);
    questionHeader->addWidget(submit_);
    question_ = new QPlainTextEdit;
    question_->setObjectName(QStringLiteral("aiExplorerQuestion"));
    question_->setFrameShape(QFrame::NoFrame);
    question_->setPlaceholderText(
        QStringLiteral("Describe the data you want (e.g. \"Show top 10 products by quantity\")"));
    auto *questionBody = new QWidget;
    auto *questionColumn = new QVBoxLayout(questionBody);
    questionColumn->setContentsMargins(0, 0, 0, 0);
    waitingRow_ = new QWidget;
    auto *waiting = new QHBoxLayout(waitingRow_);
    waiting->setContentsMargins(4, 0, 4, 0);
    waiting->addWidget(spinner());
    waiting->addWidget(hint(QStringLiteral("Waiting for AI response...")), 1);
    QPushButton *cancelWait = cancelButton(QStringLiteral("aiExplorerCancelWait"));
    waiting->addWidget(cancelWait);
    questionColumn->addWidget(waitingRow_);
    questionColumn->addWidget(question_, 1);
    contextNote_ = hint(QString(), true);
    contextNote_->setObjectName(QStringLiteral("aiExplorerContextNote"));
    contextNote_->setContentsMargins(4, 0, 4, 4);
    contextNote_->hide();
    questionColumn->addWidget(contextNote_);

    // SQL pane.
    auto *sqlHeader = new QHBoxLayout;
    rerun_ = iconButton(QStringLiteral("play_arrow"), QStringLiteral("Rerun edited SQL"),
                        QStringLiteral("aiExplorerRerun"), onPrimary);
    sqlTitle_ = title(QStringLiteral("SQL returned"));
    sqlTitle_->setObjectName(QStringLiteral("aiExplorerSqlTitle"));
    sqlHeader->addWidget(rerun_);
    sqlHeader->addWidget(sqlTitle_);
    sqlHeader->addStretch();
    saveScript_ = iconButton(QStringLiteral("code"), QStringLiteral("Save SQL as SQL script"),
                             QStringLiteral("aiExplorerSaveScript"), onPrimary);
    sqlHeader->addWidget(saveScript_);
    sql_ = new QPlainTextEdit;
    sql_->setObjectName(QStringLiteral("aiExplorerSql"));
    sql_->setFrameShape(QFrame::NoFrame);
    // The style hint lets Qt pick some fixed-width font where no family has this name.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(12);
    sql_->setFont(mono);

    // Data pane.
    auto *dataHeader = new QHBoxLayout;
    dataHeader->addWidget(title(QStringLiteral("View data")));
    dataHeader->addWidget(hint(QStringLiteral("Showing first 200 rows")));
    dataHeader->addStretch();
    saveTable_ = iconButton(QStringLiteral("save"), QStringLiteral("Save data as table"),
                            QStringLiteral("aiExplorerSaveTable"), onPrimary);
    saveTable_->setToolTip(
        QStringLiteral("Saves all records from the SQL query, not just the first 200 preview rows."));
    dataHeader->addWidget(saveTable_);
    dataStack_ = new QStackedWidget;
    dataNote_ = hint(QString(), true);
    dataNote_->setObjectName(QStringLiteral("aiExplorerDataNote"));
    dataNote_->setAlignment(Qt::AlignCenter);
    dataStack_->insertWidget(notePage, dataNote_);
    auto *running = new QWidget;
    auto *runningColumn = new QVBoxLayout(running);
    runningColumn->addStretch();
    runningColumn->addWidget(spinner(), 0, Qt::AlignCenter);
    runningColumn->addWidget(new QLabel(QStringLiteral("Running SQL...")), 0, Qt::AlignCenter);
    cancelRun_ = cancelButton(QStringLiteral("aiExplorerCancelRun"));
    runningColumn->addWidget(cancelRun_, 0, Qt::AlignCenter);
    runningColumn->addStretch();
    dataStack_->insertWidget(runningPage, running);
    auto *gridBox = new QWidget;
    auto *gridColumn = new QVBoxLayout(gridBox);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    auto *gridTitle = new QHBoxLayout;
    gridTitle->addWidget(title(QStringLiteral("AI Explorer Results")));
    gridTitle->addStretch();
    gridTitle->addWidget(hint(QStringLiteral("Preview max 200 rows")));
    gridColumn->addLayout(gridTitle);
    grid_ = new QTableWidget;
    grid_->setObjectName(QStringLiteral("aiExplorerGrid"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(24);
    gridColumn->addWidget(grid_, 1);
    dataStack_->insertWidget(gridPage, gridBox);
    dataError_ = new QLabel;
    dataError_->setObjectName(QStringLiteral("aiExplorerStatus"));
    dataError_->setWordWrap(true);
    dataError_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    dataError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dataError_->setStyleSheet(QStringLiteral("color: %1; padding: 8px;").arg(cssColor(ThemeHelper::getErrorColor())));
    dataStack_->insertWidget(errorPage, dataError_);

    columns_ = new QSplitter(Qt::Horizontal);
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(6);
    rightColumn_ = new QSplitter(Qt::Vertical);
    rightColumn_->setChildrenCollapsible(false);
    rightColumn_->setHandleWidth(6);
    columns_->addWidget(pane(dataHeader, dataStack_, QStringLiteral("aiExplorerDataPane")));
    rightColumn_->addWidget(pane(questionHeader, questionBody, QStringLiteral("aiExplorerQueryPane")));
    auto *sqlBody = new QWidget;
    auto *sqlColumn = new QVBoxLayout(sqlBody);
    sqlColumn->setContentsMargins(0, 0, 0, 0);
    sqlColumn->addWidget(sql_, 1);
    notRunNote_ = hint(QString(), true);
    notRunNote_->setObjectName(QStringLiteral("aiExplorerNotRunNote"));
    notRunNote_->setContentsMargins(4, 4, 4, 4);
    // The note quotes statements out of the SQL, so characters that look like markup must show as
    // typed.
    notRunNote_->setTextFormat(Qt::PlainText);
    notRunNote_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    notRunNote_->hide();
    sqlColumn->addWidget(notRunNote_);
    rightColumn_->addWidget(pane(sqlHeader, sqlBody, QStringLiteral("aiExplorerSqlPane")));
    columns_->addWidget(rightColumn_);
    outer->addWidget(columns_, 1);
    const AppSettings settings = inputs_.settings();
    const double data = clampPaneFraction(settings.aiExplorerDataPaneFraction);
    const double query = clampPaneFraction(settings.aiExplorerQueryPaneFraction);
    // QSplitter shares out its real size in proportion to these numbers, so 1000 is just a scale:
    // a fraction of 0.25 gives 250 and 750.
    columns_->setSizes({int(data * 1000), int((1 - data) * 1000)});
    rightColumn_->setSizes({int(query * 1000), int((1 - query) * 1000)});
    connect(columns_, &QSplitter::splitterMoved, this, &AiExplorerView::persistSplit);
    connect(rightColumn_, &QSplitter::splitterMoved, this, &AiExplorerView::persistSplit);

    connect(submit_, &QPushButton::clicked, this, &AiExplorerView::submitQuery);
    connect(rerun_, &QPushButton::clicked, this, &AiExplorerView::rerunEditedSql);
    connect(cancelWait, &QPushButton::clicked, this, &AiExplorerView::cancelCurrentRequest);
    connect(cancelRun_, &QPushButton::clicked, this, &AiExplorerView::cancelCurrentRequest);
    connect(saveTable_, &QPushButton::clicked, this, &AiExplorerView::saveDataAsTable);
    connect(saveScript_, &QPushButton::clicked, this, &AiExplorerView::saveSqlAsScript);
    // setPlainText() in applySqlFromRun() sets off textChanged too; the flag keeps that from
    // refreshing halfway, and the method refreshes once itself. Typing by the user does refresh
    // here, which is how the rerun button comes and goes with the edit.
    connect(sql_, &QPlainTextEdit::textChanged, this, [this] {
        if (!suppressEditorEvents_)
            refresh();
    });
    refresh();
}

// Keeps either side of a split at 18 % or more, both when stored fractions are read and when new
// ones are saved: 0.05 becomes 0.18 and 0.9 becomes 0.82.
double AiExplorerView::clampPaneFraction(double fraction) { return std::clamp(fraction, 0.18, 0.82); }

void AiExplorerView::persistSplit() {
    // Both fractions are handed on whichever handle moved. Sizes of 300 and 700 give 0.3; when
    // both sizes are 0 or missing the share is 0.5, which avoids dividing by zero.
    const QList<int> across = columns_->sizes(), down = rightColumn_->sizes();
    const auto share = [](const QList<int> &sizes) {
        const int total = sizes.value(0) + sizes.value(1);
        return total > 0 ? clampPaneFraction(double(sizes.value(0)) / total) : 0.5;
    };
    if (inputs_.persistSplit)
        inputs_.persistSplit(share(across), share(down));
}

// The SQL the save actions use. The editor's text wins, edited or not; an emptied editor falls
// back to the last SQL applied. No value means that neither holds more than blanks.
std::optional<QString> AiExplorerView::effectiveSql() const {
    const QString text = sql_->toPlainText().trimmed();
    if (!text.isEmpty())
        return text;
    const QString last = lastSql_.value_or(QString()).trimmed();
    return last.isEmpty() ? std::nullopt : std::optional<QString>(last);
}

// Compares trimmed texts, so added blank lines at the end, or typing the baseline back, do not
// count as an edit. An emptied editor does not count either, as there would be nothing to rerun.
bool AiExplorerView::sqlEditorDirty() const {
    if (suppressEditorEvents_)
        return false;
    const QString text = sql_->toPlainText().trimmed();
    return !text.isEmpty() && text != editorBaseline_.value_or(QString()).trimmed();
}

// The flag alone would not do, since the next request clears it; cancelling therefore raises the
// counter as well. If request 4 is cancelled the counter goes to 5 and the next request is 6, so a
// late result for 4 is still dropped.
bool AiExplorerView::isRequestActive(int request) const { return !cancelled_ && request == requestCounter_; }

// Puts the text in the editor and makes it the baseline against which later edits are measured;
// blank text clears both. It also takes back sqlRefused_, so a caller that reports a refusal has
// to set that flag after this call. status_ is left alone.
void AiExplorerView::applySqlFromRun(const QString &text, bool appliedFromUserRerun) {
    const QString trimmed = text.trimmed();
    suppressEditorEvents_ = true;
    lastSql_ = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    editorBaseline_ = lastSql_;
    appliedFromRerun_ = !trimmed.isEmpty() && appliedFromUserRerun;
    sqlRefused_ = false;
    sql_->setPlainText(trimmed);
    sql_->moveCursor(QTextCursor::End);
    // Lowered before refresh(), because sqlEditorDirty() answers false for as long as the flag is
    // up.
    suppressEditorEvents_ = false;
    refresh();
}

void AiExplorerView::refresh() {
    const bool busy = isBusy();
    submit_->setEnabled(!busy);
    waitingRow_->setVisible(waitingForAi_);
    // The rerun button and the title take turns in the same place in the header: the button shows
    // for edited text while idle, the title otherwise.
    const bool dirty = sqlEditorDirty() && !busy;
    rerun_->setVisible(dirty);
    sqlTitle_->setVisible(!dirty);
    sqlTitle_->setText(sqlRefused_         ? QStringLiteral("SQL refused, not run")
                       : appliedFromRerun_ ? QStringLiteral("Edit SQL as run")
                                           : QStringLiteral("SQL returned"));
    const std::optional<QString> sql = effectiveSql();
    // What was refused is no script to keep, until the user has made it their own.
    saveScript_->setEnabled(sql.has_value() && !(sqlRefused_ && !sqlEditorDirty()));
    // The preview must have rows, but they are not what gets saved: the SQL is run again, so it is
    // needed too.
    saveTable_->setEnabled(!result_.rows.isEmpty() && sql.has_value());
    sql_->setReadOnly(busy);
    sql_->setPlaceholderText(!status_.isEmpty() && !sql
                                 ? status_
                                 : QStringLiteral("SQL will appear here after you submit a query. Edit as needed, "
                                                  "then use Rerun edited SQL."));
    // The order of the tests matters. Idle with neither rows nor status is either no run yet or a
    // run that found nothing, told apart by whether there is SQL. Running SQL comes before the
    // error page, so its spinner shows whatever the status. When busy with no SQL running yet and
    // no status, the last case applies and shows the cleared grid.
    if (result_.rows.isEmpty() && status_.isEmpty() && !busy) {
        dataNote_->setText(sql ? QStringLiteral("Query ran successfully but returned no rows. Check filters (e.g. year "
                                                "in LIKE patterns vs your data), the table name, and how Date is "
                                                "stored (string vs DATE).")
                               : QStringLiteral("Results will appear here after you submit a query."));
        dataStack_->setCurrentIndex(notePage);
    } else if (runningSql_) {
        dataStack_->setCurrentIndex(runningPage);
    } else if (!status_.isEmpty() && result_.rows.isEmpty()) {
        dataError_->setText(status_);
        dataStack_->setCurrentIndex(errorPage);
    } else {
        dataStack_->setCurrentIndex(gridPage);
    }
}

// Keeps a copy in result_, which refresh() consults, so an empty preview both blanks the grid and
// turns off saving as a table. It does not refresh by itself; callers follow it with
// applySqlFromRun() or finishWithStatus(), which do.
void AiExplorerView::showRows(const AiExplorerPreview &preview) {
    result_ = preview;
    // clear() removes the header labels along with the cells but keeps the row and column counts,
    // so counts and labels are all set again.
    grid_->clear();
    grid_->setColumnCount(int(preview.columns.size()));
    grid_->setRowCount(int(preview.rows.size()));
    grid_->setHorizontalHeaderLabels(preview.columns);
    for (int r = 0; r < preview.rows.size(); ++r)
        for (int c = 0; c < preview.columns.size(); ++c) {
            // Cells are read by column name, not by position. A null value becomes an empty cell
            // and so looks the same as an empty string.
            const QVariant value = preview.rows[r].value(preview.columns[c]);
            grid_->setItem(r, c, new QTableWidgetItem(value.isNull() ? QString() : value.toString()));
        }
}

// The common end of a request. Both phase flags go down before refresh(), so the view is drawn as
// idle. An empty status stands for success, with or without rows; any other text goes to the error
// page when there are no rows.
void AiExplorerView::finishWithStatus(const QString &status) {
    waitingForAi_ = false;
    runningSql_ = false;
    status_ = status;
    refresh();
}

// Runs in three stages, each started by the callback of the one before: the project's description
// on a worker, the request to the model, then the preview. The checks come before the counter is
// raised, so a submit that is turned down leaves the present results in place.
void AiExplorerView::submitQuery() {
    const QString question = question_->toPlainText().trimmed();
    if (question.isEmpty()) {
        Notice::show(this, QStringLiteral("Enter a question or request first"), ThemeHelper::getWarningColor(), 4000);
        return;
    }
    const std::optional<QString> path = inputs_.projectPath();
    if (!path) {
        Notice::show(this, kNoProject, ThemeHelper::getWarningColor(), 4000);
        return;
    }
    // The callbacks below carry this number. Status, rows, SQL and notes of the last question are
    // cleared straight away, so nothing on screen belongs to another question while this one
    // waits.
    const int request = ++requestCounter_;
    cancelled_ = false;
    waitingForAi_ = true;
    runningSql_ = false;
    status_.clear();
    showRows({});
    applySqlFromRun(QString());
    // What the worker needs is gathered here and captured by value, so it does not touch the view.
    // The shared pointer keeps its manager alive for as long as the work lasts, and the captured
    // settings serve the whole request even if the user changes them meanwhile.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QStringList tables = inputs_.tableNames();
    const QList<AiExplorerScriptRef> scripts = inputs_.scripts();
    const ChatSettings settings = inputs_.settings().toChatSettings();
    // The description takes only what the request has room for within the user's limit.
    const int budget = AIService::descriptionTokenBudget(aiExplorerUserMessage(question, QString()), settings,
                                                         aiExplorerInstructionText());
    contextNote_->hide();
    showNotRun({});
    runInBackground<FittedDescription>(
        this,
        [manager, path, tables, scripts, budget] {
            // The token budget is scaled by 4 for fit(), so 1500 becomes 6000. A negative budget
            // counts as 0, and the cast comes first so that the multiplication is done in
            // qsizetype and not in int.
            return describeProjectForAiExplorer(*manager, path, tables, scripts)
                .fit(qsizetype(std::max(budget, 0)) * 4);
        },
        [this, request, question, settings](const std::optional<FittedDescription> &description, const QString &error) {
            // A request cancelled while the project was being described ends here: its status is
            // already set and nothing is sent to the model.
            if (!isRequestActive(request))
                return;
            if (!description) {
                finishWithStatus(QStringLiteral("Error: ") + error);
                return;
            }
            contextNote_->setText(leftOutNotice(settings.maxContextTokens, description->leftOut));
            contextNote_->setVisible(!description->leftOut.isEmpty());
            // pending_ is there for cancelCurrentRequest(). The callback below captures its own
            // pointer instead, since pending_ may name a later request by the time this one
            // finishes.
            pending_ = AIService::sendMessage({}, aiExplorerUserMessage(question, description->text), settings,
                                              aiExplorerInstructionText(), this);
            AiRequest *sent = pending_;
            connect(sent, &AiRequest::finished, this, [this, sent, request] {
                // Placed before the checks so that each way out frees the request. The deletion
                // waits for the event loop, which leaves the answer and the error readable below.
                sent->deleteLater();
                if (!isRequestActive(request) || sent->wasCancelled())
                    return;
                if (!sent->succeeded()) {
                    finishWithStatus(QStringLiteral("Error: ") + sent->error()->text());
                    return;
                }
                const QString content = extractContentFromAiResponse(sent->answer());
                const ParsedMessage parsed = MessageParser::parseMessage(content);
                if (!parsed.hasSql || parsed.sql.value_or(QString()).trimmed().isEmpty()) {
                    std::cout << "AI Explorer: no SQL in an answer of " << content.size()
                              << " characters: " << content.left(500).toStdString() << std::endl;
                    finishWithStatus(QStringLiteral(
                        "AI did not return valid SQL. Try rephrasing or check the response. (App looks for "
                        "<sql>...</sql>, ```sql...```, or a SELECT statement in the text.)"));
                    // The whole reply goes into the editor, so the user can read it or pick SQL
                    // out of it. As it is also the baseline, it does not count as an edit.
                    applySqlFromRun(content);
                    return;
                }
                QString sql = parsed.sql->trimmed();
                if (!isSelectOnly(normalizeSqlForExecution(sql))) {
                    // Has to come before the flag is set, as this call clears it;
                    // finishWithStatus() then refreshes the title and the script button with the
                    // flag in force.
                    applySqlFromRun(sql);
                    // Shown for what it is: the model's text, which did not run.
                    sqlRefused_ = true;
                    finishWithStatus(
                        QStringLiteral("Only SELECT queries are accepted. The AI returned something else."));
                    return;
                }
                // Lowered without a refresh, because runPreview() raises runningSql_ and refreshes
                // at once; the view is not drawn as idle between the two phases.
                waitingForAi_ = false;
                // Only the one statement runs, and the box holds only it: the others are named as not run.
                const QStringList notRun = aiExplorerStatementsNotRun(sql);
                showNotRun(notRun);
                // With several statements the text is replaced by its normalized form; a single
                // statement keeps the model's own wording and layout in the editor.
                if (!notRun.isEmpty())
                    sql = normalizeSqlForExecution(sql);
                runPreview(request, sql, false);
            });
        });
    refresh();
}

// Works from the editor's text alone, without the fallback to lastSql_ that effectiveSql() has. It
// takes a new number as a submit does, so a late result of an earlier request cannot replace this
// one's.
void AiExplorerView::rerunEditedSql() {
    const QString sql = sql_->toPlainText().trimmed();
    if (sql.isEmpty()) {
        Notice::show(this, QStringLiteral("Enter SQL to run"), ThemeHelper::getWarningColor(), 4000);
        return;
    }
    if (!inputs_.projectPath()) {
        Notice::show(this, kNoProject, ThemeHelper::getWarningColor(), 4000);
        return;
    }
    const int request = ++requestCounter_;
    cancelled_ = false;
    waitingForAi_ = false;
    status_.clear();
    // Checked before any work starts. The old rows go, but the editor and its baseline are left as
    // they are, so the user can correct the text and rerun it.
    if (!isSelectOnly(normalizeSqlForExecution(sql))) {
        showRows({});
        finishWithStatus(QStringLiteral("Only SELECT (or WITH \u2026 SELECT) queries can be run here."));
        return;
    }
    // Unlike a submitted query, a rerun passes on the full text and keeps it in the editor; the
    // note names the statements that are left out.
    showNotRun(aiExplorerStatementsNotRun(sql));
    runPreview(request, sql, true);
}

// The preview runs checked and rolled back on a worker; the project is opened only when it was not.
void AiExplorerView::runPreview(int request, const QString &sql, bool fromRerun) {
    runningSql_ = true;
    refresh();
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = *inputs_.projectPath();
    runInBackground<AiExplorerPreview>(
        this,
        [manager, path, sql] {
            // True when this call opened the project, and only then is it closed again below,
            // after success and failure alike. A project that was already open for the rest of the
            // program stays open.
            const bool opened = manager->ensureOpen(path);
            try {
                AiExplorerPreview preview = runAiExplorerPreview(*manager, sql);
                if (opened)
                    manager->closeProject();
                return preview;
            } catch (...) {
                if (opened)
                    manager->closeProject();
                // Passed on once the project is closed, so that the callback gets no preview and
                // an error text instead.
                throw;
            }
        },
        [this, request, sql, fromRerun](const std::optional<AiExplorerPreview> &preview, const QString &error) {
            if (!isRequestActive(request))
                return;
            if (!preview) {
                // Only the model's SQL has to be put in the editor. After a failed rerun the
                // user's text is already there, and with its old baseline it still counts as
                // edited, so the rerun button stays for another try.
                if (!fromRerun)
                    applySqlFromRun(sql);
                showRows({});
                // Quotes the statement in its preview form, built from the normalized SQL and cut
                // to 200 characters, so it can differ from what the editor holds.
                finishWithStatus(QStringLiteral("Query failed: ") + error + QStringLiteral("\n\nSQL run: ") +
                                 cutForMessage(buildAiExplorerPreviewSql(normalizeSqlForExecution(sql))));
                return;
            }
            if (preview->refusal) {
                // Nothing reached the engine: no "SQL run" to show.
                if (!fromRerun)
                    applySqlFromRun(sql);
                // A refused rerun moves the baseline too, unlike a failed one. The text then no
                // longer counts as edited, so refresh() shows the refusal as the title and keeps
                // the script button off until the user changes something.
                editorBaseline_ = sql.trimmed();
                sqlRefused_ = true;
                showRows({});
                finishWithStatus(QStringLiteral("Query refused: ") + *preview->refusal);
                return;
            }
            // An accepted rerun becomes the new baseline, which hides the rerun button and turns
            // the title to the one for edited SQL. finishWithStatus() comes last, so the busy
            // state ends only when SQL and rows belong together.
            applySqlFromRun(sql, fromRerun);
            showRows(*preview);
            finishWithStatus(QString());
        });
}

// An empty list clears and hides the note, which is how a new question removes the last one's.
// simplified() folds line breaks and runs of blanks into single spaces, so each statement stays
// one bullet of at most 200 characters and three dots.
void AiExplorerView::showNotRun(const QStringList &statements) {
    QString text;
    if (!statements.isEmpty()) {
        text = statements.size() == 1
                   ? QStringLiteral("Refused, not run: only one read-only SELECT runs here, so this statement of the "
                                    "SQL was left out:")
                   : QStringLiteral("Refused, not run: only one read-only SELECT runs here, so these %1 statements "
                                    "of the SQL were left out:")
                         .arg(statements.size());
        for (const QString &statement : statements)
            text += QStringLiteral("\n\u2022 ") + cutForMessage(statement.simplified());
    }
    notRunNote_->setText(text);
    notRunNote_->setVisible(!statements.isEmpty());
}

void AiExplorerView::cancelCurrentRequest() {
    if (!isBusy())
        return;
    // The flag and the counter change before anything is stopped, so a finish set off by the
    // cancelling already counts as stale and cannot overwrite the status set at the end.
    cancelled_ = true;
    ++requestCounter_;
    if (pending_)
        pending_->cancel();
    // Asked only while this view's SQL is running, as the manager is shared and its active
    // operation could otherwise be someone else's.
    if (runningSql_)
        manager_.cancelActiveOperation();
    finishWithStatus(QStringLiteral("Request cancelled by user."));
}

void AiExplorerView::saveDataAsTable() {
    const std::optional<QString> sql = effectiveSql();
    if (!sql) {
        Notice::show(this, QStringLiteral("Run a query first to have results to save"), ThemeHelper::getWarningColor(),
                     4000);
        return;
    }
    const std::optional<QString> path = inputs_.projectPath();
    if (!path)
        return;
    // Milliseconds in the name keep one suggestion from clashing with the last; the user can type
    // another.
    const QString suggested = QStringLiteral("AI_Explorer_Result_%1").arg(QDateTime::currentMSecsSinceEpoch());
    const std::optional<QString> name = FlowNameDialog::ask(
        this, {QStringLiteral("Save data as table"), {}, QStringLiteral("Table name"), suggested, {}, suggested},
        QStringLiteral("Save"));
    if (!name || name->trimmed().isEmpty())
        return;
    // The first attempt does not replace anything; saveTableFromSql() asks if the name is taken.
    saveTableFromSql(*path, name->trimmed(), *sql, false);
}

// Takes one pass or two. With replace false the worker first looks for a table of that name and,
// if there is one, returns without running the save. The callback then asks the user, and a yes
// calls this method again with replace true, which skips the lookup.
void AiExplorerView::saveTableFromSql(const QString &path, const QString &table, const QString &sql, bool replace) {
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    // What the save came to: the statement's refusal ("" once the table is made), or that a table of the name
    // is there and the user has not yet agreed to replace it.
    struct Saved {
        bool exists = false;
        QString refusal;
    };
    // The whole result goes in, checked as the preview is: one read-only statement, never anything else.
    runInBackground<Saved>(
        this,
        [manager, path, table, sql, replace]() -> Saved {
            const bool opened = manager->ensureOpen(path);
            // Called on each way out of the worker, the early return and the catch included; it
            // closes the project only if this save opened it.
            const auto close = [&] {
                if (opened)
                    manager->closeProject();
            };
            try {
                // Names are matched as the engine matches them, without regard to case.
                if (!replace && !manager
                                     ->query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = "
                                                            "current_database() AND schema_name = 'main' AND "
                                                            "lower(table_name) = lower(?)"),
                                             {table})
                                     .isEmpty()) {
                    close();
                    return {true, {}};
                }
                const ProjectFolderScope folder(*manager);
                const QString statement = buildAiExplorerSaveAsTableSql(*manager, table, sql);
                Saved saved;
                // The policy is applied to the finished CREATE statement, before it runs. A
                // refusal comes back as a value and not as an exception, so the callback can show
                // it without the wording of a failure.
                if (const std::optional<QString> policy = SqlExecutor::interpreterCommandPolicyError(statement))
                    saved.refusal = *policy;
                else
                    manager->runLoggedCommand(QStringLiteral("AI Explorer SQL"), statement);
                close();
                return saved;
            } catch (...) {
                close();
                throw;
            }
        },
        [this, path, table, sql](const std::optional<Saved> &saved, const QString &error) {
            const QColor red = ThemeHelper::getErrorColor();
            if (!saved) {
                Notice::show(this, QStringLiteral("Failed to create table: ") + error, red, 4000);
                return;
            }
            // The import wizards' question, Cancel the default: the user's rows are not replaced unasked.
            if (saved->exists) {
                // A no ends the save with the existing table as it was and no notice.
                if (askReplaceProjectTable(this, table))
                    saveTableFromSql(path, table, sql, true);
                return;
            }
            if (!saved->refusal.isEmpty()) {
                Notice::show(this, saved->refusal, red, 4000);
                return;
            }
            // Reached only once the table has been made, so the project's tables are not reloaded
            // after a refusal or an error.
            if (inputs_.reloadTables)
                inputs_.reloadTables();
            Notice::show(this, QStringLiteral("Table \"%1\" created").arg(table), ThemeHelper::getSuccessColor(), 4000);
        });
}

// A SELECT is wrapped in a CREATE OR REPLACE TABLE, so that running the script leaves a table
// behind. Other SQL is saved as it stands, and the header is then given no table name. The
// question goes along in both cases.
void AiExplorerView::saveSqlAsScript() {
    const std::optional<QString> sql = effectiveSql();
    if (!sql) {
        Notice::show(this, QStringLiteral("No SQL to save. Run a query first."), ThemeHelper::getWarningColor(), 4000);
        return;
    }
    const QString normalized = normalizeSqlForExecution(*sql);
    std::optional<QString> table;
    QString body = *sql;
    if (isSelectOnly(normalized)) {
        table =
            QStringLiteral("AI_Created_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QString statement = normalized.trimmed();
        // A semicolon inside the parentheses would be a syntax error, so trailing ones are taken
        // off first: SELECT 1;; goes in as SELECT 1, and the script's own semicolon follows the
        // closing parenthesis.
        while (statement.endsWith(QLatin1Char(';')))
            statement.chop(1);
        body = QStringLiteral("CREATE OR REPLACE TABLE ") + sqlQuoteIdentifier(*table) + QStringLiteral(" AS (\n") +
               statement.trimmed() + QStringLiteral("\n);");
    }
    if (inputs_.saveAsScript)
        inputs_.saveAsScript(buildSqlScriptWithAiExplorerHeader(table, body, question_->toPlainText().trimmed()));
}

} // namespace kto
