#pragma once

#include <QWidget>

namespace kto {

class JoinTableEditorModel;

// One input of the join: its table's title, in the ACL mode its key fields in click order, and the fields
// it gives the output, with Select All and Clear All.
class JoinSidePane : public QWidget {
    Q_OBJECT
public:
    // side 0 is the left (primary) input, 1 the right (secondary) one.
    JoinSidePane(JoinTableEditorModel &model, int side, QWidget *parent = nullptr);

signals:
    // A key or field choice changed; `redraw` when the editor is to be drawn anew (all but a field ticked).
    void changed(bool redraw);

private:
    QWidget *buildKeySelector(int side);

    JoinTableEditorModel &model_;
};

} // namespace kto
