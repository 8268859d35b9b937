#pragma once

// The records the assistant passes between its parts. All are values: an operation that changes a
// conversation returns a new one. Lengths are counted in UTF-16 code units.

#include "model/settings/chat_settings.h"
#include "text/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kto {

// The kind of answer asked for with one of the composer's send buttons.
enum class AIResponseType { discussion, sql, flow };

enum class ChatMessageRole { user, assistant, system, tool };
QString chatMessageRoleText(ChatMessageRole role);

// The ceiling of the text's length divided by four.
int estimateTokenCount(const QString &text);

// Local time as "yyyy-MM-ddTHH:mm:ss.zzz", without a zone.
QString isoLocalDateTimeText(const QDateTime &time);

struct ChatMessage {
    QString id; // "msg_" and the creation time in milliseconds; not unique
    QString content;
    ChatMessageRole role = ChatMessageRole::user;
    QDateTime timestamp;
    bool isCodeBlock = false;
    std::optional<QString> codeLanguage;
    bool isError = false;
    std::optional<Json> ktoFlow; // a proposed flow that passed the structure check
    std::optional<QString> sqlCode;

    // A message stamped now.
    static ChatMessage create(const QString &content, ChatMessageRole role, bool isError = false);
    Json toJson() const;
};

class ChatConversation {
public:
    // An empty conversation created now, titled "New Conversation".
    explicit ChatConversation(const ChatSettings &settings);

    const QString &id() const { return id_; }
    const QString &title() const { return title_; }
    const QList<ChatMessage> &messages() const { return messages_; }
    const ChatSettings &settings() const { return settings_; }
    const QDateTime &createdAt() const { return createdAt_; }
    const QDateTime &lastUpdated() const { return lastUpdated_; }
    bool isPinned() const { return false; }

    ChatConversation copyWith(std::optional<QList<ChatMessage>> messages = std::nullopt,
                              std::optional<ChatSettings> settings = std::nullopt,
                              std::optional<QDateTime> lastUpdated = std::nullopt) const;
    ChatConversation addMessage(const ChatMessage &message) const;
    ChatConversation clearMessages() const;
    int estimatedTokenCount() const;

    Json toJson() const;

private:
    QString id_;
    QString title_;
    QList<ChatMessage> messages_;
    ChatSettings settings_;
    QDateTime createdAt_;
    QDateTime lastUpdated_;
};

} // namespace kto
