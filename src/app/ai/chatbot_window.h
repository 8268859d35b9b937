#pragma once

#include "ai/ai_service.h"
#include "ai/chat_conversation.h"
#include "ai/chatbot_views.h"
#include "ai/project_description.h"
#include "model/settings/app_settings.h"

#include <QFrame>
#include <QPointer>
#include <functional>

class QPropertyAnimation;

namespace kto {

class ChatbotComposer;
class DuckDbManager;

// What the builder page hands the panel, read anew at every use.
struct ChatbotInputs {
    std::optional<QString> projectName;
    ProjectDescriptionSources sources; // the mode, the lists, the canvas and the attached selection
    AppSettings settings;
};

struct ChatbotActions {
    std::function<ChatbotInputs()> inputs;
    std::function<void()> close;
    std::function<void()> openAiSettings;
    // Loads a proposed flow as a new flow; false when the page refused or the user cancelled there.
    std::function<bool(const Json &flow)> loadWorkflow;
    // Quindle mode only (empty otherwise): a new SQL script from an answer, and a suggestion put for review
    // over the selected lines of the open script.
    std::function<void(const QString &sql)> createSqlScript;
    std::function<bool(const SqlErrorAiSuggestion &, const SqlAiSelectionContext &)> applySelectionSuggestion;
    std::function<void(const std::optional<SqlAiSelectionContext> &)> setSelectionContext;
};

// The assistant's side panel over the right edge of the builder page: header, thread and composer. It owns
// the conversation, turns a composed message into the request, asks the model without blocking the
// window, and acts on the answer: text in the thread, SQL for a new script or for review in the editor,
// a flow for the canvas. A waiting request can be stopped; a failed one keeps the question.
class ChatbotWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;

    ChatbotWindow(DuckDbManager &manager, ChatbotActions actions, QWidget *page);

    void setPanelVisible(bool visible);
    bool isPanelVisible() const { return visible_; }
    // The page's state changed: header, composer and the conversation's settings follow it.
    void refresh();
    const ChatConversation &conversation() const { return conversation_; }
    bool isLoading() const { return loading_; }
    ChatbotComposer *composer() const { return composer_; }

    // `leftOut` names what was cut from the description to keep the request within the limit.
    void sendWithBaggage(const QString &message, const QString &baggage, AIResponseType type,
                         const QStringList &leftOut = {});
    // Cancels every request in flight; their questions go back into the composer.
    void stop();
    void clearChat();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void requestAnswer(const QString &request, const QString &question);
    void handleAnswer(const QString &answer);
    void handleSqlAnswer(const QString &sql, const QString &explanation);
    void applyToSelection(const SqlErrorAiSuggestion &suggestion, const SqlAiSelectionContext &context, bool retry);
    void showSqlCodeDialog(const QString &sql);
    void showApplyFailedDialog(const QString &sql, const SqlAiSelectionContext &context, const QString &explanation);
    void copySqlToClipboard(const QString &sql);
    void loadFlow(const Json &flow);
    void showConversation();
    void placeInPage();
    // The short summary that goes as the system prompt's project context.
    QString projectContext(const ChatbotInputs &inputs) const;
    int descriptionBudget(const QString &message, AIResponseType type) const;

    DuckDbManager &manager_;
    ChatbotActions actions_;
    ChatbotHeader *header_;
    ChatbotThread *thread_;
    ChatbotComposer *composer_;
    QPropertyAnimation *slide_;
    ChatConversation conversation_;
    bool loading_ = false;
    ChatContextUse contextUse_; // of the last request sent
    bool visible_ = false;
    std::optional<SqlAiSelectionContext> pendingSelection_;
    QList<std::pair<QPointer<AiRequest>, QString>> inFlight_; // each request with its question
};

} // namespace kto
