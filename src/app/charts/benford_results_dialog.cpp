#include "charts/benford_results_dialog.h"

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

namespace kto {

namespace {

// The results panel drawn with the same painter as the Benford picture.
class BenfordPanel : public QWidget {
public:
    explicit BenfordPanel(const BenfordResults &results, QWidget *parent) : QWidget(parent), results_(results) {}

    void fitTo(int viewportWidth) {
        const int digits = results_.summary.leadingDigitCount;
        const double content = digits == 2 ? BenfordCharts::contentWidth(int(results_.rows.size())) + 8 : 0;
        width_ = std::max<double>(viewportWidth, content);
        setFixedSize(int(width_), int(std::ceil(BenfordCharts::paintPanel(nullptr, width_, results_, theme(), 4))));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme().surface);
        BenfordCharts::paintPanel(&painter, width_, results_, theme(), 4);
    }

private:
    static ChartTheme theme() { return chartThemeFor(AppTheme::current()); }
    const BenfordResults &results_;
    double width_ = 900;
};

class FittingScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    BenfordPanel *panel = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        if (panel)
            panel->fitTo(viewport()->width());
    }
};

} // namespace

BenfordResultsDialog::BenfordResultsDialog(BenfordResults results, QWidget *parent)
    : QDialog(parent), results_(std::move(results)) {
    setWindowTitle(QStringLiteral("Benford Analysis Results"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int maxHeight = screen ? int(screen->availableGeometry().height() * 0.92) : 900;
    setMaximumWidth(920);
    resize(920, std::min(maxHeight, 900));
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
    auto *scroll = new FittingScroll(this);
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *panel = new BenfordPanel(results_, scroll);
    scroll->panel = panel;
    scroll->setWidget(panel);
    layout->addWidget(scroll, 1);
    auto *copy = new QPushButton(QStringLiteral("Click here to copy to clipboard"), this);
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
    BenfordResultsDialog dialog(BenfordResults::read(manager, leadingDigitCount, resultsTable, field, sourceTable),
                                parent);
    dialog.exec();
}

void BenfordResultsDialog::showResultsForTable(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                               const QString &tableName) {
    std::optional<BenfordResults> results;
    try {
        // The database is closed again before the dialog shows when this call opened it.
        ProjectOpenScope scope(manager, projectPath);
        const std::optional<BenfordTableInfo> info = TableMetadataRegistry::benfordInfoForTable(manager, tableName);
        if (!info) {
            Notice::show(parent, QStringLiteral("No Benford analysis metadata found for this table"),
                         ThemeHelper::getWarningColor());
            return;
        }
        results =
            BenfordResults::read(manager, info->leadingDigits, info->tableName, info->analyzedField, info->sourceTable);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Could not open Benford results: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return;
    }
    BenfordResultsDialog dialog(std::move(*results), parent);
    dialog.exec();
}

} // namespace kto
