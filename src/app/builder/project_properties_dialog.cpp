/*
 * Shows a project's name, path, counts and database size in a modal dialog, draws used against
 * reclaimable space as a ring, and can compact the database. refreshStats() starts a background
 * load whose callback stores either the figures or an error, and redraw() turns the flags, the
 * error and the figures into what is visible. compactDatabase() works the same way and takes over
 * the figures measured after the compaction. Because widgets are brought up to date only through
 * redraw(), a change to loading_, compacting_, loadError_ or stats_ has to be followed by a call
 * to it.
 */
#include "builder/project_properties_dialog.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

const QColor kUsedColor(0x43A047);
const QColor kFreeColor(0xFB8C00);
const QColor kTrackColor(0xE0E0E0); // grey shade 300
// The ring's radius is 140 / 2 - 4 = 66; half of the 22 px stroke lies outside that, so the paint
// reaches 77 from the centre while the square ends at 70.
constexpr int kChartSide = 140;
constexpr int kLegendHeight = 22;
// The 22 px stroke stands 7 px outside the ring's square; the margin keeps it whole.
constexpr int kRingMargin = 8;

// The label is returned without a parent; the layout it is added to gives it one and with it an
// owner.
QLabel *line(const QString &lead, const QString &value) {
    auto *label = new QLabel(lead + value);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- ring chart ----

DatabaseDonutChart::DatabaseDonutChart(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("databaseDonutChart"));
    setMinimumSize(sizeHint());
}

// The height adds up to 8 + 140 + 8 + 8 + 22 = 186. paintEvent() places the legend at the same sum
// without the last term, 164, so a change to one has to be made in the other.
QSize DatabaseDonutChart::sizeHint() const { return {280, kRingMargin + kChartSide + kRingMargin + 8 + kLegendHeight}; }

void DatabaseDonutChart::setBytes(qint64 usedBytes, qint64 freeBytes) {
    const DonutFractions next = donutFractions(usedBytes, freeBytes);
    if (next == fractions_)
        return; // redrawn only when a share changed
    fractions_ = next;
    update();
}

void DatabaseDonutChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred across the width but fixed to the top: extra width is split between both sides,
    // extra height stays empty below the legend.
    const QRectF square((width() - kChartSide) / 2.0, kRingMargin, kChartSide, kChartSide);
    const double radius = kChartSide / 2.0 - 4;
    const QRectF ring(square.center().x() - radius, square.center().y() - radius, radius * 2, radius * 2);
    // The flat cap ends an arc exactly at its angle. A round or square cap would reach half the
    // stroke, 11 px, further and cover part of the neighbouring share.
    const auto stroke = [&painter](const QColor &color) {
        QPen pen(color, 22);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
    };
    // The full circle goes down first, so the track shows wherever the two arcs painted over it
    // leave a gap, and alone when both shares are zero.
    stroke(kTrackColor);
    painter.drawEllipse(ring);
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock: the top is 90 degrees and
    // clockwise is negative.
    const int usedSpan = -qRound(std::clamp(fractions_.used, 0.0, 1.0) * 360 * 16);
    // With 0.75 used and 0.25 free the spans are -4320 and -1440. The used arc starts at 1440, the
    // top, and the free arc at 1440 - 4320 = -2880, which is nine o'clock, and runs back up to the
    // top.
    const int freeSpan = -qRound(std::clamp(fractions_.free, 0.0, 1.0) * 360 * 16);
    if (usedSpan != 0) {
        stroke(kUsedColor);
        painter.drawArc(ring, 90 * 16, usedSpan);
    }
    if (freeSpan != 0) {
        stroke(kFreeColor);
        painter.drawArc(ring, 90 * 16 + usedSpan, freeSpan);
    }

    // Legend, centred under the ring: dot 10 across, 6 to its label, items 14 apart.
    painter.setPen(Qt::NoPen);
    const QFontMetrics metrics(font());
    const QString usedText = QStringLiteral("Used Space");
    const QString freeText = QStringLiteral("Reclaimable Space");
    const int itemWidth1 = 10 + 6 + metrics.horizontalAdvance(usedText);
    const int itemWidth2 = 10 + 6 + metrics.horizontalAdvance(freeText);
    int x = (width() - (itemWidth1 + 14 + itemWidth2)) / 2;
    const int y = kRingMargin + kChartSide + kRingMargin + 8;
    const int centreY = y + kLegendHeight / 2;
    // Draws at x and then moves x past the item and the gap, so the order of the calls is the
    // order from left to right.
    const auto legendItem = [&](const QColor &color, const QString &text, int itemWidth) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(x, centreY - 5, 10, 10));
        painter.setPen(ThemeHelper::getPrimaryTextColor());
        painter.drawText(QRect(x + 16, y, itemWidth - 16, kLegendHeight), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += itemWidth + 14;
    };
    legendItem(kUsedColor, usedText, itemWidth1);
    legendItem(kFreeColor, freeText, itemWidth2);
}

// ---- dialog ----

ProjectPropertiesDialog::ProjectPropertiesDialog(DuckDbManager &manager, const ProjectPropertiesInput &input,
                                                 std::function<bool()> runInProgress, QWidget *parent)
    : QDialog(parent), manager_(manager), input_(input), runInProgress_(std::move(runInProgress)) {
    setObjectName(QStringLiteral("projectPropertiesDialog"));
    setWindowTitle(QStringLiteral("Project properties"));
    setModal(true);
    // Starting values for stats() until a load replaces them. A failed load leaves them as they
    // are, and redraw() then shows the error page instead of the figures.
    stats_ = {input.projectPath, fileLengthOrZero(input.projectPath), 0, 0};
    // An absent name and an empty one are treated alike: both fall back to the file name without
    // its folder.
    const QString name = input.projectName && !input.projectName->isEmpty() ? *input.projectName
                                                                            : QFileInfo(input.projectPath).fileName();

    auto *layout = new QVBoxLayout(this);
    auto *content = new QWidget;
    // The fixed width gives the wrapping labels a definite line length, so long text adds lines
    // instead of widening the dialog.
    content->setFixedWidth(520);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(line(QStringLiteral("Name of project: "), name));
    column->addWidget(line(QStringLiteral("Location on computer: "), input.projectPath));
    databaseFileLine_ = line(QStringLiteral("Database file used: "), QString());
    databaseFileLine_->hide();
    column->addWidget(databaseFileLine_);
    column->addSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Database Size"));
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    column->addWidget(heading);

    // redraw() picks the pages by number, so the order in which they are added counts: 0 is
    // loading, 1 the error, 2 the figures.
    sizeArea_ = new QStackedWidget;
    auto *loadingPage = new QWidget;
    auto *loadingRow = new QHBoxLayout(loadingPage);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->addWidget(new ProgressRing(18, 2, ThemeHelper::getPrimaryColor()));
    loadingRow->addWidget(new QLabel(QStringLiteral("Loading database size information...")), 1);
    sizeArea_->addWidget(loadingPage);
    errorLabel_ = new QLabel;
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeHelper::getErrorColor().name()));
    sizeArea_->addWidget(errorLabel_);
    auto *figures = new QWidget;
    auto *figureColumn = new QVBoxLayout(figures);
    figureColumn->setContentsMargins(0, 0, 0, 0);
    chart_ = new DatabaseDonutChart;
    figureColumn->addWidget(chart_, 0, Qt::AlignHCenter);
    totalLine_ = line({}, {});
    usedLine_ = line({}, {});
    freeLine_ = line({}, {});
    figureColumn->addWidget(totalLine_);
    figureColumn->addWidget(usedLine_);
    figureColumn->addWidget(freeLine_);
    sizeArea_->addWidget(figures);
    column->addWidget(sizeArea_);
    column->addSpacing(8);
    column->addWidget(line(QStringLiteral("Tables: "), QString::number(input.tables)));
    column->addWidget(line(QStringLiteral("Scripts: "), QString::number(input.scripts)));
    column->addWidget(line(QStringLiteral("Flows: "), QString::number(input.flows)));
    layout->addWidget(content);

    auto *buttons = new QHBoxLayout;
    compactButton_ = new QPushButton(QStringLiteral("Compact Database"));
    compactButton_->setIcon(
        MaterialIcons::icon(QStringLiteral("cleaning_services"), AppTheme::current().raisedButtonText));
    compactButton_->setObjectName(QStringLiteral("compactButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Enter. Switched off here, so Enter does not start a compaction.
    compactButton_->setAutoDefault(false);
    okButton_ = new QPushButton(QStringLiteral("OK"));
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(compactButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    // clicked() carries a bool that a direct connection would pass on as `confirmed`; the lambda
    // drops it, so the question is asked.
    connect(compactButton_, &QPushButton::clicked, this, [this] { compactDatabase(); });
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    // loading_ starts as true, so the first picture is the loading page with the compact button
    // disabled.
    redraw();
    // The first load runs once, right after the dialog has been drawn.
    QTimer::singleShot(0, this, &ProjectPropertiesDialog::refreshStats);
}

void ProjectPropertiesDialog::showFor(QWidget *parent, DuckDbManager &manager, const ProjectPropertiesInput &input,
                                      std::function<bool()> runInProgress) {
    // A hidden parent means no dialog at all, whereas a null parent is accepted and gives a dialog
    // without one.
    if (parent && !parent->isVisible())
        return;
    ProjectPropertiesDialog dialog(manager, input, std::move(runInProgress), parent);
    dialog.exec();
}

// Escape and the window's close button both end up here, so this one check blocks them during a
// compaction. OK goes through accept() instead and is held back by redraw(), which disables the
// button.
void ProjectPropertiesDialog::reject() {
    if (!compacting_) // the file may be closed and being replaced
        QDialog::reject();
}

void ProjectPropertiesDialog::redraw() {
    // Loading takes precedence over an error, and an error over the figures, so old figures are
    // not shown as current after a failed load.
    if (loading_) {
        sizeArea_->setCurrentIndex(0);
    } else if (loadError_) {
        errorLabel_->setText(QStringLiteral("Unable to load database size details: ") + *loadError_);
        sizeArea_->setCurrentIndex(1);
    } else {
        chart_->setBytes(stats_.usedBytes, stats_.freeBytes);
        // The log beside the file holds what was written since the last checkpoint: it is the project's too.
        totalLine_->setText(QStringLiteral("Total File Size: ") + formatBytes(stats_.totalBytes + stats_.logBytes) +
                            (stats_.logBytes > 0
                                 ? QStringLiteral(" (the file %1 and its write-ahead log %2)")
                                       .arg(formatBytes(stats_.totalBytes), formatBytes(stats_.logBytes))
                                 : QString()));
        usedLine_->setText(QStringLiteral("Used Space: ") + formatBytes(stats_.usedBytes));
        freeLine_->setText(QStringLiteral("Free (Reclaimable) Space: ") + formatBytes(stats_.freeBytes));
        sizeArea_->setCurrentIndex(2);
    }
    const bool otherFile = stats_.databasePath != input_.projectPath;
    databaseFileLine_->setVisible(otherFile);
    databaseFileLine_->setText(QStringLiteral("Database file used: ") + stats_.databasePath);
    // Compacting has to wait for the load, but OK stays enabled during it, so the dialog can be
    // left without waiting for the figures.
    compactButton_->setEnabled(!loading_ && !compacting_);
    okButton_->setEnabled(!compacting_);
}

// Returns before the figures are there. statsChanged() follows in either case, so a listener has
// to expect that the load failed and stats() is unchanged.
void ProjectPropertiesDialog::refreshStats() {
    printLine(QStringLiteral("[ProjectProperties] Refreshing database stats for: ") + input_.projectPath);
    loading_ = true;
    loadError_.reset();
    redraw();
    // The task gets a shared pointer and a copy of the path, so the manager stays alive while it
    // works and the task does not touch the dialog's members from another thread.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = input_.projectPath;
    runInBackground<DatabaseSizeStats>(
        this, [manager, path] { return loadDatabaseSizeStats(*manager, path); },
        [this](std::optional<DatabaseSizeStats> stats, const QString &error) {
            if (stats)
                stats_ = *stats;
            else
                loadError_ = error;
            loading_ = false;
            redraw();
            emit statsChanged();
        });
}

void ProjectPropertiesDialog::compactDatabase(bool confirmed) {
    // The button is disabled in both states, but other callers can reach this method directly; a
    // second compaction must not start over the first.
    if (loading_ || compacting_)
        return;
    if (!confirmed) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Compact Database"),
                        QStringLiteral("This will run VACUUM to reclaim free space. Continue?"), QMessageBox::NoButton,
                        this);
        box.setObjectName(QStringLiteral("compactConfirmDialog"));
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *compact = box.addButton(QStringLiteral("Compact"), QMessageBox::AcceptRole);
        // Enter, Escape and closing the box all count as Cancel; only a deliberate press on
        // Compact goes on.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() != compact)
            return;
    }
    // Checked after the question, because the box's event loop keeps running while it is open and
    // a run may have begun by the time it is answered. An empty runInProgress_ is tested first,
    // since calling an empty std::function throws.
    if ((runInProgress_ && runInProgress_()) || manager_.hasActiveOperation()) {
        Notice::show(this, QStringLiteral("A flow or script is running; compact the database after it has finished."),
                     ThemeHelper::getWarningColor());
        return;
    }
    // Set before the progress dialog appears, as reject(), the buttons and the handler that shows
    // the progress dialog again all rely on it.
    compacting_ = true;
    redraw();

    // Not dismissible: nothing else may reach the database while its file is closed and replaced.
    progress_ = new QDialog(this);
    progress_->setObjectName(QStringLiteral("compactProgressDialog"));
    progress_->setWindowTitle(QStringLiteral("Working"));
    progress_->setModal(true);
    progress_->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *row = new QHBoxLayout(progress_);
    row->addWidget(new ProgressRing(24, 3, ThemeHelper::getPrimaryColor()));
    row->addWidget(new QLabel(QStringLiteral("Database cleanup in progress...")));
    // QDialog hides itself on Escape before it emits rejected(), so the handler brings it back.
    // The final callback clears compacting_ before it hides the dialog, which keeps this from
    // undoing that.
    connect(progress_, &QDialog::rejected, progress_, [this] {
        if (compacting_ && progress_)
            progress_->show(); // Escape does not dismiss it
    });
    progress_->show();

    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = input_.projectPath;
    // A copy, so the task has its own figures from before the compaction. After a failed load they
    // are the last ones known, or the starting values.
    const DatabaseSizeStats before = stats_;
    // The run check was made here on the UI thread; the modal progress dialog keeps new runs from starting.
    runInBackground<CompactionOutcome>(
        this, [manager, path, before] { return compactProjectDatabase(*manager, path, before, nullptr); },
        [this](std::optional<CompactionOutcome> outcome, const QString &error) {
            // The outcome brings its own figures, so no second load is needed, and clearing
            // loadError_ lets them replace an error page. On failure the figures and any earlier
            // load error stay.
            if (outcome) {
                stats_ = outcome->after;
                loading_ = false;
                loadError_.reset();
                Notice::show(this, compactionNotice(*outcome), ThemeHelper::getSuccessColor());
            } else {
                printLine(QStringLiteral("[ProjectProperties] ERROR during compact: ") + error);
                Notice::show(this, QStringLiteral("Database cleanup failed. See console logs for details."),
                             ThemeHelper::getErrorColor(), 4000);
            }
            // Cleared before the redraw and the signals, so the buttons come back and a listener
            // that asks isCompacting() gets false.
            compacting_ = false;
            if (progress_) {
                progress_->hide();
                progress_->deleteLater();
                progress_ = nullptr;
            }
            redraw();
            emit statsChanged();
            emit compactionFinished(outcome.has_value());
        });
}

} // namespace kto
