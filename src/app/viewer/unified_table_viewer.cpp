#include "viewer/unified_table_viewer.h"

#include "acl/acl_data_parser.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_targets.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"
#include "theme/app_theme.h"
#include "editors/formula/formula_rich_field.h"
#include "viewer/padded_cell_delegate.h"
#include "viewer/record_edge_handle.h"
#include "viewer/table_viewer_cell_filter.h"
#include "viewer/table_viewer_model.h"
#include "viewer/table_viewer_row_count.h"
#include "viewer/table_viewer_menus.h"
#include "viewer/viewer_header.h"
#include "viewer/viewer_navigation_strip.h"
#include "viewer/viewer_title_bar.h"
#include "viewer/viewer_where_bar.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

namespace {

constexpr int kMinColumnWidth = 150;
constexpr int kMaxColumnWidth = 750;
// How long rows on screen may wait for their page before the viewer says it is reading them.
constexpr int kReadingSignDelayMs = 300;

} // namespace

UnifiedTableViewer::UnifiedTableViewer(DuckDbManager &database, const QString &tableName, QWidget *parent)
    : UnifiedTableViewer(database, tableName, Options{}, parent) {}

UnifiedTableViewer::UnifiedTableViewer(DuckDbManager &database, const QString &tableName, const Options &options,
                                       QWidget *parent)
    : QWidget(parent), database_(database), options_(options) {
    model_ = new TableViewerModel(database_, this);
    applyFieldDecimals();
    buildUi();
    connect(model_, &TableViewerModel::loaded, this, &UnifiedTableViewer::onLoaded);
    connect(model_, &TableViewerModel::failed, this, &UnifiedTableViewer::onFailed);
    connect(model_, &TableViewerModel::countsChanged, this, &UnifiedTableViewer::onCounts);
    connect(model_, &TableViewerModel::unreadableCounted, this, [this](const QString &notes) {
        unreadableNote_->setText(notes);
        unreadableNote_->show();
    });
    connect(model_, &TableViewerModel::dataChanged, this, &UnifiedTableViewer::updateReadingSign);
    connect(model_, &TableViewerModel::windowMoved, this, &UnifiedTableViewer::updateReadingSign);
    connect(model_, &TableViewerModel::modelReset, this, &UnifiedTableViewer::updateReadingSign);
    connect(model_, &TableViewerModel::rowsInserted, this, &UnifiedTableViewer::updateReadingSign);
    setTableName(tableName, options_.persistedWhere);
}

// QWidget's own destructor still hides the table, and the header then asks the model for its text; by
// then this viewer's members are gone, so the model stops calling back into it first.
UnifiedTableViewer::~UnifiedTableViewer() {
    model_->disconnect(this);
    model_->setHeaderDecorations({}, {}, false);
}

void UnifiedTableViewer::buildUi() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    titleBar_ = new ViewerTitleBar(this);
    connect(titleBar_, &ViewerTitleBar::benfordResultsRequested, this, [this] {
        if (options_.onViewBenfordResults)
            options_.onViewBenfordResults();
    });
    connect(titleBar_, &ViewerTitleBar::quickSortOffRequested, this, &UnifiedTableViewer::clearQuickSort);
    connect(titleBar_, &ViewerTitleBar::closeRequested, this, &UnifiedTableViewer::closeRequested);
    layout->addWidget(titleBar_);

    whereText_ = new TextEditingController(QString(), this);
    whereBar_ = new ViewerWhereBar(whereText_, whereFieldOptions(), this);
    connect(whereText_, &TextEditingController::changed, this, &UnifiedTableViewer::onWhereTextChanged);
    connect(whereBar_, &ViewerWhereBar::promoteRequested, this, &UnifiedTableViewer::promoteFilter);
    connect(whereBar_, &ViewerWhereBar::copyRequested, this, &UnifiedTableViewer::copyFilter);
    connect(whereBar_, &ViewerWhereBar::clearRequested, this, &UnifiedTableViewer::clearFilters);
    layout->addWidget(whereBar_);
    FtxTargets::attach(FtxHighlightTarget::tableQuickFilterBar, whereBar_);

    body_ = new QStackedWidget(this);
    auto centred = [this](QLabel *&label, QWidget *extra) {
        auto *page = new QWidget(body_);
        auto *column = new QVBoxLayout(page);
        column->addStretch(1);
        if (extra)
            column->addWidget(extra, 0, Qt::AlignHCenter);
        label = new QLabel(page);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        column->addStretch(1);
        body_->addWidget(page);
    };
    auto *spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(160);
    spinner->setTextVisible(false);
    centred(loadingText_, spinner);
    loadingText_->setText(QStringLiteral("Loading data..."));
    centred(errorText_, nullptr);
    centred(emptyText_, nullptr);
    QFont emptyFont = font();
    emptyFont.setPixelSize(16);
    emptyFont.setBold(true);
    emptyText_->setFont(emptyFont);

    auto *gridPage = new QWidget(body_);
    auto *gridRow = new QHBoxLayout(gridPage);
    gridRow->setContentsMargins(0, 0, 0, 0);
    gridRow->setSpacing(0);
    grid_ = new QTableView(gridPage);
    grid_->setObjectName(QStringLiteral("viewerGrid"));
    auto *columnsHeader = new ViewerHeader(grid_);
    grid_->setHorizontalHeader(columnsHeader);
    grid_->setModel(model_);
    grid_->setItemDelegate(new PaddedCellDelegate(grid_));
    // The record-number column's caption stands in the corner above it.
    cornerCaption_ = new QLabel(QStringLiteral("<b>Record #</b><br><span style='font-size:11px'>Number</span>"), grid_);
    cornerCaption_->setObjectName(QStringLiteral("recordCaption"));
    cornerCaption_->setContentsMargins(12, 0, 12, 0);
    cornerCaption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    recordEdge_ = new RecordEdgeHandle(grid_, grid_);
    grid_->installEventFilter(this);
    grid_->setAlternatingRowColors(true);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setAutoScroll(false); // a paged table's window is moved by the strip, never by the view itself
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(ViewerNavigationStrip::kRowHeight);
    grid_->verticalHeader()->setMinimumWidth(std::max(80, cornerCaption_->sizeHint().width()));
    grid_->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    grid_->horizontalHeader()->setFixedHeight(ViewerHeader::kHeight);
    grid_->horizontalHeader()->setMinimumSectionSize(kMinColumnWidth);
    grid_->horizontalHeader()->setMaximumSectionSize(kMaxColumnWidth);
    grid_->horizontalHeader()->setDefaultSectionSize(kMinColumnWidth);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FtxTargets::attach(FtxHighlightTarget::tableColumnHeaders, grid_->horizontalHeader());
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint &pos) {
        showHeaderMenu(grid_->horizontalHeader()->mapToGlobal(pos), grid_->horizontalHeader()->logicalIndexAt(pos));
    });
    grid_->verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->verticalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &pos) { showHeaderMenu(grid_->verticalHeader()->mapToGlobal(pos), -1); });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QTableView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = grid_->indexAt(pos);
        if (index.isValid())
            showCellMenu(grid_->viewport()->mapToGlobal(pos), index);
    });
    grid_->viewport()->installEventFilter(this);
    gridRow->addWidget(grid_, 1);

    // A paged table is seen through a window of rows that fits the grid; the strip moves it.
    navigationStrip_ = new ViewerNavigationStrip(model_, grid_, gridPage);
    gridRow->addWidget(navigationStrip_);
    body_->addWidget(gridPage);
    // An ACL table's unreadable values, counted once over the whole file; it stays while the table shows.
    unreadableNote_ = new QLabel(this);
    unreadableNote_->setObjectName(QStringLiteral("aclUnreadableNote"));
    unreadableNote_->setContentsMargins(12, 4, 12, 4);
    unreadableNote_->setWordWrap(true);
    unreadableNote_->hide();
    layout->addWidget(unreadableNote_);
    layout->addWidget(body_, 1);

    // A refused WHERE text leaves the filter in force and its rows: the strip says so, so that the row
    // count is not read as the refused text's.
    invalidRow_ = new QWidget(this);
    invalidRow_->setObjectName(QStringLiteral("invalidStrip"));
    invalidRow_->setAttribute(Qt::WA_StyledBackground);
    auto *invalidLayout = new QHBoxLayout(invalidRow_);
    invalidLayout->setContentsMargins(12, 4, 12, 4);
    invalidLayout->setSpacing(16);
    invalidStrip_ = new QLabel(QStringLiteral("Code not valid"), invalidRow_);
    invalidStrip_->setObjectName(QStringLiteral("codeNotValid"));
    QFont stripFont = font();
    stripFont.setPixelSize(13);
    stripFont.setWeight(QFont::Medium);
    invalidStrip_->setFont(stripFont);
    invalidLayout->addWidget(invalidStrip_);
    filterInForce_ = new QLabel(invalidRow_);
    filterInForce_->setObjectName(QStringLiteral("filterInForce"));
    filterInForce_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long filter is cut
    invalidLayout->addWidget(filterInForce_, 1);
    layout->addWidget(invalidRow_);
    noticeLabel_ = new QLabel(this);
    noticeLabel_->setObjectName(QStringLiteral("viewerNotice"));
    noticeLabel_->setContentsMargins(12, 4, 12, 4);
    noticeLabel_->setWordWrap(true);
    noticeLabel_->hide();
    layout->addWidget(noticeLabel_);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(4000);
    connect(noticeTimer_, &QTimer::timeout, noticeLabel_, &QLabel::hide);

    // Over the grid, so that showing it never moves the rows.
    readingSign_ = new QWidget(grid_);
    readingSign_->setObjectName(QStringLiteral("rowsReading"));
    readingSign_->setAttribute(Qt::WA_StyledBackground);
    readingSign_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *readingRow = new QHBoxLayout(readingSign_);
    readingRow->setContentsMargins(12, 6, 12, 6);
    readingRow->setSpacing(8);
    auto *readingBar = new QProgressBar(readingSign_);
    readingBar->setRange(0, 0);
    readingBar->setFixedSize(48, 6);
    readingBar->setTextVisible(false);
    readingRow->addWidget(readingBar, 0, Qt::AlignVCenter);
    readingRow->addWidget(new QLabel(QStringLiteral("Loading data..."), readingSign_));
    readingSign_->hide();
    readingDelay_ = new QTimer(this);
    readingDelay_->setSingleShot(true);
    readingDelay_->setInterval(kReadingSignDelayMs);
    connect(readingDelay_, &QTimer::timeout, this, [this] {
        if (!failed_ && model_->windowAwaitsRows() && body_->currentIndex() == 3) {
            placeReadingSign();
            readingSign_->show();
            readingSign_->raise();
        }
    });
    applyTheme();
}

// Placeholder cells on screen mean their page is being read: past a short wait the viewer says so, and
// takes the sign away as soon as the rows are there or the read failed.
void UnifiedTableViewer::updateReadingSign() {
    if (!readingSign_)
        return;
    if (!failed_ && model_->windowAwaitsRows()) {
        if (readingSign_->isHidden() && !readingDelay_->isActive())
            readingDelay_->start();
        return;
    }
    readingDelay_->stop();
    readingSign_->hide();
}

void UnifiedTableViewer::placeReadingSign() {
    if (!readingSign_)
        return; // the grid's first events come before the sign is made
    const QRect area = grid_->viewport()->geometry();
    const QSize size = readingSign_->sizeHint();
    readingSign_->setGeometry(area.center().x() - size.width() / 2, area.bottom() - size.height() - 12, size.width(),
                              size.height());
}

void UnifiedTableViewer::applyTheme() {
    const AppTheme &theme = AppTheme::current();
    const ColorScheme &s = theme.scheme;
    const ViewerHeader::Colors c = ViewerHeader::colorsFor(theme);
    static_cast<ViewerHeader *>(grid_->horizontalHeader())->colors = c;
    setStyleSheetIfChanged(
        unreadableNote_,
        QStringLiteral("background: %1; color: white; border-radius: 4px;").arg(cssColor(QColor(0xEF, 0x6C, 0x00))));
    setStyleSheetIfChanged(
        grid_,
        QStringLiteral("QTableView { background: %1; alternate-background-color: %2; color: %3; gridline-color: %4;"
                       " selection-background-color: %5; selection-color: %3; border: 1px solid %4;"
                       " border-top-left-radius: 8px; border-top-right-radius: 8px; }"
                       "QTableView::item { padding: 0 12px; }"
                       "QHeaderView::section:horizontal { background: %6; color: %7; padding: 0 12px; border: none;"
                       " border-right: 1px solid %4; border-bottom: 1px solid %4; font-weight: 700; }"
                       "QHeaderView::section:vertical { background: %8; color: %9; padding: 0 12px; border: none;"
                       " border-right: 1px solid %4; border-bottom: 1px solid %4; font-weight: 700; }"
                       "QTableCornerButton::section { background: %8; border: none; border-right: 1px solid %4;"
                       " border-bottom: 1px solid %4; }")
            .arg(cssColor(c.evenRow), cssColor(c.oddRow), cssColor(c.cellText), cssColor(c.gridLine),
                 cssColor(c.selected), cssColor(c.header), cssColor(c.headerText), cssColor(c.recordHeader),
                 cssColor(c.recordText)));
    setStyleSheetIfChanged(cornerCaption_,
                           QStringLiteral("color: %1; background: transparent;").arg(cssColor(c.recordText)));
    whereBar_->applyTheme(theme, state_.whereDraftInvalid());
    titleBar_->applyTheme(s);
    setStyleSheetIfChanged(invalidRow_,
                           QStringLiteral("#invalidStrip { background: %1; } #invalidStrip QLabel { color: %2; }")
                               .arg(cssColor(withOpacity(s.errorContainer, 0.9)), cssColor(s.onErrorContainer)));
    setStyleSheetIfChanged(errorText_, QStringLiteral("color: %1;").arg(cssColor(s.error)));
    setStyleSheetIfChanged(emptyText_, QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
    navigationStrip_->applyTheme(s);
    if (readingSign_)
        setStyleSheetIfChanged(readingSign_,
                               QStringLiteral("#rowsReading { background: %1; border-radius: 8px; }"
                                              "#rowsReading QLabel { color: %2; background: transparent; }")
                                   .arg(cssColor(s.inverseSurface), cssColor(s.onInverseSurface)));
    titleBar_->applyTitleTheme(s, options_.isBenfordTable);
}

void UnifiedTableViewer::setBenfordTable(bool isBenfordTable, std::function<void()> onViewResults) {
    options_.isBenfordTable = isBenfordTable;
    options_.onViewBenfordResults = std::move(onViewResults);
    titleBar_->applyTitleTheme(AppTheme::current().scheme, options_.isBenfordTable);
    refreshChrome();
}

void UnifiedTableViewer::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        if (grid_ && !signalsBlocked()) {
            const QSignalBlocker guard(this); // applyTheme's style sheets raise StyleChange themselves
            applyTheme();
        }
}

void UnifiedTableViewer::setTableName(const QString &tableName, const QString &persistedWhere) {
    sortCarriedOver_ = state_.hasQuickSort() && tableName != state_.table();
    sortJustApplied_ = false;
    filterJustApplied_ = false;
    // ACL tables and preloaded rows have no filters.
    state_.switchTable(tableName, readsBySql() ? persistedWhere : QString());
    setBarText(state_.whereBody());
    reload();
}

void UnifiedTableViewer::applyFieldDecimals() {
    QHash<QString, int> lower;
    for (auto it = options_.fieldDecimals.cbegin(); it != options_.fieldDecimals.cend(); ++it)
        lower.insert(it.key().toLower(), std::clamp(it.value(), 0, 8));
    model_->setExtraDecimals(lower);
}

void UnifiedTableViewer::setProducingTask(const QList<AclField> &fields, const QList<TaskScalarVariable> &variables) {
    QHash<QString, int> decimals;
    for (const AclField &field : fields)
        if (field.decimals())
            decimals.insert(field.name(), *field.decimals());
    if (fields == options_.f2InsertFields && variables == options_.f2InsertVariables &&
        decimals == options_.fieldDecimals)
        return;
    options_.f2InsertFields = fields;
    options_.f2InsertVariables = variables;
    options_.fieldDecimals = decimals;
    applyFieldDecimals();
    refreshWhereFieldOptions();
}

void UnifiedTableViewer::setPromoteFilter(PromoteFilter promote) {
    promote_ = std::move(promote);
    refreshChrome();
}

void UnifiedTableViewer::reload() {
    failed_ = false;
    unreadableNote_->hide();
    body_->setCurrentIndex(0);
    model_->setHeaderDecorations([this](const QString &column) { return state_.headerSignsFor(column); },
                                 state_.hasQuickSort() ? state_.sortColumn() : QString(), state_.sortAscending());
    if (isPreloaded())
        model_->loadPreloaded(*options_.initialColumnNames, preloadedRows(),
                              options_.initialTotalRowCount.value_or(options_.initialRows->size()));
    else if (isAcl())
        model_->loadAcl(options_.aclProjectPath, state_.table());
    else
        model_->load(state_.query(state_.whereBody()));
    refreshChrome();
}

void UnifiedTableViewer::onLoaded() {
    if (model_->columnCount() == 0) {
        emptyText_->setText(QStringLiteral("No columns found"));
        body_->setCurrentIndex(2);
    } else if (model_->rowCount() == 0) {
        emptyText_->setText(QStringLiteral("No data found"));
        body_->setCurrentIndex(2);
    } else {
        body_->setCurrentIndex(3);
        computeColumnWidths();
    }
    updateWindow();
    if (state_.hasActiveFilter())
        setBarText(state_.whereBody());
    refreshWhereFieldOptions();
    publishWhere();
    refreshChrome();
    sortCarriedOver_ = false;
    // The tour's steps complete only once the rows are there: a filter or a sort the engine refused
    // must not be praised.
    if (std::exchange(filterJustApplied_, false))
        FtxController::instance().onQuickFilterApplied();
    if (std::exchange(sortJustApplied_, false)) {
        keepSortedColumnInView();
        FtxController::instance().onQuickSortApplied();
        emit quickSortApplied();
    }
}

void UnifiedTableViewer::onFailed(const QString &message) {
    sortJustApplied_ = false;
    filterJustApplied_ = false;
    // A sort column the new table lacks fails the load: the table is read again unsorted (another
    // failure then shows as usual).
    if (std::exchange(sortCarriedOver_, false) && state_.hasQuickSort()) {
        state_.clearQuickSort();
        reload();
        return;
    }
    failed_ = true;
    errorText_->setText(message);
    body_->setCurrentIndex(1);
    updateReadingSign();
    publishWhere();
    refreshChrome();
}

void UnifiedTableViewer::onCounts() {
    if (!failed_ && model_->columnCount() > 0)
        body_->setCurrentIndex(model_->rowCount() == 0 ? 2 : 3);
    if (model_->rowCount() == 0 && model_->columnCount() > 0)
        emptyText_->setText(QStringLiteral("No data found"));
    updateWindow();
    refreshChrome();
}

QList<QVariantList> UnifiedTableViewer::preloadedRows() const {
    QList<QVariantList> rows;
    rows.reserve(options_.initialRows->size());
    for (const ResultRow &row : *options_.initialRows) {
        QVariantList values;
        for (const QString &column : *options_.initialColumnNames)
            values.append(row.value(column));
        rows.append(values);
    }
    return rows;
}

QString UnifiedTableViewer::rowCountText() const {
    return TableViewerRowCount::text(
        *model_, {failed_, options_.headerRowCountTextOverride, isPreloaded(), state_.hasActiveFilter()});
}

void UnifiedTableViewer::refreshChrome() {
    const QString text = rowCountText();
    titleBar_->setContent({options_.showTableTitle, state_.table(),
                           options_.isBenfordTable && bool(options_.onViewBenfordResults), state_.hasQuickSort(),
                           state_.sortColumn(), state_.sortAscending(), options_.showRowCountInViewerHeader, text,
                           options_.showCloseButton});
    whereBar_->setVisible(options_.showFilterBar && readsBySql());
    whereBar_->showButtons(bool(promote_), state_.hasActiveFilter(), !model_->loading());
    const bool invalid = state_.whereDraftInvalid();
    invalidRow_->setVisible(invalid);
    invalidStrip_->setVisible(invalid);
    const QString inForce = state_.whereBody().trimmed();
    filterInForce_->setVisible(invalid && !inForce.isEmpty());
    filterInForce_->setText(QStringLiteral("The rows shown are still those of the filter in force: ") + inForce);
    filterInForce_->setToolTip(inForce);
    applyTheme();
    if (text != lastRowCountText_) {
        lastRowCountText_ = text;
        emit rowCountTextChanged(text);
    }
}

void UnifiedTableViewer::publishWhere() {
    const QString body = state_.whereBody().trimmed();
    emit activeWhereChanged(body);
    if (options_.showFilterBar && readsBySql())
        emit persistedWhereChanged(state_.table(), body);
    lastPublishedWhere_ = body;
}

void UnifiedTableViewer::showHeaderMenu(const QPoint &globalPos, int column) {
    if (!readsBySql())
        return;
    const bool onColumn = column >= 0 && column < model_->columns().size();
    if (column >= 0 && !onColumn)
        return;
    const auto choice = TableViewerMenus::header(this, globalPos, onColumn, state_.hasQuickSort());
    if (!choice)
        return;
    if (*choice == TableViewerMenus::HeaderChoice::off)
        clearQuickSort();
    else
        applyQuickSort(model_->columns().at(column).name, *choice == TableViewerMenus::HeaderChoice::ascending);
}
void UnifiedTableViewer::applyQuickSort(const QString &column, bool ascending) {
    if (!readsBySql())
        return;
    state_.setQuickSort(column, ascending);
    sortScrollX_ = grid_->horizontalScrollBar()->value();
    sortCarriedOver_ = false;
    sortJustApplied_ = true;
    reload();
}

// The reload of a sort resets the grid to its left edge; the user sorted a column they were looking at, so the
// grid goes back to where it stood, and as far as needed to show the sorted column whole.
void UnifiedTableViewer::keepSortedColumnInView() {
    const int scrolledTo = std::exchange(sortScrollX_, 0);
    int column = -1;
    for (int i = 0; i < model_->columns().size(); ++i)
        if (model_->columns().at(i).name == state_.sortColumn())
            column = i;
    if (column < 0 || model_->rowCount() == 0)
        return;
    // The scroll range follows the new widths only once the view lays its items out again: at once, here.
    grid_->doItemsLayout();
    grid_->horizontalScrollBar()->setValue(scrolledTo);
    grid_->scrollTo(model_->index(std::max(grid_->rowAt(0), 0), column), QAbstractItemView::EnsureVisible);
}

void UnifiedTableViewer::clearQuickSort() {
    if (state_.clearQuickSort())
        reload();
}

void UnifiedTableViewer::showNotice(const QString &text, bool error) {
    const ColorScheme &s = AppTheme::current().scheme;
    noticeLabel_->setText(text);
    noticeLabel_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px;")
                                    .arg(cssColor(error ? s.error : QColor(0xEF, 0x6C, 0x00)),
                                         cssColor(error ? s.onError : QColor(Qt::white))));
    noticeLabel_->show();
    noticeTimer_->start();
    emit notice(text, error);
}

QString UnifiedTableViewer::noticeText() const { return noticeLabel_->isVisible() ? noticeLabel_->text() : QString(); }

void UnifiedTableViewer::computeColumnWidths() {
    QFont cellFont = font();
    cellFont.setPixelSize(12);
    grid_->setFont(cellFont);
    const ViewerHeader::Fonts fonts = ViewerHeader::fontsFor(grid_->horizontalHeader()->font());
    const int sample = std::min(50, model_->rowCount());
    for (int column = 0; column < model_->columnCount(); ++column) {
        const auto part = [&](int role) { return model_->headerData(column, Qt::Horizontal, role).toString(); };
        int width = ViewerHeader::contentWidth(
            fonts, part(TableViewerModel::kHeaderNameRole), part(TableViewerModel::kHeaderArrowRole),
            part(TableViewerModel::kHeaderSignsRole), part(TableViewerModel::kHeaderTypeRole));
        for (int row = 0; row < sample; ++row)
            width =
                std::max(width, ViewerHeader::textWidth(cellFont, model_->data(model_->index(row, column)).toString()));
        // 12 pixels of space on either side, and the grid line the cell gives up on its right.
        grid_->setColumnWidth(column, std::clamp(width + 24 + 1, kMinColumnWidth, kMaxColumnWidth));
    }
}

void UnifiedTableViewer::placeCornerCaption() {
    const int frame = grid_->frameWidth();
    cornerCaption_->setGeometry(frame, frame, grid_->verticalHeader()->width(), grid_->horizontalHeader()->height());
    cornerCaption_->raise();
    // 8 wide, centred on the edge between the record-number header and the first column header.
    recordEdge_->setGeometry(cornerCaption_->geometry().right() + 1 - 4, frame, 8, cornerCaption_->height());
    recordEdge_->setVisible(model_->columnCount() > 0);
    recordEdge_->raise();
}

// The strip fits the window to the grid; the record numbers' column follows the count.
void UnifiedTableViewer::updateWindow() {
    navigationStrip_->updateWindow();
    const qint64 rows = model_->absoluteRows();
    // The record numbers' column is as wide as the largest number, set once per count so that moving
    // the window never changes the grid's geometry.
    QFont bold = grid_->verticalHeader()->font();
    bold.setBold(true);
    const int numberWidth =
        QFontMetrics(bold).horizontalAdvance(formatViewerRecordNumber(std::max<qint64>(rows, 1))) + 28;
    const int width = std::max({80, cornerCaption_->sizeHint().width(), numberWidth});
    if (grid_->verticalHeader()->width() != width || grid_->verticalHeader()->minimumWidth() != width) {
        grid_->verticalHeader()->setFixedWidth(width);
        // The view places its column headers beside the record numbers only when it lays itself out.
        QMetaObject::invokeMethod(grid_, "updateGeometries");
        placeCornerCaption();
    }
}

void UnifiedTableViewer::showRowAt(qint64 row) { navigationStrip_->showRowAt(row); }

void UnifiedTableViewer::navigateDown() { navigationStrip_->navigateDown(); }

void UnifiedTableViewer::navigateUp() { navigationStrip_->navigateUp(); }

bool UnifiedTableViewer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == grid_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        updateWindow();
        placeCornerCaption();
        placeReadingSign();
    }
    // The grid sends events from its own making on, before the strip beside it is made.
    if (navigationStrip_ && navigationStrip_->handleGridEvent(watched, event))
        return true;
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex index = grid_->indexAt(press->position().toPoint());
        if (press->button() == Qt::LeftButton && index.isValid() && grid_->selectionModel()->isSelected(index)) {
            grid_->selectionModel()->clearSelection(); // a second click on the selected cell clears it
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kto