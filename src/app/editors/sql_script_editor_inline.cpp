/*
 * Shows one stored SQL script of a project in a plain text field and carries its text between the
 * project database and the screen. Loading runs in the background and ends in showLoadState();
 * saving runs directly on the caller's thread. The widget owns the controls, while state_ decides
 * what is loaded, dirty, marked or under review and returns edits for applyEdit() to carry out.
 * User typing and the widget's own changes reach the same textChanged signal, and applyingText_
 * tells them apart. After a change of marks or text, refreshMarks() repaints the highlights and
 * places the review bar again.
 */
#include "editors/sql_script_editor_inline.h"

#include "editors/script_load_problem_bar.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "widgets/workspace_view_close_button.h"

#include <QDialog>
#include <algorithm>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The values double as page indexes of stack_, so the constructor must insert the loading page at
// 0 before the editor page at 1.
enum StackPage { loadingPage, editorPage };

QString titleText(const QString &name) { return QStringLiteral("Edit SQL Script: ") + name; }

// Functions rather than constants, so each notice takes its colour from the theme in force when it
// is shown.
QColor noticeGreen() { return ThemeHelper::getSuccessColor(); }
QColor noticeRed() { return ThemeHelper::getErrorColor(); }

} // namespace

SqlScriptEditorInline::SqlScriptEditorInline(DuckDbManager &manager, const ResultRow &scriptRow,
                                             const QString &projectPath, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), manager_(manager), projectPath_(projectPath), callbacks_(std::move(callbacks)),
      state_(scriptRow) {
    setObjectName(QStringLiteral("sqlScriptEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 12);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("code"), 22, ThemeHelper::getPrimaryColor()));
    header->addWidget(icon);
    title_ = new QLabel(titleText(state_.name()), this);
    title_->setObjectName(QStringLiteral("sqlScriptTitle"));
    QFont titleFont = AppTheme::font(TextRole::titleLarge);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    header->addWidget(title_, 1);
    header->addWidget(workspaceViewCloseButton(this, [this] { emit closeRequested(); }));
    layout->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    stack_ = new QStackedWidget(this);
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressRing(32, 3, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    stack_->insertWidget(loadingPage, loading);

    auto *editor = new QWidget;
    auto *editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    // A script that did not load cannot be edited or saved: an empty field must never replace its body.
    loadProblem_ = new ScriptLoadProblemBar(QStringLiteral("sqlScript"), [this] { load(); });
    editorLayout->addWidget(loadProblem_);

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("sqlScriptText"));
    text_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    text_->setFont(mono);
    text_->setPlaceholderText(QStringLiteral("Enter your SQL code here..."));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QPlainTextEdit::customContextMenuRequested, this, &SqlScriptEditorInline::showContextMenu);
    // The signal also fires for changes made by code, which is why load() and applyEdit() raise
    // applyingText_ around theirs.
    connect(text_, &QPlainTextEdit::textChanged, this, &SqlScriptEditorInline::onUserEditedText);
    editorLayout->addWidget(text_, 1);
    stack_->insertWidget(editorPage, editor);
    layout->addWidget(stack_, 1);

    // The review bar floats over the text below the suggested lines and follows the scrolling.
    reviewBar_ = new QFrame(text_->viewport());
    reviewBar_->setObjectName(QStringLiteral("sqlReviewBar"));
    reviewBar_->setAutoFillBackground(true);
    reviewBar_->setStyleSheet(
        QStringLiteral("#sqlReviewBar{background:%1;border:1px solid %2;border-radius:6px;}")
            .arg(ThemeHelper::getSurfaceVariantBackgroundColor().name(), ThemeHelper::getPrimaryColor().name()));
    auto *barRow = new QHBoxLayout(reviewBar_);
    barRow->setContentsMargins(6, 4, 6, 4);
    auto *accept = new QPushButton(QStringLiteral("Accept"));
    accept->setObjectName(QStringLiteral("reviewAccept"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("reviewCancel"));
    explanationButton_ = new QPushButton(QStringLiteral("Explanation"));
    explanationButton_->setObjectName(QStringLiteral("reviewExplanation"));
    connect(accept, &QPushButton::clicked, this, &SqlScriptEditorInline::acceptAiSuggestionReview);
    connect(cancel, &QPushButton::clicked, this, &SqlScriptEditorInline::cancelAiSuggestionReview);
    connect(explanationButton_, &QPushButton::clicked, this, [this] {
        if (state_.pendingReview() && !state_.pendingReview()->explanation.isEmpty())
            showSqlErrorAiExplanationDialog(this, state_.pendingReview()->explanation);
    });
    barRow->addWidget(accept);
    barRow->addWidget(cancel);
    barRow->addWidget(explanationButton_);
    reviewBar_->hide();
    connect(text_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SqlScriptEditorInline::placeReviewBar);
    connect(text_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &SqlScriptEditorInline::placeReviewBar);
    text_->viewport()->installEventFilter(this);

    // Set once every widget exists, because refreshMarks() touches the text field, the review bar
    // and the explanation button. load() comes last for the same reason: it refreshes the display
    // before it returns.
    state_.onMarksChanged = [this] { refreshMarks(); };
    load();
}

// The title follows the row every time, but the body is loaded again only when adoptRow() reports
// another script. Passing the same script's row again therefore leaves unsaved text in the field.
void SqlScriptEditorInline::setScriptRow(const ResultRow &scriptRow) {
    const bool other = state_.adoptRow(scriptRow);
    title_->setText(titleText(state_.name()));
    if (other)
        load();
}

void SqlScriptEditorInline::load() {
    // Raised before the early return, so that switching to an empty script also drops a load still
    // under way. If load 1 is running when load 2 starts, the counter is 2 and the late result of
    // load 1, which carries 1, is ignored.
    const int generation = ++loadGeneration_;
    if (projectPath_.isEmpty() || state_.scriptId().isEmpty()) {
        state_.finishWithoutScript();
        showLoadState();
        return;
    }
    state_.beginLoading();
    showLoadState();
    // The background work gets its own shared pointer and copies of the path and id. It reads no
    // member of the widget, so setScriptRow() may change state_ while it runs.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = projectPath_;
    const QString id = state_.scriptId();
    runInBackground<SqlScriptLoadResult>(
        this, [manager, path, id] { return SqlScriptEditorInlineState::loadScript(*manager, path, id); },
        [this, generation](const std::optional<SqlScriptLoadResult> &result, const QString &error) {
            if (generation != loadGeneration_ || (callbacks_.pageShown && !callbacks_.pageShown()))
                return; // a newer load, or the page has gone
            // When the work ended without a result, a failed one is built around the error text,
            // so both kinds of failure take the same way through finishLoading() and the problem
            // bar.
            SqlScriptLoadResult outcome = result.value_or(SqlScriptLoadResult{false, {}, {}, error});
            QString body;
            state_.finishLoading(outcome, &body);
            if (outcome.ok) {
                // Without the flag, filling the field would count as typing and could mark a
                // freshly loaded script as dirty. setPlainText() also clears the undo history, so
                // Ctrl+Z cannot bring back the text of the script shown before.
                applyingText_ = true;
                text_->setPlainText(body);
                applyingText_ = false;
                title_->setText(titleText(state_.name()));
            }
            showLoadState();
        });
}

// Brings every part that depends on loading in line with state_. It runs both when a load begins
// and when it ends, so listeners to loadStateChanged() should ask canSave() again each time.
void SqlScriptEditorInline::showLoadState() {
    stack_->setCurrentIndex(state_.isLoading() ? loadingPage : editorPage);
    loadProblem_->showError(state_.loadError());
    text_->setReadOnly(state_.loadError().has_value());
    refreshMarks();
    emit loadStateChanged();
}

bool SqlScriptEditorInline::save() { return store(false); }

bool SqlScriptEditorInline::saveBeforeRun() { return store(true); }

// True means the project holds the text, including when it already did. A missing project or
// script id gives false without a notice; the other failures show a red one.
bool SqlScriptEditorInline::store(bool quietWhenUnchanged) {
    if (projectPath_.isEmpty() || state_.scriptId().isEmpty())
        return false;
    if (!state_.canSave()) {
        Notice::show(this, QStringLiteral("Error saving: the script has not been loaded"), noticeRed());
        return false;
    }
    const QString text = text_->toPlainText();
    const SqlScriptSaveResult result =
        SqlScriptEditorInlineState::storeScript(manager_, projectPath_, state_.scriptId(), text);
    if (!result.stored) {
        Notice::show(this, QStringLiteral("Error saving: ") + result.error, noticeRed());
        return false;
    }
    // Once the page has gone the result still counts as stored, but state_, notices and signals
    // are left alone. An empty pageShown callback counts as a page that is shown.
    if (!callbacks_.pageShown || callbacks_.pageShown()) {
        state_.markSaved(text);
        // Only an unchanged text combined with the quiet flag suppresses the notice. saved() is
        // emitted even then.
        if (!result.unchanged || !quietWhenUnchanged)
            Notice::show(this,
                         result.unchanged ? QStringLiteral("The script has no changes to save: nothing was changed")
                                          : QStringLiteral("Script saved successfully"),
                         noticeGreen(), 4000);
        emit saved();
    }
    return true;
}

void SqlScriptEditorInline::highlightFailedStatement(int statementNumber) {
    const std::optional<TextRange> range = state_.highlightFailedStatement(text_->toPlainText(), statementNumber);
    if (!range)
        return;
    text_->setFocus();
    // The first setPosition() sets the anchor and the second, with KeepAnchor, stretches the
    // selection to the end of the statement.
    QTextCursor cursor(text_->document());
    cursor.setPosition(range->start);
    cursor.setPosition(range->end, QTextCursor::KeepAnchor);
    text_->setTextCursor(cursor);
}

// Both insert methods call this before they ask state_ for an edit, so a failure here leaves the
// text in the field as it was.
bool SqlScriptEditorInline::markModelSuggestion(const SqlErrorAiSuggestion &suggestion) {
    if (normalizeSuggestedSqlForStatementReplace(suggestion.suggestedSql).isEmpty())
        return true; // no block is placed
    const std::optional<QString> error = SqlScriptEditorInlineState::markModelSuggestion(
        manager_, projectPath_, state_.scriptId(), suggestion.suggestedSql);
    if (error)
        Notice::show(this, QStringLiteral("Could not place the suggestion: ") + *error, noticeRed());
    return !error;
}

// False means either that the suggestion could not be recorded or that state_ found no edit to
// make; in both cases the field is unchanged.
bool SqlScriptEditorInline::insertSuggestedSqlAtFailedStatement(const SqlErrorAiSuggestion &suggestion) {
    if (!markModelSuggestion(suggestion))
        return false;
    const std::optional<SqlScriptTextEdit> edit =
        state_.insertSuggestedSqlAtFailedStatement(text_->toPlainText(), suggestion);
    if (!edit)
        return false;
    applyEdit(*edit);
    return true;
}

bool SqlScriptEditorInline::insertSuggestedSqlAtSelection(const SqlErrorAiSuggestion &suggestion,
                                                          const SqlAiSelectionContext &context) {
    if (!markModelSuggestion(suggestion))
        return false;
    const std::optional<SqlScriptTextEdit> edit =
        state_.insertSuggestedSqlAtSelection(text_->toPlainText(), suggestion, context);
    if (!edit)
        return false;
    applyEdit(*edit);
    return true;
}

void SqlScriptEditorInline::acceptAiSuggestionReview() { endAiSuggestionReview(true); }

void SqlScriptEditorInline::cancelAiSuggestionReview() { endAiSuggestionReview(false); }

void SqlScriptEditorInline::endAiSuggestionReview(bool accept) {
    if (!state_.pendingReview())
        return;
    // A save while the review was pending (the toolbar's Run saves first) stored the block, which is no
    // text of the user's: the project goes back to the user's own text, and the editor holds the review's
    // outcome, an accepted suggestion unsaved until the user saves it.
    const QString text = text_->toPlainText();
    // Worked out while the review is still pending and its block is still in the text. It stays
    // empty when the text with the block is not what is stored, and then the project is not
    // written below.
    const std::optional<QString> usersText =
        state_.isStored(text) ? state_.textWithoutReview(text) : std::optional<QString>();
    // The positions in the edit refer to the text read above, so nothing may change the document
    // before applyEdit() runs.
    const std::optional<SqlScriptTextEdit> edit = accept ? state_.acceptReview(text) : state_.cancelReview(text);
    if (!edit)
        return;
    applyEdit(*edit);
    if (!usersText)
        return;
    const SqlScriptSaveResult result =
        SqlScriptEditorInlineState::storeScript(manager_, projectPath_, state_.scriptId(), *usersText);
    if (!result.stored) {
        Notice::show(this, QStringLiteral("Error saving: ") + result.error, noticeRed());
        return;
    }
    // The user's own text becomes the saved baseline, and the field is then compared with it. If
    // that text is "SELECT a" and an accepted suggestion leaves "SELECT b", the two differ and
    // dirtied() follows; cancelling leaves "SELECT a", they match, and saved() follows.
    state_.markSaved(*usersText);
    if (state_.markDirtyIfNeeded(text_->toPlainText())) {
        Notice::show(this, QStringLiteral("The saved script is as it was before the suggestion; Save keeps the change"),
                     noticeGreen(), 4000);
        emit dirtied();
    } else {
        Notice::show(this, QStringLiteral("The suggestion was taken out of the saved script"), noticeGreen(), 4000);
        emit saved();
    }
}

// One undoable step, so that Ctrl+Z takes back an inserted or resolved review like any typing.
void SqlScriptEditorInline::applyEdit(const SqlScriptTextEdit &edit) {
    applyingText_ = true;
    QTextCursor cursor(text_->document());
    cursor.setPosition(edit.start);
    cursor.setPosition(edit.end, QTextCursor::KeepAnchor);
    // insertText() replaces the selected range, so later text shifts. With start 10, end 14 and a
    // replacement of 6 characters, what stood at 14 now stands at 16. cursorAfter is applied after
    // this and therefore counts in the new text.
    cursor.insertText(edit.replacement);
    cursor.setPosition(edit.cursorAfter);
    text_->setTextCursor(cursor);
    applyingText_ = false;
    afterOwnChange();
}

// Does once, after the whole edit, the bookkeeping that onUserEditedText() skipped while
// applyingText_ was set.
void SqlScriptEditorInline::afterOwnChange() {
    refreshMarks();
    text_->setFocus();
    if (state_.markDirtyIfNeeded(text_->toPlainText()))
        emit dirtied();
}

void SqlScriptEditorInline::onUserEditedText() {
    if (applyingText_)
        return;
    // Read before userEdited(), so that marks which go away during that call are still wiped from
    // the screen by the refresh at the end.
    const bool marked = state_.marks().errorRange() || state_.pendingReview();
    // The document has already moved the tracker by now. If the marked statement was at 20 to 35
    // and the user typed 3 characters at 5, the tracker reads 23 to 38, and state_ takes that
    // over.
    if (state_.marks().errorRange() && !errorTracker_.isNull())
        state_.followErrorRange({errorTracker_.selectionStart(), errorTracker_.selectionEnd()});
    // The text is handed over as a function because toPlainText() builds a copy of the whole
    // document, which is then made only if state_ asks for it.
    if (state_.userEdited([this] { return text_->toPlainText(); }))
        emit dirtied();
    if (marked)
        refreshMarks();
}

void SqlScriptEditorInline::refreshMarks() {
    QList<QTextEdit::ExtraSelection> selections;
    // characterCount() includes the closing paragraph separator: "abc" counts 4 and an empty
    // document 1. Subtracting one gives the last valid cursor position.
    const int length = text_->document()->characterCount() - 1;
    const bool dark = ThemeHelper::isDarkTheme();
    for (const SqlScriptPaintedRange &painted : state_.marks().paintedRanges(length)) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(text_->document());
        selection.cursor.setPosition(painted.range.start);
        selection.cursor.setPosition(painted.range.end, QTextCursor::KeepAnchor);
        selection.format.setBackground(SqlScriptTextController::background(painted.mark));
        if (dark) // the light marks keep dark text readable on a dark theme
            selection.format.setForeground(QColor(0x21, 0x21, 0x21));
        selections.push_back(selection);
    }
    // Replaces the whole previous list, so an empty one clears old highlights. Extra selections
    // are only painted: they leave the document and its undo history untouched.
    text_->setExtraSelections(selections);
    // Reset first, so that without an error range, or with one reaching past the text, the tracker
    // stays null, which onUserEditedText() checks for.
    errorTracker_ = QTextCursor();
    if (const std::optional<TextRange> &error = state_.marks().errorRange(); error && error->end <= length) {
        errorTracker_ = QTextCursor(text_->document());
        errorTracker_.setPosition(error->start);
        errorTracker_.setPosition(error->end, QTextCursor::KeepAnchor);
    }
    const bool reviewing = state_.pendingReview().has_value();
    explanationButton_->setVisible(reviewing && !state_.pendingReview()->explanation.isEmpty());
    reviewBar_->setVisible(reviewing);
    // Deferred to the event loop so that pending layout work can settle before positions are
    // measured. The review may have ended by then, so placeReviewBar() checks again.
    if (reviewing)
        QTimer::singleShot(0, this, &SqlScriptEditorInline::placeReviewBar);
}

void SqlScriptEditorInline::placeReviewBar() {
    if (!state_.pendingReview() || !reviewBar_->isVisible())
        return;
    reviewBar_->adjustSize();
    QTextCursor end(text_->document());
    // Clamped because setPosition() does not accept a position past the end of the document.
    end.setPosition(std::min(state_.pendingReview()->addedEnd, text_->document()->characterCount() - 1));
    const QRect line = text_->cursorRect(end);
    // Keeps a margin of 4 pixels. With a viewport of 800 and a bar of 260, a line starting at 700
    // puts the bar at 536. In a viewport of 200 the right limit is -64, so the left margin wins
    // and x is 4.
    const int x = std::max(4, std::min(line.left(), text_->viewport()->width() - reviewBar_->width() - 4));
    // cursorRect() answers in viewport coordinates, and the bar is a child of the viewport, so no
    // mapping is needed.
    reviewBar_->move(x, line.bottom() + 4);
    reviewBar_->raise();
}

// A resize moves the end of the suggested lines and the right limit for the bar. The event is only
// observed, then passed on to the base class.
bool SqlScriptEditorInline::eventFilter(QObject *watched, QEvent *event) {
    if (watched == text_->viewport() && event->type() == QEvent::Resize)
        placeReviewBar();
    return QWidget::eventFilter(watched, event);
}

// Anchor and position go in as the cursor has them: a selection dragged backwards from 30 to 12
// gives anchor 30 and position 12.
std::optional<SqlAiSelectionContext> SqlScriptEditorInline::selectionContext() const {
    const QTextCursor cursor = text_->textCursor();
    return SqlAiSelectionContext::fromSelection(text_->toPlainText(), cursor.anchor(), cursor.position(),
                                                state_.scriptId(), state_.name());
}

void SqlScriptEditorInline::showContextMenu(const QPoint &pos) {
    QMenu *menu = text_->createStandardContextMenu(pos);
    menu->setObjectName(QStringLiteral("sqlScriptContextMenu"));
    if (text_->textCursor().hasSelection()) {
        menu->addSeparator();
        // Each closes the menu first, then acts.
        const auto act = [this](bool run) {
            QTimer::singleShot(0, this, [this, run] {
                // Read when the timer fires, not when the menu opened, so it reflects the
                // selection at that moment and may come back empty.
                const std::optional<SqlAiSelectionContext> context = selectionContext();
                if (!context) {
                    Notice::show(this, QStringLiteral("Select some SQL code first"), ThemeHelper::getWarningColor(),
                                 4000);
                    return;
                }
                if (run && callbacks_.runSql)
                    callbacks_.runSql(context->selectedText);
                else if (!run && callbacks_.askAssistant)
                    callbacks_.askAssistant(*context);
            });
        };
        // act is captured by copy because popup() returns at once, and this function's locals are
        // gone by the time an entry is chosen.
        connect(menu->addAction(QStringLiteral("Run this code")), &QAction::triggered, this, [act] { act(true); });
        connect(menu->addAction(QStringLiteral("Ask for AI assistance")), &QAction::triggered, this,
                [act] { act(false); });
    }
    // The caller owns the menu that createStandardContextMenu() returns; this attribute frees it
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(text_->viewport()->mapToGlobal(pos));
}

// Modal: returns only when the dialog is closed. The label keeps its own copy of the explanation,
// so the review it came from may end in the meantime.
void showSqlErrorAiExplanationDialog(QWidget *parent, const QString &explanation) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sqlErrorAiExplanationDialog"));
    dialog.setWindowTitle(QStringLiteral("AI assist — SQL error"));
    dialog.setMinimumWidth(640);
    auto *layout = new QVBoxLayout(&dialog);
    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("auto_awesome"), 20, ThemeHelper::getPrimaryColor()));
    titleRow->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("Explanation"));
    heading->setFont(AppTheme::font(TextRole::titleMedium));
    titleRow->addWidget(heading, 1);
    layout->addLayout(titleRow);
    auto *text = new QLabel(explanation);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps the text at 65% of the parent window's height, for example 650 pixels of 1000. Without
    // a parent there is no cap.
    if (parent && parent->window())
        text->setMaximumHeight(int(parent->window()->height() * 0.65));
    layout->addWidget(text, 1);
    auto *buttons = new QDialogButtonBox;
    // RejectRole makes the button emit rejected(), so Close ends the dialog the same way as
    // Escape.
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace kto
