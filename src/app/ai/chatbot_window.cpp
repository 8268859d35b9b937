/*
 * Runs a question-and-answer loop beside a host page. A composed message becomes a chat entry to
 * show and a separate request text to send; the reply comes back through a finished signal, is
 * parsed, and joins the conversation before its SQL is offered to the user. Host state is fetched
 * through the inputs callback at the moment of use, so an answer may meet another selection than
 * the send did. The conversation is replaced by the copy its own methods return, and
 * showConversation() passes it to the thread view. The loading flag, the in-flight list and the
 * remembered selection tie sending, stopping and answering together.
 */
#include "ai/chatbot_window.h"

#include "ai/chat_request_text.h"
#include "ai/ai_assistant_help_dialog.h"
#include "ai/chatbot_composer.h"
#include "ai/chatbot_views.h"
#include "ai/message_parser.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

const QString kReviewNotice = QStringLiteral("Review the suggested change in the script editor.");

// An answer may carry SQL without any prose, so blank or whitespace-only text becomes a stock
// sentence. Text that has been through here once comes out unchanged, which lets the retry path
// call it again.
QString explanationOrDefault(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("No explanation provided.") : trimmed;
}

// Buttons stand left to right in the order of the calls, since each is appended to the row. Qt
// turns auto-default on for buttons in a dialog, and Enter would then press whichever one has the
// focus; with it off, Enter goes to the prominent button.
QPushButton *dialogButton(QDialog *dialog, QHBoxLayout *row, const QString &text, const QString &name,
                          bool prominent = false) {
    auto *button = new QPushButton(text, dialog);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(prominent);
    row->addWidget(button);
    return button;
}

QPlainTextEdit *sqlBox(const QString &sql) {
    auto *box = new QPlainTextEdit(sql);
    box->setObjectName(QStringLiteral("chatSqlCode"));
    box->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(12);
    box->setFont(mono);
    // Room for about ten lines; longer SQL scrolls. The font has to be set first because the
    // height is measured from it: at a line spacing of 19 the limit is 19 * 10 + 16 = 206 pixels.
    box->setMaximumHeight(box->fontMetrics().lineSpacing() * 10 + 16);
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 4px; border: none; }")
                           .arg(cssColor(ThemeHelper::getSurfaceVariantBackgroundColor())));
    return box;
}

} // namespace

// The conversation is built from actions_, not from the parameter, which has been moved from by
// then. This relies on actions_ being declared before conversation_ in the class. The inputs
// callback is called without a check and must be set; the other callbacks are tested before they
// are called.
ChatbotWindow::ChatbotWindow(DuckDbManager &manager, ChatbotActions actions, QWidget *page)
    : QFrame(page), manager_(manager), actions_(std::move(actions)),
      conversation_(actions_.inputs().settings.toChatSettings()) {
    // The style sheet below selects by this name. A bare QFrame selector would also draw the edge
    // on labels inside the panel, because QLabel is a QFrame too.
    setObjectName(QStringLiteral("chatbotWindow"));
    setAutoFillBackground(true);
    // A plain edge rather than a blurred shadow: a blur effect repaints the whole panel on every frame of
    // the waiting indicator and makes the window sluggish.
    setStyleSheet(QStringLiteral("QFrame#chatbotWindow { background: %1; border-left: 3px solid %2; }")
                      .arg(cssColor(ThemeHelper::getSurfaceBackgroundColor()),
                           cssColor(withOpacity(AppTheme::current().scheme.shadow, 0.25))));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new ChatbotHeader;
    thread_ = new ChatbotThread;
    // The composer gets callbacks instead of values, so it reads the sources and the token budget
    // as they stand when it asks. Both capture this, which holds because the composer is a child
    // of the panel and is destroyed with it.
    composer_ = new ChatbotComposer(
        manager_, [this] { return actions_.inputs().sources; },
        [this](const QString &message, AIResponseType type) { return descriptionBudget(message, type); });
    layout->addWidget(header_);
    layout->addWidget(thread_, 1);
    layout->addWidget(composer_);

    connect(header_, &ChatbotHeader::closeRequested, this, [this] {
        if (actions_.close)
            actions_.close();
    });
    connect(header_, &ChatbotHeader::clearRequested, this, &ChatbotWindow::clearChat);
    connect(header_, &ChatbotHeader::helpRequested, this, [this] {
        // The callback is handed to another window, so it holds a guarded pointer and does nothing
        // once the panel has been destroyed.
        const QPointer<ChatbotWindow> self(this);
        showAiAssistantHelpDialog(window(), [self] {
            if (self && self->actions_.openAiSettings)
                self->actions_.openAiSettings();
        });
    });
    connect(thread_, &ChatbotThread::loadFlowRequested, this, &ChatbotWindow::loadFlow);
    connect(thread_, &ChatbotThread::stopRequested, this, &ChatbotWindow::stop);
    connect(composer_, &ChatbotComposer::sendRequested, this, &ChatbotWindow::sendWithBaggage);
    connect(composer_, &ChatbotComposer::selectionRemoved, this, [this] {
        if (actions_.setSelectionContext)
            actions_.setSelectionContext(std::nullopt);
    });

    slide_ = new QPropertyAnimation(this, "pos", this);
    slide_->setDuration(300);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    // The panel places itself over the page, so it has to watch the page's resize events to keep
    // its size and position right.
    page->installEventFilter(this);
    hide();
    refresh();
}

// The event goes on to the base class in either case, so the page still handles its own resize. A
// hidden panel is skipped because setPanelVisible() places it again before showing it.
bool ChatbotWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && visible_)
        placeInPage();
    return QFrame::eventFilter(watched, event);
}

// Takes the full height and at most kWidth, flush with the right edge: on a page 1200 wide the
// panel is 800 wide at x = 400, on one 600 wide it covers the page from x = 0.
void ChatbotWindow::placeInPage() {
    const QWidget *page = parentWidget();
    const int width = std::min(kWidth, page->width());
    resize(width, page->height());
    // While the slide runs, the animation sets the position, and a move here would make the panel
    // jump.
    if (slide_->state() != QAbstractAnimation::Running)
        move(page->width() - width, 0);
    raise();
}

// A repeated call with the same value does nothing, so the slide is not restarted. Hiding leaves
// waiting requests alone: an answer that arrives later still joins the conversation.
void ChatbotWindow::setPanelVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    if (!visible) {
        // A hidden panel is drawn as nothing at once, so the reverse slide is never seen.
        pendingSelection_.reset();
        slide_->stop();
        hide();
        return;
    }
    // Size and contents are settled before the panel appears. The end point below reads width(),
    // so placeInPage() must have run; on a page 1200 wide the slide goes from x = 1200 to x = 400.
    placeInPage();
    refresh();
    show();
    const QWidget *page = parentWidget();
    slide_->setStartValue(QPoint(page->width(), 0));
    slide_->setEndValue(QPoint(page->width() - width(), 0));
    slide_->start();
    composer_->messageBox()->setFocus();
}

// The conversation gets new settings and no new message list. copyWith() returns the changed copy,
// so the result has to be assigned back.
void ChatbotWindow::refresh() {
    const ChatbotInputs inputs = actions_.inputs();
    header_->setProjectName(inputs.projectName);
    composer_->refresh();
    conversation_ = conversation_.copyWith(std::nullopt, inputs.settings.toChatSettings());
    showConversation();
}

void ChatbotWindow::showConversation() { thread_->setConversation(conversation_, loading_, contextUse_); }

// Gives the model the project name and three counts, not the tables, scripts or tasks themselves.
// The budget, the estimate and the request use this same text, so the token figures match what is
// sent.
QString ChatbotWindow::projectContext(const ChatbotInputs &inputs) const {
    const ProjectDescriptionSources &s = inputs.sources;
    return chatProjectContext(inputs.projectName, int(s.availableTables.size()), int(s.availableScripts.size()),
                              int(s.canvasTasks.size()));
}

// Builds the request with an empty description, so the result is what a description may still use
// beside the fixed part. It follows the same route as sendWithBaggage(): a change to the request
// text or the context there belongs here too, or descriptions are cut to the wrong size.
int ChatbotWindow::descriptionBudget(const QString &message, AIResponseType type) const {
    const ChatbotInputs inputs = actions_.inputs();
    const QString request =
        chatRequestText(message, QString(), type, inputs.sources.appMode, inputs.sources.sqlSelectionContext);
    return AIService::descriptionTokenBudget(request, inputs.settings.toChatSettings(), projectContext(inputs));
}

// Makes two texts from one question: the shown one enters the conversation, and the request, which
// also holds the baggage, goes to the model. Blank input is ignored.
void ChatbotWindow::sendWithBaggage(const QString &message, const QString &baggage, AIResponseType type,
                                    const QStringList &leftOut) {
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return;
    const ChatbotInputs inputs = actions_.inputs();
    // Checked before any state changes, so a refused message leaves no trace in the thread and
    // returns to the composer, ready to be sent once the setting is on.
    if (!inputs.settings.aiEnabled) {
        Notice::show(this, QStringLiteral("Turn on the AI assistant in File \u2192 AI Settings to send messages."),
                     ThemeHelper::getWarningColor(), 4000);
        composer_->restoreMessage(trimmed);
        return;
    }
    const std::optional<SqlAiSelectionContext> &selection = inputs.sources.sqlSelectionContext;
    const QString request = chatRequestText(trimmed, baggage, type, inputs.sources.appMode, selection);
    loading_ = true;
    conversation_ =
        conversation_.addMessage(ChatMessage::create(chatShownText(trimmed, type, selection), ChatMessageRole::user));
    // Remembered so that the answer can still reach the lines the question was about if the page
    // no longer has a selection when it arrives.
    pendingSelection_ = selection;
    const QList<ChatMessage> &history = conversation_.messages();
    const AIService::RequestEstimate estimate =
        AIService::estimateRequest(history, request, inputs.settings.toChatSettings(), projectContext(inputs));
    contextUse_ = {estimate.tokens, leftOut};
    // The history's newest entry is this question as shown; the ones before it are the conversation so far.
    const qsizetype earlierDropped = (history.size() - 1) - std::max<qsizetype>(estimate.historyKept - 1, 0);
    // With seven entries in the history and five kept, 6 - 4 = 2 earlier messages are reported.
    // With none kept, the lower bound of zero gives 6 and not 7, so the question itself is not
    // counted as an earlier message.
    if (earlierDropped == 1)
        contextUse_.leftOut << QStringLiteral("1 earlier message");
    else if (earlierDropped > 1)
        contextUse_.leftOut << QStringLiteral("%1 earlier messages").arg(earlierDropped);
    showConversation();
    requestAnswer(request, trimmed);
}

// Starts the request and leaves the rest to the finished handler. The question is stored beside
// the request as the user typed it, so a stop or a failure puts that back and not the longer
// request text.
void ChatbotWindow::requestAnswer(const QString &request, const QString &question) {
    const ChatbotInputs inputs = actions_.inputs();
    AiRequest *pending = AIService::sendMessage(conversation_.messages(), request, inputs.settings.toChatSettings(),
                                                projectContext(inputs), this);
    inFlight_.append({pending, question});
    connect(pending, &AiRequest::finished, this, [this, pending] {
        // Deletion is deferred because this handler runs inside the request's own signal and still
        // reads its outcome below.
        pending->deleteLater();
        QString question;
        // The entry is removed whatever the outcome, so a later stop() does not treat the request
        // as still waiting. After stop() has emptied the list nothing matches and the question
        // stays empty; the cancelled case returns before using it.
        for (qsizetype i = 0; i < inFlight_.size(); ++i)
            if (inFlight_[i].first == pending)
                question = inFlight_.takeAt(i).second;
        if (pending->wasCancelled())
            return; // stopped by the user; stop() has put the question back
        if (pending->succeeded()) {
            handleAnswer(pending->answer());
            return;
        }
        loading_ = false;
        conversation_ = conversation_.addMessage(
            ChatMessage::create(chatErrorText(pending->error()->text()), ChatMessageRole::assistant, true));
        showConversation();
        composer_->restoreMessage(question);
    });
}

// The list is swapped out before the loop, so a finished signal raised by cancel() finds it empty
// and cannot change the list being walked. A request that is already gone reads as null, and its
// question is restored all the same.
void ChatbotWindow::stop() {
    const auto requests = std::exchange(inFlight_, {});
    for (const auto &[request, question] : requests) {
        composer_->restoreMessage(question);
        if (request)
            request->cancel();
    }
    loading_ = false;
    showConversation();
}

// A flow is attached to the reply when the parser found it valid, but nothing is loaded here:
// loadFlow() waits for the thread's loadFlowRequested signal.
void ChatbotWindow::handleAnswer(const QString &answer) {
    const ParsedMessage parsed = MessageParser::parseMessage(answer);
    ChatMessage reply = ChatMessage::create(parsed.messageText, ChatMessageRole::assistant);
    if (parsed.isValidFlow)
        reply.ktoFlow = parsed.flow;
    reply.sqlCode = parsed.sql;
    conversation_ = conversation_.addMessage(reply);
    // An answer that meant a flow but holds none that loads says so, instead of a card that never came.
    if (parsed.flowProblem)
        conversation_ =
            conversation_.addMessage(ChatMessage::create(*parsed.flowProblem, ChatMessageRole::assistant, true));
    loading_ = false;
    showConversation();
    // This comes last because it can open a modal dialog and block here until that closes. By then
    // the answer is on display and the loading state is off.
    if (parsed.hasSql && actions_.inputs().sources.appMode == AppMode::Quindle)
        handleSqlAnswer(parsed.sql.value_or(QString()), parsed.messageText);
}

// SQL never runs from the chat: it becomes a new script, or a review block over the selected lines.
void ChatbotWindow::handleSqlAnswer(const QString &sql, const QString &explanation) {
    // A selection attached now takes priority over the one remembered at sending. With neither, or
    // with no callback to apply a suggestion, the SQL is offered as a new script.
    std::optional<SqlAiSelectionContext> target = actions_.inputs().sources.sqlSelectionContext;
    if (!target)
        target = pendingSelection_;
    if (!target || !actions_.applySelectionSuggestion) {
        showSqlCodeDialog(sql);
        return;
    }
    applyToSelection({explanationOrDefault(explanation), sql}, *target, false);
}

// Allows one retry. The first failure opens the dialog that offers another attempt; that attempt
// passes retry = true, and if it fails too the SQL goes to the new-script dialog, so the user is
// not led round in a circle. The caller must have checked that applySelectionSuggestion is set.
void ChatbotWindow::applyToSelection(const SqlErrorAiSuggestion &suggestion, const SqlAiSelectionContext &context,
                                     bool retry) {
    if (actions_.applySelectionSuggestion(suggestion, context)) {
        // The selection is used up. Both the remembered one and the page's are cleared, or a later
        // SQL answer could be aimed at the same lines again.
        pendingSelection_.reset();
        if (actions_.setSelectionContext)
            actions_.setSelectionContext(std::nullopt);
        Notice::show(this, kReviewNotice, ThemeHelper::getSuccessColor(), 2000);
    } else if (retry) {
        showSqlCodeDialog(suggestion.suggestedSql);
    } else {
        showApplyFailedDialog(suggestion.suggestedSql, context, suggestion.explanation);
    }
}

// Blocks until the user decides. Copying leaves the dialog open, so the script can still be
// created afterwards. Without a createSqlScript callback, accepting just closes the dialog.
void ChatbotWindow::showSqlCodeDialog(const QString &sql) {
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("sqlCodeGeneratedDialog"));
    dialog.setWindowTitle(QStringLiteral("SQL Code Generated"));
    dialog.setMinimumWidth(560);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(
        QStringLiteral("SQL code has been generated. Would you like to create a new SQL script with this code?"));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(16);
    layout->addWidget(sqlBox(sql));
    auto *row = new QHBoxLayout;
    row->addStretch();
    connect(dialogButton(&dialog, row, QStringLiteral("Cancel"), QStringLiteral("sqlCodeCancel")),
            &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(dialogButton(&dialog, row, QStringLiteral("Copy to clipboard"), QStringLiteral("sqlCodeCopy")),
            &QPushButton::clicked, this, [this, sql] { copySqlToClipboard(sql); });
    connect(dialogButton(&dialog, row, QStringLiteral("Create SQL Script"), QStringLiteral("sqlCodeCreate"), true),
            &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addLayout(row);
    if (dialog.exec() == QDialog::Accepted && actions_.createSqlScript)
        actions_.createSqlScript(sql);
}

// The retry and create buttons just record the choice. The action runs after exec() has returned,
// so this dialog is closed before another attempt or the next dialog starts.
void ChatbotWindow::showApplyFailedDialog(const QString &sql, const SqlAiSelectionContext &context,
                                          const QString &explanation) {
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("sqlReviewFailedDialog"));
    dialog.setWindowTitle(QStringLiteral("Could not review in editor"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(QStringLiteral("The highlighted SQL could not be matched in the open script. It may have "
                                           "changed after you selected it. Retry, or create a new script instead."));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    // Starts at 2 because QDialog uses 0 for Rejected and 1 for Accepted. Cancel and Escape both
    // give 0, which matches neither branch below.
    enum { retry = 2, create = 3 };
    connect(dialogButton(&dialog, row, QStringLiteral("Cancel"), QStringLiteral("sqlReviewCancel")),
            &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(dialogButton(&dialog, row, QStringLiteral("Copy to clipboard"), QStringLiteral("sqlReviewCopy")),
            &QPushButton::clicked, this, [this, sql] { copySqlToClipboard(sql); });
    connect(dialogButton(&dialog, row, QStringLiteral("Retry review in editor"), QStringLiteral("sqlReviewRetry")),
            &QPushButton::clicked, &dialog, [&dialog] { dialog.done(retry); });
    connect(dialogButton(&dialog, row, QStringLiteral("Create SQL Script"), QStringLiteral("sqlReviewCreate"), true),
            &QPushButton::clicked, &dialog, [&dialog] { dialog.done(create); });
    layout->addLayout(row);
    const int answer = dialog.exec();
    if (answer == retry)
        applyToSelection({explanationOrDefault(explanation), sql}, context, true);
    else if (answer == create)
        showSqlCodeDialog(sql);
}

void ChatbotWindow::copySqlToClipboard(const QString &sql) {
    QApplication::clipboard()->setText(sql);
    Notice::show(this, QStringLiteral("SQL copied to clipboard"), ThemeHelper::getSuccessColor(), 4000);
}

// A false result shows no notice, since the decision was made on the page. Exceptions are turned
// into a notice here because Qt does not support letting them escape from a slot into the event
// loop.
void ChatbotWindow::loadFlow(const Json &flow) {
    if (!actions_.loadWorkflow)
        return;
    try {
        if (actions_.loadWorkflow(flow))
            Notice::show(this, chatFlowLoadedText(flow), ThemeHelper::getSuccessColor(), 3000);
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Error loading workflow: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor(), 5000);
    }
}

// A request still waiting is not stopped: its answer lands in the cleared conversation.
void ChatbotWindow::clearChat() {
    conversation_ = conversation_.clearMessages();
    // These figures described a request of the old conversation. The loading flag is left as it
    // is, so a request still waiting keeps its indicator.
    contextUse_ = {};
    showConversation();
}

} // namespace kto
