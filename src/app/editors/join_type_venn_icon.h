#pragma once

#include "editors/join_table_editor_model.h"

#include <QWidget>

namespace kto {

// The two overlapping circles of a join type card, the kept parts filled and the overlap striped.
class JoinTypeVennIcon : public QWidget {
public:
    JoinTypeVennIcon(JoinVennStyle style, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JoinVennStyle style_;
    int size_;
};

} // namespace kto
