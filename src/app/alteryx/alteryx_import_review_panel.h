#pragma once

#include "alteryx/alteryx_import_review_state.h"

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace kto {

class AlteryxReviewChart;

// "Alteryx import review": floats over the canvas and lists, tool by tool, what needs the user's look.
// A ring chart filters the list, rows are ticked off into the Closed tab and back, a click on a row
// locates its task. Ticking changes only the panel: the rows, the flow and its tasks stay as they are.
class AlteryxImportReviewPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kTickDelayMs = 320;
    static constexpr int kRemoveMs = 420;

    AlteryxImportReviewPanel(QList<AlteryxImportMappingRow> rows, QWidget *parent = nullptr);

    const AlteryxImportReviewState &state() const { return state_; }
    void setFilter(std::optional<AlteryxImportOutcome> outcome);
    // The tick of a row's checkbox in the Open list.
    void tickOpen(const QString &toolId);
    void reopenClosed(const QString &toolId);
    QTabBar *tabs() const { return tabs_; }

signals:
    void locateRequested(const kto::AlteryxImportMappingRow &row);
    void closeRequested();

private:
    void rebuild();
    void fillOpenList();
    void fillClosedList();
    void finishTick(const QString &toolId);
    QWidget *tileFor(const AlteryxImportMappingRow &row, bool showCheckbox, bool ticked, bool closed);

    AlteryxImportReviewState state_;
    AlteryxReviewChart *chart_;
    QWidget *filterLine_;
    QLabel *filterLabel_;
    QTabBar *tabs_;
    QStackedWidget *pages_;
    QVBoxLayout *openList_;
    QVBoxLayout *closedList_;
};

} // namespace kto
