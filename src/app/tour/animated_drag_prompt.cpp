/*
 * Shows a pulsing card of hints over an empty flow canvas and passes drags that land on it to the
 * surface beneath. Controller signals, canvas resizes and changes of the card given to keepClearOf
 * all lead to refresh, which asks wanted whether the hints apply and place whether there is room,
 * then shows or hides the prompt and runs or stops its fade. The drag handlers rebuild each event
 * for the surface, send it there and, except on leaving, copy the answer back.
 */
#include "tour/animated_drag_prompt.h"

#include "builder/builder_controller.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "tour/ftx_layout.h"
#include "widgets/material_icons.h"

#include <QDropEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kto {

namespace {

constexpr int kShadow = 6; // room around the card for its soft shadow

QLabel *chip(const QString &icon, QRgb color) {
    QPixmap square(26, 26);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawRoundedRect(QRectF(0, 0, 26, 26), 6, 6);
    // A 16px icon in a 26px square leaves (26 - 16) / 2 = 5px on each side.
    painter.drawPixmap(5, 5, MaterialIcons::pixmap(icon, 16, Qt::white));
    painter.end();
    auto *label = new QLabel;
    label->setPixmap(square);
    return label;
}

// One row of the card; its pointers refer to string literals, so it owns no text.
struct Hint {
    const char *arrow;
    const char *text;
    QList<QPair<const char *, QRgb>> chips;
};

} // namespace

AnimatedDragPrompt::AnimatedDragPrompt(QWidget *canvas, BuilderController &controller)
    : QWidget(canvas), controller_(&controller), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("animatedDragPrompt"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The card lies where its hints send the user to drop tables, scripts and tasks (see dragEnterEvent).
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    // The shadow's room is part of the widget, so it is added to the padding: 28 + 6 = 34px at the
    // sides, 22 + 6 = 28px above and below.
    layout->setContentsMargins(28 + kShadow, 22 + kShadow, 28 + kShadow, 22 + kShadow);
    layout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Build your flow"));
    title->setObjectName(QStringLiteral("promptTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(16);
    const QRgb blue = 0xFF2196F3, green = 0xFF4CAF50, slate = 0xFF33658A;
    const QList<Hint> hints{
        {"arrow_back", "Drag tables from the left", {{"table_chart", blue}}},
        {"arrow_back", "Drag scripts from the left", {{"code", green}}},
        {"arrow_downward",
         "Drag tasks from the bar above",
         {{"table_chart", blue}, {"filter_alt", slate}, {"sort", slate}, {"merge_type", slate}}},
    };
    QList<QLabel *> texts, arrows;
    for (int i = 0; i < hints.size(); ++i) {
        if (i)
            layout->addSpacing(10);
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addStretch(1);
        auto *arrow = new QLabel;
        // The icon's name stays with the label so that the style lambda can draw the arrow again
        // in another theme's colour.
        arrow->setProperty("icon", QString::fromLatin1(hints[i].arrow));
        arrows.append(arrow);
        row->addWidget(arrow);
        row->addSpacing(8);
        for (const auto &[icon, color] : hints[i].chips) {
            row->addWidget(chip(QString::fromLatin1(icon), color));
            row->addSpacing(4);
        }
        // Together with the 4px after the last chip this leaves 8px before the text.
        row->addSpacing(4);
        auto *text = new QLabel(QString::fromUtf8(hints[i].text));
        text->setObjectName(QStringLiteral("promptHint"));
        QFont font = text->font();
        font.setPixelSize(15);
        text->setFont(font);
        texts.append(text);
        row->addWidget(text);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addSpacing(12);
    auto *footer = new QLabel(QStringLiteral("Connect tasks by dragging from one task to another"));
    footer->setObjectName(QStringLiteral("promptFooter"));
    QFont footerFont = footer->font();
    footerFont.setPixelSize(13);
    footerFont.setItalic(true);
    footer->setFont(footerFont);
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
    // Captures by value, because it runs again long after the constructor has returned; the labels
    // it points to belong to this card, whose lifetime also bounds the connection.
    const auto style = [=] {
        const ColorScheme &s = AppTheme::current().scheme;
        const QColor hint = withOpacity(s.onSurface, 0.65);
        title->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.primary)));
        for (QLabel *text : texts)
            text->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(hint)));
        for (QLabel *arrow : arrows)
            arrow->setPixmap(
                MaterialIcons::pixmap(arrow->property("icon").toString(), 18, withOpacity(s.onSurface, 0.65 * 0.85)));
        footer->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(withOpacity(s.onSurface, 0.5))));
    };
    // Needed here because follow only runs the lambda on later theme changes.
    style();
    ThemeNotifier::follow(this, style);

    // 0.55 to 1.0 in two seconds and back, without end.
    auto *opacity = new QGraphicsOpacityEffect(this);
    // An effect on the card covers its child labels too, so one value fades everything together.
    setGraphicsEffect(opacity);
    fade_->setStartValue(0.55);
    fade_->setKeyValueAt(0.5, 1.0);
    fade_->setEndValue(0.55);
    fade_->setDuration(4000);
    fade_->setLoopCount(-1);
    connect(fade_, &QVariantAnimation::valueChanged, opacity,
            [opacity](const QVariant &value) { opacity->setOpacity(value.toDouble()); });
    canvas->installEventFilter(this);
    for (auto signal :
         {&BuilderController::flowChanged, &BuilderController::workspaceChanged, &BuilderController::projectChanged})
        connect(&controller, signal, this, &AnimatedDragPrompt::refresh);
    // Comes last because placing the card measures the finished layout, and refresh also starts
    // the fade set up above.
    refresh();
}

// All three conditions must hold: a view that shows or edits a flow, no task in it yet, and a
// project. The first task added therefore ends the prompt at the next flowChanged. An ACL path
// that is missing counts the same as an empty one.
bool AnimatedDragPrompt::wanted(const BuilderController &controller) {
    const UiViewMode view = controller.workspace().viewMode;
    const ProjectSession &session = controller.session();
    // A project for the flow: the Korvel database, or in the ACL mode the ACL project file.
    const bool project =
        session.isQuindle() ? session.hasKtoProject() : !session.aclProjectPath.value_or(QString()).isEmpty();
    return (view == UiViewMode::viewFlow || view == UiViewMode::macroEdit) && controller.flow().tasks.isEmpty() &&
           project;
}

double AnimatedDragPrompt::cardOpacity() const {
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The card must not be null. A later call replaces it, and eventFilter then reacts only to the new
// one.
void AnimatedDragPrompt::keepClearOf(QWidget *card) {
    card_ = card;
    card->installEventFilter(this);
    refresh();
}

void AnimatedDragPrompt::refresh() {
    // The order matters: wanted needs a controller, and place, which moves the widget, runs only
    // when the hints are wanted.
    if (!controller_ || !wanted(*controller_) || !place()) {
        fade_->stop();
        hide();
        return;
    }
    show();
    // Siblings in the canvas may have been raised since the last time, so the card is put on top
    // at every refresh.
    raise();
    if (fade_->state() != QAbstractAnimation::Running)
        fade_->start();
}

bool AnimatedDragPrompt::place() {
    const QWidget *canvas = parentWidget();
    // The visible card is at most 520px wide and 48px narrower than the canvas; the shadow's room
    // is added to both limits. A canvas of 800px gives min(532, 764) = 532, one of 500px gives
    // min(532, 464) = 464.
    const int width = std::min(520 + 2 * kShadow, canvas->width() - 48 + 2 * kShadow);
    // The height depends on the width when a label can wrap, so it is asked for the width just
    // chosen.
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    std::optional<QRectF> card;
    // The mapping goes through global coordinates, so the other card need not be a direct child of
    // the canvas. A hidden one is left out and takes up no room.
    if (card_ && card_->isVisible())
        card = QRectF(canvas->mapFromGlobal(card_->mapToGlobal(QPoint(0, 0))), card_->size());
    const std::optional<QRectF> at =
        FtxLayout::promptPlace(QSizeF(width, height), layout()->minimumSize().width(), QRectF(canvas->rect()), card);
    // With no place found the old geometry stays, and refresh hides the widget on the false
    // result.
    if (at)
        setGeometry(at->toRect());
    return at.has_value();
}

bool AnimatedDragPrompt::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    const bool canvasResized = watched == parentWidget() && type == QEvent::Resize;
    // Show and Hide count as well as moves, since place considers the other card only while it is
    // visible.
    const bool cardMoved = watched == card_ && (type == QEvent::Move || type == QEvent::Resize ||
                                                type == QEvent::Show || type == QEvent::Hide);
    if (canvasResized || cardMoved)
        refresh();
    // The events are only observed; passing them on lets the watched widgets handle them as usual.
    return QWidget::eventFilter(watched, event);
}

// The canvas is a scroll area; what it takes lands on the surface it scrolls.
QWidget *AnimatedDragPrompt::dropSurface() const {
    // Null when the parent is no scroll area or has no widget set; the enter, move and drop
    // handlers then ignore the event.
    const auto *area = qobject_cast<const QScrollArea *>(parentWidget());
    return area ? area->widget() : nullptr;
}

QPoint AnimatedDragPrompt::onSurface(QWidget *surface, const QPointF &at) const {
    // Global coordinates take the scroll offset into account. With the card at (100, 50) in a
    // frameless canvas scrolled down by 200, the card's point (10, 20) becomes (110, 270) on the
    // surface.
    return surface->mapFromGlobal(mapToGlobal(at.toPoint()));
}

// Straight to the surface's handler: the application would deliver a move or a drop to the widget that took
// the drag's entry, which is this card, and so back here.
void AnimatedDragPrompt::handOn(QWidget *surface, QEvent *event) { static_cast<QObject *>(surface)->event(event); }

// A drag over the card would end at the card, a sibling of the canvas's surface, and the drop would be lost;
// it is handed on to the surface, which decides what it takes and where it places it.
void AnimatedDragPrompt::dragEnterEvent(QDragEnterEvent *event) {
    QWidget *surface = dropSurface();
    if (!surface) {
        event->ignore();
        return;
    }
    QDragEnterEvent forwarded(onSurface(surface, event->position()), event->possibleActions(), event->mimeData(),
                              event->buttons(), event->modifiers());
    handOn(surface, &forwarded);
    // The surface answered on the copy, so its action and acceptance are carried back to the event
    // that the drag system reads.
    event->setDropAction(forwarded.dropAction());
    event->setAccepted(forwarded.isAccepted());
}

// Each move is translated and answered afresh, so the surface can accept at one point and refuse
// at another.
void AnimatedDragPrompt::dragMoveEvent(QDragMoveEvent *event) {
    QWidget *surface = dropSurface();
    if (!surface) {
        event->ignore();
        return;
    }
    QDragMoveEvent forwarded(onSurface(surface, event->position()), event->possibleActions(), event->mimeData(),
                             event->buttons(), event->modifiers());
    handOn(surface, &forwarded);
    event->setDropAction(forwarded.dropAction());
    event->setAccepted(forwarded.isAccepted());
}

void AnimatedDragPrompt::dragLeaveEvent(QDragLeaveEvent *event) {
    if (QWidget *surface = dropSurface()) {
        // Gives the surface the leave that matches the enter it was sent, so that it can end
        // whatever it began there.
        QDragLeaveEvent forwarded;
        handOn(surface, &forwarded);
    }
    event->accept();
}

void AnimatedDragPrompt::dropEvent(QDropEvent *event) {
    QWidget *surface = dropSurface();
    if (!surface) {
        event->ignore();
        return;
    }
    QDropEvent forwarded(QPointF(onSurface(surface, event->position())), event->possibleActions(), event->mimeData(),
                         event->buttons(), event->modifiers());
    handOn(surface, &forwarded);
    // The action copied back here is what the drag's source learns as the result of the drop.
    event->setDropAction(forwarded.dropAction());
    event->setAccepted(forwarded.isAccepted());
}

void AnimatedDragPrompt::paintEvent(QPaintEvent *) {
    const ColorScheme &s = AppTheme::current().scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card sits 3px above the middle of its shadow room: 3px from the top and 9px from the
    // bottom. The widest shadow ring, moved 3px down and grown by 6px, then touches both edges of
    // the widget exactly (3 + 3 - 6 = 0) and is not cut off.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 3, -kShadow, -kShadow - 3);
    for (int ring = kShadow; ring >= 1; --ring) { // black at 8 %, blurred outwards, 3 px down
        painter.setPen(Qt::NoPen);
        // Each ring has an alpha of 3 (255 * 0.08 / 6 = 3.4, cut to a whole number). The rings
        // overlap, six deep next to the card and one deep at the rim, and this makes the soft
        // falloff.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.08 / kShadow)));
        painter.drawRoundedRect(card.translated(0, 3).adjusted(-ring, -ring, ring, ring), 12 + ring, 12 + ring);
    }
    painter.setBrush(withOpacity(s.surface, 0.96));
    painter.setPen(QPen(withOpacity(s.outlineVariant, 0.8), 1.5));
    painter.drawRoundedRect(card, 12, 12);
}

} // namespace kto
