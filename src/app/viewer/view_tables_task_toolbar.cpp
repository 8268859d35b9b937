#include "viewer/view_tables_task_toolbar.h"

#include "canvas/task_type_icon.h"
#include "model/task_type_info.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>

namespace kto {

QStringList ViewTablesTaskToolbar::taskNames() {
    // Python and Export to Delimited are not offered in the Korvel mode, the only mode with this ribbon.
    return {"Extract Data", "Sort Data",  "Join Table",     "Append",       "Export Data",  "Export to PNG",
            "Duplicates",   "Summarize",  "Sequence",       "Crosstab",     "Count",        "Total",
            "Statistics",   "Running Totals", "Flatten File", "Define Field", "Set Variable", "Cleanse Fields",
            "Comments",     "Sample",     "Benford Analysis", "Visualization"};
}

ViewTablesTaskToolbar::ViewTablesTaskToolbar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewTablesTaskToolbar"));
    const AppTheme &theme = AppTheme::current();
    const ColorScheme &s = theme.scheme;
    setFixedHeight(58);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("viewTablesStrip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 3, 12, 3);
    row->setSpacing(4);
    for (const QString &name : taskNames()) {
        auto *tile = new QToolButton(strip);
        tile->setObjectName(name);
        tile->setText(name);
        tile->setToolTip(name);
        tile->setAutoRaise(true);
        tile->setIcon(TaskTypeIcon::icon(TaskTypeInfo::getTaskTypeFromString(name)));
        tile->setIconSize(QSize(20, 20));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        QFont small = tile->font();
        small.setPixelSize(10);
        tile->setFont(small);
        connect(tile, &QToolButton::clicked, this, [this, name] { emit taskRequested(name); });
        row->addWidget(tile);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    outer->addWidget(scroll);
    const QColor surface = s.dark ? s.surfaceVariant : s.surface;
    setStyleSheet(QStringLiteral("#viewTablesTaskToolbar, #viewTablesStrip { background: %1; }"
                                 "#viewTablesTaskToolbar { border-bottom: 1px solid %2; border-radius: 12px; }"
                                 "QToolButton { color: %3; }")
                      .arg(cssColor(surface), cssColor(s.outlineVariant), cssColor(s.onSurface)));
}

} // namespace kto
