/*
 * Builds a one-line bar of dropdown menus and quick buttons from a set of inputs and moves what
 * does not fit into a "More" menu. rebuild() stores the inputs and calls build(), which drops the
 * old widgets, refills slots_ and ends in fit(). A change of width calls fit() alone, so the
 * widgets survive and only their place changes. slots_ keeps the items in row order with their
 * spacing and rank, while overflowed_ lists those left out of the row. Choices leave the bar as
 * commandTriggered.
 */
#include "builder/menu_bar_widget.h"

#include "ai/ai_action_button.h"
#include "tour/ftx_targets.h"
#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/execution_pill_button.h"
#include "widgets/material_icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace kto {

// Stroke and font grow with the icon within limits: at width 18 they are 1.26 and 6.12, at width
// 20 they are 1.4, the upper limit, and 6.8.
double sqlDocumentStrokeWidth(double width) { return std::clamp(width * 0.07, 1.0, 1.4); }
double sqlDocumentFontSize(double width) { return std::clamp(width * 0.34, 5.5, 8.0); }

QPixmap sqlDocumentIconPixmap(int size, const QColor &color, const QString &label) {
    // A 20-pixel icon gets 40 by 40 real pixels. The device pixel ratio set below lets the drawing
    // keep using coordinates from 0 to 20.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size, h = size;
    QPen pen(color, sqlDocumentStrokeWidth(w));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(0.12 * w, 0.08 * h, 0.76 * w, 0.84 * h), 0.08 * w, 0.08 * w);
    QPainterPath corner;
    // The page outline ends at 0.12 + 0.76 = 0.88 of the width, so the corner triangle shares its
    // top and right edges.
    corner.moveTo(0.68 * w, 0.08 * h);
    corner.lineTo(0.88 * w, 0.08 * h);
    corner.lineTo(0.88 * w, 0.28 * h);
    corner.closeSubpath();
    painter.drawPath(corner);
    QFont font;
    // Pixel sizes are whole numbers: 6.8 becomes 7 and 6.12 becomes 6. The text box below takes
    // its height from the rounded size.
    font.setPixelSize(qMax(1, qRound(sqlDocumentFontSize(w))));
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    painter.setFont(font);
    const double lineHeight = font.pixelSize();
    painter.drawText(QRectF(0, 0.52 * h - lineHeight / 2, w, lineHeight), Qt::AlignCenter, label);
    return pixmap;
}

namespace {

QIcon itemIcon(const FrameMenuItem &item, const QColor &ink) {
    // A document label takes precedence over the named icon.
    if (!item.documentLabel.isEmpty())
        return QIcon(sqlDocumentIconPixmap(20, ink, item.documentLabel));
    return MaterialIcons::icon(item.icon, ink);
}

QToolButton *iconButton(const QString &icon, const QString &tooltip, const QPixmap &custom = {}) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    // A null pixmap, the default, selects the named icon; otherwise the name is not used.
    button->setIcon(custom.isNull() ? MaterialIcons::icon(icon, ThemeHelper::getPrimaryTextColor()) : QIcon(custom));
    button->setIconSize({18, 18});
    button->setMinimumSize(28, 28);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A save button with its saved/unsaved dot drawn over the top-right corner.
class SaveStatusButton : public QToolButton {
public:
    explicit SaveStatusButton(bool saved) : saved_(saved) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        // The base class paints first, or its icon and frame would cover the dot.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ThemeHelper::getSurfaceBackgroundColor(), 1));
        painter.setBrush(saved_ ? ThemeHelper::getSuccessColor() : ThemeHelper::getWarningColor());
        // The dot is 8 pixels wide and stays 2 pixels from the top and right edges: in a 28-pixel
        // button it spans 18 to 26.
        painter.drawEllipse(QRectF(width() - 2 - 8, 2, 8, 8));
    }

private:
    // Fixed for the button's life: a changed save status arrives with new inputs, and build()
    // makes a new button.
    bool saved_;
};

} // namespace

MenuBarWidget::MenuBarWidget(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderMenuBar"));
    setFixedHeight(44);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 0, 12, 0);
    row_->setSpacing(0);
    // Made once and kept through every build, unlike the other widgets in the row.
    overflowButton_ = new QToolButton(this);
    overflowButton_->setObjectName(QStringLiteral("menuBarOverflow"));
    overflowButton_->setAutoRaise(true);
    overflowButton_->setIconSize({20, 20});
    overflowButton_->setMinimumSize(32, 32);
    overflowButton_->setToolTip(QStringLiteral("More"));
    overflowButton_->setAccessibleName(QStringLiteral("More"));
    overflowButton_->setCursor(Qt::PointingHandCursor);
    overflowButton_->setPopupMode(QToolButton::InstantPopup);
    auto *overflowMenu = new QMenu(overflowButton_);
    overflowMenu->setObjectName(QStringLiteral("menuBarOverflowMenu"));
    // Filled on each opening, so the entries show the buttons' enabled state at that moment.
    connect(overflowMenu, &QMenu::aboutToShow, this, &MenuBarWidget::fillOverflowMenu);
    overflowButton_->setMenu(overflowMenu);
    overflowButton_->hide();
    // The icons are tinted when they are made, so a new theme needs a new build. Before the first
    // rebuild() there are no inputs to build from.
    ThemeNotifier::follow(this, [this] {
        overflowButton_->setIcon(MaterialIcons::icon(QStringLiteral("more_horiz"), ThemeHelper::getPrimaryTextColor()));
        if (built_)
            build();
    });
    overflowButton_->setIcon(MaterialIcons::icon(QStringLiteral("more_horiz"), ThemeHelper::getPrimaryTextColor()));
}

// The title must match exactly. The result is null for an unknown title and before the first
// build, and a later build() makes the pointer stale.
QMenu *MenuBarWidget::menu(const QString &title) const {
    for (QMenu *each : menus_)
        if (each->title() == title)
            return each;
    return nullptr;
}

// A listener may rebuild the bar, which discards its menus, so the command must not run inside a
// menu's own click. With the bar as context, a pending command is dropped if the bar is destroyed
// first.
void MenuBarWidget::emitLater(FrameCommand command) {
    // The command starts once the menu has closed, in a later turn of the event loop.
    QTimer::singleShot(0, this, [this, command] { emit commandTriggered(command); });
}

void MenuBarWidget::addMenu(const FrameMenu &frameMenu) {
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("menu_") + frameMenu.title);
    button->setText(frameMenu.title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    // The button owns the menu, so discarding the button takes the menu and its submenu along.
    // menus_ holds plain pointers and is cleared at the start of build() for that reason.
    auto *menu = new QMenu(frameMenu.title, button);
    menu->setObjectName(QStringLiteral("dropdown_") + frameMenu.title);
    menu->setMinimumWidth(96);
    menu->setMaximumWidth(320);
    const QColor ink = ThemeHelper::getPrimaryTextColor();
    for (const FrameMenuItem &item : frameMenu.items) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(itemIcon(item, ink), item.label);
        if (item.command == FrameCommand::newSubmenu) {
            // File > New: its rows as a submenu, each starting after the menus closed.
            auto *sub = new QMenu(item.label, menu);
            sub->setObjectName(QStringLiteral("newSubmenu"));
            for (const FrameMenuItem &row : newSubmenuItems(inputs_.mode)) {
                QAction *subAction = sub->addAction(MaterialIcons::icon(row.icon, ink), row.label);
                connect(subAction, &QAction::triggered, this, [this, command = row.command] { emitLater(command); });
            }
            // An action with a submenu opens it instead of acting, so no command is connected to
            // this row itself.
            action->setMenu(sub);
            continue;
        }
        connect(action, &QAction::triggered, this, [this, command = item.command] { emitLater(command); });
    }
    button->setMenu(menu);
    menus_ << menu;
    place(button, frameMenu.title == QLatin1String("Help") ? 24 : 12, 3);
}

// Records the widget with its spacing; fit() is what puts it in the row. Making it a child now
// lets build() recognise it later by its parent. Lower ranks go to the overflow menu first: icon
// buttons have 0, AI action buttons 1, execution pills 2 and menus 3.
void MenuBarWidget::place(QWidget *widget, int after, int rank, int before, bool stretchBefore) {
    widget->setParent(this);
    slots_.append({widget, before, after, stretchBefore, rank});
}

void MenuBarWidget::addQuickItem(const QuickItem &item) {
    using Kind = QuickItem::Kind;
    const QColor ink = ThemeHelper::getPrimaryTextColor();
    switch (item.kind) {
    case Kind::button: {
        QToolButton *button;
        if (item.showSaveStatus) {
            // iconButton() can only make a plain QToolButton, so its settings are repeated here
            // for the subclass with the dot.
            button = new SaveStatusButton(item.saved);
            button->setAutoRaise(true);
            button->setIcon(MaterialIcons::icon(item.icon, ink));
            button->setIconSize({18, 18});
            button->setMinimumSize(28, 28);
            button->setToolTip(item.tooltip);
            button->setAccessibleName(item.tooltip);
            button->setCursor(Qt::PointingHandCursor);
        } else {
            button = iconButton(item.icon, item.tooltip,
                                item.documentLabel.isEmpty() ? QPixmap()
                                                             : sqlDocumentIconPixmap(18, ink, item.documentLabel));
        }
        // The name takes the first two words of the tooltip: "Run all tasks" would give "quick_Run
        // all".
        button->setObjectName(QStringLiteral("quick_") + item.tooltip.section(QLatin1Char(' '), 0, 1));
        if (const std::optional<FtxHighlightTarget> target = FtxTargets::targetForCommand(item.command))
            FtxTargets::attach(*target, button);
        button->setEnabled(item.enabled);
        // Only the tooltip gives way to the reason; the accessible name set earlier still says
        // what the button is.
        if (!item.disabledReason.isEmpty())
            button->setToolTip(item.disabledReason);
        connect(button, &QToolButton::clicked, this,
                [this, command = item.command] { emit commandTriggered(command); });
        place(button, 8, 0);
        return;
    }
    case Kind::undoRedo: {
        QToolButton *undo = iconButton(QStringLiteral("undo"), QStringLiteral("Undo (Ctrl+Z)"));
        QToolButton *redo = iconButton(QStringLiteral("redo"), QStringLiteral("Redo (Ctrl+Y)"));
        undo->setObjectName(QStringLiteral("undoButton"));
        redo->setObjectName(QStringLiteral("redoButton"));
        undo->setEnabled(inputs_.canUndo);
        redo->setEnabled(inputs_.canRedo);
        connect(undo, &QToolButton::clicked, this, [this] { emit commandTriggered(FrameCommand::undo); });
        connect(redo, &QToolButton::clicked, this, [this] { emit commandTriggered(FrameCommand::redo); });
        place(undo, 4, 0);
        place(redo, 8, 0);
        // One target spans both buttons, so they are attached together as a list.
        FtxTargets::attach(FtxHighlightTarget::undoRedoButtons, {undo, redo});
        return;
    }
    case Kind::executionToolbar: {
        for (const ExecutionPill &pill : executionPills(inputs_, item.runAction)) {
            const QColor color = pill.tone == ExecutionPill::Tone::success ? ThemeHelper::getSuccessColor()
                                                                           : ThemeHelper::getErrorColor();
            auto *button = new ExecutionPillButton(pill.label, pill.icon, color, pill.enabled, pill.tooltip);
            button->setObjectName(QStringLiteral("pill_") + pill.label.left(4));
            // A pill without a command is still shown, but clicking it emits nothing.
            if (pill.command != FrameCommand::none)
                connect(button, &QPushButton::clicked, this,
                        [this, command = pill.command] { emit commandTriggered(command); });
            if (const std::optional<FtxHighlightTarget> target = FtxTargets::targetForCommand(pill.command))
                FtxTargets::attach(*target, button);
            place(button, 6, 2);
        }
        return;
    }
    case Kind::aiIconButton: {
        QToolButton *button = iconButton(item.icon, item.tooltip);
        // Replaces the icon that iconButton() tinted in the primary text colour with a fainter
        // one.
        button->setIcon(MaterialIcons::icon(item.icon, withOpacity(ThemeHelper::getSecondaryTextColor(), 0.7)));
        button->setIconSize({20, 20});
        button->setMinimumSize(32, 32);
        button->setObjectName(QStringLiteral("aiAssistantIcon"));
        connect(button, &QToolButton::clicked, this,
                [this] { emit commandTriggered(FrameCommand::toggleAiAssistant); });
        place(button, 12, 0, 12);
        return;
    }
    case Kind::aiActionButtons: {
        bool first = true;
        for (const auto &[label, command] : {std::pair{QStringLiteral("AI Assistant"), FrameCommand::toggleAiAssistant},
                                             std::pair{QStringLiteral("AI Explorer"), FrameCommand::openAiExplorer}}) {
            auto *button = new AiActionButton(label, 32, 12);
            // mid(3) drops the leading "AI ", giving "aiAction_Assistant" and "aiAction_Explorer".
            button->setObjectName(QStringLiteral("aiAction_") + label.mid(3));
            connect(button, &AiActionButton::clicked, this,
                    [this, command = command] { emit commandTriggered(command); });
            // Only the first button asks for a stretch before it, which pushes the pair to the
            // right end of the row.
            place(button, first ? 8 : 12, 1, 0, first);
            first = false;
        }
        return;
    }
    }
}

void MenuBarWidget::rebuild(const FrameInputs &inputs) {
    // Unchanged inputs keep the current widgets, and with them an open menu. The first call builds
    // even when its inputs equal the default ones.
    if (built_ && inputs == inputs_)
        return;
    inputs_ = inputs;
    built_ = true;
    build();
}

void MenuBarWidget::build() {
    menus_.clear();
    // Taken out before the row is cleared, because this button must survive the build.
    row_->removeWidget(overflowButton_);
    clearRebuiltLayout(row_);
    // Those in the overflow menu are in no layout: they go the same way.
    for (const Slot &slot : std::exchange(slots_, {}))
        if (slot.widget->parent() == this) {
            // Deletion is deferred because the build may have been set off by a click on one of
            // these buttons. Hiding and detaching them at once keeps them out of the new bar
            // meanwhile.
            slot.widget->hide();
            slot.widget->setParent(nullptr);
            slot.widget->deleteLater();
        }
    overflowed_.clear();
    // Menus come before quick items because the order of slots_ is the order in the row.
    for (const FrameMenu &menu : menuBarMenus(inputs_))
        addMenu(menu);
    for (const QuickItem &item : quickItems(inputs_))
        addQuickItem(item);
    // With the flag still set, fit() would return at once and leave the new widgets out of the
    // row.
    fitting_ = false;
    fit();
}

QSize MenuBarWidget::minimumSizeHint() const {
    // However narrow the row, its overflow menu holds what does not fit.
    const QMargins margins = row_->contentsMargins();
    return {margins.left() + margins.right() + overflowButton_->sizeHint().width(), height()};
}

void MenuBarWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The height is fixed, so only a change of width can alter what fits.
    if (event->size().width() != event->oldSize().width())
        fit();
}

// The width the row would take without the hidden widgets. A button with a 24-pixel hint, a
// 28-pixel minimum and 8 after it counts as 28 + 8 = 36. The overflow button is added once
// anything is hidden, and stretches count as nothing.
int MenuBarWidget::widthNeeded(const QList<QWidget *> &hidden) const {
    const QMargins margins = row_->contentsMargins();
    int width = margins.left() + margins.right();
    for (const Slot &slot : slots_)
        if (!hidden.contains(slot.widget))
            width += slot.before + slot.widget->sizeHint().expandedTo(slot.widget->minimumSize()).width() + slot.after;
    if (!hidden.isEmpty())
        width += overflowButton_->sizeHint().width();
    return width;
}

void MenuBarWidget::fit() {
    // Changing the row can resize the bar and lead back here through resizeEvent().
    if (fitting_)
        return;
    fitting_ = true;
    QList<QWidget *> hidden;
    // The lowest rank first, and within it the rightmost.
    QList<const Slot *> order;
    for (const Slot &slot : slots_)
        order.append(&slot);
    // The pointers lead into slots_, so their distance from its start is the row index, and slots_
    // must not change while they are in use. Ranks 3, 0, 0, 2 at indexes 0 to 3 give the order 2,
    // 1, 3, 0.
    std::stable_sort(order.begin(), order.end(), [this](const Slot *a, const Slot *b) {
        return a->rank != b->rank ? a->rank < b->rank : (a - slots_.constData()) > (b - slots_.constData());
    });
    for (const Slot *slot : order) {
        // Measured again after each removal, since the first one also brings in the overflow
        // button. In a 400-pixel bar needing 430, hiding a 36-pixel item with a 32-pixel overflow
        // button gives 426; a second such item gives 390 and ends the loop.
        if (widthNeeded(hidden) <= width())
            break;
        hidden.append(slot->widget);
    }
    // hidden is in order of removal, while the overflow menu and the comparison below need row
    // order.
    QList<QWidget *> inRowOrder;
    for (const Slot &slot : slots_)
        if (hidden.contains(slot.widget))
            inRowOrder.append(slot.widget);
    // Compared element by element: Qt's own comparison hands two empty lists' null data to memcmp.
    if (!std::ranges::equal(inRowOrder, overflowed_) || row_->isEmpty()) {
        // Reached only when the overflowed set has changed or the row is empty, as it is after
        // build(); other resizes leave the row alone.
        overflowed_ = inRowOrder;
        // Deleting a layout item removes a spacing or a widget's place, not the widget, which
        // remains a child of the bar.
        while (QLayoutItem *item = row_->takeAt(0))
            delete item;
        for (const Slot &slot : slots_) {
            if (overflowed_.contains(slot.widget)) {
                // Kept alive though out of the row, because the overflow menu borrows its menu or
                // clicks it.
                slot.widget->hide();
                continue;
            }
            if (slot.stretchBefore)
                row_->addStretch(1);
            if (slot.before)
                row_->addSpacing(slot.before);
            row_->addWidget(slot.widget);
            slot.widget->show();
            if (slot.after)
                row_->addSpacing(slot.after);
        }
        // Something must take up the spare width. In Quindle mode a visible item with its own
        // stretch does so; otherwise a stretch goes in here, before the overflow button.
        if (inputs_.mode != AppMode::Quindle || std::none_of(slots_.cbegin(), slots_.cend(), [this](const Slot &s) {
                return s.stretchBefore && !overflowed_.contains(s.widget);
            }))
            row_->addStretch(1);
        row_->addWidget(overflowButton_);
        overflowButton_->setVisible(!overflowed_.isEmpty());
    }
    fitting_ = false;
}

// The overflowed items in row order: a menu as its submenu, a button as an entry that clicks it once the menu
// has closed, enabled as the button is.
void MenuBarWidget::fillOverflowMenu() {
    QMenu *overflow = overflowButton_->menu();
    // Deletes the entries made for the last opening. The dropdowns added as submenus belong to
    // their own buttons and are not deleted.
    overflow->clear();
    for (QWidget *widget : overflowed_) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button)
            continue;
        auto *tool = qobject_cast<QToolButton *>(button);
        if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            // The dropdown itself is reused, so its rows keep their connections.
            overflow->addMenu(tool->menu());
            continue;
        }
        // Icon buttons have no text, so the accessible name, such as "Undo (Ctrl+Z)", becomes the
        // label.
        const QString label = !button->text().isEmpty() ? button->text() : button->accessibleName();
        QAction *action = overflow->addAction(button->icon(), label);
        action->setObjectName(QStringLiteral("overflow_") + button->objectName());
        action->setEnabled(button->isEnabled());
        action->setToolTip(button->toolTip());
        // Clicking the real button reuses its own connection. With the button as context, the
        // click is dropped if the button is deleted first.
        connect(action, &QAction::triggered, button,
                [button] { QTimer::singleShot(0, button, &QAbstractButton::click); });
    }
}

} // namespace kto
