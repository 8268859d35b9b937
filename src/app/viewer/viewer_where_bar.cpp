/*
 * Builds the filter bar around a formula field and reports its buttons as signals; it neither
 * reads nor applies the filter itself. The text lives in the controller given to the constructor
 * and handed on to the field. The owner calls showButtons and applyTheme whenever the filter's
 * state changes.
 */
#include "viewer/viewer_where_bar.h"

#include "theme/app_theme.h"
#include "viewer/viewer_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace kto {

ViewerWhereBar::ViewerWhereBar(TextEditingController *text, const FormulaRichField::Options &options, QWidget *parent)
    : QFrame(parent) {
    // applyTheme's style sheet selects the bar by this name.
    setObjectName(QStringLiteral("viewerFilterBar"));
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(8, 2, 4, 2);
    bar->setSpacing(4);
    icon_ = new QLabel(QStringLiteral("WHERE"), this);
    QFont iconFont = font();
    iconFont.setBold(true);
    icon_->setFont(iconFont);
    bar->addWidget(icon_);
    field_ = new FormulaRichField(text, options, this);
    field_->setObjectName(QStringLiteral("whereBar"));
    // One line high: the bar never takes the grid's height.
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->addWidget(field_, 1);
    promote_ = viewerIconButton(this, QStyle::SP_ArrowUp, QStringLiteral("Add filter to Extract task"), "arrow_upward");
    promote_->setObjectName(QStringLiteral("promoteFilterButton"));
    connect(promote_, &QToolButton::clicked, this, &ViewerWhereBar::promoteRequested);
    bar->addWidget(promote_);
    copy_ = viewerIconButton(this, QStyle::SP_FileDialogDetailedView, QStringLiteral("Copy filter"), "content_copy");
    connect(copy_, &QToolButton::clicked, this, &ViewerWhereBar::copyRequested);
    bar->addWidget(copy_);
    clear_ = viewerIconButton(this, QStyle::SP_DialogResetButton, QStringLiteral("Clear filter"), "clear");
    connect(clear_, &QToolButton::clicked, this, &ViewerWhereBar::clearRequested);
    bar->addWidget(clear_);
}

// Visibility follows what is possible, enabling follows `idle`. With a filter in force and rows
// being read, copy still works while clear is visible but greyed out.
void ViewerWhereBar::showButtons(bool canPromote, bool filterInForce, bool idle) {
    promote_->setVisible(canPromote);
    promote_->setEnabled(idle);
    copy_->setVisible(filterInForce);
    clear_->setVisible(filterInForce);
    clear_->setEnabled(idle);
}

void ViewerWhereBar::applyTheme(const AppTheme &theme, bool invalid) {
    const ColorScheme &s = theme.scheme;
    // Each arg() call fills the lowest markers left, so the order has to stay fill, border width,
    // then border and text colour together. The field is transparent to let the bar's fill, and so
    // the error colour, show through.
    setStyleSheetIfChanged(
        this, QStringLiteral("#viewerFilterBar { background: %1; border: %2px solid %3; border-radius: 6px; }"
                             "#viewerFilterBar QTextEdit { background: transparent; color: %4; border: none; }")
                  .arg(cssColor(invalid ? withOpacity(s.errorContainer, 0.6) : theme.fieldFill))
                  .arg(invalid ? QStringLiteral("1.5") : QStringLiteral("1"))
                  .arg(cssColor(invalid ? s.error : theme.fieldBorder), cssColor(s.onSurface)));
    // The WHERE label turns to the error colour together with the border.
    setStyleSheetIfChanged(icon_, QStringLiteral("color: %1;").arg(cssColor(invalid ? s.error : s.onSurfaceVariant)));
}

} // namespace kto
