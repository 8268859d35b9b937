#include "ai/chat_conversation.h"

namespace kto {

QString chatMessageRoleText(ChatMessageRole role) {
    switch (role) {
    case ChatMessageRole::assistant: return QStringLiteral("assistant");
    case ChatMessageRole::system: return QStringLiteral("system");
    case ChatMessageRole::tool: return QStringLiteral("tool");
    case ChatMessageRole::user: break;
    }
    return QStringLiteral("user");
}

int estimateTokenCount(const QString &text) { return int((text.size() + 3) / 4); }

QString isoLocalDateTimeText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

ChatMessage ChatMessage::create(const QString &content, ChatMessageRole role, bool isError) {
    ChatMessage message;
    message.timestamp = QDateTime::currentDateTime();
    message.id = QStringLiteral("msg_") + QString::number(message.timestamp.toMSecsSinceEpoch());
    message.content = content;
    message.role = role;
    message.isError = isError;
    return message;
}

Json ChatMessage::toJson() const {
    Json json = Json::object();
    json["id"] = toStd(id);
    json["content"] = toStd(content);
    json["role"] = toStd(chatMessageRoleText(role));
    json["timestamp"] = toStd(isoLocalDateTimeText(timestamp));
    json["isCodeBlock"] = isCodeBlock;
    json["codeLanguage"] = jsonOptional(codeLanguage);
    json["isError"] = isError;
    json["ktoFlow"] = ktoFlow ? *ktoFlow : Json(nullptr);
    json["sqlCode"] = jsonOptional(sqlCode);
    return json;
}

ChatConversation::ChatConversation(const ChatSettings &settings)
    : title_(QStringLiteral("New Conversation")), settings_(settings), createdAt_(QDateTime::currentDateTime()),
      lastUpdated_(createdAt_) {
    id_ = QStringLiteral("conv_") + QString::number(createdAt_.toMSecsSinceEpoch());
}

ChatConversation ChatConversation::copyWith(std::optional<QList<ChatMessage>> messages,
                                            std::optional<ChatSettings> settings,
                                            std::optional<QDateTime> lastUpdated) const {
    ChatConversation copy = *this;
    if (messages)
        copy.messages_ = std::move(*messages);
    if (settings)
        copy.settings_ = std::move(*settings);
    if (lastUpdated)
        copy.lastUpdated_ = *lastUpdated;
    return copy;
}

ChatConversation ChatConversation::addMessage(const ChatMessage &message) const {
    QList<ChatMessage> messages = messages_;
    messages.append(message);
    return copyWith(std::move(messages), std::nullopt, QDateTime::currentDateTime());
}

ChatConversation ChatConversation::clearMessages() const {
    return copyWith(QList<ChatMessage>{}, std::nullopt, QDateTime::currentDateTime());
}

int ChatConversation::estimatedTokenCount() const {
    int sum = 0;
    for (const ChatMessage &message : messages_)
        sum += estimateTokenCount(message.content);
    return sum;
}

Json ChatConversation::toJson() const {
    Json json = Json::object();
    json["id"] = toStd(id_);
    json["title"] = toStd(title_);
    Json messages = Json::array();
    for (const ChatMessage &message : messages_)
        messages.push_back(message.toJson());
    json["messages"] = std::move(messages);
    json["settings"] = settings_.toJson();
    json["createdAt"] = toStd(isoLocalDateTimeText(createdAt_));
    json["lastUpdated"] = toStd(isoLocalDateTimeText(lastUpdated_));
    json["isPinned"] = false;
    return json;
}

} // namespace kto
