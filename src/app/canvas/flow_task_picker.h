#pragma once

#include "canvas/task_picker_model.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QFrame;

namespace kto {

// The connection task picker over the whole canvas: a faint backdrop that cancels on a click, and a card
// with the searchable list of task types that may follow the source. Type to filter, the arrows move the
// highlight round the list, Enter adds, Esc cancels.
class FlowTaskPicker : public QWidget {
    Q_OBJECT
public:
    FlowTaskPicker(const QString &sourceTaskName, QList<PaletteEntry> entries, QWidget *parent);

    // Places the card with its top-left at the point (this widget's coordinates), kept 8 px inside.
    void placeAt(const QPointF &point);
    QLineEdit *searchField() const { return search_; }
    QListWidget *list() const { return list_; }
    QFrame *card() const { return card_; }
    const TaskPickerModel &model() const { return model_; }

    std::function<void(const PaletteEntry &)> onSelected;
    std::function<void()> onCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refill();
    void showHighlight();
    void choose(const std::optional<PaletteEntry> &entry);

    TaskPickerModel model_;
    QPointF position_;
    QFrame *card_;
    QLineEdit *search_;
    QListWidget *list_;
    QLabel *empty_;
};

} // namespace kto
