#pragma once

#include "builder/frame_menus.h"

#include <QWidget>

class QHBoxLayout;
class QMenu;

namespace kto {

// The builder's top row: the drop-down menus, the quick buttons and run pills of the current view and
// the AI buttons, rebuilt from the frame's inputs. A picked command is emitted after the menu closed.
class MenuBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarWidget(QWidget *parent = nullptr);
    // Builds the row anew when the inputs differ from the ones shown (and on a theme change).
    void rebuild(const FrameInputs &inputs);
    const FrameInputs &inputs() const { return inputs_; }
    // The drop-down of a menu by title, for tests and keyboard access; null when not shown.
    QMenu *menu(const QString &title) const;

signals:
    void commandTriggered(kto::FrameCommand command);

private:
    void build();
    void addMenu(const FrameMenu &menu);
    void addQuickItem(const QuickItem &item);
    void emitLater(FrameCommand command);

    FrameInputs inputs_;
    bool built_ = false;
    QHBoxLayout *row_;
    QList<QMenu *> menus_;
};

// A small drawn document with a short label ("SQL" or "ACL"), as the generate-code commands show it.
QPixmap sqlDocumentIconPixmap(int size, const QColor &color, const QString &label);
// The stroke width and the label's font size of that icon at a width.
double sqlDocumentStrokeWidth(double width);
double sqlDocumentFontSize(double width);

} // namespace kto
