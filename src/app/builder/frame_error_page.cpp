/*
 * Runs a composition and, when it throws, covers the parent widget with the message. A later
 * success hides the cover, and an event filter on the parent keeps it at full size.
 */
#include "builder/frame_error_page.h"


#include <QEvent>
#include <QtDebug>
#include <exception>

namespace kto {

FrameErrorPage::FrameErrorPage(QWidget *page) : QLabel(page) {
    setObjectName(QStringLiteral("frameErrorPage"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAutoFillBackground(true); // hides the half-built frame beneath
    hide();
    // The page is used without a test here and in showError(), so it must not be null.
    page->installEventFilter(this);
}

bool FrameErrorPage::compose(const std::function<void()> &compose) {
    try {
        compose();
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
        return false;
    } catch (...) {
        showError(QStringLiteral("unknown error"));
        return false;
    }
    hide();
    return true;
}

void FrameErrorPage::showError(const QString &what) {
    qWarning().noquote() << "Error in WorkflowBuilderPage.build: " + what;
    setText(QStringLiteral("Error: ") + what);
    setGeometry(parentWidget()->rect());
    show();
    // Siblings created after this label are stacked above it and would cover the message.
    raise();
}

bool FrameErrorPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QLabel::eventFilter(watched, event);
}

} // namespace kto
