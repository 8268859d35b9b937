#include "ai/sql_error_ai_assist_dialog.h"

#include "ai/ai_dialog_parts.h"
#include "ai/sql_error_ai_assist.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

SqlErrorAiAssistDialog::SqlErrorAiAssistDialog(SqlErrorAiAssistRequest request, InsertSuggestedSql insert,
                                               QWidget *parent)
    : QDialog(parent), request_(std::move(request)), insert_(std::move(insert)) {
    setObjectName(QStringLiteral("sqlErrorAiAssistDialog"));
    content_ = new QVBoxLayout(this);
    showPhase();
}

void SqlErrorAiAssistDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (!std::exchange(started_, true))
        QMetaObject::invokeMethod(this, &SqlErrorAiAssistDialog::generate, Qt::QueuedConnection);
}

void SqlErrorAiAssistDialog::generate() {
    phase_ = Phase::loading;
    errorText_.clear();
    showPhase();
    // The message takes what the request has room for within the user's limit, beside the instructions.
    const QString context = buildSqlErrorAiSystemContext();
    const int budget = AIService::descriptionTokenBudget(QString(), request_.settings, context);
    // A limit that cannot hold the instructions, the answer's room and the failure itself sends nothing.
    const qsizetype floor = sqlErrorAiMessageFloor(request_.errorMessage, request_.failedStatementNumber,
                                                   request_.fullSqlScript, request_.variablesSnapshot);
    if (qsizetype(budget) * 4 < floor) {
        const int fixed = request_.settings.maxContextTokens - budget; // the instructions and the answer's room
        phase_ = Phase::error;
        rawResponse_.clear();
        leftOut_.clear();
        errorText_ = sqlErrorAiLimitTooSmallText(
            request_.settings.maxContextTokens,
            estimateTokenCount(AIService::systemPrompt(context).value_or(QString())), fixed + int((floor + 3) / 4));
        showPhase();
        return;
    }
    const FittedDescription message =
        fitSqlErrorAiUserMessage(request_.errorMessage, request_.failedStatementNumber, request_.fullSqlScript,
                                 request_.variablesSnapshot, qsizetype(std::max(budget, 0)) * 4);
    leftOut_ = message.leftOut;
    pending_ = AIService::sendMessage({}, message.text, request_.settings, context, this);
    const auto take = [this](const AiAssistReply<SqlErrorAiSuggestion> &reply) {
        if (reply.answer)
            rawResponse_ = *reply.answer;
        phase_ = reply.suggestion ? Phase::result : Phase::error;
        if (reply.suggestion)
            suggestion_ = reply.suggestion;
        errorText_ = reply.error;
        showPhase();
    };
    whenAiAssistReplies<SqlErrorAiSuggestion>(this, pending_, parseSqlErrorAiResponse, take);
}

void SqlErrorAiAssistDialog::showPhase() {
    retireAiDialogPart(body_);
    QHBoxLayout *row = aiDialogButtonRow(buttons_);
    if (phase_ == Phase::loading) {
        setWindowTitle(QString());
        body_ = aiThinkingRow();
        connect(aiDialogButton(row, QStringLiteral("Cancel"), QStringLiteral("sqlAssistCancel")), &QPushButton::clicked,
                this, &QDialog::reject);
    } else {
        setWindowTitle(QStringLiteral("AI assist \u2014 SQL error"));
        AiDialogBody body = aiDialogBody(this, QStringLiteral("AI assist \u2014 SQL error"));
        body_ = body.widget;
        const QString sql = suggestion_ ? suggestion_->suggestedSql.trimmed() : QString();
        if (phase_ == Phase::result) {
            body.heading(QStringLiteral("Explanation"));
            body.text(suggestion_->explanation, QStringLiteral("sqlAssistExplanation"));
            body.heading(QStringLiteral("Suggested SQL"));
            if (sql.isEmpty())
                body.italic(QStringLiteral("(No SQL suggestion returned.)"));
            else
                body.code(suggestion_->suggestedSql, 12, QStringLiteral("sqlAssistSuggestedSql"));
        } else {
            body.error(errorText_.isEmpty() ? QStringLiteral("AI assist failed.") : errorText_,
                       QStringLiteral("sqlAssistError"));
            if (!rawResponse_.trimmed().isEmpty()) {
                body.heading(QStringLiteral("Raw response"));
                body.code(rawResponse_, 11, QStringLiteral("sqlAssistRawResponse"));
            }
        }
        if (!leftOut_.isEmpty())
            body.muted(leftOutNotice(request_.settings.maxContextTokens, leftOut_), QStringLiteral("sqlAssistLeftOut"));
        body.finish();
        connect(aiDialogButton(row, QStringLiteral("Close"), QStringLiteral("sqlAssistClose")), &QPushButton::clicked,
                this, &QDialog::reject);
        if (phase_ == Phase::error)
            connect(aiDialogButton(row, QStringLiteral("Retry"), QStringLiteral("sqlAssistRetry")),
                    &QPushButton::clicked, this, &SqlErrorAiAssistDialog::generate);
        if (phase_ == Phase::result && !sql.isEmpty()) {
            QPushButton *copy =
                aiDialogButton(row, QStringLiteral("Copy suggested SQL"), QStringLiteral("sqlAssistCopy"));
            copy->setIcon(MaterialIcons::icon(QStringLiteral("content_copy"), ThemeHelper::getOnPrimaryColor()));
            connect(copy, &QPushButton::clicked, this, &SqlErrorAiAssistDialog::copySuggestedSql);
            if (insert_) {
                QPushButton *review =
                    aiDialogButton(row, QStringLiteral("Review in editor"), QStringLiteral("sqlAssistReview"), true);
                review->setIcon(MaterialIcons::icon(QStringLiteral("checklist"), ThemeHelper::getOnPrimaryColor()));
                connect(review, &QPushButton::clicked, this, &SqlErrorAiAssistDialog::insertSuggestedSql);
            }
        }
    }
    placeAiDialogPhase(content_, body_, buttons_);
    adjustSize();
}

void SqlErrorAiAssistDialog::insertSuggestedSql() {
    if (!suggestion_ || suggestion_->suggestedSql.trimmed().isEmpty() || !insert_)
        return;
    QWidget *owner = parentWidget();
    if (insert_(*suggestion_)) {
        accept();
        if (owner)
            Notice::show(owner, QStringLiteral("Review the suggested change in the script editor."),
                         ThemeHelper::getSuccessColor(), 2000);
        return;
    }
    Notice::show(this, QStringLiteral("Could not find the failed statement to replace. Use Copy and paste manually."),
                 ThemeHelper::getWarningColor(), 4000);
}

void SqlErrorAiAssistDialog::copySuggestedSql() {
    const QString sql = suggestion_ ? suggestion_->suggestedSql.trimmed() : QString();
    if (sql.isEmpty())
        return;
    QApplication::clipboard()->setText(sql);
    Notice::show(this, QStringLiteral("Suggested SQL copied to clipboard."), ThemeHelper::getSuccessColor(), 2000);
}

void showSqlErrorAiAssistDialog(QWidget *parent, SqlErrorAiAssistRequest request, InsertSuggestedSql insert) {
    SqlErrorAiAssistDialog dialog(std::move(request), std::move(insert), parent);
    dialog.exec();
}

} // namespace kto
