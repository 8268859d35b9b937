/*
 * Shows a data file one screen of records at a time and holds only the page last read. Paging,
 * stepping and releasing the slider each work out a range with the Rules functions and pass it to
 * loadRange, which reads it on the lane and brings the result back to the application's thread.
 * There page_ and start_ are replaced and render redraws everything from them. loading_ admits one
 * read at a time; start_ changes only when a page arrives, so buttons and footer describe the last
 * page that was read.
 */
#include "viewer/virtual_data_table.h"

#include "acl/acl_data_parser.h"
#include "theme/app_theme.h"
#include "viewer/small_data_table.h"
#include "viewer/small_data_table_rules.h"
#include "viewer/table_viewer_model.h"
#include "viewer/virtual_data_table_rules.h"
#include "widgets/material_icons.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace Rules = VirtualDataTableRules;

namespace {

// The slider works in whole steps while the rest of the class uses a fraction from 0 to 1: a
// fraction of 0.25 is step 250.
constexpr int kSliderSteps = 1000;
// The values are indexes into area_, so they must keep the order in which buildUi adds its pages.
enum AreaPage { loadingPage, errorPage, emptyPage, tablePage };

QToolButton *iconButton(QWidget *parent, const QString &glyph, QStyle::StandardPixmap fallback, const QString &tip) {
    auto *button = new QToolButton(parent);
    const QColor color = AppTheme::current().scheme.onSurfaceVariant;
    button->setIcon(MaterialIcons::hasGlyph(glyph) ? MaterialIcons::icon(glyph, color)
                                                   : parent->style()->standardIcon(fallback));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

// Stacks the items in the middle of a new page. Adding them to the layout makes them children of
// that page, whatever parent they were created with.
QWidget *centred(QWidget *parent, const QList<QWidget *> &items) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    for (QWidget *item : items)
        column->addWidget(item, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

// Reads nothing yet: the first read waits for showEvent. renderChrome gives the footer and the
// buttons their state until then.
VirtualDataTable::VirtualDataTable(QString dataFilePath, QString aclProjectPath, QString tableName, qint64 totalRecords,
                                   QWidget *parent)
    : QWidget(parent), dataFilePath_(std::move(dataFilePath)), aclProjectPath_(std::move(aclProjectPath)),
      tableName_(std::move(tableName)), totalRecords_(totalRecords), lane_(std::make_unique<TableViewerLane>()) {
    setObjectName(QStringLiteral("virtualDataTable"));
    buildUi();
    renderChrome();
}

// A read whose result is already on its way is stopped by the QPointer test in loadRange.
VirtualDataTable::~VirtualDataTable() { lane_->dropPending(); }

void VirtualDataTable::buildUi() {
    const ColorScheme &s = AppTheme::current().scheme;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    // The pages go in as loading, error, empty and table, the order of AreaPage.
    area_ = new QStackedWidget(this);
    auto *spinner = new QProgressBar(this);
    // An empty range turns the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(160);
    spinner->setTextVisible(false);
    area_->addWidget(centred(area_, {spinner, new QLabel(QStringLiteral("Loading data..."), this)}));
    auto *errorIcon = new QLabel(this);
    errorIcon->setPixmap(MaterialIcons::hasGlyph(QStringLiteral("error_outline"))
                             ? MaterialIcons::pixmap(QStringLiteral("error_outline"), 48, s.error)
                             : style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48));
    errorText_ = new QLabel(this);
    errorText_->setObjectName(QStringLiteral("virtualDataError"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.error)));
    area_->addWidget(centred(area_, {errorIcon, errorText_}));
    area_->addWidget(centred(area_, {new QLabel(QStringLiteral("No data available"), this)}));
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("virtualDataGrid"));
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the page is the screen
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setDefaultSectionSize(33);
    table_->horizontalHeader()->setFixedHeight(56);
    // The user cannot drag the columns; render sets their widths.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setStyleSheet(
        QStringLiteral("QTableWidget { alternate-background-color: %1; gridline-color: %2; }"
                       "QHeaderView::section { background: %3; color: %4; padding: 0 3px; border: none;"
                       " border-right: 1px solid %2; border-bottom: 1px solid %2; }")
            .arg(cssColor(withOpacity(s.surfaceVariant, 0.6)), cssColor(s.outlineVariant), cssColor(s.surfaceVariant),
                 cssColor(s.onSurface)));
    // Column 0 holds the record number, so field 0 is in column 1. A click on the number column
    // passes -1, which openComputedField ignores.
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { openComputedField(column - 1); });
    connect(table_, &QTableWidget::cellClicked, this, [this](int, int column) { openComputedField(column - 1); });
    area_->addWidget(table_);
    left->addWidget(area_, 1);

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("virtualDataFooter"));
    footer->setFixedHeight(40);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 0, 8, 0);
    footer_ = new QLabel(footer);
    QFont small = footer_->font();
    small.setPixelSize(12);
    footer_->setFont(small);
    footer_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
    footerRow->addWidget(footer_);
    moreBelow_ = new QLabel(footer);
    moreBelow_->setPixmap(MaterialIcons::hasGlyph(QStringLiteral("arrow_downward"))
                              ? MaterialIcons::pixmap(QStringLiteral("arrow_downward"), 14, s.onSurfaceVariant)
                              : style()->standardIcon(QStyle::SP_ArrowDown).pixmap(14));
    footerRow->addWidget(moreBelow_);
    footerRow->addStretch(1);
    previous_ = iconButton(footer, QStringLiteral("arrow_upward"), QStyle::SP_ArrowUp, QStringLiteral("Previous page"));
    next_ = iconButton(footer, QStringLiteral("arrow_downward"), QStyle::SP_ArrowDown, QStringLiteral("Next page"));
    connect(previous_, &QToolButton::clicked, this, &VirtualDataTable::previousPage);
    connect(next_, &QToolButton::clicked, this, &VirtualDataTable::nextPage);
    footerRow->addWidget(previous_);
    footerRow->addWidget(next_);
    left->addWidget(footer);
    row->addLayout(left, 1);

    sliderColumn_ = new QWidget(this);
    sliderColumn_->setObjectName(QStringLiteral("virtualDataSlider"));
    // placeBubble uses the same 80 as a literal, so the two have to change together.
    sliderColumn_->setFixedWidth(80);
    auto *column = new QVBoxLayout(sliderColumn_);
    column->setContentsMargins(0, 4, 0, 4);
    moveUp_ = iconButton(sliderColumn_, QStringLiteral("arrow_upward"), QStyle::SP_ArrowUp, QStringLiteral("Move up"));
    moveDown_ =
        iconButton(sliderColumn_, QStringLiteral("arrow_downward"), QStyle::SP_ArrowDown, QStringLiteral("Move down"));
    connect(moveUp_, &QToolButton::clicked, this, &VirtualDataTable::oneRecordUp);
    connect(moveDown_, &QToolButton::clicked, this, &VirtualDataTable::oneRecordDown);
    slider_ = new QSlider(Qt::Vertical, sliderColumn_); // the maximum, the first record, at the top
    slider_->setRange(0, kSliderSteps);
    slider_->setValue(kSliderSteps);
    slider_->setTracking(true);
    slider_->setStyleSheet(QStringLiteral("QSlider::groove:vertical { width: 4px; background: %1; border-radius: 2px; }"
                                          "QSlider::add-page:vertical { background: %2; border-radius: 2px; }"
                                          "QSlider::sub-page:vertical { background: %1; border-radius: 2px; }"
                                          "QSlider::handle:vertical { background: %2; height: 20px; width: 20px;"
                                          " margin: 0 -8px; border-radius: 10px; }")
                               .arg(cssColor(s.outlineVariant), cssColor(s.primary)));
    connect(slider_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // Dragging only updates the fraction and the bubble. The read starts on release, so a drag
    // over the whole file costs one read.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        dragging_ = true;
        sliderValue_ = double(value) / kSliderSteps;
        placeBubble();
    });
    connect(slider_, &QSlider::sliderReleased, this,
            [this] { releaseSlider(double(slider_->value()) / kSliderSteps); });
    column->addWidget(moveUp_, 0, Qt::AlignHCenter);
    column->addWidget(slider_, 1, Qt::AlignHCenter);
    column->addWidget(moveDown_, 0, Qt::AlignHCenter);
    bubble_ = new QLabel(sliderColumn_);
    bubble_->setObjectName(QStringLiteral("virtualDataBubble"));
    bubble_->setContentsMargins(6, 2, 6, 2);
    bubble_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; font-weight: 700;")
                               .arg(cssColor(s.primary), cssColor(s.onPrimary)));
    bubble_->hide();
    row->addWidget(sliderColumn_);
}

// A widget that is never shown reads nothing, and later shows keep the page that is there. A
// screen count of 1 is raised to 3 for this first read.
void VirtualDataTable::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (initialised_)
        return;
    initialised_ = true; // before the first layout the page holds up to 50 records
    loadRange(0, std::clamp(perScreen_, 3, Rules::kInitialRecordsPerScreen));
}

// Only a changed record count is worth a redraw. No read starts here: render cuts the page it
// already has to the new count. The bubble is placed each time because its position depends on the
// height.
void VirtualDataTable::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int perScreen = Rules::recordsPerScreen(height());
    if (perScreen != perScreen_) {
        perScreen_ = perScreen;
        render();
    }
    placeBubble();
}

// Starts a read of the given range and returns true, or returns false and forgets both range and
// `after` if one is running. The spinner shows until the result arrives.
bool VirtualDataTable::loadRange(qint64 start, qint64 end, std::function<void()> after) {
    if (loading_)
        return false; // dropped: the user asks again once the page is in
    // Set before render, which picks the loading page by it; the old error goes now so that it
    // cannot outlive a new attempt.
    loading_ = true;
    error_.clear();
    render();
    QPointer<VirtualDataTable> self(this);
    // The job gets copies of the paths and the name and does not touch the widget, which belongs
    // to the application's thread and may be gone before the job ends. `self` is only carried
    // along here and tested back on that thread.
    lane_->post([self, path = dataFilePath_, project = aclProjectPath_, table = tableName_, start, end,
                 after = std::move(after)] {
        std::shared_ptr<const AclDataFile> page;
        QString error;
        try {
            AclParseOptions options;
            options.startRecord = start;
            options.endRecord = end;
            options.suppressPerRecordLogging = true;
            // A parser that returns nothing without throwing leaves both page and error empty,
            // which render shows as "No data available".
            if (std::optional<AclDataFile> file = AclDataParser::parseDataFile(path, project, table, options))
                page = std::make_shared<const AclDataFile>(std::move(*file));
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        // The application object is the context because the widget may no longer exist; the call
        // is queued to the thread that object lives in. The page travels as a shared pointer, so
        // its records are not copied.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, page, error, start, after] {
            if (!self)
                return;
            self->loading_ = false;
            // After an error page_ and start_ keep their values, so the next step is counted from
            // the last page that was read.
            if (!error.isEmpty()) {
                self->error_ = QStringLiteral("Error loading data: ") + error;
            } else {
                self->page_ = page;
                self->start_ = start;
            }
            // Runs after a failure as well, with loading_ already cleared and before the redraw.
            // The callbacks capture a plain `this`, which still exists here because `self` was
            // tested first.
            if (after)
                after();
            self->render();
            emit self->pageLoaded();
        });
    });
    return true;
}

void VirtualDataTable::nextPage() {
    // start_ still names the old page during a read, so a second click would only work out the
    // same range again.
    if (loading_)
        return;
    // The slider moves as soon as the read has been accepted, without waiting for the page; at the
    // end of the file there is no range and nothing happens.
    if (const auto range = Rules::nextPage(start_, perScreen_, totalRecords_);
        range && loadRange(range->start, range->end))
        setSliderValue(Rules::sliderForPage(range->start, perScreen_, totalRecords_));
}

void VirtualDataTable::previousPage() {
    if (loading_)
        return;
    if (const auto range = Rules::previousPage(start_, perScreen_, totalRecords_);
        range && loadRange(range->start, range->end))
        setSliderValue(Rules::sliderForPage(range->start, perScreen_, totalRecords_));
}

// Unlike a page move, a step moves the slider only when the read is done, through the callback.
// During a read loadRange drops the step and its callback, so the slider stays too.
void VirtualDataTable::oneRecordDown() {
    if (const auto range = Rules::oneRecordDown(start_, perScreen_, totalRecords_))
        loadRange(range->start, range->end,
                  [this, s = range->start] { setSliderValue(Rules::sliderForStep(s, perScreen_, totalRecords_)); });
}

void VirtualDataTable::oneRecordUp() {
    if (const auto range = Rules::oneRecordUp(start_, perScreen_, totalRecords_))
        loadRange(range->start, range->end,
                  [this, s = range->start] { setSliderValue(Rules::sliderForStep(s, perScreen_, totalRecords_)); });
}

void VirtualDataTable::releaseSlider(double value) {
    // Cleared before the read, since a resize calls placeBubble, which shows the bubble as long as
    // this is set.
    dragging_ = false;
    bubble_->hide();
    sliderValue_ = value; // the slider keeps the released value
    const Rules::Range range = Rules::sliderReleased(value, perScreen_, totalRecords_);
    loadRange(range.start, range.end);
}

// The exact fraction is kept and only the handle is rounded: 0.4567 puts it at step 457.
void VirtualDataTable::setSliderValue(double value) {
    sliderValue_ = value;
    // Setting the value while the handle is held down makes Qt emit sliderMoved, which would
    // overwrite the fraction with the rounded one and show the bubble.
    const QSignalBlocker guard(slider_);
    slider_->setValue(int(std::lround(value * kSliderSteps)));
}

void VirtualDataTable::placeBubble() {
    if (!dragging_) {
        bubble_->hide();
        return;
    }
    bubble_->setText(QString::number(Rules::recordUnderSlider(sliderValue_, perScreen_, totalRecords_)));
    bubble_->adjustSize();
    const double track = sliderColumn_->height();
    // The fraction is 1 at the top, so it is turned round for the y position. In a column 490
    // high, 0.25 gives 0.75 * 400 + 30 = 330. A bubble wider than 55 moves left from 25 to stay
    // within the right edge.
    bubble_->move(std::min(25, 80 - bubble_->width()), int((1.0 - sliderValue_) * std::max(0.0, track - 90) + 30));
    bubble_->show();
    bubble_->raise();
}

QString VirtualDataTable::footerText() const { return Rules::footerText(start_, perScreen_, totalRecords_); }

// Takes any index, also -1 from the number column or a click before a page exists, and opens the
// information only for a computed field.
void VirtualDataTable::openComputedField(int fieldIndex) {
    if (page_ && fieldIndex >= 0 && fieldIndex < page_->fields.size() &&
        SmallDataTableRules::isComputedField(page_->fields.at(fieldIndex)))
        SmallDataTable::showComputedFieldInfo(this, page_->fields.at(fieldIndex));
}

// Depends on start_, perScreen_ and totalRecords_ alone, so it can run before any page has been
// read. Each arrow of the footer shares its condition with the matching arrow beside the slider.
void VirtualDataTable::renderChrome() {
    moveUp_->setEnabled(Rules::canGoUp(start_));
    moveDown_->setEnabled(Rules::canGoDown(start_, perScreen_, totalRecords_));
    previous_->setEnabled(Rules::canGoUp(start_));
    next_->setEnabled(Rules::canGoDown(start_, perScreen_, totalRecords_));
    footer_->setText(footerText());
    moreBelow_->setVisible(Rules::canGoDown(start_, perScreen_, totalRecords_));
}

// Rebuilds the whole view from the members. The order of the tests matters: a running read hides
// everything else, and an error hides an older page that is still held.
void VirtualDataTable::render() {
    renderChrome();
    if (loading_) {
        area_->setCurrentIndex(loadingPage);
        return;
    }
    if (!error_.isEmpty()) {
        errorText_->setText(error_);
        area_->setCurrentIndex(errorPage);
        return;
    }
    if (!page_) {
        area_->setCurrentIndex(emptyPage);
        return;
    }
    const QList<AclField> &fields = page_->fields;
    // The page can hold more records than now fit, after the widget has shrunk; the surplus is
    // left out.
    const qsizetype records = std::min<qsizetype>(page_->recordCount(), perScreen_);
    // A page without records still shows its columns, over five rows without values.
    const int rows = records == 0 ? 5 : int(records);
    const int numberWidth = Rules::recordNumberColumnWidth(true, start_, perScreen_);
    // Deletes the old items and headers, which the table owns. The column count is set before the
    // widths, as a column must exist to take one.
    table_->clear();
    table_->setRowCount(rows);
    table_->setColumnCount(int(fields.size()) + 1);
    table_->setColumnWidth(0, numberWidth);
    auto *corner = new QTableWidgetItem(QStringLiteral("Record #\nNumber"));
    QFont bold = corner->font();
    bold.setBold(true);
    corner->setFont(bold);
    table_->setHorizontalHeaderItem(0, corner);
    for (qsizetype f = 0; f < fields.size(); ++f) {
        QTableWidgetItem *header = SmallDataTable::fieldHeaderItem(fields.at(f));
        header->setFont(bold);
        table_->setHorizontalHeaderItem(int(f) + 1, header);
        table_->setColumnWidth(int(f) + 1, Rules::kFieldWidth);
    }
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int r = 0; r < rows; ++r) {
        // start_ counts from 0 and the label from 1: with start_ 20 the first row reads 21. The
        // rows of an empty page are numbered 1 to 5.
        auto *number = new QTableWidgetItem(QString::number(records == 0 ? r + 1 : start_ + r + 1));
        number->setFont(mono);
        table_->setItem(r, 0, number);
        for (qsizetype f = 0; f < fields.size(); ++f) {
            auto *item = new QTableWidgetItem;
            // A computed field gets a mark in place of a value; clicking it opens the field's
            // information.
            if (SmallDataTableRules::isComputedField(fields.at(f))) {
                SmallDataTable::markComputedCell(item);
            } else {
                item->setFont(mono);
                // The rows of an empty page have no record behind them, so none may be asked for.
                if (records > 0)
                    item->setText(Rules::cellText(page_->record(r).value(fields.at(f).name())));
            }
            table_->setItem(r, int(f) + 1, item);
        }
    }
    // Comes last, so that the table appears only once it is filled.
    area_->setCurrentIndex(tablePage);
}

} // namespace kto
