#pragma once

#include "editors/formula/formula_rich_field.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace kto {

struct AppTheme;
class TextEditingController;

// The table viewer's WHERE bar: the one-line formula field the filter is typed in, and the buttons that
// add it to the Extract task, copy it and clear it. The viewer applies what is typed and says which
// buttons are shown.
class ViewerWhereBar : public QFrame {
    Q_OBJECT
public:
    ViewerWhereBar(TextEditingController *text, const FormulaRichField::Options &options, QWidget *parent);

    FormulaRichField *field() const { return field_; }
    // Add to the Extract task when the host takes filters; copy and clear while a filter is in force.
    // Promote and clear wait while the rows are read.
    void showButtons(bool canPromote, bool filterInForce, bool idle);
    // A text the engine refused is marked in the error colours until it is typed over.
    void applyTheme(const AppTheme &theme, bool invalid);

signals:
    void promoteRequested();
    void copyRequested();
    void clearRequested();

private:
    QLabel *icon_ = nullptr;
    FormulaRichField *field_ = nullptr;
    QToolButton *promote_ = nullptr;
    QToolButton *copy_ = nullptr;
    QToolButton *clear_ = nullptr;
};

} // namespace kto
