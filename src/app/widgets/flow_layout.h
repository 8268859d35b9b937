#pragma once

#include <QLayout>
#include <QList>

namespace kto {

// Lays its items out left to right at their size hints and wraps to a new row where the width ends, so a
// strip of buttons never clips a label; its height follows the rows it needs.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    // Places the items in `rect` (only measures when `apply` is false); the height the rows take.
    int arrange(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> items_;
    int spacing_;
};

} // namespace kto
