#include "widgets/notice.h"

#include "theme/theme_helper.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kto {

namespace {

// The window's bottom chrome: buttons, button boxes and status bars near its lower edge.
bool isBottomChrome(const QWidget *widget) {
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QDialogButtonBox *>(widget) ||
           qobject_cast<const QStatusBar *>(widget) || widget->property("noticeClearance").toBool();
}

// The lowest bottom edge a notice may have: above whatever bottom chrome it would cover, so a notice
// never hides the status bar's text or a dialog's Close button. Chrome beside the notice's column, such as
// a button low in the sidebar, leaves it where it is.
int noticeBottomLimit(QWidget *window, const QWidget *notice) {
    const int band = std::max(120, window->height() / 4);
    const int left = (window->width() - notice->width()) / 2;
    const int right = left + notice->width() - 1;
    int limit = window->height() - 16;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child == notice || !child->isVisible() || !isBottomChrome(child))
            continue;
        const QRect box(child->mapTo(window, QPoint(0, 0)), child->size());
        if (box.bottom() >= window->height() - band && box.right() >= left && box.left() <= right)
            limit = std::min(limit, box.top() - 8);
    }
    return limit;
}

void leave(QLabel *label);

// A notice that stays until clicked: a failure the user must be able to read in full.
class StickyNotice : public QLabel {
public:
    StickyNotice(const QString &text, QWidget *parent) : QLabel(text, parent) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Click to dismiss"));
        setAccessibleDescription(QStringLiteral("Click to dismiss"));
    }

protected:
    void mousePressEvent(QMouseEvent *) override { leave(this); }
    void paintEvent(QPaintEvent *event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(width() - 30, 0, 22, height()), Qt::AlignCenter, QStringLiteral("\u2715"));
    }
};

// The window's notices, oldest first, without those on their way out.
QList<QLabel *> noticesOf(QWidget *window) {
    QList<QLabel *> notices;
    for (QLabel *label : window->findChildren<QLabel *>(Notice::objectName(), Qt::FindDirectChildrenOnly))
        if (!label->property("noticeLeaving").toBool())
            notices.append(label);
    return notices;
}

// Stacks the notices upwards from the lowest place they may take, the newest at the bottom, so none
// hides another.
void restack(QWidget *window) {
    int bottom = -1;
    const QList<QLabel *> notices = noticesOf(window);
    for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
        QLabel *label = *it;
        if (bottom < 0)
            bottom = noticeBottomLimit(window, label);
        const int top = std::max(8, bottom - label->height());
        label->move((window->width() - label->width()) / 2, top);
        bottom = top - 8;
    }
}

// A notice's width: the window's less a margin, within bounds.
void fitWidth(QWidget *window, QLabel *label) {
    label->setFixedWidth(qMax(qMin(window->width() - 32, 640), 200));
    label->adjustSize();
}

// Keeps the window's notices within it when it is resized: refitted and stacked again from its new bottom,
// once now and once its layouts have placed the bottom chrome anew. While notices are up they are also
// stacked again now and then, so a button that appears under one (an import's Cancel) is not covered.
class NoticeFollower : public QObject {
public:
    explicit NoticeFollower(QWidget *window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("kto_notice_follower"));
        window->installEventFilter(this);
        chrome_.setInterval(200);
        connect(&chrome_, &QTimer::timeout, this, [this] {
            if (noticesOf(window_).isEmpty())
                chrome_.stop();
            else
                restack(window_);
        });
    }
    void watchChrome() { chrome_.start(); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == window_ && event->type() == QEvent::Resize && !noticesOf(window_).isEmpty()) {
            follow();
            QTimer::singleShot(0, this, [this] { follow(); });
        }
        return false;
    }

private:
    void follow() {
        for (QLabel *label : noticesOf(window_))
            fitWidth(window_, label);
        restack(window_);
    }
    QWidget *window_;
    QTimer chrome_;
};

void leave(QLabel *label) {
    label->setProperty("noticeLeaving", true);
    label->hide();
    if (QWidget *window = label->parentWidget())
        restack(window);
    label->deleteLater();
}

} // namespace

void Notice::withdraw(QWidget *anchor, const QString &text) {
    if (!anchor)
        return;
    for (QLabel *label : noticesOf(anchor->window()))
        if (label->text() == text)
            leave(label);
}

void Notice::withdrawAll(QWidget *anchor) {
    if (!anchor)
        return;
    for (QLabel *label : noticesOf(anchor->window()))
        leave(label);
}

void Notice::show(QWidget *anchor, const QString &text, const QColor &background, int durationMs) {
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    const bool sticky = durationMs <= 0;
    QLabel *label = sticky ? new StickyNotice(text, window) : new QLabel(text, window);
    label->setObjectName(objectName());
    label->setWordWrap(true);
    const QColor textColor = ThemeHelper::readableInkOn(background);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 10px %3px 10px 16px; }")
            .arg(background.name(QColor::HexArgb), textColor.name())
            .arg(sticky ? 38 : 16));
    fitWidth(window, label);
    // Only a NoticeFollower takes that name.
    auto *follower = static_cast<NoticeFollower *>(
        window->findChild<QObject *>(QStringLiteral("kto_notice_follower"), Qt::FindDirectChildrenOnly));
    if (!follower)
        follower = new NoticeFollower(window);
    follower->watchChrome();
    restack(window);
    label->show();
    label->raise();
    if (!sticky)
        QTimer::singleShot(durationMs, label, [label] { leave(label); });
}

} // namespace kto
