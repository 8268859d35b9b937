#pragma once

#include <QLabel>
#include <functional>

namespace kto {

// The plain page the builder shows instead of its frame when composing the frame fails: it covers its
// parent with the one centred line "Error: <what went wrong>". The next composition that succeeds takes
// it away again.
class FrameErrorPage : public QLabel {
    Q_OBJECT
public:
    explicit FrameErrorPage(QWidget *page);

    // Runs compose; an error it raises is printed and shown on this page instead of ending the program.
    // Returns whether composing succeeded.
    bool compose(const std::function<void()> &compose);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showError(const QString &what);
};

} // namespace kto
