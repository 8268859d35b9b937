/*
 * Fills the empty workspace with one of three contents, picked from the app mode and from whether
 * a project and tables exist. rebuild() chooses the content and skips the work when it is already
 * shown; build() clears the column and lays it out anew, also after a change of theme. Links and
 * cards do nothing themselves but emit signals for the owner to act on. The two cards of an empty
 * project sit side by side or stacked depending on the width, which resizeEvent() keeps up to
 * date.
 */
#include "builder/blank_view_content.h"

#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/material_icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace kto {

namespace {

// Links, icons and the cards' accents: the theme's text-button colour, which is its primary colour in the
// light and dark themes and stays readable on the calm theme's panels, where the primary does not.
QColor accentColor() { return AppTheme::current().textButton; }

// The label wraps, so a long sentence does not force a minimum width on the workspace.
QLabel *centred(const QString &text, TextRole role, const QColor &color) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(role));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(color)));
    return label;
}

QLabel *iconLabel(const QString &glyph, int size) {
    auto *label = new QLabel;
    label->setPixmap(MaterialIcons::pixmap(glyph, size, accentColor()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A whole-card button: icon tile, title, description and "Click here" with an arrow.
QPushButton *choiceCard(const QString &icon, const QString &title, const QString &description) {
    auto *card = new QPushButton;
    card->setObjectName(QStringLiteral("choiceCard"));
    // The button has no text of its own, as its words sit in child labels, so a screen reader
    // needs the title given here.
    card->setAccessibleName(title);
    card->setCursor(Qt::PointingHandCursor);
    // A push button derives its size from its own text and icon, both empty here, and not from the
    // layout inside it. These minimums make room for the labels.
    card->setMinimumHeight(196);
    card->setMinimumWidth(260);
    const QColor primary = accentColor();
    card->setStyleSheet(
        QStringLiteral("#choiceCard{background:%1;border:1px solid %2;border-radius:14px;text-align:left;}"
                       "#choiceCard:hover,#choiceCard:focus{border:2px solid %3;background:%4;}")
            .arg(cssColor(ThemeHelper::getSurfaceBackgroundColor()), cssColor(ThemeHelper::getPrimaryBorderColor()),
                 cssColor(primary), cssColor(withOpacity(primary, 0.06))));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    auto *tile = new QLabel;
    tile->setPixmap(MaterialIcons::pixmap(icon, 28, primary));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(cssColor(withOpacity(primary, 0.12))));
    layout->addWidget(tile);
    auto *heading = new QLabel(title);
    heading->setFont(AppTheme::font(TextRole::titleMedium));
    heading->setWordWrap(true);
    // The labels let the mouse through, so that hovering and clicking anywhere on the card reach
    // the button beneath.
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(heading);
    auto *text = new QLabel(description);
    text->setWordWrap(true);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeHelper::useSecondaryText(text);
    layout->addWidget(text);
    // Pushes the "Click here" line to the bottom, which keeps it level on two cards whose
    // descriptions differ in length.
    layout->addStretch(1);
    auto *click = new QLabel(QStringLiteral("Click here \u2192"));
    click->setAttribute(Qt::WA_TransparentForMouseEvents);
    click->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(cssColor(primary)));
    layout->addWidget(click);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    return card;
}

// The direction is that of the line itself: vertical between cards side by side, horizontal
// between stacked ones.
QWidget *orDivider(bool vertical) {
    auto *box = new QWidget;
    // The cast gives both branches the common type QBoxLayout, which the conditional needs.
    auto *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    // Makes a new line on each call, because one widget cannot stand on both sides of the pill.
    auto line = [vertical] {
        auto *l = new QFrame;
        l->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
        return l;
    };
    auto *pill = new QLabel(QStringLiteral("OR"));
    pill->setAlignment(Qt::AlignCenter);
    pill->setStyleSheet(
        QStringLiteral("border:1px solid %1;border-radius:9px;padding:2px 8px;font-size:11px;color:%2;")
            .arg(cssColor(ThemeHelper::getPrimaryBorderColor()), cssColor(ThemeHelper::getSecondaryTextColor())));
    layout->addWidget(line(), 1, Qt::AlignCenter);
    layout->addWidget(pill, 0, Qt::AlignCenter);
    layout->addWidget(line(), 1, Qt::AlignCenter);
    return box;
}

} // namespace

QStringList BlankViewContent::splitActionLink(const QString &text) {
    // The search ignores case, but the parts are cut from the original text and keep its capitals.
    const QString lower = text.toLower();
    // "Add a script by clicking here." gives "Add a script by ", "clicking here" and ".". If a
    // text holds both phrases, "clicking here" wins even when it comes later.
    for (const QString &words : {QStringLiteral("clicking here"), QStringLiteral("click here")}) {
        const int at = lower.indexOf(words);
        if (at >= 0)
            return {text.left(at), text.mid(at, words.size()), text.mid(at + words.size())};
    }
    // Still three parts, so callers can read all of them without checking the size.
    return {text, {}, {}};
}

BlankViewContent::Content BlankViewContent::contentFor(AppMode mode, bool hasQuindleProject, bool hasTables) {
    // Without a project, or in another mode, the tables make no difference.
    if (mode != AppMode::Quindle || !hasQuindleProject)
        return Content::plain;
    return hasTables ? Content::gettingStarted : Content::emptyProject;
}

BlankViewContent::BlankViewContent(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blankView"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    ThemeNotifier::follow(this, [this] {
        // A change of theme before the first rebuild() must not show a content that nobody has
        // asked for yet.
        if (built_)
            build();
    });
}

void BlankViewContent::rebuild(AppMode mode, bool hasQuindleProject, bool hasTables) {
    const Content content = contentFor(mode, hasQuindleProject, hasTables);
    // built_ is needed besides the comparison: content_ starts as plain, so a first request for
    // plain would otherwise look as if it were already shown and leave the view empty.
    if (built_ && content == content_)
        return;
    content_ = content;
    built_ = true;
    build();
}

void BlankViewContent::build() {
    // Reset before the column is cleared, since resizeEvent() takes a set pointer to mean that the
    // cards are on show. Of the contents below, emptyProject alone sets it again.
    cards_ = nullptr;
    clearRebuiltLayout(column_);
    const QColor text = ThemeHelper::getPrimaryTextColor();
    const QColor faint = ThemeHelper::getSecondaryTextColor();
    // Together with the stretch at the end, this centres the content vertically.
    column_->addStretch(1);
    switch (content_) {
    case Content::plain:
        column_->addWidget(iconLabel(QStringLiteral("dashboard"), 48));
        column_->addWidget(centred(QStringLiteral("Select a view to get started"), TextRole::titleMedium, text));
        column_->addWidget(centred(QStringLiteral("Open a Flow, Table, Script, or Log from the sidebar"),
                                   TextRole::bodyMedium, withOpacity(faint, 0.8)));
        break;
    case Content::gettingStarted: {
        column_->addWidget(iconLabel(QStringLiteral("dashboard"), 48));
        column_->addWidget(centred(QStringLiteral("Choose what to do next"), TextRole::titleLarge, text));
        column_->addSpacing(12);
        // Pairs each sentence with the signal its link emits, so a new action needs one more entry
        // here. Each sentence should contain link words, or its link would have no text to click.
        const QList<std::pair<QString, void (BlankViewContent::*)()>> lines{
            {QStringLiteral("Add new tables by clicking here."), &BlankViewContent::addTablesRequested},
            {QStringLiteral("Add a script by clicking here."), &BlankViewContent::newScriptRequested},
            {QStringLiteral("Add a new flow by clicking here."), &BlankViewContent::newFlowRequested},
            {QStringLiteral("View the log by clicking here."), &BlankViewContent::viewLogRequested},
            {QStringLiteral("Get AI assistance by clicking here."), &BlankViewContent::aiAssistRequested},
        };
        for (const auto &[line, signal] : lines) {
            const QStringList parts = splitActionLink(line);
            // Each part is escaped on its own because the label shows rich text; the tag around
            // the link words must be the only markup. The "go" target is a mere placeholder, as
            // the handler ignores it.
            auto *label = new QLabel(parts.at(0).toHtmlEscaped() +
                                     QStringLiteral("<a href=\"go\" style=\"color:%1;\">%2</a>")
                                         .arg(cssColor(accentColor()), parts.at(1).toHtmlEscaped()) +
                                     parts.at(2).toHtmlEscaped());
            label->setObjectName(QStringLiteral("blankActionLink"));
            label->setTextFormat(Qt::RichText);
            label->setAlignment(Qt::AlignCenter);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            label->setFont(AppTheme::font(TextRole::bodyLarge));
            // The signal is captured under its own initialiser because a structured binding cannot
            // be captured directly before C++20.
            connect(label, &QLabel::linkActivated, this, [this, signal = signal] { emit(this->*signal)(); });
            column_->addWidget(label);
            column_->addSpacing(6);
        }
        break;
    }
    case Content::emptyProject: {
        column_->addWidget(iconLabel(QStringLiteral("insights"), 40));
        column_->addWidget(centred(QStringLiteral("Welcome to Korvel Zivavador"), TextRole::headlineSmall, text));
        column_->addWidget(centred(QStringLiteral("To get started, choose a path"), TextRole::bodyLarge, faint));
        column_->addSpacing(16);
        // 48 is the sum of the column's left and right margins. A view 668 pixels wide leaves 620
        // and puts the cards side by side; at 667 they are stacked. resizeEvent() repeats this
        // test, so both must be changed together.
        cards_ = new QBoxLayout(width() - 48 >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        QPushButton *load = choiceCard(QStringLiteral("table_chart"), QStringLiteral("Load your first table"),
                                       QStringLiteral("Import spreadsheets, databases, and other data sources."));
        QPushButton *guide = choiceCard(QStringLiteral("route"), QStringLiteral("Build your first flow"),
                                        QStringLiteral("Follow a step-by-step guide to create your first analysis."));
        connect(load, &QPushButton::clicked, this, &BlankViewContent::addTablesRequested);
        connect(guide, &QPushButton::clicked, this, &BlankViewContent::startGuideRequested);
        cards_->addWidget(load, 1);
        // The divider has to stay at index 1 between the cards, where resizeEvent() looks for it.
        cards_->addWidget(orDivider(cards_->direction() == QBoxLayout::LeftToRight));
        cards_->addWidget(guide, 1);
        auto *holder = new QWidget;
        holder->setMaximumWidth(860);
        holder->setLayout(cards_);
        column_->addWidget(holder, 0, Qt::AlignHCenter);
        break;
    }
    }
    column_->addStretch(1);
}

void BlankViewContent::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Just the two cards depend on the width; the other contents have nothing to rearrange.
    if (!cards_)
        return;
    const bool wide = event->size().width() - 48 >= 620;
    // Acts when the width crosses the limit, not on each step of a resize: going from 700 to 600
    // pixels stacks the cards once.
    if (wide != (cards_->direction() == QBoxLayout::LeftToRight)) {
        cards_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // The divider turns with the cards.
        QLayoutItem *old = cards_->takeAt(1);
        // takeAt() hands over the layout item but not its widget, so each is deleted separately.
        // Left undeleted, the old divider would stay visible as a child of the holder.
        if (old && old->widget())
            old->widget()->deleteLater();
        delete old;
        cards_->insertWidget(1, orDivider(wide));
    }
}

} // namespace kto
