#pragma once

// Paints a pill over every placeholder word of the rich formula field, where the field's own layout put
// the hidden, widened word; pills follow scrolling and are repainted from the layout of the new text.
// Lies over the field's viewport and lets every click through to the text.

#include "editors/formula/formula_placeholder_pill_layout.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class QTextEdit;

namespace kto {

class FormulaRichTextController;

// The boxes that cover [start, end) of the editor's laid-out text, in its viewport's coordinates; none
// while the text has not been laid out.
QList<QRectF> textRangeBoxes(const QTextEdit *field, int start, int end);

class FormulaPlaceholderPillOverlay : public QWidget {
    Q_OBJECT
public:
    explicit FormulaPlaceholderPillOverlay(FormulaRichTextController *controller);

    struct Pill {
        QRectF rect;
        QString word;
        bool active = false;
    };
    // What the next paint draws.
    QList<Pill> pills() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    FormulaRichTextController *controller_;
};

} // namespace kto
