/*
 * Builds the widgets from which a multi-phase assistant dialog is put together: a scrolling body,
 * a waiting row and a row of buttons. aiDialogBody() returns a handle of three pointers whose
 * methods append labels to one column; finish() comes last, as it measures what was added. To
 * change phase, the old widgets are retired and new ones, made without a parent, are placed in the
 * dialog's layout.
 */
#include "ai/ai_dialog_parts.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// Plain text format keeps markup characters in a reply as typed, where QLabel's automatic
// detection could render them. The label has no parent until a layout takes it.
QLabel *wrapped(const QString &text, const QString &style, const QString &objectName = {}) {
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}

} // namespace

void retireAiDialogPart(QWidget *part) {
    if (!part)
        return;
    // Hidden at once, as deleteLater leaves it in the layout: the next phase is sized on its own, else the
    // dialog keeps this phase's height too and its buttons can end up below the screen.
    part->hide();
    part->deleteLater();
}

void placeAiDialogPhase(QVBoxLayout *content, QWidget *body, QWidget *buttons) {
    content->addWidget(body, 1);
    content->addWidget(buttons);
    // Shown now, not when the layout gets to them, so the dialog's next size is this phase's.
    body->show();
    buttons->show();
}

QHBoxLayout *aiDialogButtonRow(QWidget *&buttons) {
    // The old row is retired before the caller's pointer, passed by reference, is set to the new
    // one, so the pointer does not refer to a dying row afterwards. Null, as before the first
    // phase, is fine.
    retireAiDialogPart(buttons);
    buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch goes in first, so buttons added later gather at the right edge.
    row->addStretch();
    return row;
}

QWidget *aiThinkingRow() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("aiThinking"));
    box->setFixedWidth(280);
    auto *row = new QHBoxLayout(box);
    auto *spinner = new QProgressBar;
    // An equal minimum and maximum of 0 makes the bar a busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    row->addWidget(spinner);
    row->addWidget(new QLabel(QStringLiteral("Thinking\u2026")));
    row->addStretch();
    return box;
}

QPushButton *aiDialogButton(QHBoxLayout *row, const QString &text, const QString &objectName, bool prominent) {
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    // Buttons in a QDialog are auto-default, so without this Enter could press whichever has the
    // focus; now it goes to the prominent one.
    button->setAutoDefault(false);
    button->setDefault(prominent);
    row->addWidget(button);
    return button;
}

void AiDialogBody::finish() const {
    // The stretch takes spare height, so short content stays at the top. The minimum height is the
    // content's hint plus 4, capped by the maximum: with a maximum of 520, content of 300 gives
    // 304, and content of 900 gives 520 and scrolls.
    column->addStretch();
    scroll->setMinimumHeight(std::min(scroll->widget()->sizeHint().height() + 4, scroll->maximumHeight()));
}

void AiDialogBody::heading(const QString &text) const {
    column->addWidget(wrapped(text, QStringLiteral("font-weight: 700; font-size: 14px; margin-top: 6px;")));
}

void AiDialogBody::text(const QString &text, const QString &objectName) const {
    column->addWidget(wrapped(text, QString(), objectName));
}

void AiDialogBody::muted(const QString &text, const QString &objectName) const {
    column->addWidget(
        wrapped(text, QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())), objectName));
}

void AiDialogBody::italic(const QString &text) const {
    column->addWidget(wrapped(text, QStringLiteral("font-style: italic;")));
}

void AiDialogBody::error(const QString &text, const QString &objectName) const {
    column->addWidget(
        wrapped(text, QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())), objectName));
}

void AiDialogBody::code(const QString &text, int pointSize, const QString &objectName, const QString &tag) const {
    if (!tag.isEmpty())
        column->addWidget(wrapped(QLatin1Char('<') + tag + QLatin1Char('>'),
                                  QStringLiteral("font-family: monospace; font-size: 11px; color: grey;")));
    QLabel *label =
        wrapped(text,
                QStringLiteral("font-family: monospace; font-size: %1pt; padding: 10px; border: 1px solid %2; "
                               "border-radius: 4px; background: %3;")
                    .arg(pointSize)
                    .arg(cssColor(withOpacity(AppTheme::current().scheme.outline, 0.4)),
                         cssColor(ThemeHelper::getSurfaceVariantBackgroundColor())),
                objectName);
    column->addWidget(label);
}

AiDialogBody aiDialogBody(QDialog *dialog, const QString &title) {
    auto *box = new QWidget;
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    auto *sparkle = new QLabel;
    sparkle->setPixmap(MaterialIcons::pixmap(QStringLiteral("auto_awesome"), 22, ThemeHelper::getPrimaryColor()));
    auto *titleLabel = new QLabel(title);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    titleRow->addWidget(sparkle);
    titleRow->addWidget(titleLabel, 1);
    outer->addLayout(titleRow);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(660);
    // The height comes from the window the dialog opens over, else from the screen's free area,
    // else it is 800. A window 1000 pixels high allows a body of 650.
    const QWidget *window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const int height =
        window ? window->height() : (dialog->screen() ? dialog->screen()->availableSize().height() : 800);
    scroll->setMaximumHeight(int(height * 0.65));
    auto *content = new QWidget;
    // Twenty pixels narrower than the scroll area, which leaves room for a vertical scroll bar.
    content->setFixedWidth(640);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    return {box, column, scroll};
}

} // namespace kto
