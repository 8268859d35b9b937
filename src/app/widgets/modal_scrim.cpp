/*
 * Covers the context's window with one translucent child widget, sized once at construction. The
 * window owns that child and may destroy it first; the QPointer is then null, and the destructor's
 * delete does nothing.
 */
#include "widgets/modal_scrim.h"

#include "theme/app_theme.h"

namespace kto {

ModalScrim::ModalScrim(QWidget *context) {
    QWidget *page = context ? context->window() : nullptr;
    if (!page)
        return;
    scrim_ = new QWidget(page);
    scrim_->setObjectName(QStringLiteral("modalScrim"));
    scrim_->setAttribute(Qt::WA_StyledBackground);
    scrim_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor colour = AppTheme::current().scheme.scrim;
    colour.setAlphaF(0.54);
    scrim_->setStyleSheet(QStringLiteral("#modalScrim{background:%1;}").arg(cssColor(colour)));
    scrim_->setGeometry(page->rect());
    scrim_->show();
    scrim_->raise();
}

ModalScrim::~ModalScrim() { delete scrim_.data(); }

} // namespace kto
