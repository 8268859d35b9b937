#pragma once

// The pieces the assist dialogs share: the reading of a request's reply, the waiting row, their buttons,
// and a scrolling body of headings, texts and code boxes 640 pixels wide and at most 65 % of the window's
// height.

#include "ai/ai_service.h"

#include <QString>
#include <functional>
#include <optional>
#include <variant>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kto {

// How an assist request ended: the answer (none when the request failed) and its suggestion as the parser
// read it, or why there is none (the provider's error, the parser's message or the stock one).
template <typename Suggestion>
struct AiAssistReply {
    std::optional<QString> answer;
    std::optional<Suggestion> suggestion;
    QString error;
};

// Reads the request's end once through `parse` and hands it to `done`, with `receiver` as the context; the
// request is deleted later.
template <typename Suggestion>
void whenAiAssistReplies(QObject *receiver, AiRequest *sent,
                         std::variant<Suggestion, QString> (*parse)(const QString &answer),
                         std::function<void(const AiAssistReply<Suggestion> &)> done) {
    QObject::connect(sent, &AiRequest::finished, receiver, [sent, parse, done = std::move(done)] {
        sent->deleteLater();
        AiAssistReply<Suggestion> reply;
        if (!sent->succeeded()) {
            reply.error = sent->error() ? sent->error()->text() : QString();
        } else {
            reply.answer = sent->answer();
            std::variant<Suggestion, QString> parsed = parse(*reply.answer);
            if (auto *suggestion = std::get_if<Suggestion>(&parsed))
                reply.suggestion = std::move(*suggestion);
            else if (reply.error = std::get<QString>(parsed); reply.error.isEmpty())
                reply.error = QStringLiteral("Could not parse AI response.");
        }
        done(reply);
    });
}

QWidget *aiThinkingRow();
// A new right-aligned row of buttons in place of the last phase's, which is hidden and deleted later; its layout.
QHBoxLayout *aiDialogButtonRow(QWidget *&buttons);
// Takes a phase's body or buttons off the dialog at once; deleted later.
void retireAiDialogPart(QWidget *part);
// Puts a phase's body (stretching) and buttons into the dialog's column and shows them, ready to size.
void placeAiDialogPhase(QVBoxLayout *content, QWidget *body, QWidget *buttons);
QPushButton *aiDialogButton(QHBoxLayout *row, const QString &text, const QString &objectName, bool prominent = false);

struct AiDialogBody {
    QWidget *widget = nullptr;
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = nullptr;

    void heading(const QString &text) const;
    void text(const QString &text, const QString &objectName = {}) const;
    void muted(const QString &text, const QString &objectName = {}) const;
    void italic(const QString &text) const;
    void error(const QString &text, const QString &objectName = {}) const;
    // Selectable monospaced text in a bordered box; `tag` above it in small grey type when given.
    void code(const QString &text, int pointSize, const QString &objectName = {}, const QString &tag = {}) const;
    // Sizes the scroll area to its content, up to its limit; called once everything is added.
    void finish() const;
};
// The scrolling body under a sparkle icon and the title.
AiDialogBody aiDialogBody(QDialog *dialog, const QString &title);

} // namespace kto
