#pragma once

#include <QWidget>

namespace kto {

class JoinTableEditorModel;

// The join type selector: the heading, a line on what it chooses, and the four cards of the join types in
// rows that wrap. A click on a card asks for its type; the editor then draws the selector anew.
class JoinTypeSelector : public QWidget {
    Q_OBJECT
public:
    // shownCard: the card drawn as selected before this drawing; it eases out as the model's card eases in.
    JoinTypeSelector(const JoinTableEditorModel &model, const QString &shownCard, QWidget *parent = nullptr);

signals:
    void chosen(const QString &joinType);
};

} // namespace kto
