#include "builder/menu_bar_widget.h"

#include "ai/ai_action_button.h"
#include "tour/ftx_targets.h"
#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/execution_pill_button.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace kto {

double sqlDocumentStrokeWidth(double width) { return std::clamp(width * 0.07, 1.0, 1.4); }
double sqlDocumentFontSize(double width) { return std::clamp(width * 0.34, 5.5, 8.0); }

QPixmap sqlDocumentIconPixmap(int size, const QColor &color, const QString &label) {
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
    corner.moveTo(0.68 * w, 0.08 * h);
    corner.lineTo(0.88 * w, 0.08 * h);
    corner.lineTo(0.88 * w, 0.28 * h);
    corner.closeSubpath();
    painter.drawPath(corner);
    QFont font;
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
    if (!item.documentLabel.isEmpty())
        return QIcon(sqlDocumentIconPixmap(20, ink, item.documentLabel));
    return MaterialIcons::icon(item.icon, ink);
}

QToolButton *iconButton(const QString &icon, const QString &tooltip, const QPixmap &custom = {}) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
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
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ThemeHelper::getSurfaceBackgroundColor(), 1));
        painter.setBrush(saved_ ? ThemeHelper::getSuccessColor() : ThemeHelper::getWarningColor());
        painter.drawEllipse(QRectF(width() - 2 - 8, 2, 8, 8));
    }

private:
    bool saved_;
};

} // namespace

MenuBarWidget::MenuBarWidget(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderMenuBar"));
    setFixedHeight(44);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 0, 12, 0);
    row_->setSpacing(0);
    ThemeNotifier::follow(this, [this] {
        if (built_)
            build();
    });
}

QMenu *MenuBarWidget::menu(const QString &title) const {
    for (QMenu *each : menus_)
        if (each->title() == title)
            return each;
    return nullptr;
}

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
            action->setMenu(sub);
            continue;
        }
        connect(action, &QAction::triggered, this, [this, command = item.command] { emitLater(command); });
    }
    button->setMenu(menu);
    menus_ << menu;
    row_->addWidget(button);
    row_->addSpacing(frameMenu.title == QLatin1String("Help") ? 24 : 12);
}

void MenuBarWidget::addQuickItem(const QuickItem &item) {
    using Kind = QuickItem::Kind;
    const QColor ink = ThemeHelper::getPrimaryTextColor();
    switch (item.kind) {
    case Kind::button: {
        QToolButton *button;
        if (item.showSaveStatus) {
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
        button->setObjectName(QStringLiteral("quick_") + item.tooltip.section(QLatin1Char(' '), 0, 1));
        if (const std::optional<FtxHighlightTarget> target = FtxTargets::targetForCommand(item.command))
            FtxTargets::attach(*target, button);
        button->setEnabled(item.enabled);
        if (!item.disabledReason.isEmpty())
            button->setToolTip(item.disabledReason);
        connect(button, &QToolButton::clicked, this,
                [this, command = item.command] { emit commandTriggered(command); });
        row_->addWidget(button);
        row_->addSpacing(8);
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
        row_->addWidget(undo);
        row_->addSpacing(4);
        row_->addWidget(redo);
        row_->addSpacing(8);
        FtxTargets::attach(FtxHighlightTarget::undoRedoButtons, {undo, redo});
        return;
    }
    case Kind::executionToolbar: {
        for (const ExecutionPill &pill : executionPills(inputs_, item.runAction)) {
            const QColor color = pill.tone == ExecutionPill::Tone::success ? ThemeHelper::getSuccessColor()
                                                                           : ThemeHelper::getErrorColor();
            auto *button = new ExecutionPillButton(pill.label, pill.icon, color, pill.enabled, pill.tooltip);
            button->setObjectName(QStringLiteral("pill_") + pill.label.left(4));
            if (pill.command != FrameCommand::none)
                connect(button, &QPushButton::clicked, this,
                        [this, command = pill.command] { emit commandTriggered(command); });
            if (const std::optional<FtxHighlightTarget> target = FtxTargets::targetForCommand(pill.command))
                FtxTargets::attach(*target, button);
            row_->addWidget(button);
            row_->addSpacing(6);
        }
        return;
    }
    case Kind::aiIconButton: {
        row_->addSpacing(12);
        QToolButton *button = iconButton(item.icon, item.tooltip);
        button->setIcon(MaterialIcons::icon(item.icon, withOpacity(ThemeHelper::getSecondaryTextColor(), 0.7)));
        button->setIconSize({20, 20});
        button->setMinimumSize(32, 32);
        button->setObjectName(QStringLiteral("aiAssistantIcon"));
        connect(button, &QToolButton::clicked, this,
                [this] { emit commandTriggered(FrameCommand::toggleAiAssistant); });
        row_->addWidget(button);
        row_->addSpacing(12);
        return;
    }
    case Kind::aiActionButtons: {
        row_->addStretch(1);
        for (const auto &[label, command] : {std::pair{QStringLiteral("AI Assistant"), FrameCommand::toggleAiAssistant},
                                             std::pair{QStringLiteral("AI Explorer"), FrameCommand::openAiExplorer}}) {
            auto *button = new AiActionButton(label, 32, 12);
            button->setObjectName(QStringLiteral("aiAction_") + label.mid(3));
            connect(button, &AiActionButton::clicked, this,
                    [this, command = command] { emit commandTriggered(command); });
            row_->addWidget(button);
            row_->addSpacing(8);
        }
        row_->addSpacing(4);
        return;
    }
    }
}

void MenuBarWidget::rebuild(const FrameInputs &inputs) {
    if (built_ && inputs == inputs_)
        return;
    inputs_ = inputs;
    built_ = true;
    build();
}

void MenuBarWidget::build() {
    menus_.clear();
    clearRebuiltLayout(row_);
    for (const FrameMenu &menu : menuBarMenus(inputs_))
        addMenu(menu);
    for (const QuickItem &item : quickItems(inputs_))
        addQuickItem(item);
    if (inputs_.mode != AppMode::Quindle)
        row_->addStretch(1);
}

} // namespace kto
