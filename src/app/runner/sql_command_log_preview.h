#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QFrame;

namespace kto {

// The SQL cell of a command log row: the first three lines of the command, selectable. A command too
// long for them opens, while the pointer rests on the cell, a panel over the cell with the whole text
// (scrollable, selectable, at most 65 % of the window's height). Leaving the cell or the panel hides it
// after 120 ms, so the pointer can move from the one into the other without the panel closing.
class SqlCommandLogPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHideDelayMs = 120;
    static constexpr int kCollapsedLines = 3;
    static constexpr int kDefaultOverlayWidth = 860;

    SqlCommandLogPreview(const QString &sqlText, bool isError, bool isComment, QWidget *parent = nullptr);
    ~SqlCommandLogPreview() override;

    QString sqlText() const { return sqlText_; }
    bool isExpandable() const { return expandable_; }
    QLabel *textLabel() const { return text_; }
    // The panel with the whole command while it is shown, else null.
    QFrame *overlay() const { return overlay_; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOverlay();
    void removeOverlay();
    void scheduleHide();
    void placeOverlay();
    void fitText();

    QString sqlText_;
    bool isError_;
    bool isComment_;
    bool expandable_;
    QStringList collapsedLines_;
    bool cutLines_ = false;
    QLabel *text_;
    QPointer<QFrame> overlay_;
    bool hoveringPreview_ = false;
    bool hoveringOverlay_ = false;
    QTimer hideTimer_;
};

} // namespace kto
