/*
 * Shows one Benford result in a modal dialog: a painted summary, the charts where the digit count
 * allows them, and a button that copies a rendered picture. One static entry point reads a results
 * table named by the caller and lets failures through; the other finds the details in the table's
 * metadata and turns failures into notices. Both read the data completely before the dialog is
 * built, and the dialog then owns it for its child views.
 */
#include "charts/benford_results_dialog.h"

#include "charts/benford_charts_block.h"
#include "charts/chart_view.h"
#include "project/objects/project_object_ui.h"
#include "project/table_metadata_registry.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kto {

namespace {

ChartTheme currentTheme() { return chartThemeFor(AppTheme::current()); }

// The header, summary and notes above the charts, drawn as on the Benford picture.
class SummaryView : public QWidget {
public:
    SummaryView(const BenfordResults &results, QWidget *parent) : QWidget(parent), results_(results) {
        // Measures with a null painter and width 0, while painting uses the real width, so the
        // summary's height must not depend on the width.
        setFixedHeight(int(std::ceil(BenfordCharts::paintSummary(nullptr, 0, results_, currentTheme(), 0))));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        BenfordCharts::paintSummary(&painter, width(), results_, currentTheme(), 0);
    }

private:
    // Refers to the dialog's results_, which the summary view must not outlive in use; a temporary
    // passed here would dangle.
    const BenfordResults &results_;
};

// The results panel on the theme's surface colour.
class ResultsPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), currentTheme().surface); }
};

} // namespace

BenfordResultsDialog::BenfordResultsDialog(BenfordResults results, QWidget *parent)
    : QDialog(parent), results_(std::move(results)) {
    setWindowTitle(QStringLiteral("Benford Analysis Results"));
    // At most 920 wide and 92 % of the height of the window it is opened from (of the screen without one).
    const QWidget *window = parent ? parent->window() : nullptr;
    // The screen is that of the parent's window, or the primary one without a parent. If there is
    // no screen either, 920 by 900 is assumed.
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    QSize room = screen ? screen->availableGeometry().size() : QSize(920, 900);
    // A window that is not visible may not have its final size yet, so it does not limit the
    // dialog.
    if (window && window->isVisible())
        room = room.boundedTo(window->size());
    setMaximumWidth(std::min(920, room.width()));
    // The height is also capped at 900. A window of 800 by 700 gives a dialog of 800 by 644; one
    // of 1600 by 1200, on a screen at least that large, gives 920 by 900.
    resize(maximumWidth(), std::min(int(room.height() * 0.92), 900));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *top = new QHBoxLayout;
    top->addStretch();
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    top->addWidget(close);
    layout->addLayout(top);
    auto *scroll = new QScrollArea(this);
    // The panel follows the width of the viewport and needs no horizontal bar here; wide charts
    // scroll inside their own block.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *panel = new ResultsPanel(scroll);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->setSpacing(0);
    // Has to be results_: the parameter has been moved from by now.
    panelLayout->addWidget(new SummaryView(results_, panel));
    // One digit gives charts that fit the width, two digits give charts that scroll, and from
    // three digits on the dialog shows the summary alone.
    if (results_.summary.leadingDigitCount < 3)
        panelLayout->addWidget(new BenfordChartsBlock(results_.rows, results_.summary.leadingDigitCount, panel));
    panelLayout->addStretch();
    scroll->setWidget(panel);
    layout->addWidget(scroll, 1);
    auto *copy = new QPushButton(QStringLiteral("Click here to copy to clipboard"), this);
    // The returned bool is not needed, since copyToClipboard tells success and failure in its own
    // notice; the button is reset either way.
    connect(copy, &QPushButton::clicked, this, [this, copy] {
        copy->setText(QStringLiteral("Copying…"));
        copy->setEnabled(false);
        copyToClipboard();
        copy->setText(QStringLiteral("Click here to copy to clipboard"));
        copy->setEnabled(true);
    });
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(copy);
    layout->addSpacing(12);
    layout->addLayout(bottom);
}

bool BenfordResultsDialog::copyToClipboard() {
    // The picture is rendered anew from the results and the current theme, not grabbed from the
    // widgets, so scroll positions and dialog size do not affect it.
    const QImage picture = BenfordCharts::renderPicture(results_, chartThemeFor(AppTheme::current()));
    if (picture.isNull()) {
        Notice::show(this, QStringLiteral("Could not copy to clipboard: Failed to encode results image"),
                     ThemeHelper::getErrorColor());
        return false;
    }
    QGuiApplication::clipboard()->setImage(picture);
    Notice::show(this, QStringLiteral("Results copied to clipboard — paste into Word, Excel, PowerPoint, or email"),
                 ThemeHelper::getSuccessColor());
    return true;
}

void BenfordResultsDialog::showResults(QWidget *parent, DuckDbManager &manager, int leadingDigitCount,
                                       const QString &resultsTable, const QString &field, const QString &sourceTable) {
    // Reading comes before the dialog is built, so a failed read throws to the caller and nothing
    // is shown.
    BenfordResultsDialog dialog(BenfordResults::read(manager, leadingDigitCount, resultsTable, field, sourceTable),
                                parent);
    dialog.exec();
}

void BenfordResultsDialog::showResultsForTable(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                               const QString &tableName) {
    // Declared outside the try block so that the results outlive the scope that holds the project
    // open.
    std::optional<BenfordResults> results;
    try {
        // The database is closed again before the dialog shows when this call opened it.
        ProjectOpenScope scope(manager, projectPath);
        // A table without metadata is an expected case and gets a warning; exceptions, including
        // one from opening the project, end in the error notice below.
        const std::optional<BenfordTableInfo> info = TableMetadataRegistry::benfordInfoForTable(manager, tableName);
        if (!info) {
            Notice::show(parent, QStringLiteral("No Benford analysis metadata found for this table"),
                         ThemeHelper::getWarningColor());
            return;
        }
        // The table to read is the one named in the metadata, not the tableName argument.
        results =
            BenfordResults::read(manager, info->leadingDigits, info->tableName, info->analyzedField, info->sourceTable);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Could not open Benford results: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return;
    }
    // Reached only with results set, because the other paths have returned. It stands outside the
    // try block, so exceptions from the dialog are not reported as a failed read.
    BenfordResultsDialog dialog(std::move(*results), parent);
    dialog.exec();
}

} // namespace kto
