#pragma once

#include <QListWidget>

namespace kto {

// A list box of a fixed height that only ever shows whole rows: its rows share the box's inside evenly,
// each a text line with room above and below it, and the few pixels left over stand under the last row.
// A box of rows the font alone measures would cut the row at its bottom edge, and let each name's
// underscore and descenders touch the row below.
class WholeRowList : public QListWidget {
    Q_OBJECT
public:
    explicit WholeRowList(int boxHeight, QWidget *parent = nullptr);

    int rowHeight() const { return rowHeight_; }

protected:
    bool event(QEvent *event) override;

private:
    void fitRows();

    int rowHeight_ = 0;
};

} // namespace kto
