/*
 * Shows a modal help window that explains the three fuzzy match methods offered for new rules. A
 * fixed-width body is filled from top to bottom, put into a scroll area, and the window blocks the
 * caller until it is closed.
 */
#include "editors/fuzzy_match_method_help_dialog.h"

#include "editors/join_condition_section_model.h"
#include "editors/join_editor_widgets.h"
#include "theme/theme_helper.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

void showFuzzyMatchMethodHelpDialog(QWidget *parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fuzzyMatchMethodHelp"));
    dialog.setWindowTitle(QStringLiteral("Fuzzy match methods"));
    auto *column = new QVBoxLayout(&dialog);
    auto *body = new QWidget;
    body->setFixedWidth(520);
    auto *text = new QVBoxLayout(body);
    auto *intro = new QLabel(QStringLiteral("Choose the method that best matches your field. For most vendor names, "
                                            "people names, and short addresses, keep the default (Jaro–Winkler)."));
    intro->setWordWrap(true);
    text->addWidget(intro);
    // These are method ids rather than display text. Labels and hints come from
    // FuzzyMatchPresentation, which the options panel also uses, so both places word a method
    // alike.
    for (const char *method : {"jaro_winkler", "levenshtein", "hamming"}) {
        text->addWidget(joinBoldLabel(FuzzyMatchPresentation::methodLabel(QString::fromLatin1(method))));
        auto *hint = new QLabel(FuzzyMatchPresentation::methodHint(QString::fromLatin1(method)));
        hint->setWordWrap(true);
        text->addWidget(hint);
    }
    auto *legacy = new QLabel(QStringLiteral("<i>Older projects may still use other methods (Jaro, Jaccard, "
                                             "Damerau–Levenshtein). Those continue to work if already saved; new rules "
                                             "should use one of the three options above.</i>"));
    legacy->setWordWrap(true);
    ThemeHelper::useSecondaryText(legacy);
    text->addWidget(legacy);
    auto *scroll = new QScrollArea;
    // The body is handed over after its layout is in place, since a scroll area may not show a
    // widget whose layout comes later. From here the scroll area owns it.
    scroll->setWidget(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("fuzzyMatchMethodHelpClose"));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    column->addLayout(row);
    // The 560 pixels leave 40 beyond the 520 of the body for margins and the vertical scroll bar.
    dialog.resize(560, 480);
    dialog.exec();
}

} // namespace kto
