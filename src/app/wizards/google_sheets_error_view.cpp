/*
 * Stacks an error icon, a message and a retry button in one centred column. The message is empty
 * until setError fills it, and a click is only passed on as tryAgainRequested, so loading again is
 * up to the owner.
 */
#include "wizards/google_sheets_error_view.h"

#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

GoogleSheetsErrorView::GoogleSheetsErrorView(QWidget *parent) : QWidget(parent) {
    const ColorScheme &s = AppTheme::current().scheme;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // One part of the spare height goes above and two below, which sets the message over the
    // middle: 300 spare pixels split into 100 and 200.
    layout->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::icon(QStringLiteral("error_outline"), s.error).pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("kto_sheets_error_text"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    tryAgain_ =
        new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), s.onPrimary), QStringLiteral("Try again"));
    tryAgain_->setDefault(true);
    connect(tryAgain_, &QPushButton::clicked, this, &GoogleSheetsErrorView::tryAgainRequested);
    layout->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void GoogleSheetsErrorView::setError(const QString &text) { text_->setText(text); }

} // namespace kto
