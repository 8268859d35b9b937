/*
 * Builds the input area under the chat: it collects a question, asks callbacks for the current
 * project sources and token budget, and emits the finished request. The constructor lays out the
 * chip, box and buttons, then runs the sizing handler and refresh() once, so the first state
 * follows the same path as later ones. A click goes to send(), which takes its inputs on the
 * calling thread, builds the description in the background and emits in the completion callback.
 * The attached selection is not stored here; refresh() must run again after the sources change.
 */
#include "ai/chatbot_composer.h"

#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// The sources callback must already work when this constructor runs, because the closing refresh()
// calls it.
ChatbotComposer::ChatbotComposer(DuckDbManager &manager, std::function<ProjectDescriptionSources()> sources,
                                 TokenBudget budget, QWidget *parent)
    : QWidget(parent), manager_(manager), sources_(std::move(sources)), budget_(std::move(budget)) {
    setObjectName(QStringLiteral("chatbotComposer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);

    chip_ = new QFrame;
    chip_->setObjectName(QStringLiteral("sqlSelectionChip"));
    const QColor primary = ThemeHelper::getPrimaryColor();
    chip_->setStyleSheet(QStringLiteral("QFrame#sqlSelectionChip { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(cssColor(withOpacity(primary, 0.08)), cssColor(withOpacity(primary, 0.4))));
    auto *chipLayout = new QHBoxLayout(chip_);
    chipLayout->setContentsMargins(8, 2, 4, 2);
    auto *code = new QLabel;
    code->setPixmap(MaterialIcons::pixmap(QStringLiteral("code"), 16, primary));
    chipLabel_ = new QLabel;
    chipLabel_->setObjectName(QStringLiteral("sqlSelectionChipLabel"));
    chipLabel_->setStyleSheet(
        QStringLiteral("font-family: monospace; font-weight: 600; color: %1; background: transparent;")
            .arg(cssColor(primary)));
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("sqlSelectionChipRemove"));
    remove->setIcon(MaterialIcons::icon(QStringLiteral("close"), primary));
    remove->setToolTip(QStringLiteral("Remove the attached selection"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, &ChatbotComposer::selectionRemoved);
    chipLayout->addWidget(code);
    chipLayout->addWidget(chipLabel_, 1);
    chipLayout->addWidget(remove);
    layout->addWidget(chip_, 0, Qt::AlignLeft);

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("chatMessageBox"));
    text_->setPlaceholderText(QStringLiteral("Type your request..."));
    // Tab leaves the box for the buttons instead of typing a tab character.
    text_->setTabChangesFocus(true);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 4px; }")
                             .arg(cssColor(withOpacity(AppTheme::current().scheme.outline, 0.5))));
    layout->addWidget(text_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("chatCancel"));
    buttons->addWidget(cancel_);
    // The helper borrows the button row by reference and is used only within this constructor,
    // while the click handler copies the type because it runs long afterwards.
    const auto sendButton = [&](const QString &label, const QString &name, AIResponseType type) {
        auto *button =
            new QPushButton(MaterialIcons::icon(QStringLiteral("send"), ThemeHelper::getOnPrimaryColor()), label);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, type] { send(type); });
        buttons->addWidget(button);
        sendButtons_ << button;
        return button;
    };
    sendButton(QStringLiteral("Response in discussion"), QStringLiteral("chatSendDiscussion"),
               AIResponseType::discussion);
    // Kept separately because refresh() hides this button in one mode.
    sqlButton_ = sendButton(QStringLiteral("Response in SQL code"), QStringLiteral("chatSendSql"), AIResponseType::sql);
    sendButton(QStringLiteral("Response in Flow Diagram"), QStringLiteral("chatSendFlow"), AIResponseType::flow);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &ChatbotComposer::cancel);
    // The box grows with its text up to its maximum and scrolls inside beyond it.
    const auto follow = [this] {
        // Text of spaces alone leaves the send buttons disabled, matching the trimmed check in
        // send().
        const bool hasText = !text_->toPlainText().trimmed().isEmpty();
        for (QPushButton *button : sendButtons_)
            button->setEnabled(hasText);
        // A plain text document reports its height in lines, not pixels, hence the multiplication.
        // With a line spacing of 16, one line gives 32 and is raised to 40, three lines give 64,
        // and ten give 176, capped at 140.
        const int lines = std::max(1, int(text_->document()->size().height()));
        text_->setFixedHeight(std::clamp(lines * text_->fontMetrics().lineSpacing() + 16, 40, 140));
    };
    connect(text_, &QPlainTextEdit::textChanged, this, follow);
    follow();
    refresh();
}

void ChatbotComposer::refresh() {
    const ProjectDescriptionSources sources = sources_();
    sqlButton_->setVisible(sources.appMode != AppMode::ACL_Raruzaziz);
    const bool hasSelection = sources.sqlSelectionContext.has_value();
    chip_->setVisible(hasSelection);
    if (hasSelection)
        chipLabel_->setText(sqlSelectionContextLabel(*sources.sqlSelectionContext));
    // Focus moves only when a selection appears after there was none, so replacing one selection
    // with another does not pull the cursor back. The zero timer waits for the event loop, by
    // which time a panel being opened can be visible.
    if (hasSelection && !hadSelection_)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                text_->setFocus();
        });
    hadSelection_ = hasSelection;
}

// Even a single space counts as text here, so nothing typed since is overwritten.
void ChatbotComposer::restoreMessage(const QString &message) {
    if (text_->toPlainText().isEmpty())
        text_->setPlainText(message);
}

void ChatbotComposer::send(AIResponseType type) {
    const QString message = text_->toPlainText().trimmed();
    if (message.isEmpty())
        return;
    // Sources and budget are copied before the worker starts, so the build does not follow later
    // changes in the page. The shared pointer keeps the manager alive until the worker is done.
    ProjectDescriptionSources sources = sources_();
    const int budget = budget_(message, type);
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    runInBackground<FittedDescription>(
        this, [type, sources, manager, budget] { return buildProjectDescription(type, sources, *manager, budget); },
        [this, message, type](const std::optional<FittedDescription> &description, const QString &error) {
            if (!isVisible())
                return; // the panel closed while the description was built: nothing is sent
            // A failed build does not stop the question: it goes out with the error text in place
            // of the description and an empty left-out list.
            if (description)
                emit sendRequested(message, description->text, type, description->leftOut);
            else
                emit sendRequested(
                    message, QStringLiteral("(Project description failed: ") + error + QStringLiteral(")"), type, {});
            text_->clear();
        });
}

// Does nothing when the box is empty and no chip shows. Otherwise the text goes at once, but the
// chip stays until the receiver of the signal drops the selection and refresh() runs.
void ChatbotComposer::cancel() {
    if (text_->toPlainText().isEmpty() && !chip_->isVisible())
        return;
    text_->clear();
    emit selectionRemoved();
}

} // namespace kto
