#pragma once

#include "ai/ai_service.h"
#include "ai/define_field_ai_request.h"
#include "ai/define_field_ai_suggestion.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kto {

class DuckDbManager;

struct DefineFieldAiAssistResult {
    DefineFieldAiSuggestion suggestion;
    QStringList warnings;
};

// "AI assist — Define Field": the user describes the field; the model's answer is parsed, its text values
// quoted as SQL and its names checked, then shown with its warnings. Apply hands it to the editor.
class DefineFieldAiAssistDialog : public QDialog {
    Q_OBJECT
public:
    enum class Phase { input, loading, result, error };

    DefineFieldAiAssistDialog(ChatSettings settings, DefineFieldAiEditorState state, QString projectPath,
                              DuckDbManager *database, QWidget *parent = nullptr);

    Phase phase() const { return phase_; }
    QPlainTextEdit *requestField() const { return request_; }
    const std::optional<DefineFieldAiAssistResult> &result() const { return result_; }
    void generate();

private:
    // The answer's suggestion for the result phase, or the error phase when it may not reach the editor.
    void takeSuggestion(const DefineFieldAiSuggestion &suggestion);
    void showPhase();
    void buildResult(QVBoxLayout *column);

    ChatSettings settings_;
    DefineFieldAiEditorState state_;
    QString projectPath_;
    DuckDbManager *database_;
    Phase phase_ = Phase::input;
    QString errorText_;
    std::optional<DefineFieldAiAssistResult> result_;
    QString rawResponse_;
    QPlainTextEdit *request_;
    QVBoxLayout *content_;
    QWidget *body_ = nullptr;
    QWidget *buttons_ = nullptr;
};

// The result after Apply; none after Cancel.
std::optional<DefineFieldAiAssistResult> showDefineFieldAiAssistDialog(QWidget *parent, const ChatSettings &settings,
                                                                       const DefineFieldAiEditorState &state,
                                                                       const QString &projectPath,
                                                                       DuckDbManager *database);

} // namespace kto
