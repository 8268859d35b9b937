#pragma once

#include "editors/formula/formula_rich_field.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"
#include "project/result_row.h"
#include "viewer/table_viewer_state.h"
#include "viewer/viewer_navigation_strip.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTableView;
class QTimer;

namespace kto {

class DuckDbManager;
class TableViewerModel;
class TextEditingController;
class ViewerTitleBar;
class ViewerWhereBar;

// The data grid of one project table: a header bar (title, quick-sort chip, row count, close), the WHERE
// bar, and a grid that reads the table page by page off the UI thread.
class UnifiedTableViewer : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showFilterBar = true;
        bool showTableTitle = true;
        bool showRowCountInViewerHeader = true;
        bool showCloseButton = false; // emits closeRequested
        QString persistedWhere;       // the filter the host remembered for the table
        // F2 in the WHERE bar offers these fields (else the table's columns) and these variables.
        QList<AclField> f2InsertFields;
        QList<TaskScalarVariable> f2InsertVariables;
        QHash<QString, int> fieldDecimals; // decimals of the producing task's fields, by name
        // Not empty: the table belongs to this ACL project and is decoded from its data file. Such a
        // table has no filters and no quick sort.
        QString aclProjectPath;
        // A Benford Analysis results table: the Benford icon, and the results button when the action is set.
        bool isBenfordTable = false;
        std::function<void()> onViewBenfordResults;
        // Both given: these rows are shown as they are (rows as maps of column name to value), with no
        // filters, no quick sort and nothing read. The total is the count reported for them.
        std::optional<QStringList> initialColumnNames;
        std::optional<QList<ResultRow>> initialRows;
        std::optional<qint64> initialTotalRowCount;
        QString headerRowCountTextOverride; // shown in place of the row count when not empty
    };

    UnifiedTableViewer(DuckDbManager &database, const QString &tableName, QWidget *parent = nullptr);
    UnifiedTableViewer(DuckDbManager &database, const QString &tableName, const Options &options,
                       QWidget *parent = nullptr);
    ~UnifiedTableViewer() override;

    // Shows another table: its remembered filter comes back, and the quick sort stays when the new table
    // has its column.
    void setTableName(const QString &tableName, const QString &persistedWhere = {});
    QString tableName() const { return state_.table(); }

    // Turns the active filter into a task. The host answers through `done` once the task holds it and
    // has been run again (false: nothing changed); only then is the table read afresh, so the grid never
    // shows the rows of before the run. Without a host the bar has no promote button.
    using PromoteFilter = std::function<void(const QString &whereText, std::function<void(bool taken)> done)>;
    void setPromoteFilter(PromoteFilter promote);
    // The shown table is (or is no longer) a Benford results table.
    void setBenfordTable(bool isBenfordTable, std::function<void()> onViewResults);
    // The task whose output the shown table is, for a host that shows one table after another: F2 offers
    // its fields and variables, and its fields' decimals format the grid. Empty lists: the table's own.
    void setProducingTask(const QList<AclField> &fields, const QList<TaskScalarVariable> &variables);

    const TableViewerState &state() const { return state_; }
    QString rowCountText() const;
    bool isAcl() const { return !options_.aclProjectPath.isEmpty(); }
    bool isPreloaded() const { return options_.initialColumnNames && options_.initialRows; }
    // A project table read by SQL: the only kind with filters and a quick sort.
    bool readsBySql() const { return !isAcl() && !isPreloaded(); }
    const QString &aclProjectPath() const { return options_.aclProjectPath; }
    void reload();

    // For tests and the host's shortcuts: the WHERE bar's text, and the field it is edited in.
    TextEditingController *whereBar() const { return whereText_; }
    FormulaRichField *whereField() const;
    QWidget *whereEdit() const;
    QTableView *grid() const { return grid_; }
    TableViewerModel *model() const { return model_; }
    QSlider *navigationSlider() const { return navigationStrip_->slider(); }
    // Moves the window of a paged table so that `row` (absolute, from 0) is its first row where it can.
    void showRowAt(qint64 row);
    void navigateDown();
    void navigateUp();
    void applyQuickSort(const QString &column, bool ascending);
    void clearQuickSort();
    // A cell filter as the cell menu makes it (row absolute); `replace` answers the merge question.
    bool addCellFilter(qint64 row, int column, const QString &op, bool replace);
    QString noticeText() const;
    // Shown over the grid while rows on screen are still being read (placeholders in their cells).
    QWidget *readingSign() const { return readingSign_; }

signals:
    void rowCountTextChanged(const QString &text);
    void activeWhereChanged(const QString &whereBody);
    void persistedWhereChanged(const QString &tableName, const QString &whereBody);
    void closeRequested();
    void notice(const QString &text, bool error);
    // A quick sort of a project table was applied and the rows are shown in its order.
    void quickSortApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void keepSortedColumnInView();
    void buildUi();
    void applyTheme();
    QList<QVariantList> preloadedRows() const;
    void submitWhereBar();
    // Runs `accepted` once the engine takes `text` as a WHERE text of the shown table; a refused text marks
    // the bar, and nothing happens when another table is shown meanwhile.
    void validateWhere(const QString &text, const std::function<void()> &accepted);
    void clearFilters();
    void copyFilter();
    void promoteFilter();
    void onWhereTextChanged();
    void refreshWhereFieldOptions();
    void applyFieldDecimals();
    FormulaRichField::Options whereFieldOptions() const;
    QList<AclField> f2Fields() const;
    void showHeaderMenu(const QPoint &globalPos, int column);
    void showCellMenu(const QPoint &globalPos, const QModelIndex &index);
    void onLoaded();
    void onFailed(const QString &message);
    void onCounts();
    void refreshChrome();
    void publishWhere();
    void showNotice(const QString &text, bool error);
    void setBarText(const QString &text);
    void computeColumnWidths();
    void placeCornerCaption();
    void updateWindow();
    void updateReadingSign();
    void placeReadingSign();

    DuckDbManager &database_;
    Options options_;
    TableViewerState state_;
    TableViewerModel *model_ = nullptr;
    PromoteFilter promote_;
    QString lastRowCountText_;
    QString lastPublishedWhere_;
    bool failed_ = false;
    bool sortCarriedOver_ = false; // the quick sort came from the table shown before
    bool sortJustApplied_ = false;
    int sortScrollX_ = 0;            // where the grid stood sideways when a sort was asked for
    bool filterJustApplied_ = false; // a new condition from the filter bar, until its rows are read

    ViewerTitleBar *titleBar_ = nullptr;
    QLabel *unreadableNote_ = nullptr;
    QWidget *recordEdge_ = nullptr; // drags the first data column's width
    TextEditingController *whereText_ = nullptr;
    ViewerWhereBar *whereBar_ = nullptr;
    QString lastWhereText_;
    bool suppressWhereListener_ = false;
    QStackedWidget *body_ = nullptr;
    QLabel *loadingText_ = nullptr;
    QLabel *errorText_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QTableView *grid_ = nullptr;
    QLabel *cornerCaption_ = nullptr;
    ViewerNavigationStrip *navigationStrip_ = nullptr;
    QWidget *invalidRow_ = nullptr;
    QLabel *invalidStrip_ = nullptr;
    QLabel *filterInForce_ = nullptr; // beside "Code not valid": the filter the shown rows still have
    QLabel *noticeLabel_ = nullptr;
    QTimer *noticeTimer_ = nullptr;
    QWidget *readingSign_ = nullptr;
    QTimer *readingDelay_ = nullptr; // a read that answers at once never shows the sign
};

} // namespace kto
