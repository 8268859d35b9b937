/*
 * Builds captions, hints and headings as child widgets with adjusted fonts, and stacks them around
 * a control so that each row is one widget to place, show or hide.
 */
#include "charts/visualization_editor_widgets.h"

#include "theme/theme_helper.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kto {

QLabel *visualizationHint(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QLabel *visualizationHeading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

QWidget *visualizationRow(const QString &label, QWidget *control, const QString &help, QWidget *parent,
                          QLabel **labelOut, QLabel **hintOut) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *caption = new QLabel(label, box);
    layout->addWidget(caption);
    // The layout makes `box` the control's parent, whatever parent it had before, so the control
    // is shown, hidden and deleted with its row.
    layout->addWidget(control);
    // A caller that passes `hintOut` gets a label even for empty help, so it can put text there
    // later.
    if (!help.isEmpty() || hintOut) {
        QLabel *note = visualizationHint(help, box);
        layout->addWidget(note);
        if (hintOut)
            *hintOut = note;
    }
    if (labelOut)
        *labelOut = caption;
    return box;
}

} // namespace kto
