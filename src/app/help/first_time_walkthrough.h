#pragma once

// The paged walkthrough of the builder's window: one page per area (menu bar, sidebar, main area, status
// bar), with a pulsing red outline over the area the page speaks of. It stores nothing and can be
// repeated at will.

#include "model/settings/app_mode.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace kto {

struct WalkthroughPage {
    QString title;
    QString description;
    QString highlightTarget; // "menu_bar", "sidebar", "main_area", "status_bar" or empty
};

// 14 pages in the Quindle mode, 13 in the ACL and the not-selected mode.
QList<WalkthroughPage> walkthroughPages(AppMode mode);
// The outlined area of a target in a window of this size; none for any other target.
std::optional<QRect> walkthroughArea(const QString &target, QSize window);

// Lies over the whole window: the dimmed background, the outline and the card. A click beside the card
// closes it, as "Done" does.
class FirstTimeWalkthrough : public QWidget {
    Q_OBJECT
public:
    FirstTimeWalkthrough(QWidget *window, AppMode mode);
    int currentPage() const { return page_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    std::optional<QRect> outline() const;

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showPage(int index);
    void finish();

    QList<WalkthroughPage> pages_;
    int page_ = 0;
    QWidget *card_;
    QLabel *title_, *text_, *indicator_;
    QPushButton *previous_, *next_;
    QVariantAnimation *pulse_;
};

// Opens the walkthrough over the window of context and returns when it has closed.
void showFirstTimeWalkthrough(QWidget *context, AppMode mode);

} // namespace kto
