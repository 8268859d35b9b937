/*
 * Lays the running tour over a page: a dim layer with a hole around the current target, and above
 * it the card with the step's text, video and buttons. FtxOverlay drives both. Each changed signal
 * of FtxController leads to rebuild(), which shows or hides the two, refreshes the card and looks
 * up the target, and a timer repeats that lookup while the tour runs. The card's buttons call the
 * controller directly, and the card is brought up to date through the same signal.
 */
#include "tour/ftx_overlay.h"

#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_dialogs.h"
#include "tour/ftx_header_drag.h"
#include "tour/ftx_layout.h"
#include "tour/ftx_step_media_slot.h"
#include "tour/ftx_targets.h"
#include "widgets/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

const QColor kAmber(0xFF, 0xCA, 0x28);

// The card's width and the video's bounds are measured against the whole window, while its
// position is limited to the parent page.
QSizeF windowSize(const QWidget *widget) { return widget->window()->size(); }

} // namespace

// ---- dim layer ----

FtxDimLayer::FtxDimLayer(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ftxDimLayer"));
    // The layer covers the page, so clicks must pass through it to reach the controls the step
    // asks for.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void FtxDimLayer::setTarget(const std::optional<QRect> &target) {
    // The overlay's timer calls this several times a second; comparing first avoids a repaint when
    // the target has not moved.
    if (target == target_)
        return;
    target_ = target;
    update();
}

void FtxDimLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dim(0, 0, 0, static_cast<int>(0.45 * 255));
    // A step without a target dims the whole page evenly.
    if (!target_) {
        painter.fillRect(rect(), dim);
        return;
    }
    QPainterPath hole;
    // The hole is 6 pixels wider on each side: a target of 100 by 30 at (50, 50) gives a hole of
    // 112 by 42 at (44, 44).
    hole.addRoundedRect(QRectF(target_->adjusted(-6, -6, 6, 6)), 8, 8);
    QPainterPath area;
    area.addRect(rect());
    area.addPath(hole);
    // A point in the hole lies within both shapes, which counts as even and stays unpainted; the
    // rest of the page lies in one and is dimmed.
    area.setFillRule(Qt::OddEvenFill);
    painter.fillPath(area, dim);
    painter.setPen(QPen(kAmber, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hole);
}

// ---- step panel ----

FtxStepPanel::FtxStepPanel(FtxController &tour, QWidget *parent) : QFrame(parent), tour_(tour) {
    setObjectName(QStringLiteral("ftxStepPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // Notices of the steps' own actions ("Flow created") rise above the card instead of covering its
    // text and its Next button.
    setProperty("noticeClearance", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(10);

    QWidget *header = makeFtxDragHeader(QStringLiteral("ftxPanelHeader"), this, stored_, [this] { place(); });
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->setSpacing(6);
    auto *grip = new QLabel;
    grip->setObjectName(QStringLiteral("ftxGrip"));
    headerRow->addWidget(grip);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("ftxTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    title_->setFont(bold);
    title_->setWordWrap(true);
    headerRow->addWidget(title_, 1);
    number_ = new QLabel;
    number_->setObjectName(QStringLiteral("ftxStepNumber"));
    headerRow->addWidget(number_);
    layout->addWidget(header);

    // Centred in the card's own layout, not a row of its own: a nested row keeps the video's old height in
    // its cache when the card measures itself for the new one.
    media_ = new FtxStepMediaSlot;
    layout->addWidget(media_, 0, Qt::AlignHCenter);
    // The video's size arrives on its own, possibly after refresh() has run, and the card's width
    // depends on it, so the card is laid out again.
    connect(media_, &FtxStepMediaSlot::displaySizeChanged, this, [this](QSizeF size) {
        mediaSize_ = size;
        place();
    });

    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("ftxText"));
    text_->setWordWrap(true);
    QFont body = text_->font();
    body.setPixelSize(14);
    text_->setFont(body);
    text_->setContentsMargins(14, 0, 14, 0);
    layout->addWidget(text_);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 0, 14, 0);
    back_ = new QPushButton(QStringLiteral("Back"));
    back_->setObjectName(QStringLiteral("ftxBack"));
    cancel_ = new QPushButton(QStringLiteral("Cancel walkthrough"));
    cancel_->setObjectName(QStringLiteral("ftxCancel"));
    skip_ = new QPushButton(QStringLiteral("Skip step"));
    skip_->setObjectName(QStringLiteral("ftxSkipStep"));
    next_ = new QPushButton(QStringLiteral("Next"));
    next_->setObjectName(QStringLiteral("ftxNext"));
    next_->setDefault(true);
    for (QPushButton *flat : {back_, cancel_, skip_})
        flat->setFlat(true);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(skip_);
    buttons->addWidget(next_);
    layout->addLayout(buttons);
    connect(back_, &QPushButton::clicked, &tour_, &FtxController::goToPreviousStep);
    connect(cancel_, &QPushButton::clicked, &tour_, &FtxController::skipPermanently);
    connect(skip_, &QPushButton::clicked, &tour_, &FtxController::skipCurrentStep);
    connect(next_, &QPushButton::clicked, &tour_, &FtxController::acknowledgeSuccessAndContinue);

    // Icons are tinted when they are made, so they are renewed here together with the style sheet.
    const auto style = [this, grip] {
        const AppTheme &theme = AppTheme::current();
        const ColorScheme &s = theme.scheme;
        const QColor header = s.dark ? s.surfaceVariant : s.surfaceVariant.lighter(102);
        setStyleSheet(QStringLiteral("#ftxStepPanel{background:%1;border-radius:12px;border:1px solid %2;}"
                                     "#ftxPanelHeader{background:%3;border-top-left-radius:12px;"
                                     "border-top-right-radius:12px;}"
                                     "#ftxStepPanel QLabel{color:%4;background:transparent;}"
                                     "#ftxStepNumber{color:%5;}")
                          .arg(cssColor(theme.card), cssColor(withOpacity(s.outline, 0.4)), cssColor(header),
                               cssColor(s.onSurface), cssColor(s.onSurfaceVariant)));
        grip->setPixmap(MaterialIcons::pixmap(QStringLiteral("drag_indicator"), 18, s.onSurfaceVariant));
        back_->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), theme.textButton));
    };
    style();
    ThemeNotifier::follow(this, style);
}

// Runs for every tour change and also when the page is resized, so it must be repeatable within
// one step.
void FtxStepPanel::refresh() {
    const FtxStepContent &content = tour_.stepContent();
    // Only a new step drops the size: a resize within the same step would otherwise lose what the
    // video has reported.
    if (lastStep_ != content.id)
        mediaSize_ = QSizeF(); // narrow until the new step's video reports its size
    lastStep_ = content.id;
    title_->setText(content.title);
    number_->setText(QString::number(tour_.stepNumber()) + QStringLiteral("/") +
                     QString::number(FtxSteps::interactiveSteps().size()));
    // A completed step without a success text keeps showing its instruction. The same flag swaps
    // the buttons, so either Skip step or Next is offered, not both.
    const bool success = tour_.stepCompleted() && content.successText;
    text_->setText(success ? *content.successText : content.instruction);
    back_->setVisible(tour_.canGoBack());
    skip_->setVisible(!success);
    next_->setVisible(success);
    media_->setArguments(content.mediaAsset, FtxLayout::mediaBounds(windowSize(this)));
    // Comes last because the height depends on the texts and buttons set above.
    place();
}

void FtxStepPanel::place() {
    QWidget *area = parentWidget();
    const QSizeF areaSize = area->size();
    // The slot takes its size in whole pixels; a card a pixel narrower would squeeze the video.
    const int width = qCeil(FtxLayout::panelWidth(windowSize(this), qRound(mediaSize_.width())));
    setFixedWidth(width);
    // The card's own measure counts its border, which the layout's leaves out.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    resize(width, height);
    // Centred until the user drags the card: a place taken while the page had no size yet would stick.
    const QPointF wanted = stored_.value_or(FtxLayout::initialPanelPosition(areaSize, width));
    const QPointF shown = FtxLayout::clampPosition(wanted, QSizeF(width, height), areaSize);
    // Written back only after a drag, so that an untouched card keeps being centred as its size
    // changes.
    if (stored_)
        stored_ = shown;
    move(shown.toPoint());
}

// ---- overlay ----

FtxOverlay::FtxOverlay(QWidget *page)
    : QObject(page), page_(page), dim_(new FtxDimLayer(page)),
      panel_(new FtxStepPanel(FtxController::instance(), page)), follow_(new QTimer(this)) {
    // Both widgets are children of the page, which frees them; this object only points to them.
    // They stay hidden until rebuild() has looked at the tour.
    dim_->hide();
    panel_->hide();
    page->installEventFilter(this);
    // Targets move with the sidebar's splitter and with the page's own layout; their place is read
    // again a few times a second while the tour runs.
    follow_->setInterval(150);
    connect(follow_, &QTimer::timeout, this, &FtxOverlay::followTarget);
    connect(&FtxController::instance(), &FtxController::changed, this, &FtxOverlay::rebuild);
    rebuild();
}

bool FtxOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == page_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Neither widget is in the page's layout, so the layer has to be stretched to the new size
        // by hand, even while it is hidden.
        dim_->setGeometry(page_->rect());
        if (panel_->isVisible()) {
            panel_->refresh();
            followTarget();
        }
    }
    return QObject::eventFilter(watched, event);
}

// Brings everything in line with the controller's state, whatever was shown before, so it can run
// after any change.
void FtxOverlay::rebuild() {
    const FtxController &tour = FtxController::instance();
    if (!tour.isActive()) {
        follow_->stop();
        dim_->hide();
        panel_->hide();
        // The next tour starts with a centred card instead of the place of the last drag.
        panel_->forgetPosition();
        panel_->media()->setArguments(std::nullopt, {}); // a hidden card plays no video
        // Lets a restarted tour show the congratulations again.
        completionScheduled_ = false;
        return;
    }
    dim_->setGeometry(page_->rect());
    dim_->show();
    // The layer is raised before the card, so the card ends up on top and is not dimmed.
    dim_->raise();
    panel_->show();
    panel_->raise();
    panel_->refresh();
    followTarget();
    follow_->start();
    // The controller may signal more than once at the last step; the flag keeps that from queuing
    // a second dialog.
    if (tour.currentStep() == FtxStepId::complete && !completionScheduled_) {
        completionScheduled_ = true;
        // The dialog blocks in its own event loop, so it waits for the next turn instead of
        // holding up the signal that led here.
        QTimer::singleShot(0, page_, [page = QPointer<QWidget>(page_)] {
            // The tour may have been cancelled before this turn; congratulations would then mark it done.
            const FtxController &now = FtxController::instance();
            if (page && page->isVisible() && now.isActive() && now.currentStep() == FtxStepId::complete)
                showFtxCompletionDialog(page);
        });
    }
}

void FtxOverlay::followTarget() {
    // Views the page builds later would otherwise lie above the overlay.
    dim_->raise();
    panel_->raise();
    const FtxController &tour = FtxController::instance();
    const std::optional<FtxHighlightTarget> target = tour.stepContent().target;
    // Once the step is done there is nothing left to point at, so the hole closes and the card's
    // text takes over.
    if (tour.stepCompleted() || !target) {
        dim_->setTarget(std::nullopt);
        return;
    }
    // The layer starts at the page's origin, so a rectangle in page coordinates can be painted as
    // it is.
    dim_->setTarget(FtxTargets::rectIn(*target, page_));
}

} // namespace kto
