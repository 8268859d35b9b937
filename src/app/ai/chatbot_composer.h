#pragma once

#include "ai/project_description.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kto {

class DuckDbManager;

// The bottom of the chat panel: the chip of an attached SQL selection, the message box, Cancel and one
// send button per kind of answer. A send builds the project description on a worker (it reads the
// project database), cut to the tokens the request has room for, then hands the trimmed message, the
// description, the kind and what was left out of the description on.
class ChatbotComposer : public QWidget {
    Q_OBJECT
public:
    // The tokens a description may take behind a message of a kind.
    using TokenBudget = std::function<int(const QString &message, AIResponseType type)>;

    ChatbotComposer(DuckDbManager &manager, std::function<ProjectDescriptionSources()> sources, TokenBudget budget,
                    QWidget *parent = nullptr);

    QPlainTextEdit *messageBox() const { return text_; }
    // Shows the mode's buttons and the attached selection; focuses the box when a selection arrives.
    void refresh();
    // Puts a question back into an empty box (after a failed request).
    void restoreMessage(const QString &message);

signals:
    void sendRequested(const QString &message, const QString &baggage, AIResponseType type, const QStringList &leftOut);
    void selectionRemoved();

private:
    void send(AIResponseType type);
    void cancel();

    DuckDbManager &manager_;
    std::function<ProjectDescriptionSources()> sources_;
    TokenBudget budget_;
    QWidget *chip_;
    QLabel *chipLabel_;
    QPlainTextEdit *text_;
    QPushButton *cancel_;
    QList<QPushButton *> sendButtons_;
    QPushButton *sqlButton_;
    bool hadSelection_ = false;
};

} // namespace kto
