#pragma once

// The card under the rich formula field that lists the matching suggestions by group, with the
// highlighted one marked; a click on a row picks it. It never takes the keyboard focus from the field.

#include "formula/formula_autocomplete_source.h"

#include <QFrame>

class QLabel;
class QListWidget;
class QProgressBar;

namespace kto {

class FormulaSuggestionPanel : public QFrame {
    Q_OBJECT
public:
    explicit FormulaSuggestionPanel(QWidget *parent = nullptr);

    // `filtered` is already in group order; `highlight` indexes it.
    void showSuggestions(const QList<FormulaAutocompleteSuggestion> &filtered, int highlight, bool loading);

    // Moves the mark without rebuilding the rows, so the list keeps its scroll position.
    void setHighlight(int highlight);

    QListWidget *list() const { return list_; }
    QProgressBar *progress() const { return progress_; }
    // The rows as "GROUP" headings and "label" rows, with "*" before the highlighted one.
    QStringList rowTexts() const;

signals:
    void picked(int index);

private:
    void fitHeight();

    QListWidget *list_;
    QProgressBar *progress_;
    QLabel *hint_;
};

} // namespace kto
