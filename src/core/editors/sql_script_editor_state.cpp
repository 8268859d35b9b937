/*
 * Tracks an open script against its stored body and turns suggested SQL into a review block that
 * the user accepts or cancels. The static functions talk to the project and touch no editor state;
 * their results come back through finishLoading and markSaved. A suggestion first replaces its
 * target with a block holding old and new text, and acceptReview or cancelReview then replaces
 * that block with one of the two. Offsets in the marks and the review are valid only for the text
 * they were computed from, so loads and user edits end a pending review.
 */
#include "editors/sql_script_editor_state.h"

#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/saved_script_body.h"
#include "project/objects/project_object_ui.h"

#include <algorithm>

namespace kto {

namespace {

QString nameOf(const ResultRow &row) {
    return rowText(row, QStringLiteral("name")).value_or(QStringLiteral("Unnamed Script"));
}

} // namespace

SqlScriptEditorInlineState::SqlScriptEditorInlineState(const ResultRow &scriptRow)
    : scriptId_(rowText(scriptRow, QStringLiteral("script_id")).value_or(QString())), name_(nameOf(scriptRow)) {}

// The id and name change at once, but the body, dirty flag and marks still belong to the earlier
// script. After true they stay out of step until a load finishes.
bool SqlScriptEditorInlineState::adoptRow(const ResultRow &scriptRow) {
    const QString id = rowText(scriptRow, QStringLiteral("script_id")).value_or(QString());
    const bool other = id != scriptId_;
    scriptId_ = id;
    name_ = nameOf(scriptRow);
    return other;
}

SqlScriptLoadResult SqlScriptEditorInlineState::loadScript(DuckDbManager &manager, const QString &projectPath,
                                                           const QString &scriptId) {
    SqlScriptLoadResult result;
    try {
        // Opened inside the try, so a project that fails to open with an exception ends in
        // result.error just as a failing query does.
        ProjectOpenScope scope(manager, projectPath);
        const ResultRows rows =
            manager.query(QStringLiteral("SELECT ") + SavedScriptBody::column() +
                              QStringLiteral(", name FROM kto_meta.sql_scripts WHERE script_id = ?"),
                          {scriptId});
        if (rows.isEmpty()) {
            // Nothing stored to edit: an empty editor here must not be saved over a later row.
            result.error = QStringLiteral("Script not found");
            return result;
        }
        result.body = SavedScriptBody::of(rows.first());
        result.name = rowText(rows.first(), QStringLiteral("name")).value_or(QString());
        result.ok = true;
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

SqlScriptSaveResult SqlScriptEditorInlineState::storeScript(DuckDbManager &manager, const QString &projectPath,
                                                            const QString &scriptId, const QString &text) {
    SqlScriptSaveResult result;
    try {
        ProjectOpenScope scope(manager, projectPath);
        // RETURNING tells an update of a row that has gone, or already holds the text, from one that stored.
        const QString body = text.trimmed();
        // IS DISTINCT FROM treats NULL as a comparable value, so a row with a NULL body is
        // updated. With a plain <> the comparison would yield NULL and the row would be passed
        // over.
        const ResultRows changed =
            manager.query(QStringLiteral("UPDATE kto_meta.sql_scripts SET body = ?, updated_at = now()\n"
                                         "WHERE script_id = ? AND body IS DISTINCT FROM ? RETURNING script_id"),
                          {body, scriptId, body});
        // No returned row has two causes, and the second query separates them: the id is gone,
        // which is an error, or the body already equals the trimmed text. With "SELECT 1" stored
        // and "SELECT 1" plus a newline passed in, nothing is written and the result is both
        // unchanged and stored.
        if (changed.isEmpty()) {
            if (manager
                    .query(QStringLiteral("SELECT script_id FROM kto_meta.sql_scripts WHERE script_id = ?"), {scriptId})
                    .isEmpty()) {
                result.error = QStringLiteral("Script not found");
                return result;
            }
            result.unchanged = true;
        }
        result.stored = true;
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

std::optional<QString> SqlScriptEditorInlineState::markModelSuggestion(DuckDbManager &manager,
                                                                       const QString &projectPath,
                                                                       const QString &scriptId,
                                                                       const QString &suggestedSql) {
    if (projectPath.isEmpty() || scriptId.isEmpty())
        return QStringLiteral("the suggestion needs a saved script");
    try {
        ProjectOpenScope scope(manager, projectPath);
        // Recorded in the same normalized form that insertReviewAtRange places in the text, so the
        // mark and the block speak of the same SQL.
        AiScriptReviewStore::addAnswer(manager, scriptId, normalizeSuggestedSqlForStatementReplace(suggestedSql));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

void SqlScriptEditorInlineState::beginLoading() { load_.begin(); }

void SqlScriptEditorInlineState::finishLoading(const SqlScriptLoadResult &result, QString *text) {
    if (!result.ok) {
        load_.fail(result.error);
        return;
    }
    // The review offsets, the error range and the statement number all refer to the text being
    // replaced and would point at wrong places in the new body.
    dismissReview();
    const bool repaint = marks_.clearAllHighlights();
    failedStatement_.reset();
    *text = result.body;
    body_ = result.body;
    dirty_ = false;
    name_ = result.name;
    load_.succeed();
    // Raised last, so a handler that reads the state sees the new body, the clean flag and the
    // finished load.
    changed(repaint);
}

void SqlScriptEditorInlineState::finishWithoutScript() {
    load_.clear();
    body_.clear();
    dirty_ = false;
}

// Takes the text exactly as the editor shows it. storeScript trims its own copy; a trimmed
// baseline here would make an editor that ends in a newline count as changed at the next
// comparison.
void SqlScriptEditorInlineState::markSaved(const QString &text) {
    body_ = text;
    dirty_ = false;
}

bool SqlScriptEditorInlineState::userEdited(const std::function<QString()> &currentText) {
    // Ending the review leaves its block in the text. An edit returned by this class must not be
    // reported here, or applying a new block would dismiss its own review at once.
    if (review_) {
        dismissReview();
        changed(true);
    }
    // The dirty flag stays set even when the user types back to the stored text; a load, a save or
    // finishWithoutScript clears it.
    if (dirty_ || currentText() == body_)
        return false;
    dirty_ = true;
    return true;
}

// Does the dirty check of userEdited without ending a pending review.
bool SqlScriptEditorInlineState::markDirtyIfNeeded(const QString &text) {
    if (dirty_ || text == body_)
        return false;
    dirty_ = true;
    return true;
}

std::optional<TextRange> SqlScriptEditorInlineState::highlightFailedStatement(const QString &text,
                                                                              int statementNumber) {
    dismissReview();
    // Kept even when the statement cannot be located now, because
    // insertSuggestedSqlAtFailedStatement searches again by number in the text it is given.
    failedStatement_ = statementNumber;
    const std::optional<TextRange> range = locateFailedSqlStatement(text, statementNumber);
    if (range)
        marks_.setErrorHighlight(*range);
    else
        marks_.clearErrorHighlight();
    changed(true);
    return range;
}

void SqlScriptEditorInlineState::followErrorRange(const TextRange &range) {
    if (!marks_.errorRange() || *marks_.errorRange() == range)
        return;
    if (range.start < range.end)
        marks_.setErrorHighlight(range);
    else
        marks_.clearErrorHighlight(); // the statement was deleted
}

std::optional<SqlScriptTextEdit>
SqlScriptEditorInlineState::insertReviewAtRange(const QString &text, const TextRange &range,
                                                const SqlErrorAiSuggestion &suggestion) {
    const QString sql = normalizeSuggestedSqlForStatementReplace(suggestion.suggestedSql);
    // The checks come before dismissReview, so a refused suggestion leaves an earlier review
    // pending. The end is exclusive and may equal the text's size.
    if (sql.isEmpty() || range.start < 0 || range.end > text.size() || range.start >= range.end)
        return std::nullopt;
    dismissReview();
    const QString replaced = text.mid(range.start, range.end - range.start);
    const QString block = buildAiSuggestionReviewBlock(replaced, sql);
    review_ = buildReviewState(suggestion.explanation, replaced, range.start, block, sql);
    // These positions count on the block being in the text already, while the caller receives the
    // edit only on return. Dropping the returned edit would leave the marks over unrelated text.
    marks_.setSuggestionReviewHighlight(review_->addedRange(), review_->removedRange());
    changed(true);
    // The cursor lands just behind the block: a range of 10 to 30 and a block of 50 characters put
    // it at 60.
    return SqlScriptTextEdit{range.start, range.end, block, range.start + int(block.size())};
}

std::optional<SqlScriptTextEdit>
SqlScriptEditorInlineState::insertSuggestedSqlAtFailedStatement(const QString &text,
                                                                const SqlErrorAiSuggestion &suggestion) {
    if (!failedStatement_)
        return std::nullopt;
    const std::optional<TextRange> range = locateFailedSqlStatement(text, *failedStatement_);
    if (!range)
        return std::nullopt;
    std::optional<SqlScriptTextEdit> edit = insertReviewAtRange(text, *range, suggestion);
    // Cleared only once an edit exists, so a suggestion that was refused can be followed by
    // another for the same statement.
    if (edit)
        failedStatement_.reset();
    return edit;
}

std::optional<TextRange> SqlScriptEditorInlineState::locateSelectionRange(const QString &text,
                                                                          const SqlAiSelectionContext &context) {
    const int start = context.startOffset;
    const int end = context.endOffset;
    // Matching offsets are not enough: the text between them must still be the selected text, or
    // an edit further up would make the suggestion replace something else.
    if (start >= 0 && end <= text.size() && start < end &&
        QStringView(text).mid(start, end - start) == context.selectedText)
        return TextRange{start, end};
    if (context.selectedText.isEmpty())
        return std::nullopt;
    // The selection may have moved a little towards the beginning, or anywhere after.
    const int from = std::clamp(start - 64, 0, int(text.size()));
    // With a start of 100 the search begins at 36, with a start of 20 at 0, and a start beyond the
    // text is held to its end. The first match from there is taken, even if a later one lies
    // closer to the old start.
    const int found = int(text.indexOf(context.selectedText, from));
    if (found < 0)
        return std::nullopt;
    return TextRange{found, found + int(context.selectedText.size())};
}

std::optional<SqlScriptTextEdit>
SqlScriptEditorInlineState::insertSuggestedSqlAtSelection(const QString &text, const SqlErrorAiSuggestion &suggestion,
                                                          const SqlAiSelectionContext &context) {
    const std::optional<TextRange> range = locateSelectionRange(text, context);
    if (!range)
        return std::nullopt;
    return insertReviewAtRange(text, *range, suggestion);
}

std::optional<SqlScriptTextEdit> SqlScriptEditorInlineState::acceptReview(const QString &text) {
    return endReview(text, true);
}

std::optional<SqlScriptTextEdit> SqlScriptEditorInlineState::cancelReview(const QString &text) {
    return endReview(text, false);
}

namespace {

// Whether the review's block still stands in the text as it was placed.
bool blockIntact(const SqlAiSuggestionReviewState &review, const QString &text) {
    const int start = review.removedStart;
    const int end = review.addedEnd;
    // The expected block is rebuilt from the two texts kept in the review, so a single changed
    // character between the offsets makes the comparison fail. The caller then gets no edit, which
    // keeps the user's changes from being overwritten.
    return start >= 0 && end <= text.size() && start <= end &&
           QStringView(text).mid(start, end - start) ==
               buildAiSuggestionReviewBlock(review.replacedText, review.suggestedSql);
}

} // namespace

std::optional<QString> SqlScriptEditorInlineState::textWithoutReview(const QString &text) const {
    if (!review_ || !blockIntact(*review_, text))
        return std::nullopt;
    // Works on a copy and leaves the review pending, unlike endReview.
    return QString(text).replace(review_->removedStart, review_->addedEnd - review_->removedStart,
                                 review_->replacedText);
}

std::optional<SqlScriptTextEdit> SqlScriptEditorInlineState::endReview(const QString &text, bool accept) {
    if (!review_)
        return std::nullopt;
    // Copied first because dismissReview resets review_, and the check and the edit below still
    // need its offsets and texts.
    const SqlAiSuggestionReviewState review = *review_;
    dismissReview();
    changed(true);
    if (!blockIntact(review, text))
        return std::nullopt;
    const int start = review.removedStart;
    const QString replacement = accept ? review.suggestedSql : review.replacedText;
    // The edit spans the whole block, old and new part together. For a block from 10 to 60 and an
    // accepted suggestion of 18 characters, it replaces 10 to 60 and puts the cursor at 28.
    return SqlScriptTextEdit{start, review.addedEnd, replacement, start + int(replacement.size())};
}

// Changes the state only and raises no callback; callers follow it with changed().
void SqlScriptEditorInlineState::dismissReview() {
    review_.reset();
    marks_.clearSuggestionReviewHighlight();
}

void SqlScriptEditorInlineState::changed(bool repaint) {
    // The handler is optional, and calling an empty std::function would throw.
    if (repaint && onMarksChanged)
        onMarksChanged();
}

} // namespace kto
