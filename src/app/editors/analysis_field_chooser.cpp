/*
 * Shows two lists side by side, the fields on offer and the fields chosen, along with small
 * helpers for section titles and a filter expression section. The chooser does not change the
 * choice itself: clicks and drags go out through onAdd, onRemove and onMove, and the owner answers
 * by calling setRows() with the new state. Those callbacks run from the event loop rather than
 * inside the signal, because setRows() destroys the very buttons and rows that sent it. The
 * rebuilding_ flag keeps the lists' own changes during setRows() from being taken for a drag.
 */
#include "editors/analysis_field_chooser.h"

#include "editors/formula/task_filter_field.h"
#include "theme/theme_helper.h"
#include "widgets/list_row_reorder.h"
#include "widgets/material_icons.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The button has no parent yet; it gets one when its row's layout takes it in. `name` becomes the
// object name by which it can be found.
QToolButton *iconButton(const QString &icon, const QColor &color, const QString &tooltip, const QString &name) {
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(icon, color));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({20, 20});
    return button;
}

// Selection and focus are off because the rows are worked through their buttons and by dragging.
QListWidget *box(int height) {
    auto *list = new QListWidget;
    list->setFixedHeight(height);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                            .arg(ThemeHelper::getPrimaryBorderColor().name()));
    return list;
}

// Puts a note in an empty list as a single row without flags, so it can be neither selected nor
// dragged.
void emptyText(QListWidget *list, const QString &text) {
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::NoItemFlags);
    item->setTextAlignment(Qt::AlignCenter);
    QFont font = list->font();
    font.setItalic(true);
    item->setFont(font);
    item->setForeground(ThemeHelper::getSecondaryTextColor());
    list->setWordWrap(true); // a note saying why the list is empty may be longer than the box is wide
    // One row as tall as the box, so the text stands in its middle.
    item->setSizeHint(QSize(0, std::max(24, list->height() - 2 * list->frameWidth() - 4)));
}

} // namespace

// The widget is returned without a parent, so the caller has to put it into a layout or delete it.
QWidget *analysisFilterSection(const QString &title, const QString &text, std::function<void(const QString &)> onChange,
                               FieldVariableF2Scope::Options picker) {
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(analysisSectionTitle(title));
    column->addWidget(taskFilterField(
        widget, {.objectName = QStringLiteral("taskFilterExpression"),
                 .text = text,
                 .onChange = std::move(onChange),
                 .picker = std::move(picker),
                 .lines = 3,
                 .plainHint = QStringLiteral("Enter a filter expression (e.g., AMOUNT > 1000). Press F2 "
                                             "to insert fields or variables.")}));
    return widget;
}

// A `pointSize` of zero or less keeps the label's default size. The label is returned without a
// parent.
QLabel *analysisSectionTitle(const QString &text, int pointSize) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

AnalysisFieldChooser::AnalysisFieldChooser(const QString &objectName, Texts texts, int boxHeight, QWidget *parent)
    : QWidget(parent), texts_(std::move(texts)), available_(box(boxHeight)), selected_(box(boxHeight)) {
    setObjectName(objectName);
    available_->setObjectName(objectName + QStringLiteral("Available"));
    selected_->setObjectName(objectName + QStringLiteral("Selected"));
    ListRowReorder::install(selected_);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The available list goes in first and the chosen one second; setStretch() counts on these
    // positions. Both columns start with equal width.
    for (auto [title, list] : {std::pair{texts_.leftTitle, available_}, std::pair{texts_.rightTitle, selected_}}) {
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        column->addWidget(analysisSectionTitle(title));
        column->addWidget(list);
        row->addLayout(column, 1);
    }
    // A drag moves the row in the list; the model makes the same move and the rows are drawn anew from it.
    connect(selected_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int destination) {
                // Moves reported while setRows() is at work are not the user's.
                if (rebuilding_ || !onMove)
                    return;
                const int from = start;
                // Qt gives the destination as the row before which the moved one is put, counted
                // before the move. Dragging the first of three rows to the end gives from 0 and to
                // 3, although it ends up at index 2; onMove receives the numbers unadjusted.
                const int to = destination;
                // The list's model is still in the middle of its move here, so a handler that
                // calls setRows() must not run until that is over.
                QTimer::singleShot(0, this, [this, from, to] { onMove(from, to); });
            });
}

// Sets how the two columns share the width, for instance 2 and 1 for an available list twice as
// wide. The cast relies on the constructor having installed a QHBoxLayout.
void AnalysisFieldChooser::setStretch(int left, int right) {
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->setStretch(0, left);
    row->setStretch(1, right);
}

// `leading` and `trailing` may be null and are then left out; otherwise the row takes ownership of
// them through its layout.
QWidget *AnalysisFieldChooser::rowWidget(const Row &row, QWidget *trailing, QWidget *leading) {
    auto *widget = new QWidget;
    // Rows with and without a button stand equally tall.
    widget->setMinimumHeight(30);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(8, 2, 8, 2);
    line->setSpacing(8);
    if (leading)
        line->addWidget(leading);
    auto *name = new QLabel(row.name);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    line->addWidget(name);
    if (!row.type.isEmpty()) {
        auto *type = new QLabel(QStringLiteral("(") + row.type + QLatin1Char(')'));
        ThemeHelper::useSecondaryText(type);
        line->addWidget(type);
    }
    line->addStretch();
    if (trailing)
        line->addWidget(trailing);
    return widget;
}

// Clears both lists and builds them again from the given rows. Indexes passed to lockedRow,
// selectedExtra and onRemove are positions in `selected`, so the remove buttons are numbered
// afresh on every call.
void AnalysisFieldChooser::setRows(const QList<Row> &available, const QList<Row> &selected) {
    rebuilding_ = true;
    // The list of fields stays where the user scrolled it: adding one from far down leaves the next ones in view.
    const int availableScroll = available_->verticalScrollBar()->value();
    available_->clear();
    selected_->clear();
    if (available.isEmpty())
        emptyText(available_, texts_.leftEmpty);
    for (const Row &row : available) {
        // Stays null for a row that cannot be added, and rowWidget() then shows it without a
        // button.
        QToolButton *add = nullptr;
        if (row.addable) {
            add = iconButton(QStringLiteral("add_circle"), ThemeHelper::getSuccessColor(), texts_.addTooltip,
                             QStringLiteral("addField_") + row.name);
            // The copy is needed because `row` refers to the caller's list, which may be gone by
            // the time of the click.
            const QString name = row.name;
            connect(add, &QToolButton::clicked, this, [this, name] {
                if (onAdd)
                    QTimer::singleShot(0, this, [this, name] { onAdd(name); });
            });
        }
        auto *item = new QListWidgetItem(available_);
        // The item itself has no text, since a widget draws the row, so the name is kept as data
        // for lookups.
        item->setData(Qt::UserRole, row.name);
        item->setFlags(Qt::ItemIsEnabled);
        QWidget *widget = rowWidget(row, add, nullptr);
        // An item does not take its size from its widget. The larger of the layout's hint and the
        // minimum is used: a hint of 26 pixels still gives a row 30 high.
        item->setSizeHint(widget->sizeHint().expandedTo(widget->minimumSize()));
        available_->setItemWidget(item, widget);
    }
    if (selected.isEmpty())
        emptyText(selected_, texts_.rightEmpty);
    for (int index = 0; index < selected.size(); ++index) {
        // The callback is optional; without one no row is locked.
        const bool locked = lockedRow && lockedRow(index);
        auto *trailing = new QWidget;
        auto *line = new QHBoxLayout(trailing);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // Both the callback and the widget it returns may be missing, in which case the row simply
        // has nothing extra.
        if (selectedExtra)
            if (QWidget *extra = selectedExtra(index))
                line->addWidget(extra);
        if (locked) {
            auto *lock = new QLabel;
            lock->setPixmap(MaterialIcons::pixmap(QStringLiteral("lock"), 18, ThemeHelper::getSecondaryTextColor()));
            lock->setToolTip(QStringLiteral("Break fields are always included and cannot be removed from sort order"));
            line->addWidget(lock);
        } else {
            QToolButton *remove = iconButton(QStringLiteral("cancel"), ThemeHelper::getErrorColor(),
                                             texts_.removeTooltip, QStringLiteral("removeField_%1").arg(index));
            connect(remove, &QToolButton::clicked, this, [this, index] {
                // Deferred because onRemove may lead to setRows(), which would delete this button
                // during its own click.
                if (onRemove)
                    QTimer::singleShot(0, this, [this, index] { onRemove(index); });
            });
            line->addWidget(remove);
        }
        // The handle is only a picture; what allows a drag is the item flag below.
        auto *handle = new QLabel;
        handle->setPixmap(
            MaterialIcons::pixmap(QStringLiteral("drag_handle"), 18, ThemeHelper::getSecondaryTextColor()));
        auto *item = new QListWidgetItem(selected_);
        item->setData(Qt::UserRole, selected[index].name);
        // A locked row has no drag flag, so it cannot be picked up.
        item->setFlags(locked ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        QWidget *widget = rowWidget(selected[index], trailing, handle);
        widget->setObjectName(QStringLiteral("field-%1").arg(index));
        item->setSizeHint(widget->sizeHint().expandedTo(widget->minimumSize()));
        selected_->setItemWidget(item, widget);
    }
    // The scroll bar learns its new range only when the rows are laid out. Without doing that now,
    // the old position could be cut down to a range that does not yet count the new rows.
    available_->doItemsLayout();
    available_->verticalScrollBar()->setValue(availableScroll);
    rebuilding_ = false;
}

} // namespace kto
