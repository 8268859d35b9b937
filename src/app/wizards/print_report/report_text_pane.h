#pragma once

#include "wizards/print_report/hover_pulse.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <optional>

class QPushButton;

namespace kto {

class ReportReaderController;

// A range of characters dragged out on one line: [startCol, endCol) and the text they hold.
struct ReportTextSelection {
    int lineIndex = 0;
    int startCol = 0;
    int endCol = 0;
    QString text;
};

// The report's lines in a fixed-pitch font with line numbers, line kinds and field boxes. Only the lines in
// view are drawn, so a long report scrolls without building a view per line. A press toggles the line
// selection; a horizontal drag along one line delivers a character range.
class ReportLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kCharWidth = 7.2;
    static constexpr int kLineHeight = 20;
    static constexpr int kNumberWidth = 50;
    static constexpr int kTextLeft = kNumberWidth + 8 + 8;

    explicit ReportLinesView(ReportReaderController &controller, QWidget *parent = nullptr);
    // The column under a point of the viewport (may lie beyond the line's end), none left of the text.
    std::optional<int> columnAt(int x) const;
    int lineAt(int y) const;
    // Delivers a range as a drag from column `from` to column `to` on the line would.
    void dragRange(int line, int from, int to);
    // The hovered field's boxes pulse while the table pane points at its column.
    const HoverPulse &hoverPulse() const { return pulse_; }

signals:
    void rangeSelected(const ReportTextSelection &selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollBars();
    ReportReaderController &controller_;
    int dragLine_ = -1;
    std::optional<int> dragStart_, dragEnd_;
    int longest_ = 0;
    HoverPulse pulse_;
};

// The left pane of the reader: a toolbar (Mark as Header/Data/Footer, Assign to Field, the filter list)
// over the report's lines.
class ReportTextPane : public QWidget {
    Q_OBJECT
public:
    explicit ReportTextPane(ReportReaderController &controller, QWidget *parent = nullptr);
    ReportLinesView *linesView() const { return view_; }
    const std::optional<ReportTextSelection> &selection() const { return selection_; }
    void setSelection(const ReportTextSelection &selection);
    void clearSelection();

    QPushButton *markButton(int lineType) const; // 1 header, 2 data, 3 footer
    QPushButton *assignButton() const { return assign_; }

    // The dialogs, opened by the toolbar; exposed so tests and the screen can open them directly.
    void showRowTypeDialog(int lineType);
    void showFieldAssignmentDialog();
    void showFilterDialog();

private:
    void refresh();
    std::optional<int> selectedLineType() const;

    ReportReaderController &controller_;
    ReportLinesView *view_;
    QPushButton *header_, *data_, *footer_, *assign_, *filters_;
    std::optional<ReportTextSelection> selection_;
};

} // namespace kto
