#pragma once

// The views the chat panel draws above its composer: the header, the thread of messages with its
// empty state, its waiting row and its context footer, one message, and the card of a proposed flow.
// They keep no data of their own: the panel hands the conversation in on every change.

#include "ai/chat_conversation.h"

#include <QFrame>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kto {

// "Just now", "5m ago", "3h ago", else "3/5 9:05" (day/month hour:minute).
QString formatChatTimestamp(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
// The flow card's lines: name, task count, the first three tasks and the "... and N more" line.
QStringList flowAttachmentLines(const Json &flow);

class ChatbotHeader : public QFrame {
    Q_OBJECT
public:
    explicit ChatbotHeader(QWidget *parent = nullptr);
    void setProjectName(const std::optional<QString> &name);

signals:
    void helpRequested();
    void clearRequested();
    void closeRequested();

private:
    QLabel *project_;
};

// What the last request really carried: its estimated tokens and what of the project description was
// left out to stay within the limit.
struct ChatContextUse {
    int sentTokens = 0;
    QStringList leftOut;
};

class ChatbotThread : public QWidget {
    Q_OBJECT
public:
    explicit ChatbotThread(QWidget *parent = nullptr);
    // Rebuilds the rows; scrolls to the end when the number of messages changed. The footer counts what
    // the last request carried against the limit and names what was left out of it.
    void setConversation(const ChatConversation &conversation, bool isLoading, const ChatContextUse &use = {});

signals:
    void loadFlowRequested(const Json &flow);
    void stopRequested();

private:
    QWidget *buildMessage(const ChatMessage &message);
    QWidget *buildLoadingRow();

    QScrollArea *scroll_;
    QWidget *empty_;
    QWidget *list_;
    QVBoxLayout *rows_;
    QLabel *footer_;
    QLabel *footerWarning_;
    QLabel *leftOut_;
    QWidget *footerRow_;
    int shownMessages_ = -1;
};

} // namespace kto
