/*
 * Builds a modal list of tasks, one line per row with a coloured number badge, name and
 * description. The constructor does all the work: it fills a scroll area, then sizes the dialog
 * from the row count and the height of the parent's window. Nothing is sorted or counted here, so
 * the order of the given list and each row's own number decide what the user sees.
 */
#include "builder/execution_order_dialog.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// The row's number in bold white on a circle of the task's colour.
QLabel *numberBadge(int number, quint32 argb) {
    // The pixmap is 56 by 56 device pixels with a ratio of 2, so the painting below works in 28 by
    // 28 units and stays sharp on dense screens.
    const int size = 28;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The alpha bits are forced on, so a colour stored as 0x001E88E5 is painted as opaque
    // 0xFF1E88E5 instead of vanishing.
    painter.setBrush(QColor::fromRgba(argb | 0xFF000000u));
    painter.drawEllipse(QRectF(0, 0, size, size));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(number));
    // Painting must end before the label takes the pixmap.
    painter.end();
    auto *label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

ExecutionOrderDialog::ExecutionOrderDialog(const QList<ExecutionOrderRow> &rows, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("executionOrderDialog"));
    setWindowTitle(QStringLiteral("Task Execution Order"));
    setModal(true);
    setFixedWidth(400);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Task Execution Order"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("The workflow is valid! Tasks will be executed in the following order:"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 4, 0, 4);
    listLayout->setSpacing(10);
    for (const ExecutionOrderRow &row : rows) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("executionOrderRow"));
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(numberBadge(row.number, row.color), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = new QLabel(row.name);
        name->setFont(AppTheme::font(TextRole::titleSmall));
        auto *description = new QLabel(row.description);
        description->setWordWrap(true);
        QPalette muted = description->palette();
        muted.setColor(QPalette::WindowText, ThemeHelper::getSecondaryTextColor());
        description->setPalette(muted);
        texts->addWidget(name);
        texts->addWidget(description);
        lineLayout->addLayout(texts, 1);
        listLayout->addWidget(line);
    }
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    listLayout->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows sit on the dialog's own background.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches this property on for the widget it receives.
    list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // At most 70 % of the window's height.
    const int available = parent && parent->window() ? parent->window()->height() : 700;
    // In a window 1000 high the limit is 700: 10 rows want 150 + 520 = 670 and fit, 20 rows want
    // 1190 and are cut to 700, so the list scrolls.
    const int wanted = 150 + int(rows.size()) * 52;
    resize(400, std::min(wanted, int(available * 0.7)));
    setMaximumHeight(std::max(200, int(available * 0.7)));
}

} // namespace kto
