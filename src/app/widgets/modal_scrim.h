#pragma once

#include <QPointer>
#include <QWidget>

namespace kto {

// While it lives, the window of `context` is dimmed under the theme's scrim, as a modal dialog's page is, so the
// dialog stands apart from the page's text behind it instead of reading as laid over it. Takes no pointer input.
class ModalScrim {
public:
    explicit ModalScrim(QWidget *context);
    ~ModalScrim();
    ModalScrim(const ModalScrim &) = delete;
    ModalScrim &operator=(const ModalScrim &) = delete;

private:
    QPointer<QWidget> scrim_;
};

} // namespace kto
