#pragma once

#include "ai/ai_service.h"
#include "ai/sql_ai_suggestion_review.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kto {

// The editor's side: true when it opened a review block for the suggestion.
using InsertSuggestedSql = std::function<bool(const SqlErrorAiSuggestion &)>;

struct SqlErrorAiAssistRequest {
    ChatSettings settings;
    QString errorMessage;
    QString fullSqlScript;
    QString variablesSnapshot;
    std::optional<int> failedStatementNumber;
};

// "AI assist — SQL error": sends the failed script to the model, shows its explanation and corrected
// SQL, and copies the SQL or hands it to the editor for review. The first request starts once the dialog
// shows; later ones only through Retry, so at most one is in flight.
class SqlErrorAiAssistDialog : public QDialog {
    Q_OBJECT
public:
    enum class Phase { loading, result, error };

    SqlErrorAiAssistDialog(SqlErrorAiAssistRequest request, InsertSuggestedSql insert, QWidget *parent = nullptr);

    Phase phase() const { return phase_; }
    const std::optional<SqlErrorAiSuggestion> &suggestion() const { return suggestion_; }
    void generate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPhase();
    void insertSuggestedSql();
    void copySuggestedSql();

    SqlErrorAiAssistRequest request_;
    InsertSuggestedSql insert_;
    Phase phase_ = Phase::loading;
    QString errorText_;
    std::optional<SqlErrorAiSuggestion> suggestion_;
    QString rawResponse_;
    QStringList leftOut_; // what the request left out to stay within the token limit
    bool started_ = false;
    QPointer<AiRequest> pending_;
    QVBoxLayout *content_;
    QWidget *body_ = nullptr;
    QWidget *buttons_ = nullptr;
};

void showSqlErrorAiAssistDialog(QWidget *parent, SqlErrorAiAssistRequest request, InsertSuggestedSql insert);

} // namespace kto
