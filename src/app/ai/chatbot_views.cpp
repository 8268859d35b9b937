/*
 * Draws the chat by rebuilding widgets from the conversation it is given, and reports clicks back
 * through signals. setConversation() is the centre: it empties the row layout, adds one row per
 * message through buildMessage(), appends the waiting row if needed and updates the footer. The
 * helpers at the top supply the colours, icons and small labels those rows share. Between rebuilds
 * only the last message count is remembered, to decide whether to scroll to the end. Colours are
 * read from the theme while widgets are built, so rows take on a new theme at the next rebuild,
 * whereas the header and the empty state keep the colours they were constructed with.
 */
#include "ai/chatbot_views.h"

#include "ai/description_parts.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Bubble and text are a matching pair from the colour scheme, so change them together to keep the
// text readable. The label stays empty for the user, whose messages show no name.
struct RoleLook {
    QColor avatar;
    QString icon;
    QString label;
    QColor bubble;
    QColor text;
};

// The assistant case leaves the switch and reaches the last return, which therefore also serves as
// the fallback for a role value without a case.
RoleLook roleLook(ChatMessageRole role) {
    const ColorScheme &s = AppTheme::current().scheme;
    switch (role) {
    case ChatMessageRole::user: return {s.primary, QStringLiteral("person"), QString(), s.primary, s.onPrimary};
    case ChatMessageRole::system:
        return {QColor(0xFB8C00), QStringLiteral("settings"), QStringLiteral("System"), s.tertiaryContainer,
                s.onTertiaryContainer};
    case ChatMessageRole::tool:
        return {QColor(0x8E24AA), QStringLiteral("build"), QStringLiteral("Tool"), s.secondaryContainer,
                s.onSecondaryContainer};
    case ChatMessageRole::assistant: break;
    }
    return {QColor(0x43A047), QStringLiteral("smart_toy"), QStringLiteral("Assistant"), s.surfaceVariant,
            s.onSurfaceVariant};
}

// A radius of 16 on a 32 pixel square makes the background a full circle.
QLabel *avatar(const QColor &color, const QString &icon) {
    auto *label = new QLabel;
    label->setFixedSize(32, 32);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(MaterialIcons::pixmap(icon, 18, Qt::white));
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(cssColor(color)));
    return label;
}

QLabel *smallText(const QString &text, const QColor &color, bool bold = false) {
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; %2")
                             .arg(cssColor(color), bold ? QStringLiteral("font-weight: 600;") : QString()));
    return label;
}

// The button shows only an icon, so the tip is also set as the accessible name for screen readers.
QToolButton *headerButton(const QString &icon, const QString &tip, const QString &name) {
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(icon, ThemeHelper::getOnPrimaryColor()));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

// Keeps a task line from showing a gap, as in "Unknown (Unknown)" when both name and type come
// back empty.
QString flowText(const Json &object, const char *key) {
    const QString text = jsonString(object, key);
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

} // namespace

// Integer division rounds down: 119 seconds give "1m ago" and 5400 give "1h ago". A time later
// than now yields a negative difference and falls into "Just now". From 86400 seconds on the date
// is shown without a year, and only the minutes are padded to two digits.
QString formatChatTimestamp(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("Just now");
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    return QStringLiteral("%1/%2 %3:%4")
        .arg(time.date().day())
        .arg(time.date().month())
        .arg(time.time().hour())
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'));
}

// The order is a contract with buildMessage(), which styles lines by index: 0 is the name, 1 the
// count, tasks start at 2. Five tasks give six lines, the last being "... and 2 more"; a flow
// without tasks gives just two.
QStringList flowAttachmentLines(const Json &flow) {
    QString name = jsonString(flow, "workflowName");
    if (name.isEmpty())
        name = QStringLiteral("Untitled Workflow");
    // The type checks run before the lookup, so a flow that is not an object, or whose tasks are
    // not an array, is shown as having 0 tasks instead of failing.
    const Json tasks =
        flow.is_object() && flow.contains("tasks") && flow["tasks"].is_array() ? flow["tasks"] : Json::array();
    QStringList lines{name, QStringLiteral("%1 task(s)").arg(tasks.size())};
    for (std::size_t i = 0; i < tasks.size() && i < 3; ++i)
        lines << QStringLiteral("%1 (%2)").arg(flowText(tasks[i], "name"), flowText(tasks[i], "type"));
    if (tasks.size() > 3)
        lines << QStringLiteral("... and %1 more").arg(tasks.size() - 3);
    return lines;
}

ChatbotHeader::ChatbotHeader(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("chatbotHeader"));
    setFixedHeight(60);
    const QColor ink = ThemeHelper::getOnPrimaryColor();
    // The background is tied to the object name so that it does not spread to child widgets, while
    // the QLabel rule is meant to reach the labels inside.
    setStyleSheet(QStringLiteral("QFrame#chatbotHeader { background: %1; } QLabel { color: %2; }")
                      .arg(cssColor(ThemeHelper::getPrimaryColor()), cssColor(ink)));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("AI Assistant (Beta)"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    titles->addWidget(title);
    project_ = new QLabel;
    project_->setObjectName(QStringLiteral("chatbotProjectName"));
    project_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 0 8px; font-size: 11px;")
                                .arg(cssColor(withOpacity(ink, 0.2))));
    titles->addWidget(project_, 0, Qt::AlignLeft);
    layout->addLayout(titles, 1);
    QToolButton *help = headerButton(QStringLiteral("help_outline"), QStringLiteral("AI Assistant Help"),
                                     QStringLiteral("chatbotHelp"));
    QToolButton *clear =
        headerButton(QStringLiteral("clear_all"), QStringLiteral("Clear chat"), QStringLiteral("chatbotClear"));
    QToolButton *close =
        headerButton(QStringLiteral("close"), QStringLiteral("Close assistant"), QStringLiteral("chatbotClose"));
    for (QToolButton *button : {help, clear, close})
        layout->addWidget(button);
    connect(help, &QToolButton::clicked, this, &ChatbotHeader::helpRequested);
    connect(clear, &QToolButton::clicked, this, &ChatbotHeader::clearRequested);
    connect(close, &QToolButton::clicked, this, &ChatbotHeader::closeRequested);
    // Starts with the project badge hidden until a name is set.
    setProjectName(std::nullopt);
}

// A missing name and an empty one are treated alike, so no empty badge is drawn.
void ChatbotHeader::setProjectName(const std::optional<QString> &name) {
    project_->setText(name.value_or(QString()));
    project_->setVisible(name.has_value() && !name->isEmpty());
}

// The empty state and the scroll area share the same stretch because only one of them is visible
// at a time; setConversation() switches between them.
ChatbotThread::ChatbotThread(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("chatbotEmptyState"));
    auto *emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch();
    auto *icon = new QLabel;
    icon->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("chat_bubble_outline"), 64, ThemeHelper::getSecondaryTextColor()));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    const auto centred = [&](const QString &text, const QString &style) {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(style);
        emptyLayout->addWidget(label);
    };
    const QString secondary = cssColor(ThemeHelper::getSecondaryTextColor());
    centred(QStringLiteral("Start a conversation"), QStringLiteral("font-size: 18px; font-weight: 600;"));
    centred(QStringLiteral("Ask me anything about your data analytics project"),
            QStringLiteral("color: %1;").arg(secondary));
    centred(QStringLiteral("Note: AI is designed to accelerate analytics workflows, not replace professional "
                           "judgment. Users remain responsible for review, validation, and sign-off."),
            QStringLiteral("color: %1; font-size: 11px; margin: 12px 40px;").arg(secondary));
    emptyLayout->addStretch();
    layout->addWidget(empty_, 1);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("chatbotThread"));
    // Lets the list follow the width of the viewport, which the word-wrapped bubbles need to
    // reflow when the panel is resized.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(12, 12, 12, 12);
    rows_->setSpacing(12);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);

    // The footer sits in its own widget so that one setVisible() call hides the icon, the count
    // and the warning together.
    footerRow_ = new QWidget;
    auto *footer = new QHBoxLayout(footerRow_);
    footer->setContentsMargins(12, 4, 12, 4);
    auto *info = new QLabel;
    info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info_outline"), 14, ThemeHelper::getSecondaryTextColor()));
    footer_ = new QLabel;
    footer_->setObjectName(QStringLiteral("chatbotContextFooter"));
    footerWarning_ = new QLabel;
    footerWarning_->setObjectName(QStringLiteral("chatbotContextWarning"));
    footerWarning_->setPixmap(MaterialIcons::pixmap(QStringLiteral("warning"), 14, ThemeHelper::getErrorColor()));
    footer->addWidget(info);
    footer->addWidget(footer_);
    footer->addWidget(footerWarning_);
    footer->addStretch();
    layout->addWidget(footerRow_);
    leftOut_ = new QLabel;
    leftOut_->setObjectName(QStringLiteral("chatbotContextLeftOut"));
    leftOut_->setWordWrap(true);
    leftOut_->setContentsMargins(12, 0, 12, 4);
    leftOut_->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    layout->addWidget(leftOut_);
    // Must stay last, since it touches the widgets created above. An empty conversation puts the
    // view in its empty state and moves the remembered count from -1 to 0.
    setConversation(ChatConversation(ChatSettings{}), false);
}

void ChatbotThread::setConversation(const ChatConversation &conversation, bool isLoading, const ChatContextUse &use) {
    const QList<ChatMessage> &messages = conversation.messages();
    // Taking an item out of the layout frees neither it nor its widget. The widget goes through
    // deleteLater() because a rebuild may be triggered by a button inside one of these rows, and
    // deleting it during its own click would crash. The trailing stretch has no widget, hence the
    // check.
    while (QLayoutItem *item = rows_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool hasMessages = !messages.isEmpty();
    empty_->setVisible(!hasMessages);
    scroll_->setVisible(hasMessages);
    footerRow_->setVisible(hasMessages);
    for (const ChatMessage &message : messages)
        rows_->addWidget(buildMessage(message));
    // Without messages the scroll area is hidden, so a waiting row would not be seen.
    if (isLoading && hasMessages)
        rows_->addWidget(buildLoadingRow());
    // Takes up the spare height so that a short conversation stays at the top. It is a layout item
    // like the rows and is removed by the loop above on the next rebuild.
    rows_->addStretch();

    const int estimate = use.sentTokens;
    const int limit = conversation.settings().maxContextTokens;
    // Reaching the limit exactly is still within it: 8000 of 8000 looks normal, 8001 turns the
    // count red and shows the warning icon.
    const bool over = estimate > limit;
    footer_->setText(QStringLiteral("Context: %1/%2 tokens").arg(estimate).arg(limit));
    leftOut_->setVisible(hasMessages && !use.leftOut.isEmpty());
    leftOut_->setText(leftOutNotice(limit, use.leftOut));
    footer_->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;")
            .arg(cssColor(over ? ThemeHelper::getErrorColor() : ThemeHelper::getSecondaryTextColor())));
    footerWarning_->setVisible(over);

    // A rebuild with an unchanged count, such as one that only removes the waiting row, does not
    // jump to the end. The scroll is deferred because the scroll bar's maximum is not up to date
    // until the new rows have been laid out.
    if (messages.size() != shownMessages_ && hasMessages)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
        });
    // Stored for an empty conversation too, so the first message after clearing the chat counts as
    // a change again.
    shownMessages_ = int(messages.size());
}

// Returns a row without a parent; adding it to the row layout gives it one. User rows mirror the
// others: bubble then avatar, pushed right, with the time below instead of a name and time above.
QWidget *ChatbotThread::buildMessage(const ChatMessage &message) {
    const RoleLook look = roleLook(message.role);
    const bool user = message.role == ChatMessageRole::user;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("chatMessage"));
    row->setProperty("role", chatMessageRoleText(message.role));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const QColor timeColor = withOpacity(ThemeHelper::getPrimaryTextColor(), 0.6);
    if (!user) {
        auto *meta = new QHBoxLayout;
        meta->addWidget(smallText(look.label, look.avatar, true));
        meta->addWidget(smallText(formatChatTimestamp(message.timestamp), timeColor));
        meta->addStretch();
        column->addLayout(meta);
    }
    auto *bubble = new QFrame;
    bubble->setObjectName(QStringLiteral("chatBubble"));
    // Caps the bubble at 560 pixels, so long text wraps instead of filling a wide panel.
    bubble->setMaximumWidth(int(800 * 0.7));
    // The other roles' bubbles are close to the panel's colour: a thin frame keeps them apart.
    const QColor frame = message.isError ? ThemeHelper::getErrorColor()
                         : user          ? look.bubble
                                         : AppTheme::current().scheme.outlineVariant;
    bubble->setStyleSheet(
        QStringLiteral("QFrame#chatBubble { background: %1; border-radius: 18px; border: 1px solid %2; }")
            .arg(cssColor(look.bubble), cssColor(frame)));
    auto *bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(14, 10, 14, 10);
    auto *text = new QLabel(message.content);
    text->setObjectName(QStringLiteral("chatMessageText"));
    // Plain text shows any markup in a message as typed; the label's default would guess the
    // format and could render it as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(look.text)));
    bubbleLayout->addWidget(text);
    if (message.ktoFlow) {
        // A copy is taken because the click handler captures it and may run long after the message
        // reference has gone out of use.
        const Json flow = *message.ktoFlow;
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("ktoFlowAttachment"));
        const QColor primary = ThemeHelper::getPrimaryColor();
        card->setStyleSheet(
            QStringLiteral("QFrame#ktoFlowAttachment { background: %1; border: 1px solid %2; "
                           "border-radius: 8px; } QLabel { color: %3; background: transparent; }")
                .arg(cssColor(withOpacity(primary, 0.1)), cssColor(withOpacity(primary, 0.4)), cssColor(look.text)));
        auto *cardLayout = new QVBoxLayout(card);
        auto *head = new QLabel(QStringLiteral("Korvel Flow to be loaded"));
        head->setStyleSheet(QStringLiteral("font-weight: 600;"));
        cardLayout->addWidget(head);
        const QStringList lines = flowAttachmentLines(flow);
        for (int i = 0; i < lines.size(); ++i) {
            // Index 2 exists only if there is at least one task, so a flow without tasks gets no
            // "Tasks:" heading.
            if (i == 2)
                cardLayout->addWidget(new QLabel(QStringLiteral("Tasks:")));
            // Tasks get a bullet; the closing "... and N more" line is told apart by its prefix,
            // since it also has an index above 2.
            auto *line = new QLabel(i >= 2 && !lines[i].startsWith(QLatin1String("... and "))
                                        ? QStringLiteral("\u2022 ") + lines[i]
                                        : lines[i]);
            if (i == 0)
                line->setStyleSheet(QStringLiteral("font-weight: 700;"));
            else if (lines[i].startsWith(QLatin1String("... and ")))
                line->setStyleSheet(QStringLiteral("font-style: italic;"));
            else if (i >= 2)
                line->setStyleSheet(QStringLiteral("font-family: monospace;"));
            cardLayout->addWidget(line);
        }
        auto *load = new QPushButton(MaterialIcons::icon(QStringLiteral("download"), ThemeHelper::getOnPrimaryColor()),
                                     QStringLiteral("Load Flow"));
        load->setObjectName(QStringLiteral("chatLoadFlow"));
        // Only asks for the flow to be loaded; the receiver of the signal does the work.
        connect(load, &QPushButton::clicked, this, [this, flow] { emit loadFlowRequested(flow); });
        cardLayout->addWidget(load);
        bubbleLayout->addWidget(card);
    }
    column->addWidget(bubble);
    if (user) {
        auto *time = smallText(formatChatTimestamp(message.timestamp), timeColor);
        column->addWidget(time, 0, Qt::AlignRight);
        // The stretch comes first here and last in the other branch, which is what puts the user's
        // messages on the right and the rest on the left.
        layout->addStretch();
        layout->addLayout(column);
        layout->addWidget(avatar(look.avatar, look.icon), 0, Qt::AlignTop);
    } else {
        layout->addWidget(avatar(look.avatar, look.icon), 0, Qt::AlignTop);
        layout->addLayout(column);
        layout->addStretch();
    }
    return row;
}

// The waiting row offers Stop, so a slow or stuck provider never holds the panel.
QWidget *ChatbotThread::buildLoadingRow() {
    // This row is not a message and is left out of the remembered count, so its coming or going
    // does not by itself cause a scroll.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("chatThinkingRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(avatar(ThemeHelper::getPrimaryColor(), QStringLiteral("smart_toy")), 0, Qt::AlignTop);
    auto *bubble = new QFrame;
    bubble->setObjectName(QStringLiteral("chatBubble"));
    bubble->setStyleSheet(
        QStringLiteral("QFrame#chatBubble { background: %1; border-radius: 18px; border: 1px solid %2; }")
            .arg(cssColor(ThemeHelper::getSurfaceVariantBackgroundColor()),
                 cssColor(AppTheme::current().scheme.outlineVariant)));
    auto *inner = new QHBoxLayout(bubble);
    inner->setContentsMargins(14, 8, 8, 8);
    auto *spinner = new QProgressBar;
    // Equal minimum and maximum of 0 turn the bar into a busy indicator, as there is no progress
    // to measure.
    spinner->setRange(0, 0);
    spinner->setFixedSize(40, 6);
    spinner->setTextVisible(false);
    inner->addWidget(spinner);
    inner->addWidget(new QLabel(QStringLiteral("Thinking...")));
    auto *stop = new QPushButton(MaterialIcons::icon(QStringLiteral("stop"), ThemeHelper::getErrorColor()),
                                 QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("chatStop"));
    stop->setFlat(true);
    // Only emits the request. The row stays until setConversation() runs again with isLoading
    // false.
    connect(stop, &QPushButton::clicked, this, &ChatbotThread::stopRequested);
    inner->addWidget(stop);
    layout->addWidget(bubble);
    layout->addStretch();
    return row;
}

} // namespace kto
