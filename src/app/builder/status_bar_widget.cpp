#include "builder/status_bar_widget.h"

#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kto {

QColor statusBarValueColor(StatusBarPart::ValueColor color) {
    const bool dark = ThemeHelper::isDarkTheme();
    switch (color) {
    case StatusBarPart::ValueColor::purple: return dark ? QColor(0xCE93D8) : QColor(0x8E24AA);
    case StatusBarPart::ValueColor::green: return dark ? QColor(0x81C784) : QColor(0x2E7D32);
    case StatusBarPart::ValueColor::blue: return dark ? QColor(0x64B5F6) : QColor(0x1565C0);
    case StatusBarPart::ValueColor::orange: return dark ? QColor(0xFFB74D) : QColor(0xE65100);
    case StatusBarPart::ValueColor::teal: return dark ? QColor(0x4DB6AC) : QColor(0x00796B);
    case StatusBarPart::ValueColor::red: return ThemeHelper::getErrorColor();
    case StatusBarPart::ValueColor::none: break;
    }
    return ThemeHelper::getPrimaryTextColor();
}

namespace {

QString span(const QString &text, const QColor &color, int weight) {
    return QStringLiteral("<span style=\"color:%1;font-weight:%2\">%3</span>")
        .arg(cssColor(color))
        .arg(weight)
        .arg(text.toHtmlEscaped());
}

QLabel *richLabel(const QString &html) {
    auto *label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    return label;
}

} // namespace

StatusBarWidget::StatusBarWidget(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderStatusBar"));
    setProperty("noticeClearance", true); // notices sit above it, never over its text
    setFixedHeight(44);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(0);
    ThemeNotifier::follow(this, [this] {
        if (built_)
            build();
    });
}

QString StatusBarWidget::plainText() const {
    QString text;
    for (const StatusBarPart &part : parts_) {
        switch (part.kind) {
        case StatusBarPart::Kind::projectName:
        case StatusBarPart::Kind::labelValue:
            text += part.label + QStringLiteral(": \"") + part.value + QLatin1Char('"');
            break;
        case StatusBarPart::Kind::separator: text += QStringLiteral("  |  "); break;
        case StatusBarPart::Kind::emphasis:
        case StatusBarPart::Kind::link: text += part.label; break;
        case StatusBarPart::Kind::fieldErrorChip: text += QStringLiteral(" | ") + part.value; break;
        }
    }
    return text;
}

void StatusBarWidget::rebuild(const QList<StatusBarPart> &parts) {
    if (built_ && parts == parts_)
        return;
    parts_ = parts;
    built_ = true;
    build();
}

void StatusBarWidget::build() {
    clearRebuiltLayout(row_);
    const QColor secondary = ThemeHelper::getSecondaryTextColor();
    const QColor projectColor = ThemeHelper::isDarkTheme() ? ThemeHelper::getPrimaryTextColor() : QColor(Qt::black);
    for (const StatusBarPart &part : parts_) {
        switch (part.kind) {
        case StatusBarPart::Kind::projectName:
            row_->addWidget(
                richLabel(span(part.label + QStringLiteral(": ") + QLatin1Char('"') + part.value + QLatin1Char('"'),
                               projectColor, 700)));
            break;
        case StatusBarPart::Kind::labelValue:
            row_->addWidget(richLabel(
                span(part.label + QStringLiteral(": "), secondary, 500) +
                span(QLatin1Char('"') + part.value + QLatin1Char('"'), statusBarValueColor(part.color), 600)));
            break;
        case StatusBarPart::Kind::separator:
            row_->addWidget(
                richLabel(span(QStringLiteral("  |  "), withOpacity(ThemeHelper::getPrimaryTextColor(), 0.35), 400)
                              .replace(QLatin1String("  "), QLatin1String("&nbsp;&nbsp;"))));
            break;
        case StatusBarPart::Kind::emphasis:
            row_->addWidget(richLabel(span(part.label, ThemeHelper::getPrimaryColor(), 600)));
            break;
        case StatusBarPart::Kind::link: {
            auto *link = new QPushButton(part.label);
            link->setObjectName(QStringLiteral("statusLink"));
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            QFont font = link->font();
            font.setPixelSize(14);
            font.setUnderline(true);
            link->setFont(font);
            link->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0 4px;background:transparent;color:%1}")
                                    .arg(cssColor(statusBarValueColor(part.color))));
            connect(link, &QPushButton::clicked, this,
                    [this, command = part.command] { emit commandTriggered(command); });
            row_->addWidget(link);
            break;
        }
        case StatusBarPart::Kind::fieldErrorChip: {
            row_->addWidget(richLabel(span(QStringLiteral("&nbsp;|&nbsp;"), secondary, 400)
                                          .replace(QLatin1String("&amp;"), QLatin1String("&"))));
            const QColor orange = ThemeHelper::getWarningColor();
            auto *chip = new QPushButton(MaterialIcons::icon(QStringLiteral("construction"), orange), part.value);
            chip->setObjectName(QStringLiteral("fieldErrorChip"));
            chip->setIconSize({14, 14});
            chip->setCursor(Qt::PointingHandCursor);
            // As a paragraph the tip wraps instead of running across the window.
            chip->setToolTip(part.detail.isEmpty()
                                 ? QStringLiteral("Re-run field propagation for the whole flow")
                                 : QStringLiteral("<p>") + part.detail.toHtmlEscaped() + QStringLiteral("</p>"));
            chip->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:10px;padding:2px 8px;"
                                               "background:%2;color:%1;font-size:12px;font-weight:500}")
                                    .arg(cssColor(orange), cssColor(withOpacity(orange, 0.10))));
            connect(chip, &QPushButton::clicked, this,
                    [this] { emit commandTriggered(FrameCommand::clearFieldErrors); });
            row_->addWidget(chip);
            break;
        }
        }
    }
    row_->addStretch(1);
}

} // namespace kto
