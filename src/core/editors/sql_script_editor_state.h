#pragma once

// The inline SQL script editor without its widget: the stored body it compares against, the dirty flag,
// the failed statement and the pending review block. Operations that change the text return the edit
// for the widget to apply as one undoable step; the widget tells the state about the user's own edits.

#include "ai/sql_ai_suggestion_review.h"
#include "editors/script_load_state.h"
#include "editors/sql_script_text_controller.h"
#include "project/result_row.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// Replace [start, end) of the text by `replacement` and put the cursor at `cursorAfter`.
struct SqlScriptTextEdit {
    int start = 0;
    int end = 0;
    QString replacement;
    int cursorAfter = 0;
    bool operator==(const SqlScriptTextEdit &) const = default;
};

struct SqlScriptLoadResult {
    bool ok = false;
    QString body;
    QString name;
    QString error; // when not ok
};

struct SqlScriptSaveResult {
    bool stored = false;
    bool unchanged = false; // stored already as it is: nothing was written
    QString error;          // when not stored: the text after "Error saving: "
};

class SqlScriptEditorInlineState {
public:
    explicit SqlScriptEditorInlineState(const ResultRow &scriptRow);

    const QString &scriptId() const { return scriptId_; }
    const QString &name() const { return name_; }
    // A row of the same script takes its name; another script's row needs a reload (true).
    bool adoptRow(const ResultRow &scriptRow);

    // ---- load and save ----
    // The body and name of the row; fails (not ok) when the project or the row cannot be read.
    static SqlScriptLoadResult loadScript(DuckDbManager &manager, const QString &projectPath, const QString &scriptId);
    // One UPDATE of the row's body (trimmed) and updated_at; a row that has gone is a failure.
    static SqlScriptSaveResult storeScript(DuckDbManager &manager, const QString &projectPath, const QString &scriptId,
                                           const QString &text);
    // The suggestion of a review block is a model's text from the moment it stands in the editor (a save
    // may store the block before Accept or Cancel): the script's next run reviews it. An error text when
    // the mark could not be stored; the block must then not be placed.
    static std::optional<QString> markModelSuggestion(DuckDbManager &manager, const QString &projectPath,
                                                      const QString &scriptId, const QString &suggestedSql);
    void beginLoading();
    // A loaded body clears every mark and becomes the clean baseline; the text to show goes to *text.
    // A failed load keeps the text and leaves the editor unable to save until a load succeeds.
    void finishLoading(const SqlScriptLoadResult &result, QString *text);
    // An editor without a project path or script id is empty and clean from the start.
    void finishWithoutScript();
    bool isLoading() const { return load_.isLoading(); }
    const std::optional<QString> &loadError() const { return load_.error(); }
    bool canSave() const { return load_.canSave(); }
    void markSaved(const QString &text);

    // ---- dirty tracking ----
    bool isDirty() const { return dirty_; }
    // Whether `text` is what the project holds: the editor is clean and shows the body last loaded or saved.
    bool isStored(const QString &text) const { return load_.canSave() && !dirty_ && text == body_; }
    // A change typed by the user: a pending review is dismissed. True when the editor just became dirty.
    // The text is asked for only while the editor is still clean.
    bool userEdited(const std::function<QString()> &currentText);
    bool markDirtyIfNeeded(const QString &text);

    // ---- failed statement ----
    // The range to select, or none (an earlier error mark is then cleared).
    std::optional<TextRange> highlightFailedStatement(const QString &text, int statementNumber);
    const std::optional<int> &failedStatementNumber() const { return failedStatement_; }
    // Where the marked statement stands after the user's edit (the widget tracks it in the document).
    void followErrorRange(const TextRange &range);

    // ---- review blocks ----
    std::optional<SqlScriptTextEdit> insertSuggestedSqlAtFailedStatement(const QString &text,
                                                                         const SqlErrorAiSuggestion &suggestion);
    std::optional<SqlScriptTextEdit> insertSuggestedSqlAtSelection(const QString &text,
                                                                   const SqlErrorAiSuggestion &suggestion,
                                                                   const SqlAiSelectionContext &context);
    std::optional<SqlScriptTextEdit> insertReviewAtRange(const QString &text, const TextRange &range,
                                                         const SqlErrorAiSuggestion &suggestion);
    // The block replaced by the suggestion (accept) or by the old text (cancel); none when there is no
    // review or its block was edited, and in every case the review ends.
    std::optional<SqlScriptTextEdit> acceptReview(const QString &text);
    std::optional<SqlScriptTextEdit> cancelReview(const QString &text);
    const std::optional<SqlAiSuggestionReviewState> &pendingReview() const { return review_; }
    // The text with the pending block put back to what it replaced: the user's own text before the
    // suggestion. None when there is no review or its block was edited.
    std::optional<QString> textWithoutReview(const QString &text) const;
    // The selection range of a context in the current text, found again when the text moved.
    static std::optional<TextRange> locateSelectionRange(const QString &text, const SqlAiSelectionContext &context);

    const SqlScriptTextController &marks() const { return marks_; }
    // Raised by every change of the marks; the widget repaints.
    std::function<void()> onMarksChanged;

private:
    void dismissReview();
    std::optional<SqlScriptTextEdit> endReview(const QString &text, bool accept);
    void changed(bool repaint);

    QString scriptId_;
    QString name_;
    QString body_;
    ScriptLoadState load_;
    bool dirty_ = false;
    std::optional<int> failedStatement_;
    std::optional<SqlAiSuggestionReviewState> review_;
    SqlScriptTextController marks_;
};

} // namespace kto
