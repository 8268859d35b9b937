#pragma once

#include "builder/frame_menus.h"

#include <QWidget>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace kto {

// The builder's top row: the drop-down menus, the quick buttons and run pills of the current view and
// the AI buttons, rebuilt from the frame's inputs. A picked command is emitted after the menu closed.
// In a row narrower than they need, the items that do not fit move into the row's overflow menu ("More"),
// the icon buttons first, then the AI buttons, the run pills and the menus from the right, so every one
// stays reachable at any window width.
class MenuBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarWidget(QWidget *parent = nullptr);
    // Builds the row anew when the inputs differ from the ones shown (and on a theme change).
    void rebuild(const FrameInputs &inputs);
    const FrameInputs &inputs() const { return inputs_; }
    // The drop-down of a menu by title, for tests and keyboard access; null when not shown.
    QMenu *menu(const QString &title) const;
    // The items moved into the overflow menu at the row's width, in row order; empty when all fit.
    QList<QWidget *> overflowed() const { return overflowed_; }
    QSize minimumSizeHint() const override;

signals:
    void commandTriggered(kto::FrameCommand command);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // One item of the row with the room kept around it; the lower its rank, the sooner it overflows.
    struct Slot {
        QWidget *widget = nullptr;
        int before = 0;
        int after = 0;
        bool stretchBefore = false;
        int rank = 0;
    };

    void build();
    void addMenu(const FrameMenu &menu);
    void addQuickItem(const QuickItem &item);
    void place(QWidget *widget, int after, int rank, int before = 0, bool stretchBefore = false);
    void emitLater(FrameCommand command);
    // Shows the items that fit the width and moves the others into the overflow menu.
    void fit();
    int widthNeeded(const QList<QWidget *> &hidden) const;
    void fillOverflowMenu();

    FrameInputs inputs_;
    bool built_ = false;
    QHBoxLayout *row_;
    QList<QMenu *> menus_;
    QList<Slot> slots_;
    QList<QWidget *> overflowed_;
    QToolButton *overflowButton_ = nullptr;
    bool fitting_ = false;
};

// A small drawn document with a short label ("SQL" or "ACL"), as the generate-code commands show it.
QPixmap sqlDocumentIconPixmap(int size, const QColor &color, const QString &label);
// The stroke width and the label's font size of that icon at a width.
double sqlDocumentStrokeWidth(double width);
double sqlDocumentFontSize(double width);

} // namespace kto
