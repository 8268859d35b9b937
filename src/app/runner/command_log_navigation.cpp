/*
 * Lets the user move a CommandLogWindow with two buttons and a vertical slider. Button clicks and
 * the slider's release leave as signals for the owner to act on, while a drag writes its value to
 * the window at once and updates the bubble. In the other direction, showWindow() copies the
 * window's position and limits into the widgets, so it must be called after the window has moved.
 * The window works with fractions from 0 to 1 and the slider with whole steps, so kSliderSteps
 * converts both ways.
 */
#include "runner/command_log_navigation.h"

#include "runner/command_log_window.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kto {

CommandLogNavigation::CommandLogNavigation(CommandLogWindow &window, QWidget *parent)
    : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("logNavigation"));
    setFixedWidth(80);
    auto *navLayout = new QVBoxLayout(this);
    navLayout->setContentsMargins(0, 0, 0, 0);
    older_ = new QToolButton;
    older_->setObjectName(QStringLiteral("logOlder"));
    older_->setIcon(MaterialIcons::icon(QStringLiteral("keyboard_arrow_up"), ThemeHelper::getPrimaryTextColor()));
    older_->setIconSize(QSize(24, 24));
    older_->setToolTip(QStringLiteral("Older entries"));
    newer_ = new QToolButton;
    newer_->setObjectName(QStringLiteral("logNewer"));
    newer_->setIcon(MaterialIcons::icon(QStringLiteral("keyboard_arrow_down"), ThemeHelper::getPrimaryTextColor()));
    newer_->setIconSize(QSize(24, 24));
    newer_->setToolTip(QStringLiteral("Newer entries"));
    // Vertical: the top (the maximum) is the oldest window, the bottom the newest, as the rows run.
    slider_ = new QSlider(Qt::Vertical);
    slider_->setObjectName(QStringLiteral("logSlider"));
    slider_->setRange(0, kSliderSteps);
    slider_->setStyleSheet(
        QStringLiteral("QSlider::groove:vertical { width: 4px; background: %1; border-radius: 2px; }"
                       "QSlider::handle:vertical { height: 18px; width: 18px; margin: 0 -7px;"
                       " border-radius: 9px; background: %2; }")
            .arg(cssColor(ThemeHelper::getPrimaryBorderColor()), cssColor(ThemeHelper::getPrimaryColor())));
    navLayout->addWidget(older_, 0, Qt::AlignHCenter);
    navLayout->addWidget(slider_, 1, Qt::AlignHCenter);
    navLayout->addWidget(newer_, 0, Qt::AlignHCenter);
    // A child of the column but not in its layout, so it can float beside the handle without
    // shifting the buttons or the slider.
    sliderBubble_ = new QLabel(this);
    sliderBubble_->setObjectName(QStringLiteral("logSliderBubble"));
    sliderBubble_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 4px; }")
            .arg(cssColor(ThemeHelper::getPrimaryColor()), cssColor(ThemeHelper::getOnPrimaryColor())));
    sliderBubble_->hide();
    connect(older_, &QToolButton::clicked, this, &CommandLogNavigation::olderRequested);
    connect(newer_, &QToolButton::clicked, this, &CommandLogNavigation::newerRequested);
    // sliderMoved comes only from a drag, so setValue() in showWindow() never opens the bubble.
    // Position 250 becomes 0.25.
    connect(slider_, &QSlider::sliderMoved, this, [this](int position) {
        const double value = double(position) / kSliderSteps;
        window_.setSliderValue(value);
        sliderBubble_->setText(QString::number(window_.sliderEntryNumber(value)));
        // Outside a layout the label does not resize itself, so it is fitted to the new number
        // here.
        sliderBubble_->adjustSize();
        // The value is inverted because y grows downwards while the slider's maximum is at the
        // top. In a column 400 high, value 1 gives y 30, 0.25 gives 262 and 0 gives 340.
        sliderBubble_->move(25 - 20, int((1.0 - value) * (height() - 90) + 30));
        sliderBubble_->show();
        sliderBubble_->raise();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        sliderBubble_->hide();
        emit sliderReleasedAt(double(slider_->value()) / kSliderSteps);
    });
}

void CommandLogNavigation::showWindow() {
    {
        // Keeps this change made by code from being announced as a change of value. The braces end
        // the block before the buttons are set.
        const QSignalBlocker block(slider_);
        // Rounded, since a plain cast would cut 299.6 down to 299 and let the handle drift from
        // the window's position.
        slider_->setValue(int(std::lround(window_.sliderValue() * kSliderSteps)));
    }
    older_->setEnabled(window_.canGoOlder());
    newer_->setEnabled(window_.canGoNewer());
}

} // namespace kto
