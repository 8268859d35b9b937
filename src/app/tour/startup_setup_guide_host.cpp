/*
 * Shows a setup checklist in the bottom right corner of a page, as a card or as a small chip.
 * Settings become rows, and the rows give the progress and decide whether the guide can be closed.
 * The panel never changes its own state: its clicks call actions supplied by the host, which
 * updates its fields and replaces the panel in rebuild(). Theme changes, saved settings and closed
 * settings pages take the same route, while a page resize only calls place() and a tour change
 * only calls followTour().
 */
#include "tour/startup_setup_guide_host.h"

#include "acl/acl_settings_page.h"
#include "ai/ai_settings_page.h"
#include "model/settings/app_settings_notifier.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_overlay.h"
#include "widgets/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

constexpr int kRightMargin = 12;
const QColor kProgressColor = QColor::fromRgba(0xFF6E40AA);
const QColor kDoneColor = QColor::fromRgba(0xFF43A047);

// The label has no parent yet; the layout it is added to gives it one. The fixed size keeps the
// layout from stretching it.
QLabel *iconLabel(const QString &name, int size, const QColor &color) {
    auto *label = new QLabel;
    label->setPixmap(MaterialIcons::pixmap(name, size, color));
    label->setFixedSize(size, size);
    return label;
}

QToolButton *headerButton(const QString &icon, const QString &tooltip, const std::function<void()> &action) {
    auto *button = new QToolButton;
    // The object name hangs on the tooltip text: anything other than "Close" is named as the
    // minimize button, so a changed tooltip can change the name too.
    button->setObjectName(tooltip == QLatin1String("Close") ? QStringLiteral("setupGuideClose")
                                                            : QStringLiteral("setupGuideMinimize"));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIcon(MaterialIcons::icon(icon, AppTheme::current().scheme.onSurfaceVariant));
    button->setIconSize(QSize(18, 18));
    QObject::connect(button, &QToolButton::clicked, button, action);
    return button;
}

// A row is a flat button so the whole of it takes the click in every state.
class GuideRowButton : public QFrame {
public:
    explicit GuideRowButton(std::function<void()> open) : open_(std::move(open)) {
        setCursor(Qt::PointingHandCursor);
        // Makes the widget repaint when the pointer enters or leaves, which the :hover rule set in
        // buildRow() relies on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Accepting the press makes this row receive the matching release; an ignored press would pass
    // to the panel behind it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // As with an ordinary button, moving off the row before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_)
            open_();
    }

private:
    std::function<void()> open_;
};

} // namespace

// A feature that is switched off is not applicable; one that is on is done once configured and
// open until then. With AI off and ACL on without a path, the first row is not applicable and the
// second open. The order must match the openers in buildCard(), and buildRow() compares the AI
// label.
QList<SetupGuideRow> setupGuideRows(const AppSettings &settings) {
    const bool aiDone = settings.aiEnabled && settings.isActiveAiProviderConfigured();
    // A path of blanks counts as no path.
    const bool aclPath = settings.aclExecutablePath && !settings.aclExecutablePath->trimmed().isEmpty();
    return {
        {QStringLiteral("AI Settings"), !settings.aiEnabled, aiDone},
        {QStringLiteral("ACL Settings"), !settings.aclRaruzazizEnabled, settings.aclRaruzazizEnabled && aclPath},
    };
}

double setupGuideProgress(const QList<SetupGuideRow> &rows) {
    // Avoids dividing by zero and agrees with setupGuideAllResolved(), which is also true for an
    // empty list.
    if (rows.isEmpty())
        return 1.0;
    const auto resolved = std::count_if(rows.begin(), rows.end(), [](const auto &row) { return row.resolved(); });
    // One resolved row of two gives 0.5, which the card's bar shows as 50.
    return static_cast<double>(resolved) / static_cast<double>(rows.size());
}

bool setupGuideAllResolved(const QList<SetupGuideRow> &rows) {
    return std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row.resolved(); });
}

StartupSetupGuidePanel::StartupSetupGuidePanel(const AppSettings &settings, bool minimised, SetupGuideActions actions,
                                               QWidget *parent)
    : QFrame(parent), minimised_(minimised), actions_(std::move(actions)) {
    // The name is set before the style sheet, which selects by it. Without that selector the
    // border and background would also apply to the labels inside.
    setObjectName(minimised ? QStringLiteral("setupGuideChip") : QStringLiteral("setupGuideCard"));
    const ColorScheme &s = AppTheme::current().scheme;
    setStyleSheet(QStringLiteral("#%1 { background:%2; border:1px solid %3; border-radius:%4px; }")
                      .arg(objectName(), cssColor(s.surface), cssColor(s.outline), minimised ? "10" : "12"));
    if (minimised)
        buildChip();
    else
        buildCard(settings);
}

void StartupSetupGuidePanel::buildChip() {
    const ColorScheme &s = AppTheme::current().scheme;
    // The whole chip is the click target; mouseReleaseEvent() handles it, so the chip needs no
    // button.
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addWidget(iconLabel(QStringLiteral("menu_book"), 20, s.primary));
    layout->addSpacing(8);
    auto *title = new QLabel(QStringLiteral("Setup guide"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.onSurface)));
    layout->addWidget(title);
    layout->addSpacing(4);
    layout->addWidget(iconLabel(QStringLiteral("expand_less"), 20, s.onSurfaceVariant));
}

void StartupSetupGuidePanel::buildCard(const AppSettings &settings) {
    const ColorScheme &s = AppTheme::current().scheme;
    const QList<SetupGuideRow> rows = setupGuideRows(settings);
    setMaximumSize(250, 300);
    setMinimumWidth(220); // room for the longest label beside its icons
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 8, 12);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Setup guide"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(s.onSurface)));
    header->addWidget(title, 1);
    header->addWidget(headerButton(QStringLiteral("remove"), QStringLiteral("Minimize"), [this] {
        // Only reports the wish; the host stores the new state and builds the chip.
        if (actions_.minimisedChanged)
            actions_.minimisedChanged(true);
    }));
    // Closing is offered only when nothing is open, and the host's dismiss() tests the same
    // condition again.
    if (setupGuideAllResolved(rows))
        header->addWidget(headerButton(QStringLiteral("close"), QStringLiteral("Close"), [this] {
            if (actions_.dismiss)
                actions_.dismiss();
        }));
    layout->addLayout(header);
    layout->addSpacing(4);

    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("setupGuideProgress"));
    progress->setRange(0, 100);
    progress->setValue(qRound(setupGuideProgress(rows) * 100));
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    progress->setStyleSheet(
        QStringLiteral("QProgressBar { background:%1; border:none; border-radius:2px; }"
                       "QProgressBar::chunk { background:%2; border-radius:2px; }")
            .arg(cssColor(s.dark ? withOpacity(s.onSurface, 0.14) : s.surfaceVariant), cssColor(kProgressColor)));
    layout->addWidget(progress);
    layout->addSpacing(8);

    auto *list = new QWidget;
    // The style sheet below uses this name to make the list transparent, so the card's own
    // background shows through.
    list->setObjectName(QStringLiteral("setupGuideRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(2);
    // Paired with the rows by index, so a further row in setupGuideRows() needs its opener at the
    // same position here.
    const std::function<void()> opens[] = {actions_.openAiSettings, actions_.openAclSettings};
    for (int i = 0; i < rows.size(); ++i)
        column->addWidget(buildRow(rows[i], opens[i]));
    auto *scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #setupGuideRows { background:transparent; }"));
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Measured after the rows are in. The cap keeps the area from growing past its content, while
    // the size policy lets it shrink and scroll when the card reaches its height limit.
    scroll->setMaximumHeight(list->sizeHint().height() + 2);
    layout->addWidget(scroll);
}

QWidget *StartupSetupGuidePanel::buildRow(const SetupGuideRow &row, const std::function<void()> &open) {
    const ColorScheme &s = AppTheme::current().scheme;
    auto *button = new GuideRowButton(open);
    button->setObjectName(row.label == QLatin1String("AI Settings") ? QStringLiteral("setupGuideAiRow")
                                                                    : QStringLiteral("setupGuideAclRow"));
    button->setToolTip(row.label);
    button->setStyleSheet(QStringLiteral("#%1 { border-radius:6px; } #%1:hover { background:%2; }")
                              .arg(button->objectName(), cssColor(withOpacity(s.onSurface, 0.06))));
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(4, 6, 0, 6);
    layout->setSpacing(0);
    // Done is tested before not applicable, and the object name below follows the same order, so
    // icon and name agree.
    QLabel *state = row.done ? iconLabel(QStringLiteral("check_circle"), 20, kDoneColor)
                    : row.notApplicable
                        ? iconLabel(QStringLiteral("remove_circle_outline"), 20, s.outline)
                        : iconLabel(QStringLiteral("radio_button_unchecked"), 20, withOpacity(s.outline, 0.65));
    state->setObjectName(row.done            ? QStringLiteral("done")
                         : row.notApplicable ? QStringLiteral("notApplicable")
                                             : QStringLiteral("open"));
    layout->addWidget(state);
    layout->addSpacing(10);
    auto *label = new QLabel(row.label);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    font.setStrikeOut(row.notApplicable);
    label->setFont(font);
    const QColor ink = row.notApplicable ? withOpacity(s.onSurface, 0.55) : s.onSurface;
    label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(ink)));
    layout->addWidget(label, 1);
    layout->addWidget(iconLabel(QStringLiteral("chevron_right"), 20, s.onSurfaceVariant));
    return button;
}

void StartupSetupGuidePanel::mousePressEvent(QMouseEvent *event) {
    event->accept(); // the card takes its clicks; nothing below it sees them
}

void StartupSetupGuidePanel::mouseReleaseEvent(QMouseEvent *event) {
    // The host defers the rebuild, so this panel still exists when the base handler runs on the
    // next line. On the full card a release changes nothing here.
    if (minimised_ && event->button() == Qt::LeftButton && actions_.minimisedChanged)
        actions_.minimisedChanged(false);
    QFrame::mouseReleaseEvent(event);
}

// The page is the host's parent, but no layout of the page places the host; it sets its own
// geometry.
StartupSetupGuideHost::StartupSetupGuideHost(QWidget *child, double bottomOffset, AppSettings settings,
                                             std::function<void()> onSettingsChanged)
    : QWidget(child), bottomOffset_(bottomOffset), settings_(std::move(settings)),
      onSettingsChanged_(std::move(onSettingsChanged)) {
    setObjectName(QStringLiteral("startupSetupGuideHost"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Both openers get a settings object they may edit and return whether the host should read the
    // settings again.
    openAiSettingsPage = [](QWidget *parent, AppSettings &s) { return AiSettingsPage::open(parent, s); };
    openAclSettingsPage = [](QWidget *parent, AppSettings &s) { return AclSettingsPage::open(parent, s); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page's resize events are what keeps the host in its corner.
    child->installEventFilter(this);
    ThemeNotifier::follow(this, [this] { rebuild(); });
    // The file is the record: a page that stored settings elsewhere (the ACL settings of the builder)
    // settles or reopens a row here too.
    connect(&AppSettingsNotifier::instance(), &AppSettingsNotifier::saved, this, [this] {
        settings_ = AppSettings::load();
        rebuild();
    });
    // The tour points at controls in this corner too (the command log's Save As New SQL Script): the
    // guide steps aside while the tour runs on its page and comes back above the page's layers when it ends.
    connect(
        &FtxController::instance(), &FtxController::changed, this, [this] { followTour(); }, Qt::QueuedConnection);
    // Needs the layout created above, because rebuild() and place() use it.
    rebuild();
}

void StartupSetupGuideHost::startMinimised(double chipBottomOffset) {
    // Stored before the rebuild, which already places the chip by it. The card keeps using
    // bottomOffset_.
    chipBottomOffset_ = chipBottomOffset;
    minimised_ = true;
    rebuild();
}

void StartupSetupGuideHost::setSettings(const AppSettings &settings) {
    settings_ = settings;
    rebuild();
}

void StartupSetupGuideHost::rebuild() {
    if (panel_) {
        // Hidden at once because a hidden widget takes no room in the layout, and place() measures
        // before the deferred deletion happens. Deletion waits because the old panel may still be
        // handling an event.
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    // panel_ stays null from here on, which followTour() and eventFilter() take as the sign of a
    // dismissed guide.
    if (settings_.startupSetupGuideDismissed) {
        hide();
        return;
    }
    SetupGuideActions actions{
        .minimisedChanged =
            [this](bool minimised) {
                minimised_ = minimised;
                // Deferred because the panel whose click led here is the one rebuild() replaces.
                QTimer::singleShot(0, this, &StartupSetupGuideHost::rebuild);
            },
        // Opened on the next turn of the loop: the page's own saves rebuild the card under the click.
        .openAiSettings = [this] { QTimer::singleShot(0, this, [this] { openPage(openAiSettingsPage); }); },
        .openAclSettings = [this] { QTimer::singleShot(0, this, [this] { openPage(openAclSettingsPage); }); },
        .dismiss = [this] { QTimer::singleShot(0, this, &StartupSetupGuideHost::dismiss); },
    };
    panel_ = new StartupSetupGuidePanel(settings_, minimised_, std::move(actions), this);
    raiseShadow();
    layout()->addWidget(panel_);
    panel_->show(); // a child added to a shown host stays hidden otherwise
    // Placing comes after show() so that the new panel counts in the size hint. followTour() comes
    // last, as it has the final word on visibility and stacking.
    place();
    followTour();
}

// The shadow belongs to the host, not the card: an effect paints past its widget into the parent, so the
// host can fit the card exactly and leave no see-through margin that would swallow the clicks meant for
// the page beneath it.
void StartupSetupGuideHost::raiseShadow() {
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(minimised_ ? 16 : 20);
    shadow->setOffset(0, minimised_ ? 3 : 4);
    shadow->setColor(QColor(0, 0, 0, AppTheme::current().scheme.dark ? 140 : 60));
    // The widget owns its effect and deletes the previous one, so repeated rebuilds do not pile up
    // shadows.
    setGraphicsEffect(shadow);
}

// On a tour change this runs through a queued call, after the directly connected receivers of that
// change have finished, so it sees the page as they left it.
void StartupSetupGuideHost::followTour() {
    if (!panel_)
        return; // dismissed
    // Only a page that shows the tour's card: a tour left running in a closed Korvel project shows on no
    // welcome screen and no ACL project, and the guide stays there.
    const QWidget *page = parentWidget();
    // Only direct children are searched, so a step card nested deeper in the page does not hide
    // the guide.
    const bool tourHere = FtxController::instance().isActive() && page &&
                          page->findChild<FtxStepPanel *>(QString(), Qt::FindDirectChildrenOnly);
    setVisible(!tourHere);
    raise();
}

void StartupSetupGuideHost::place() {
    const QWidget *child = parentWidget();
    // Applies pending layout changes first, so the size hint belongs to the panel just added.
    layout()->activate();
    // On a page smaller than the guide, the size is cut to the page's.
    const QSize size = sizeHint().boundedTo(child->size());
    // On a 1000x700 page, a 240x200 guide with an offset of 20 gets x = 1000 - 12 - 240 = 748 and
    // y = 700 - 20 - 200 = 480.
    const int x = child->width() - kRightMargin - size.width();
    // The chip's own offset applies only if startMinimised() supplied one; otherwise both forms
    // share bottomOffset_.
    const double offset = minimised_ && chipBottomOffset_ ? *chipBottomOffset_ : bottomOffset_;
    const int y = child->height() - qRound(offset) - size.height();
    setGeometry(x, y, size.width(), size.height());
}

void StartupSetupGuideHost::openPage(const PageOpener &open) {
    if (!open)
        return;
    // The host may be destroyed while the settings page is open, so this is checked before a
    // member is touched again.
    QPointer<StartupSetupGuideHost> self(this);
    // The page edits a copy. settings_ is then read from the stored file, so an edit that was not
    // saved does not reach the rows.
    AppSettings edited = settings_;
    if (!open(window(), edited) || !self)
        return;
    settings_ = AppSettings::load();
    rebuild();
    if (onSettingsChanged_)
        onSettingsChanged_();
}

void StartupSetupGuideHost::dismiss() {
    // The call comes a turn of the event loop after the click, and settings saved in between may
    // have reopened a row.
    if (!setupGuideAllResolved(setupGuideRows(settings_)))
        return;
    // Only the flag is written, so fields other pages stored meanwhile are kept. A failed save leaves the
    // file saying not dismissed, and the guide returns with the next record read from it.
    const auto stored = AppSettings::update([](AppSettings &s) { s.startupSetupGuideDismissed = true; });
    if (stored)
        settings_ = *stored;
    // Set whether or not the save worked, so the guide goes away now in either case.
    settings_.startupSetupGuideDismissed = true;
    rebuild();
    if (onSettingsChanged_)
        onSettingsChanged_();
}

bool StartupSetupGuideHost::eventFilter(QObject *watched, QEvent *event) {
    // A dismissed guide has no panel and nothing to place. The event is only watched and still
    // reaches the page.
    if (watched == parentWidget() && event->type() == QEvent::Resize && panel_)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace kto
