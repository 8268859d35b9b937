#include "shell/welcome_screen.h"

#include "model/settings/app_settings_notifier.h"
#include "shell/app_version.h"
#include "theme/app_theme.h"
#include "theme/welcome_theme.h"
#include "widgets/material_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <random>

namespace kto {

namespace {

constexpr int kFrostScale = 4;

QString css(const QColor &c) { return cssColor(c); }
QColor white(double share) { return withOpacity(Qt::white, share); }

QLabel *textLabel(const QString &text, int px, const QColor &color, int weight = 400) {
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                             .arg(css(color))
                             .arg(px)
                             .arg(weight));
    return label;
}

QFrame *divider() {
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(white(0.10))));
    return line;
}

QLabel *caption(const QString &text) {
    QLabel *label = textLabel(text, 11, WelcomeTheme::caption(), 600);
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(f);
    return label;
}

// The product logo: the shipped image when present, else a blue box with a chart glyph.
QLabel *logo(int size, AppMode mode) {
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    const QString asset = mode == AppMode::ACL_Raruzaziz ? QStringLiteral("assets/images/ACL logo.jpg")
                                                         : QStringLiteral("assets/images/Icon.jpg");
    QPixmap image(asset);
    if (!image.isNull()) {
        label->setPixmap(image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        return label;
    }
    if (size < 40) { // a recent row: a file icon in light blue (Korvel) or slate (ACL)
        label->setPixmap(MaterialIcons::pixmap(QStringLiteral("insert_drive_file"), size,
                                               mode == AppMode::ACL_Raruzaziz ? WelcomeTheme::tagline()
                                                                              : QColor::fromRgba(0xFF93C5FD)));
        return label;
    }
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(WelcomeTheme::accentBlue());
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), 12, 12);
    p.drawPixmap(size / 6, size / 6, MaterialIcons::pixmap(QStringLiteral("insights"), size * 2 / 3, Qt::white));
    label->setPixmap(pix);
    return label;
}

QPushButton *footerLink(const QString &glyph, const QString &text, const QColor &color) {
    auto *button = new QPushButton(MaterialIcons::icon(glyph, color), text);
    button->setObjectName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                         "padding: 6px 10px; font-weight: 500; border-radius: 6px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(css(color), css(white(0.06))));
    return button;
}

// One layer of the backdrop's network: seeded points, linked when near, nearer pairs brighter.
void drawNetworkLayer(QPainter &p, const QSizeF &size, int points, unsigned seed, double lineWidth, double linkDistance,
                      double dotRadius) {
    std::mt19937_64 random(seed);
    QVector<QPointF> pts;
    pts.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double x = std::generate_canonical<double, 53>(random);
        const double y = std::generate_canonical<double, 53>(random);
        pts.append(QPointF(x * size.width(), y * size.height()));
    }
    for (int i = 0; i < pts.size(); ++i)
        for (int j = i + 1; j < pts.size(); ++j) {
            const double d = QLineF(pts[i], pts[j]).length();
            if (d >= linkDistance)
                continue;
            const int alpha = qRound(((1 - d / linkDistance) * 0.065 + 0.022) * 255);
            p.setPen(QPen(QColor(255, 255, 255, alpha), lineWidth));
            p.drawLine(pts[i], pts[j]);
        }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    for (const QPointF &pt : pts)
        p.drawEllipse(pt, dotRadius, dotRadius);
}

// One box pass along the rows (or the columns) of a premultiplied image, edges clamped.
void boxBlur(QImage &image, int radius, bool horizontal) {
    const int length = horizontal ? image.width() : image.height();
    const int lines = horizontal ? image.height() : image.width();
    QVector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb & {
            return reinterpret_cast<QRgb *>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](QRgb c, int sign) {
            sum[0] += sign * qRed(c);
            sum[1] += sign * qGreen(c);
            sum[2] += sign * qBlue(c);
            sum[3] += sign * qAlpha(c);
        };
        const auto clamped = [&](int i) { return line[qBound(0, i, length - 1)]; };
        for (int i = -radius; i <= radius; ++i)
            add(clamped(i), 1);
        const int width = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            const auto mean = [&](int channel) { return (sum[channel] + width / 2) / width; };
            at(i) = qRgba(mean(0), mean(1), mean(2), mean(3));
            add(clamped(i + radius + 1), 1);
            add(clamped(i - radius), -1);
        }
    }
}

} // namespace

WelcomeActionTile::WelcomeActionTile(const QString &glyph, const QString &title, const QString &subtitle, bool primary,
                                     QWidget *parent)
    : QFrame(parent), glyph_(glyph), title_(title), primary_(primary) {
    setObjectName(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    iconLabel_ = new QLabel;
    iconLabel_->setFixedSize(44, 44);
    iconLabel_->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    titleLabel_ = new QLabel(title);
    subtitleLabel_ = new QLabel(subtitle);
    titleLabel_->setFont(WelcomeTheme::tileTitleFont());
    subtitleLabel_->setFont(WelcomeTheme::tileSubtitleFont());
    texts->addWidget(titleLabel_);
    texts->addWidget(subtitleLabel_);
    row->addLayout(texts, 1);
    chevron_ = new QLabel;
    row->addWidget(chevron_);
    iconLabel_->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                  .arg(css(primary_ ? withOpacity(WelcomeTheme::accentBlue(), 0.20) : white(0.08))));
    iconLabel_->setPixmap(
        MaterialIcons::pixmap(glyph_, 24, primary_ ? WelcomeTheme::accentBlue() : WelcomeTheme::tagline()));
    shadow_ = new QGraphicsDropShadowEffect(this);
    setGraphicsEffect(shadow_);
    hoverAnimation_ = new QVariantAnimation(this);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { showHover(value.toDouble()); });
    showHover(0);
}

void WelcomeActionTile::setHovered(bool hovered) {
    hoverAnimation_->stop();
    hoverAnimation_->setStartValue(hover_);
    hoverAnimation_->setEndValue(hovered ? 1.0 : 0.0);
    // A hover that turns back midway takes only the time of the way back.
    hoverAnimation_->setDuration(qMax(1, qRound(kHoverMs * std::abs((hovered ? 1.0 : 0.0) - hover_))));
    hoverAnimation_->start();
}

// The tile between its resting (0) and hovered (1) look.
void WelcomeActionTile::showHover(double progress) {
    hover_ = progress;
    const QColor accent = WelcomeTheme::accentBlue();
    titleLabel_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;")
            .arg(css(mixColors(WelcomeTheme::tileTitleColor(false), WelcomeTheme::tileTitleColor(true), progress))));
    subtitleLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                      .arg(css(mixColors(WelcomeTheme::tileSubtitleColor(false),
                                                         WelcomeTheme::tileSubtitleColor(true), progress))));
    const QColor chevron = primary_ ? accent : WelcomeTheme::caption();
    chevron_->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("chevron_right"), 22, withOpacity(chevron, 0.55 + 0.45 * progress)));
    if (primary_) {
        shadow_->setColor(withOpacity(accent, 0.22 + 0.13 * progress));
        shadow_->setBlurRadius(16 + 4 * progress);
        shadow_->setOffset(0, 0);
    } else {
        shadow_->setColor(withOpacity(Qt::black, 0.25 * progress));
        shadow_->setBlurRadius(16);
        shadow_->setOffset(0, 6);
    }
    update();
}

void WelcomeActionTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = primary_ ? 1.5 : 1.0;
    const QColor stroke =
        primary_ ? withOpacity(WelcomeTheme::accentBlue(), 0.65 + 0.20 * hover_) : white(0.12 + 0.06 * hover_);
    p.setPen(QPen(stroke, border));
    p.setBrush(white(0.045 + 0.035 * hover_));
    p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
}

void WelcomeActionTile::enterEvent(QEnterEvent *) { setHovered(true); }
void WelcomeActionTile::leaveEvent(QEvent *) { setHovered(false); }
void WelcomeActionTile::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

WelcomeRecentProjectRow::WelcomeRecentProjectRow(const WelcomeRecentEntry &entry, QWidget *parent)
    : QFrame(parent), entry_(entry) {
    setObjectName(QStringLiteral("recentRow"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(logo(24, entry.mode), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    name_ = new QLabel;
    name_->setTextFormat(Qt::RichText);
    // A rich-text label takes the clicks for its (absent) links; the row must get them.
    name_->setTextInteractionFlags(Qt::NoTextInteraction);
    lines->addWidget(name_);
    QLabel *folder = textLabel(entry.projectDirectory(), 11, WelcomeTheme::caption());
    folder->setToolTip(entry.path);
    folder->setMinimumWidth(1);
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(folder);
    lines->addWidget(textLabel(entry.relativeTime, 11, WelcomeTheme::caption()));
    row->addLayout(lines, 1);
    setHovered(false);
}

void WelcomeRecentProjectRow::setHovered(bool hovered) {
    const QColor nameColor = hovered ? WelcomeTheme::heading() : WelcomeTheme::name();
    name_->setText(QStringLiteral("<span style=\"color:%1; font-size:13px; font-weight:600;\">%2</span>"
                                  "<span style=\"color:%3; font-size:12px;\">%4</span>")
                       .arg(nameColor.name(), entry_.name.toHtmlEscaped(), WelcomeTheme::caption().name(),
                            entry_.fileExtension().toHtmlEscaped()));
    setStyleSheet(QStringLiteral("QFrame#recentRow { background: %1; border-radius: 8px; }")
                      .arg(css(hovered ? white(0.05) : Qt::transparent)));
}

void WelcomeRecentProjectRow::enterEvent(QEnterEvent *) { setHovered(true); }
void WelcomeRecentProjectRow::leaveEvent(QEvent *) { setHovered(false); }
void WelcomeRecentProjectRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

WelcomeLandingScreen::WelcomeLandingScreen(const AppSettings &settings, RecentListStorage storage, QWidget *parent)
    : QWidget(parent), displaySettings_(settings), storage_(std::move(storage)) {
    setObjectName(QStringLiteral("welcomeScreen"));
    setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 28, 28, 28);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scrollContent_ = new QWidget;
    auto *centre = new QVBoxLayout(scrollContent_);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch();
    card_ = new QFrame;
    card_->setObjectName(QStringLiteral("welcomeCard"));
    card_->setStyleSheet(
        QStringLiteral("QFrame#welcomeCard { background: %1; border: 1px solid %2; border-radius: 20px; }")
            .arg(css(QColor::fromRgba(0x14FFFFFF)), css(QColor::fromRgba(0x33FFFFFF))));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(withOpacity(Qt::black, 0.45));
    shadow->setOffset(0, 24);
    shadow->setBlurRadius(48);
    card_->setGraphicsEffect(shadow);
    centre->addWidget(card_, 0, Qt::AlignHCenter);
    centre->addStretch();
    scroll->setWidget(scrollContent_);
    outer->addWidget(scroll);
    // The glass behind the card follows it when it scrolls.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));

    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(12);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(16);
    brand->addWidget(logo(60, AppMode::Quindle));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(textLabel(QStringLiteral("Korvel Zivavador"), 28, WelcomeTheme::heading(), 700));
    names->addWidget(textLabel(QStringLiteral("Turn Data Into Answers. Faster."), 16, WelcomeTheme::tagline()));
    brand->addLayout(names, 1);
    QLabel *version = textLabel(QStringLiteral("Version ") + appVersion(), 11, WelcomeTheme::caption());
    version->setMaximumWidth(220);
    version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    brand->addWidget(version, 0, Qt::AlignTop);
    column->addLayout(brand);
    column->addSpacing(8);
    column->addWidget(
        textLabel(QStringLiteral("How would you like to get started?"), 20, WelcomeTheme::heading(), 600));

    const auto addTile = [&](QVBoxLayout *into, const QString &glyph, const QString &title, const QString &subtitle,
                             bool primary, const ModeSelectionResult &result) {
        auto *tile = new WelcomeActionTile(glyph, title, subtitle, primary);
        connect(tile, &WelcomeActionTile::clicked, this, [this, result] { emit selected(result); });
        into->addWidget(tile);
    };
    addTile(column, QStringLiteral("bolt"), QStringLiteral("New Korvel Project"),
            QStringLiteral("Modern Korvel analytics with optional AI assistance"), true,
            {AppMode::Quindle, true, std::nullopt});
    addTile(column, QStringLiteral("folder_open"), QStringLiteral("Open Korvel Project"),
            QStringLiteral("Open an existing Korvel Zivavador project"), false,
            {AppMode::Quindle, false, std::nullopt});

    aclSection_ = new QWidget;
    auto *acl = new QVBoxLayout(aclSection_);
    acl->setContentsMargins(0, 4, 0, 4);
    acl->setSpacing(10);
    acl->addWidget(divider());
    acl->addWidget(caption(QStringLiteral("ACL COMPATIBILITY")));
    addTile(acl, QStringLiteral("folder_open"), QStringLiteral("Open Existing ACL Project"),
            QStringLiteral("Open an existing ACL project"), false, {AppMode::ACL_Raruzaziz, false, std::nullopt});
    addTile(acl, QStringLiteral("create_new_folder"), QStringLiteral("Create ACL-Compatible Project"),
            QStringLiteral("Create a new .acl project file"), false, {AppMode::ACL_Raruzaziz, true, std::nullopt});
    acl->addWidget(divider());
    column->addWidget(aclSection_);

    recentSection_ = new QWidget;
    recentLayout_ = new QVBoxLayout(recentSection_);
    recentLayout_->setContentsMargins(0, 4, 0, 0);
    column->addWidget(recentSection_);

    auto *footer = new QHBoxLayout;
    const struct {
        const char *glyph, *text;
        void (WelcomeLandingScreen::*signal)();
    } links[] = {{"settings", "App Settings", &WelcomeLandingScreen::settingsRequested},
                 {"help_outline", "Help", &WelcomeLandingScreen::helpRequested},
                 {"info_outline", "About", &WelcomeLandingScreen::aboutRequested}};
    for (const auto &link : links) {
        QPushButton *button =
            footerLink(QString::fromLatin1(link.glyph), QString::fromLatin1(link.text), WelcomeTheme::tagline());
        connect(button, &QPushButton::clicked, this, link.signal);
        footer->addWidget(button);
    }
    footer->addStretch();
    QPushButton *exit = footerLink(QStringLiteral("exit_to_app"), QStringLiteral("Exit"), WelcomeTheme::exit());
    connect(exit, &QPushButton::clicked, this, &WelcomeLandingScreen::exitRequested);
    footer->addWidget(exit);
    column->addLayout(footer);

    aclSection_->setVisible(displaySettings_.aclRaruzazizEnabled);
    // A change stored while the screen is shown (the settings page over it, the setup guide) shows at once.
    connect(&AppSettingsNotifier::instance(), &AppSettingsNotifier::saved, this,
            &WelcomeLandingScreen::reloadSettingsDisplay);
    loadRecents();
}

void WelcomeLandingScreen::loadRecents() {
    recents_ = WelcomeRecentProjectLoader::loadMerged(storage_);
    buildRecentSection();
}

void WelcomeLandingScreen::buildRecentSection() {
    while (QLayoutItem *item = recentLayout_->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout())
            delete l;
        delete item;
    }
    recentSection_->setVisible(!recents_.isEmpty());
    if (recents_.isEmpty())
        return;
    recentLayout_->addWidget(caption(QStringLiteral("RECENT PROJECTS")));
    auto *columns = new QWidget;
    auto *row = new QHBoxLayout(columns);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const int left = leftColumnCount(recents_.size());
    for (int side = 0; side < 2; ++side) {
        auto *col = new QWidget;
        col->setObjectName(side == 0 ? QStringLiteral("recentLeft") : QStringLiteral("recentRight"));
        auto *colLayout = new QVBoxLayout(col);
        colLayout->setContentsMargins(0, 0, 0, 0);
        colLayout->setSpacing(2);
        const int from = side == 0 ? 0 : left, to = side == 0 ? left : recents_.size();
        for (int i = from; i < to; ++i) {
            auto *entryRow = new WelcomeRecentProjectRow(recents_.at(i));
            const WelcomeRecentEntry entry = recents_.at(i);
            connect(entryRow, &WelcomeRecentProjectRow::clicked, this, [this, entry] {
                emit selected({entry.mode, false, entry.path});
            });
            colLayout->addWidget(entryRow);
        }
        colLayout->addStretch();
        row->addWidget(col, 1);
    }
    recentLayout_->addWidget(columns);
}

QList<QList<WelcomeRecentProjectRow *>> WelcomeLandingScreen::recentColumns() const {
    QList<QList<WelcomeRecentProjectRow *>> out;
    for (const char *name : {"recentLeft", "recentRight"}) {
        QList<WelcomeRecentProjectRow *> rows;
        if (auto *col = recentSection_->findChild<QWidget *>(QString::fromLatin1(name)))
            rows = col->findChildren<WelcomeRecentProjectRow *>();
        out.append(rows);
    }
    return out;
}

void WelcomeLandingScreen::reloadSettingsDisplay() {
    displaySettings_ = AppSettings::load();
    aclSection_->setVisible(displaySettings_.aclRaruzazizEnabled);
}

void WelcomeLandingScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    card_->setFixedWidth(cardWidthFor(width() - 56));
}

QImage WelcomeLandingScreen::paintBackdrop(const QSize &size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF0A1628));
    gradient.setColorAt(0.45, QColor::fromRgba(0xFF0D1B2A));
    gradient.setColorAt(1, QColor::fromRgba(0xFF050A12));
    p.fillRect(area, gradient);
    drawNetworkLayer(p, area.size(), 86, 42, 0.65, 105, 1.0);
    drawNetworkLayer(p, area.size(), 64, 137, 0.55, 165, 0.85);
    drawNetworkLayer(p, area.size(), 40, 201, 0.45, 220, 0.7);
    p.translate(area.center());
    p.rotate(qRadiansToDegrees(-0.12));
    QFont word;
    word.setPixelSize(180);
    word.setWeight(QFont::Black);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    p.setFont(word);
    p.setPen(white(0.04));
    p.drawText(QRectF(-area.width(), -120, 2 * area.width(), 240), Qt::AlignCenter, QStringLiteral("Korvel"));
    return image;
}

// A 28 px blur, done at a quarter of the size: the same look for a sixteenth of the work. Three box
// passes each way come close to a Gaussian; the edges repeat their own pixels, so the rim stays as light.
QImage WelcomeLandingScreen::frost(const QImage &backdrop) {
    const QSize small = (backdrop.size() / kFrostScale).expandedTo(QSize(1, 1));
    QImage image = backdrop.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int radius = qMax(1, qRound(28.0 / kFrostScale / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, radius, true);
        boxBlur(image, radius, false);
    }
    return image;
}

void WelcomeLandingScreen::paintEvent(QPaintEvent *) {
    if (backdrop_.size() != size()) {
        backdrop_ = paintBackdrop(size());
        frosted_ = frost(backdrop_);
    }
    QPainter p(this);
    p.drawImage(0, 0, backdrop_);
    // The card's glass: what lies behind it, blurred, under its translucent fill.
    const QRectF card(card_->mapTo(this, QPoint(0, 0)), QSizeF(card_->size()));
    QPainterPath glass;
    glass.addRoundedRect(card, 20, 20);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(glass);
    const double scale = double(frosted_.width()) / qMax(1, width());
    p.drawImage(card, frosted_,
                QRectF(card.x() * scale, card.y() * scale, card.width() * scale, card.height() * scale));
}

void WelcomeLandingScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!fadedIn_) {
        fadedIn_ = true;
        fadeIn();
    }
}

void WelcomeLandingScreen::fadeIn() {
    auto *opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    auto *animation = new QPropertyAnimation(opacity, "opacity", this);
    animation->setDuration(kFadeInMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Once in, the screen paints directly again.
    connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WelcomeLandingScreen::fadeOut() {
    QWidget *host = parentWidget();
    if (!host || !isVisible())
        return;
    auto *ghost = new QLabel(host);
    ghost->setObjectName(QStringLiteral("welcomeFadeOut"));
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost->setPixmap(grab());
    ghost->setGeometry(geometry());
    auto *opacity = new QGraphicsOpacityEffect(ghost);
    ghost->setGraphicsEffect(opacity);
    auto *animation = new QPropertyAnimation(opacity, "opacity", ghost);
    animation->setDuration(kFadeOutMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, ghost, [ghost] {
        ghost->hide();
        ghost->deleteLater();
    });
    ghost->show();
    ghost->raise();
    animation->start();
}

} // namespace kto
