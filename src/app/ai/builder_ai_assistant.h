#pragma once

#include "ai/sql_ai_suggestion_review.h"

#include <QObject>
#include <functional>
#include <optional>

class QWidget;

namespace kto {

class BuilderController;
class AiExplorerView;
class ChatbotWindow;
class DuckDbManager;
class SqlScriptEditorInline;

// The builder page's side of the assistant: the chat panel over the page's right edge, the SQL
// selection attached to the next question, and the page operations the panel's answers use.
class BuilderAiAssistant : public QObject {
    Q_OBJECT
public:
    BuilderAiAssistant(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                       std::function<SqlScriptEditorInline *()> scriptEditor);

    ChatbotWindow *panel() const { return panel_; }
    // The workspace page of the AI Explorer; it holds the view while the builder shows the explorer.
    QWidget *explorerHost() const { return explorerHost_; }
    AiExplorerView *explorer() const { return explorer_; }
    // The menu's AI Assistant button; a missing provider leads to the settings instead.
    void toggle();
    void close();
    // The SQL editor's "Ask for AI assistance": the lines go with the next question.
    void askAboutSelection(const SqlAiSelectionContext &context);
    const std::optional<SqlAiSelectionContext> &selection() const { return selection_; }

private:
    void setSelection(const std::optional<SqlAiSelectionContext> &context);
    void createSqlScript(const QString &sql, bool forExplorer = false);
    void syncExplorer();
    bool applySelectionSuggestion(const SqlErrorAiSuggestion &suggestion, const SqlAiSelectionContext &context);

    BuilderController &controller_;
    DuckDbManager &manager_;
    QWidget *page_;
    std::function<SqlScriptEditorInline *()> scriptEditor_;
    ChatbotWindow *panel_;
    QWidget *explorerHost_;
    AiExplorerView *explorer_ = nullptr;
    QString explorerProject_;
    std::optional<SqlAiSelectionContext> selection_;
};

} // namespace kto
