/*
 * Shows a project's SQL command log as a table, either live from the database or from a snapshot
 * handed in. For a live log, load counts the entries and fetches the opening window on a
 * background task, and loadWindow later swaps in another; both hand their rows to showEntries,
 * which fills the table and refreshes what depends on it. A background result counts only while
 * generation_ still has the number it was started with, so the latest request wins. Ticks are kept
 * in selection_ as entry ids, not rows, which lets them outlast a change of window until a script
 * is saved from them.
 */
#include "runner/command_log_viewer.h"

#include "builder/builder_controller.h"
#include "project/duckdb_manager.h"
#include "runner/command_log_format.h"
#include "runner/command_log_navigation.h"
#include "runner/command_log_query.h"
#include "runner/command_log_row_cells.h"
#include "runner/command_log_script.h"
#include "runner/command_log_tick_delegate.h"
#include "runner/manual_sql_window.h"
#include "runner/save_log_script_dialog.h"
#include "theme/theme_helper.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_step_highlight.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/progress_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace kto {

namespace {

using Cells = CommandLogRowCells;
// The values are indexes into pages_, so buildUi has to add the pages in this order.
enum Page { pageLoading, pageMessage, pageEmpty, pageTable };
// The last repeat comes 6 * 120 = 720 ms after the rows are shown.
constexpr int kScrollToNewestRepeats = 6;
constexpr int kScrollToNewestDelayMs = 120;

// What one read brings back to the UI thread.
struct LogRead {
    // False when the project has no log table; the UI thread then takes the total as 0 and shows
    // the empty page.
    bool tableExists = true;
    qint64 total = 0;
    // Where the fetched rows begin in the log, compared on arrival with the start the window has
    // by then.
    qint64 start = 0;
    ResultRows rows;
};

} // namespace

CommandLogViewer::CommandLogViewer(DuckDbManager &manager, const std::optional<QString> &projectPath, QWidget *parent)
    : QWidget(parent), manager_(manager), projectPath_(projectPath) {
    buildUi();
    // Gives the footer its "0 selected" and disabled button now, since load returns without doing
    // so when no project is open.
    refreshSelectionViews();
    load();
}

CommandLogViewer::CommandLogViewer(DuckDbManager &manager, const QString &projectPath, const ResultRows &snapshot,
                                   QWidget *parent)
    : QWidget(parent), manager_(manager), projectPath_(projectPath), snapshot_(true) {
    buildUi();
    // Read once when the dialog opened: nothing to refresh. A long snapshot is paged through in windows
    // like the pane's, since a row of widgets per entry for thousands of entries would hold the window.
    hint_->hide();
    refresh_->hide();
    // No background read follows that would clear the flag, and tableHeightChanged fetches no
    // window while it is set.
    loading_ = false;
    snapshotRows_ = snapshot;
    window_.reset(snapshot.size());
    if (snapshot.isEmpty()) {
        count_->setText(QStringLiteral("0 entries"));
        setPage(pageEmpty);
        refreshSelectionViews();
        return;
    }
    // The page is switched first: showEntries refreshes the select-all box, which is shown only
    // while the table page is current.
    setPage(pageTable);
    nav_->setVisible(window_.windowed());
    // Opens on the last window, as the newest entries stand at the end of the log.
    window_.setWindowStart(window_.lastStart());
    showEntries(snapshotWindow(window_.windowStart()), true);
}

ResultRows CommandLogViewer::snapshotWindow(qint64 start) const {
    return snapshotRows_.mid(qsizetype(start), window_.windowSize());
}

// Runs first in both constructors, since all that follows works on the widgets made here. Widgets
// created without a parent get one when their layout or the stack takes them in; the veil and the
// select-all button lie over the table instead and are placed by hand.
void CommandLogViewer::buildUi() {
    setObjectName(QStringLiteral("commandLogViewer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(6);

    // Title row.
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(Cells::iconLabel(QStringLiteral("history"), 22, ThemeHelper::getPrimaryTextColor()));
    auto *heading = new QLabel(QStringLiteral("SQL Command Log"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    title->addWidget(heading);
    title->addStretch(1);
    auto *hint = hint_ =
        new QLabel(QStringLiteral("Tick rows to include, then Save As New SQL Script (same as ACL log)."));
    QFont hintFont = hint->font();
    hintFont.setPixelSize(12);
    hint->setFont(hintFont);
    hint->setObjectName(QStringLiteral("logHint"));
    title->addWidget(hint);
    title->addSpacing(12);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("logCount"));
    QFont countFont = count_->font();
    countFont.setPixelSize(14);
    count_->setFont(countFont);
    title->addWidget(count_);
    auto *refresh = refresh_ = new QPushButton;
    refresh->setObjectName(QStringLiteral("logRefresh"));
    refresh->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), ThemeHelper::getPrimaryTextColor()));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setFlat(true);
    refresh->setFixedSize(36, 32);
    title->addWidget(refresh);
    close_ = new QPushButton;
    close_->setObjectName(QStringLiteral("logClose"));
    close_->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getPrimaryTextColor()));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setFlat(true);
    close_->setFixedSize(36, 32);
    title->addWidget(close_);
    outer->addLayout(title);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
    outer->addWidget(divider);
    connect(refresh, &QPushButton::clicked, this, &CommandLogViewer::reload);
    connect(close_, &QPushButton::clicked, this, &CommandLogViewer::closeRequested);

    pages_ = new QStackedWidget;
    outer->addWidget(pages_, 1);

    // Loading.
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressRing(36, 4, ThemeHelper::getPrimaryColor()), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    pages_->addWidget(loadingPage);

    // A message instead of the table ("No project open").
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("logMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    pages_->addWidget(message_);

    // An empty log.
    auto *emptyPage = new QWidget;
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(Cells::iconLabel(QStringLiteral("inbox"), 64, ThemeHelper::getSecondaryTextColor()), 0,
                           Qt::AlignHCenter);
    auto *emptyText = new QLabel(QStringLiteral("No log entries found"));
    emptyText->setObjectName(QStringLiteral("logEmpty"));
    QFont emptyFont = emptyText->font();
    emptyFont.setPixelSize(16);
    emptyFont.setBold(true);
    emptyText->setFont(emptyFont);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    pages_->addWidget(emptyPage);

    // The table with its navigation column and the selection footer.
    auto *tablePage = new QWidget;
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto *tableRow = new QHBoxLayout;
    tableRow->setSpacing(6);
    table_ = new QTableWidget(0, Cells::columnCount);
    table_->setObjectName(QStringLiteral("logTable"));
    table_->setHorizontalHeaderLabels({QString(), QString(), QStringLiteral("Time"), QStringLiteral("Source"),
                                       QStringLiteral("Duration"), QStringLiteral("SQL Command (Hover to expand)"),
                                       QStringLiteral("Status / Error")});
    for (int c = 0; c < Cells::columnCount; ++c)
        table_->setColumnWidth(c, Cells::kWidths[c]);
    table_->horizontalHeader()->setFixedHeight(CommandLogWindow::kHeaderHeight);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room still free once the SQL column has reached its widest goes to the status column.
    table_->horizontalHeader()->setStretchLastSection(true);
    QFont headerFont = table_->horizontalHeader()->font();
    headerFont.setPixelSize(12);
    headerFont.setBold(true);
    table_->horizontalHeader()->setFont(headerFont);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows of the height CommandLogWindow names, so the table and the window work with the
    // same row height when tableHeightChanged passes on the table's height.
    table_->verticalHeader()->setDefaultSectionSize(CommandLogWindow::kRowHeight);
    // Rows are chosen by their ticks alone, so the view's own selection is off.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(true);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setTextElideMode(Qt::ElideRight);
    // A view does not own its delegate, so the table is made its parent as well.
    table_->setItemDelegateForColumn(Cells::colSelect, new CommandLogTickDelegate(table_));
    table_->installEventFilter(this);
    tableRow->addWidget(table_, 1);

    // A child of the header outside any layout: placeSelectAll has to move it whenever a column is
    // resized or the table scrolls sideways, hence the two connections below.
    selectAll_ = new QToolButton(table_->horizontalHeader());
    selectAll_->setObjectName(QStringLiteral("logSelectAll"));
    selectAll_->setAutoRaise(true);
    selectAll_->setIconSize(QSize(20, 20));
    selectAll_->setToolTip(QStringLiteral("Select all"));
    connect(selectAll_, &QToolButton::clicked, this, [this] {
        // Only the ids of the loaded entries are offered to the toggle, together with the ticks so
        // far.
        selection_ = toggleSelectAll(selectableLogIds(loadedEntries()), selection_);
        refreshSelectionViews();
    });
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, &CommandLogViewer::placeSelectAll);
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CommandLogViewer::placeSelectAll);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Filling and refreshing the table change items too and raise this same signal. Without
        // the flag, refreshSelectionViews would call itself through here while still going over
        // the rows.
        if (filling_ || item->column() != Cells::colSelect)
            return;
        const QString id = item->data(Qt::UserRole).toString();
        // An entry without an id could not be found again when saving, so its tick is not
        // recorded.
        if (id.isEmpty())
            return;
        if (item->checkState() == Qt::Checked)
            selection_.insert(id);
        else
            selection_.remove(id);
        refreshSelectionViews();
    });

    // Covers the old rows while another window is read; no layout sizes it, so loadWindow and
    // eventFilter do.
    veil_ = new QWidget(table_);
    veil_->setObjectName(QStringLiteral("logVeil"));
    veil_->setStyleSheet(QStringLiteral("#logVeil { background: rgba(0, 0, 0, 90); }"));
    auto *veilLayout = new QVBoxLayout(veil_);
    veilLayout->addWidget(new ProgressRing(32, 4, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    veil_->hide();

    nav_ = new CommandLogNavigation(window_);
    connect(nav_, &CommandLogNavigation::olderRequested, this, &CommandLogViewer::showOlder);
    connect(nav_, &CommandLogNavigation::newerRequested, this, &CommandLogViewer::showNewer);
    connect(nav_, &CommandLogNavigation::sliderReleasedAt, this, &CommandLogViewer::moveSliderTo);
    tableRow->addWidget(nav_);
    nav_->hide();
    tableLayout->addLayout(tableRow, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    selectedCount_ = new QLabel;
    selectedCount_->setObjectName(QStringLiteral("logSelectedCount"));
    QFont selectedFont = selectedCount_->font();
    selectedFont.setPixelSize(14);
    selectedCount_->setFont(selectedFont);
    footer->addWidget(selectedCount_);
    footer->addSpacing(12);
    save_ = new QPushButton(QStringLiteral("Save As New SQL Script"));
    save_->setObjectName(QStringLiteral("logSaveScript"));
    save_->setIcon(MaterialIcons::icon(QStringLiteral("save"), AppTheme::current().raisedButtonText));
    save_->setMinimumWidth(save_->fontMetrics().horizontalAdvance(save_->text()) + 64);
    footer->addWidget(save_);
    new FtxStepHighlight(FtxStepId::createScriptFromLog, FtxHighlightTarget::saveSqlScriptButton, save_);
    tableLayout->addLayout(footer);
    connect(save_, &QPushButton::clicked, this, &CommandLogViewer::saveSelected);
    pages_->addWidget(tablePage);
}

CommandLogViewer::~CommandLogViewer() = default;

void CommandLogViewer::setCloseButtonVisible(bool visible) { close_->setVisible(visible); }

void CommandLogViewer::setProjectPath(const std::optional<QString> &projectPath) {
    // Two paths to the same project count as no change, as does having no project before and
    // after; rows and ticks then stay.
    const bool same = projectPath && projectPath_ && DuckDbManager::sameProjectPath(*projectPath, *projectPath_);
    if (same || (!projectPath && !projectPath_))
        return;
    projectPath_ = projectPath;
    // The ids belong to the old project's log and would mean nothing in the new one.
    selection_.clear();
    load();
}

// Keeps selection_, unlike a change of project, so ticks survive a refresh.
void CommandLogViewer::reload() { load(); }

QString CommandLogViewer::countText() const { return count_->text(); }

void CommandLogViewer::setPage(int page) {
    pages_->setCurrentIndex(page);
    // On the loading and message pages the text would still be that of an earlier read.
    count_->setVisible(page == pageTable || page == pageEmpty);
}

// Starts the live log afresh. It may be called while another read runs, whose result is then
// dropped. With no project it finishes at once and emits loaded before returning; otherwise loaded
// follows when the background result has been dealt with.
void CommandLogViewer::load() {
    loading_ = true;
    // The callback of a window read under way will return early and not clear this flag, so it is
    // cleared here.
    windowLoading_ = false;
    // Counted up before the check for a project, so that closing the project also voids a read
    // still running.
    const quint64 request = ++generation_;
    if (!projectPath_ || projectPath_->isEmpty()) {
        loading_ = false;
        entries_.clear();
        message_->setText(QStringLiteral("No project open"));
        setPage(pageMessage);
        emit loaded();
        return;
    }
    setPage(pageLoading);
    // The task gets its own shared pointer, path and copy of the window, and so touches no member
    // of the viewer from another thread.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = *projectPath_;
    CommandLogWindow shape = window_;
    runInBackground<LogRead>(
        this,
        [manager, path, shape]() mutable {
            LogRead read;
            if (!CommandLogQuery::tableExists(*manager, path)) {
                read.tableExists = false;
                return read;
            }
            CommandLogQuery::ensureLogColumns(*manager, path);
            read.total = CommandLogQuery::countEntries(*manager, path);
            // The copy works out the start for the fresh total, so count and rows come back from
            // one task instead of two round trips.
            shape.reset(read.total);
            read.start = shape.windowStart();
            read.rows = CommandLogQuery::fetchWindow(*manager, path, shape.windowSize(), read.start);
            return read;
        },
        [this, request](std::optional<LogRead> read, const QString &error) {
            // A later load or loadWindow has taken over the flags and the page; going on would
            // overwrite them with stale rows.
            if (request != generation_)
                return;
            loading_ = false;
            // No value means the read failed, and the message page shows the error in place of the
            // table.
            if (!read) {
                message_->setText(error);
                setPage(pageMessage);
                emit loaded();
                return;
            }
            window_.reset(read->tableExists ? read->total : 0);
            if (window_.totalCount() == 0) {
                entries_.clear();
                count_->setText(window_.countText(0));
                setPage(pageEmpty);
                refreshSelectionViews();
                emit loaded();
                return;
            }
            setPage(pageTable);
            nav_->setVisible(window_.windowed());
            // The height may have changed the window's size while the read went on.
            if (window_.windowed() &&
                (read->start != window_.windowStart() || read->rows.size() != window_.windowSize())) {
                // Here loaded is left to loadWindow, which emits it once the right rows are in.
                // Comparing the row count as well catches a table that grew: 20 rows fetched for a
                // window that now holds 24.
                loadWindow(window_.lastStart());
                return;
            }
            window_.setWindowStart(read->start);
            showEntries(read->rows, true);
            emit loaded();
            // Resizes are ignored while another page is up, so the height is taken now, after the
            // layout has had its turn.
            QTimer::singleShot(0, this, &CommandLogViewer::tableHeightChanged);
        });
}

// Shows the window starting at `start`, which may lie outside the log. A snapshot is served at
// once from memory, while a live log keeps its old rows under the veil until the new ones arrive.
// A log that fits in one window has nothing to move.
void CommandLogViewer::loadWindow(qint64 start) {
    if (!projectPath_ || !window_.windowed())
        return;
    // From here on only the clamped start is used, so the fetch, the window and the scroll test
    // agree.
    const qint64 s = window_.clampStart(start);
    if (snapshot_) { // the window comes from the rows read when the dialog opened
        ++generation_;
        window_.setWindowStart(s);
        const ResultRows rows = snapshotWindow(s);
        showEntries(rows, s + rows.size() >= window_.totalCount());
        emit loaded();
        return;
    }
    windowLoading_ = true;
    veil_->resize(table_->size());
    veil_->show();
    veil_->raise();
    const quint64 request = ++generation_;
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = *projectPath_;
    // Copied out, as the table may be resized while the task runs.
    const int size = window_.windowSize();
    runInBackground<ResultRows>(
        this, [manager, path, size, s] { return CommandLogQuery::fetchWindow(*manager, path, size, s); },
        [this, request, s](std::optional<ResultRows> rows, const QString &) {
            if (request != generation_)
                return;
            windowLoading_ = false;
            veil_->hide();
            window_.setWindowStart(s);
            // Scrolls to the bottom only if the window reaches the end of the log: of 100 entries,
            // 20 rows from 80 do and 20 rows from 79 do not.
            showEntries(rows.value_or(ResultRows()), s + (rows ? rows->size() : 0) >= window_.totalCount());
            emit loaded();
        });
}

void CommandLogViewer::showOlder() {
    // The window's start moves only when the rows arrive, so a second click during a read would
    // ask for the same start again.
    if (!window_.canGoOlder() || isLoading())
        return;
    // One step is one entry, not a whole window: a start of 80 becomes 79.
    const qint64 start = window_.windowStart() - 1;
    // The slider has to follow each step, because tableHeightChanged works the start out from its
    // value.
    window_.setSliderValue(window_.sliderForStart(start, true));
    loadWindow(start);
}

void CommandLogViewer::showNewer() {
    if (!window_.canGoNewer() || isLoading())
        return;
    const qint64 start = window_.windowStart() + 1;
    window_.setSliderValue(window_.sliderForStart(start, false));
    loadWindow(start);
}

void CommandLogViewer::moveSliderTo(double value) {
    if (!window_.windowed())
        return;
    // Taken even while a window is being read, unlike a single step: the new request voids the
    // earlier one, and the last release wins.
    window_.setSliderValue(value);
    loadWindow(window_.startForSlider(value));
}

// Replaces all the table's rows. The caller sets the total and start of window_ beforehand, since
// the count text is made from it.
void CommandLogViewer::showEntries(const ResultRows &rows, bool scrollToNewest) {
    entries_ = rows;
    filling_ = true;
    // Holds back painting until all rows are in, so no half-filled table is drawn.
    table_->setUpdatesEnabled(false);
    table_->clearContents();
    table_->setRowCount(int(rows.size()));
    const auto editRun = [this](const QString &command) { openManualSql(command); };
    for (int r = 0; r < rows.size(); ++r)
        Cells::fill(*table_, r, rows[r], selection_, this, editRun);
    table_->setUpdatesEnabled(true);
    filling_ = false;
    count_->setText(window_.countText(int(rows.size())));
    nav_->showWindow();
    refreshSelectionViews();
    // New rows can bring or remove the vertical scroll bar, which changes the viewport width the
    // columns are fitted to.
    fitSqlColumn();
    placeSelectAll();
    if (scrollToNewest) {
        // Again after the next frame and a few times more while the rows get their final layout.
        table_->scrollToBottom();
        // The table is the timer's context, here and in the loop, so no call comes after it is
        // destroyed.
        QTimer::singleShot(0, table_, [table = table_] { table->scrollToBottom(); });
        for (int attempt = 1; attempt <= kScrollToNewestRepeats; ++attempt)
            QTimer::singleShot(attempt * kScrollToNewestDelayMs, table_, [table = table_] { table->scrollToBottom(); });
    } else {
        table_->scrollToTop();
    }
}

// Brings the header box, the rows' ticks and tints, the count and the save button in line with
// selection_. Code that changes selection_ has to call this afterwards, as the views do not follow
// by themselves.
void CommandLogViewer::refreshSelectionViews() {
    const QSet<QString> selectable = selectableLogIds(loadedEntries());
    selectAll_->setVisible(!selectable.isEmpty() && pages_->currentIndex() == pageTable);
    switch (kto::selectAllState(selectable, selection_)) {
    case SelectAllState::none: selectAllState_ = Qt::Unchecked; break;
    case SelectAllState::all: selectAllState_ = Qt::Checked; break;
    case SelectAllState::mixed: selectAllState_ = Qt::PartiallyChecked; break;
    }
    selectAll_->setIcon(MaterialIcons::icon(CommandLogTickDelegate::glyph(selectAllState_),
                                            CommandLogTickDelegate::color(selectAllState_, true)));
    const QColor tint = withOpacity(ThemeHelper::getPrimaryColor(), 0.10);
    filling_ = true;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QTableWidgetItem *select = table_->item(r, Cells::colSelect);
        if (!select)
            continue;
        const bool ticked = selection_.contains(select->data(Qt::UserRole).toString());
        select->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        // The tint is set on each cell's item, where the delegates find it when painting; a
        // default brush takes it off again. Cells without an item are passed over.
        for (int c = 0; c < Cells::columnCount; ++c)
            if (QTableWidgetItem *item = table_->item(r, c))
                item->setBackground(ticked ? QBrush(tint) : QBrush());
    }
    filling_ = false;
    // Counts ticks in windows no longer shown as well, so the number can be higher than the ticked
    // rows in view.
    selectedCount_->setText(QString::number(selection_.size()) + QStringLiteral(" selected"));
    save_->setEnabled(!selection_.isEmpty());
}

void CommandLogViewer::placeSelectAll() {
    QHeaderView *header = table_->horizontalHeader();
    const QSize box(28, 28);
    selectAll_->resize(box);
    // The section's position already includes the sideways scroll. A column 40 wide leaves (40 -
    // 28) / 2 = 6 on each side; scrolled by 50, the box sits at -44 and out of view with its
    // column.
    selectAll_->move(header->sectionViewportPosition(Cells::colSelect) +
                         (Cells::kWidths[Cells::colSelect] - box.width()) / 2,
                     (header->height() - box.height()) / 2);
}

bool CommandLogViewer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == table_ && event->type() == QEvent::Resize) {
        veil_->resize(table_->size());
        fitSqlColumn();
        // The table's viewport takes its new width after the table's own resize: fitted again once it has.
        QTimer::singleShot(0, this, &CommandLogViewer::fitSqlColumn);
        placeSelectAll();
        // Put off until the resize is over, since a new height can refill the table.
        QTimer::singleShot(0, this, &CommandLogViewer::tableHeightChanged);
    }
    // The event is only watched, so the table still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CommandLogViewer::fitSqlColumn() {
    // The SQL column takes what the others leave, up to its most, so the status stays in view on a narrower pane.
    // Where the columns do not fit, they give up width in this order down to their least: the status its spare room
    // (never its longest word), the SQL preview, the source and the duration; only then does the table scroll.
    int widths[Cells::columnCount];
    std::copy(std::begin(Cells::kWidths), std::end(Cells::kWidths), std::begin(widths));
    // The SQL column starts from 360 rather than its usual 860, which makes the sum 1102, and
    // grows or shrinks from there.
    widths[Cells::colSql] = 360;
    const int viewport = table_->viewport()->width();
    // Above zero it is the width missing, below zero the width to spare. A viewport of 900 is 202
    // short: with a status floor of 110 the status gives 130, the SQL preview the other 72 and
    // ends at 288, and source and duration keep theirs.
    int over = std::accumulate(std::begin(widths), std::end(widths), 0) - viewport;
    const std::pair<int, int> least[] = {{Cells::colStatus, Cells::narrowestStatusWidth(table_->font())},
                                         {Cells::colSql, 160},
                                         {Cells::colSource, 100},
                                         {Cells::colDuration, 64}};
    for (const auto &[column, floor] : least) {
        // A large font can put the status floor above the column's width. The inner max then makes
        // the upper bound 0, because std::clamp is undefined when its upper bound is below the
        // lower.
        const int given = std::clamp(over, 0, std::max(0, widths[column] - floor));
        widths[column] -= given;
        over -= given;
    }
    // With a viewport of 1500 `over` is -398, and the SQL column becomes 360 + 398 = 758.
    if (over < 0)
        widths[Cells::colSql] = std::min(widths[Cells::colSql] - over, 1400);
    for (const int column : {int(Cells::colSql), int(Cells::colStatus), int(Cells::colSource), int(Cells::colDuration)})
        table_->setColumnWidth(column, widths[column]);
}

void CommandLogViewer::tableHeightChanged() {
    // While another page is up the table's height says nothing about how many rows will be in
    // view.
    if (pages_->currentIndex() != pageTable)
        return;
    if (!window_.takeHeight(table_->height()))
        return;
    // The slider's value keeps the place in the log, as a start that suited the old window size
    // need not suit the new one.
    if (window_.windowed() && !loading_ && projectPath_)
        loadWindow(window_.startForSlider(window_.sliderValue()));
}

void CommandLogViewer::saveSelected() {
    if (selection_.isEmpty() || !projectPath_)
        return;
    // The background read and the dialog may both finish after the viewer is gone, so each
    // callback checks this pointer first.
    const QPointer<CommandLogViewer> self(this);
    const auto prompt = [self](const ResultRows &rows) {
        if (!self)
            return;
        const QString body = scriptBodyFromSelectedEntries(rows, self->selection_);
        QWidget *anchor = self->noticeAnchor_ ? self->noticeAnchor_.data() : self.data();
        SaveLogScriptDialog::promptSaveNewSqlScript(anchor, self->manager_, *self->projectPath_, body,
                                                    [self](std::optional<QString> id) {
                                                        // Without an id the ticks stay as they are.
                                                        if (!self || !id)
                                                            return;
                                                        // Cleared and redrawn before the signal goes out, so
                                                        // listeners find the viewer with no ticks left.
                                                        self->selection_.clear();
                                                        self->refreshSelectionViews();
                                                        FtxController::instance().onScriptSavedFromLog();
                                                        emit self->scriptSaved(*id);
                                                    });
    };
    // A snapshot is in memory and a log of one window is fully loaded, so the prompt opens at once
    // without a read.
    if (snapshot_ || !window_.windowed()) {
        prompt(loadedEntries());
        return;
    }
    // Ticks of windows no longer shown are read back, in log order.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = *projectPath_;
    // A copy, so that the task works on a fixed set while ticking goes on.
    const QSet<QString> ids = selection_;
    runInBackground<ResultRows>(
        this, [manager, path, ids] { return CommandLogQuery::fetchEntriesByLogIds(*manager, path, ids); },
        [prompt](const std::optional<ResultRows> &rows, const QString &) { prompt(rows.value_or(ResultRows())); });
}

// Hands a logged command to the manual SQL window, trimmed; a blank one opens nothing.
void CommandLogViewer::openManualSql(const QString &command) {
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty())
        return;
    ManualSqlContext context;
    // A plain pointer: the manager has to live as long as the context is in use.
    context.manager = &manager_;
    context.projectPath = projectPath_;
    context.scratchDatabasePath = BuilderController::scratchWorkflowDatabasePath();
    // The refresh may be called after the viewer is gone and then does nothing.
    const QPointer<CommandLogViewer> self(this);
    context.refreshAfterRun = [self] {
        if (self)
            emit self->manualSqlRan();
    };
    // Runs once the context is filled in and before the window receives it.
    if (runGuard_)
        runGuard_(context);
    ManualSqlWindow::showManualSqlDialog(this, context, trimmed);
}

} // namespace kto
