#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace kto {

struct ColorScheme;

// The table viewer's header bar: the table's icon and title, the Benford results button, the quick sort
// chip with its off button, the row count and the close button. The viewer decides what is shown.
class ViewerTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerTitleBar(QWidget *parent);

    struct Content {
        bool showTitle = true;
        QString table;
        bool showBenfordButton = false;
        bool showQuickSort = false;
        QString sortColumn;
        bool sortAscending = true;
        bool showRowCount = true;
        QString rowCount;
        bool showClose = false;
    };
    // Shows the parts `content` asks for; the bar is hidden when it asks for none.
    void setContent(const Content &content);
    // The chip's colours.
    void applyTheme(const ColorScheme &scheme);
    // The icon of a table or of a Benford results table, and the Benford button's colours.
    void applyTitleTheme(const ColorScheme &scheme, bool benfordTable);

signals:
    void benfordResultsRequested();
    void quickSortOffRequested();
    void closeRequested();

private:
    QLabel *titleIcon_ = nullptr;
    QLabel *title_ = nullptr;
    QPushButton *benfordButton_ = nullptr;
    QFrame *sortChip_ = nullptr;
    QLabel *sortChipText_ = nullptr;
    QLabel *rowCount_ = nullptr;
    QToolButton *close_ = nullptr;
};

} // namespace kto
