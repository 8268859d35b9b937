#pragma once

#include <QFrame>

namespace kto {

class JoinConditionSectionModel;

// The fuzzy match options of one Fuzzy condition row: the method with its help, the strength (and a
// custom threshold), the method's hint and the three flags.
class JoinFuzzyOptionsPanel : public QFrame {
    Q_OBJECT
public:
    JoinFuzzyOptionsPanel(JoinConditionSectionModel &section, int index, QWidget *parent = nullptr);

signals:
    // An option changed; `redraw` when the panel is to be drawn anew (a method or strength chosen).
    void changed(bool redraw);

private:
    JoinConditionSectionModel &section_;
};

} // namespace kto
