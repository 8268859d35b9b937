#pragma once

#include "editors/sql_script_editor_state.h"

#include <QTextCursor>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kto {

class DuckDbManager;
class ScriptLoadProblemBar;

// The workspace's editor of one stored SQL script of the open project. It has no save button: the
// page's Save command calls save(), and the page's run of the open script saves first.
class SqlScriptEditorInline : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<bool()> pageShown;
        std::function<void(const QString &)> runSql;                     // "Run this code"
        std::function<void(const SqlAiSelectionContext &)> askAssistant; // "Ask for AI assistance"
    };
    SqlScriptEditorInline(DuckDbManager &manager, const ResultRow &scriptRow, const QString &projectPath,
                          Callbacks callbacks, QWidget *parent = nullptr);

    const QString &scriptId() const { return state_.scriptId(); }
    const QString &projectPath() const { return projectPath_; }
    const SqlScriptEditorInlineState &state() const { return state_; }
    QPlainTextEdit *textField() const { return text_; }
    bool canSave() const { return state_.canSave(); }
    // The row the page shows now: another script's row loads that script.
    void setScriptRow(const ResultRow &scriptRow);

    // Stores the text; false (with the red notice) when it was not stored.
    bool save();
    // The save a Run makes first: the same, but it says nothing when there was nothing to store, so one Run
    // shows one notice of saving at most, and none that answers a Save the user did not ask for.
    bool saveBeforeRun();
    void highlightFailedStatement(int statementNumber);
    bool insertSuggestedSqlAtFailedStatement(const SqlErrorAiSuggestion &suggestion);
    bool insertSuggestedSqlAtSelection(const SqlErrorAiSuggestion &suggestion, const SqlAiSelectionContext &context);
    void acceptAiSuggestionReview();
    void cancelAiSuggestionReview();

signals:
    void closeRequested();
    void dirtied();
    void saved();
    void loadStateChanged(); // loading began or ended; canSave() may have changed

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool store(bool quietWhenUnchanged);
    void endAiSuggestionReview(bool accept);
    // Records the suggestion as a model's text in the script before its block is placed; false (and a
    // notice) when that failed.
    bool markModelSuggestion(const SqlErrorAiSuggestion &suggestion);
    void load();
    void showLoadState();
    void applyEdit(const SqlScriptTextEdit &edit);
    void afterOwnChange();
    void onUserEditedText();
    void refreshMarks();
    void placeReviewBar();
    void showContextMenu(const QPoint &pos);
    std::optional<SqlAiSelectionContext> selectionContext() const;

    DuckDbManager &manager_;
    QString projectPath_;
    Callbacks callbacks_;
    SqlScriptEditorInlineState state_;
    bool applyingText_ = false;
    int loadGeneration_ = 0;
    QLabel *title_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    ScriptLoadProblemBar *loadProblem_ = nullptr;
    QPlainTextEdit *text_ = nullptr;
    // Follows the marked statement through the user's edits, as the document moves it.
    QTextCursor errorTracker_;
    QFrame *reviewBar_ = nullptr;
    QPushButton *explanationButton_ = nullptr;
};

// "AI assist — SQL error": the explanation of a suggestion, with Close.
void showSqlErrorAiExplanationDialog(QWidget *parent, const QString &explanation);

} // namespace kto
