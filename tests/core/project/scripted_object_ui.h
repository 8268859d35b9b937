#pragma once

#include "project/objects/project_object_ui.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace kto::testing {

// Answers the dialogs from a script and records every notice.
class ScriptedUi : public ProjectObjectUi {
public:
    std::optional<QString> nameAnswer; // the text typed before confirming; none cancels
    bool confirmAnswer = true;
    bool viewShown = true;
    QList<NamePrompt> prompts;
    QStringList questions;
    QList<QPair<NoticeKind, QString>> notices;
    std::optional<QString> saveError;
    QString savedDescription;
    std::optional<ObjectProperties> shown;

    // Confirms as the dialog does: a text it would not close with counts as cancelled.
    std::optional<QString> askName(const NamePrompt &prompt) override {
        prompts.push_back(prompt);
        return nameAnswer ? prompt.confirmedName(*nameAnswer) : std::nullopt;
    }
    bool confirmDelete(const QString &title, const QString &question) override {
        questions.push_back(title + "|" + question);
        return confirmAnswer;
    }
    void showNotice(NoticeKind kind, const QString &text) override { notices.push_back({kind, text}); }
    bool isViewShown() override { return viewShown; }
    void editProperties(const ObjectProperties &properties,
                        const std::function<std::optional<QString>(const QString &)> &save) override {
        shown = properties;
        saveError = save(savedDescription);
    }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last().second; }
};

} // namespace kto::testing
