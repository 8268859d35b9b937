/*
 * Builds the crosstab editor, in which lists of available and chosen fields set the rows, the
 * column and the values. The model is the single source of truth: a user action changes the model
 * first, then the lists are refilled from it and changed() is emitted. The model's mode decides
 * whether the last section is a value list with a method per field or a plain subtotal list.
 * Refills that would destroy the widget or item now sending a signal are queued to the event loop.
 */
#include "editors/crosstab_editor.h"

#include "editors/editor_widgets.h"
#include "editors/task_edit_popup_header.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/list_row_reorder.h"
#include "widgets/material_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Display text only, such as "AMOUNT (NUMERIC)"; the bare name travels beside it as the key for
// model calls.
QString typed(const QString &name, const QString &type) {
    return name + QStringLiteral(" (") + type + QLatin1Char(')');
}

QLabel *sectionTitle(const QString &text) {
    QLabel *label = editorBoldLabel(text);
    QFont font = label->font();
    // Scales the label's own size, so 10 points become 11.5.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

FieldPairLists *pairLists(const QString &left, const QString &right, const QString &empty, const char *name) {
    auto *lists = new FieldPairLists(left, right, QStringLiteral("No fields available"), empty, 120);
    lists->setObjectName(QString::fromLatin1(name));
    // Fields are added and removed one at a time here, so the bulk buttons are hidden.
    lists->selectAllButton()->hide();
    lists->deselectAllButton()->hide();
    lists->setTooltips(QStringLiteral("Add field"), QStringLiteral("Double-click to remove; drag to reorder"));
    return lists;
}

} // namespace

CrosstabEditor::CrosstabEditor(CrosstabEditorModel model, const QString &taskName, bool embedded, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("crosstabEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!embedded)
        column->addWidget(new TaskEditPopupHeader(QStringLiteral("Crosstab"), taskName));
    column->addWidget(sectionTitle(QStringLiteral("Rows:")));
    rows_ = pairLists(QStringLiteral("Available Fields:"), QStringLiteral("Row Fields:"),
                      QStringLiteral("No row fields selected"), "crosstabRows");
    column->addWidget(rows_);
    column->addWidget(sectionTitle(QStringLiteral("Column:")));
    column_ = pairLists(QStringLiteral("Available Fields:"), QStringLiteral("Column Field:"),
                        QStringLiteral("No column field selected"), "crosstabColumn");
    // The column holds at most one field, so there is no order to change by dragging.
    column_->chosenList()->setDragDropMode(QAbstractItemView::NoDragDrop);
    column->addWidget(column_);
    // Shared ending of the list handlers: redraw from the model, then announce. It captures only
    // this, and the handlers copy it, so it stays usable after the constructor returns.
    auto after = [this] {
        sync();
        emit changed();
    };
    connect(rows_, &FieldPairLists::addRequested, this, [this, after](const QString &name) {
        model_.addRow(name);
        after();
    });
    // The position is an index into the chosen list, which sync() fills in model order, so it
    // serves as the model index too.
    connect(rows_, &FieldPairLists::removeRequested, this, [this, after](int at) {
        model_.removeRow(at);
        after();
    });
    connect(rows_, &FieldPairLists::moveRequested, this, [this, after](int from, int to) {
        model_.moveRow(from, to);
        // The model moves at once, but the refill waits, so the list isn't rebuilt from inside its
        // own move signal.
        QMetaObject::invokeMethod(this, after, Qt::QueuedConnection);
    });
    connect(column_, &FieldPairLists::addRequested, this, [this, after](const QString &name) {
        model_.setColumn(name);
        after();
    });
    // The position is ignored because there is at most one column field to clear.
    connect(column_, &FieldPairLists::removeRequested, this, [this, after](int) {
        model_.clearColumn();
        after();
    });
    // Only one branch runs, and the pointers of the other stay null; sync() relies on that to know
    // which lists to fill.
    if (model_.quindleMode()) {
        column->addWidget(sectionTitle(QStringLiteral("Values:")));
        auto *numericNote = editorNote(QStringLiteral("Sum and Average are offered for numeric fields only."));
        numericNote->setObjectName(QStringLiteral("crosstabNumericNote"));
        column->addWidget(numericNote);
        auto *row = new QHBoxLayout;
        auto *left = new QVBoxLayout;
        left->addWidget(editorBoldLabel(QStringLiteral("Available Fields:")));
        valueSource_ = new QListWidget;
        valueSource_->setObjectName(QStringLiteral("crosstabValueSource"));
        valueSource_->setFixedHeight(200);
        left->addWidget(valueSource_);
        auto *right = new QVBoxLayout;
        right->addWidget(editorBoldLabel(QStringLiteral("Aggregate Fields:")));
        values_ = new QListWidget;
        values_->setObjectName(QStringLiteral("crosstabValues"));
        values_->setFixedHeight(200);
        values_->setSelectionMode(QAbstractItemView::NoSelection);
        ListRowReorder::install(values_);
        right->addWidget(values_);
        for (QListWidget *list : {valueSource_, values_})
            list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                                    .arg(ThemeHelper::getPrimaryBorderColor().name()));
        row->addLayout(left, 1);
        row->addLayout(right, 2);
        column->addLayout(row);
        connect(valueSource_, &QListWidget::itemClicked, this, [this, after](QListWidgetItem *item) {
            // The "No fields available" placeholder has no flags and carries no field name, so a
            // click on it must not reach the model.
            if (item->flags() == Qt::NoItemFlags)
                return;
            // Copied out now, because the item may be gone by the time the queued call runs.
            const QString name = item->data(Qt::UserRole).toString();
            // Adding a value ends in valueSource_->clear(), which deletes the clicked item;
            // queuing lets itemClicked finish first.
            QMetaObject::invokeMethod(
                this,
                [this, name, after] {
                    model_.addValue(name);
                    after();
                },
                Qt::QueuedConnection);
        });
        // Qt gives the target as a row counted before the move: dragging the first of three rows
        // to the end arrives as start 0, to 3. Both numbers go to moveValue unconverted, and the
        // end of the range is ignored, so a move is taken to be a single row.
        connect(values_->model(), &QAbstractItemModel::rowsMoved, this,
                [this, after](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                    model_.moveValue(start, to);
                    // The refill is also what renews the row widgets, whose handlers hold the
                    // index they were built with and would otherwise point at the wrong value
                    // after a move.
                    QMetaObject::invokeMethod(this, after, Qt::QueuedConnection);
                });
    } else {
        column->addWidget(sectionTitle(QStringLiteral("Subtotal:")));
        subtotals_ = pairLists(QStringLiteral("Available Numeric/Print Fields:"), QStringLiteral("Subtotal Fields:"),
                               QStringLiteral("No subtotal fields selected"), "crosstabSubtotals");
        column->addWidget(subtotals_);
        connect(subtotals_, &FieldPairLists::addRequested, this, [this, after](const QString &name) {
            model_.addValue(name);
            after();
        });
        connect(subtotals_, &FieldPairLists::removeRequested, this, [this, after](int at) {
            model_.removeValue(at);
            after();
        });
        connect(subtotals_, &FieldPairLists::moveRequested, this, [this, after](int from, int to) {
            model_.moveValue(from, to);
            QMetaObject::invokeMethod(this, after, Qt::QueuedConnection);
        });
    }
    column->addStretch();
    // First fill; it has to come after the lists have been created, as it writes to them.
    sync();
}

// Refills the lists from the model and never changes the model, so it can be called after any
// edit. Rows and column offer the same available fields, while subtotals have a narrower list of
// their own.
void CrosstabEditor::sync() {
    QList<FieldPairLists::Row> available;
    for (const AclField &field : model_.availableFields())
        available.append({typed(field.name(), field.type()), field.name()});
    QList<FieldPairLists::Row> rows, columnRow;
    for (const QString &name : model_.rowFields())
        rows.append({typed(name, model_.fieldType(name)), name});
    // An empty name means no column is chosen; the list then gets no rows instead of a blank " ()"
    // entry.
    if (!model_.columnField().isEmpty())
        columnRow.append({typed(model_.columnField(), model_.fieldType(model_.columnField())), model_.columnField()});
    rows_->setRows(available, rows);
    column_->setRows(available, columnRow);
    if (subtotals_) {
        QList<FieldPairLists::Row> numeric, chosen;
        for (const AclField &field : model_.availableSubtotalFields())
            numeric.append({typed(field.name(), field.type()), field.name()});
        // Subtotals and aggregated values share the model's value list; this mode shows only the
        // field names and leaves method and separator out.
        for (const CrosstabAggSpec &spec : model_.values())
            chosen.append({typed(spec.fieldName(), model_.fieldType(spec.fieldName())), spec.fieldName()});
        subtotals_->setRows(numeric, chosen);
    }
    if (values_)
        rebuildValues();
}

// Throws away both value lists and builds them again, including the combo boxes, separator fields
// and buttons inside the rows. A handler of one of those widgets must therefore queue this call.
// Rows are numbered as in the model, and each handler keeps its number until the next rebuild.
void CrosstabEditor::rebuildValues() {
    valueSource_->clear();
    const QColor add = ThemeHelper::getSuccessColor();
    for (const AclField &field : model_.availableValueFields()) {
        auto *item = new QListWidgetItem(MaterialIcons::icon(QStringLiteral("add_circle"), add),
                                         typed(field.name(), field.type()), valueSource_);
        item->setData(Qt::UserRole, field.name());
        item->setToolTip(QStringLiteral("Add field"));
    }
    // No flags make the placeholder unselectable, and the click handler recognises it by exactly
    // that.
    if (valueSource_->count() == 0)
        (new QListWidgetItem(QStringLiteral("No fields available"), valueSource_))->setFlags(Qt::NoItemFlags);
    values_->clear();
    if (model_.values().isEmpty()) {
        auto *empty = new QListWidgetItem(QStringLiteral("No value fields selected"), values_);
        empty->setFlags(Qt::NoItemFlags);
        QFont italic = empty->font();
        italic.setItalic(true);
        empty->setFont(italic);
        // The placeholder takes a list row but matches no value, so no row widgets are built for
        // it.
        return;
    }
    for (int i = 0; i < model_.values().size(); ++i) {
        const CrosstabAggSpec &spec = model_.values().at(i);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("crosstabValue%1").arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto *handle = new QLabel;
        handle->setPixmap(
            MaterialIcons::pixmap(QStringLiteral("drag_indicator"), 18, ThemeHelper::getSecondaryTextColor()));
        line->addWidget(handle);
        const QString type = model_.fieldType(spec.fieldName());
        // Without a known type the bare name is shown, not "AMOUNT ()".
        line->addWidget(new QLabel(type.isEmpty() ? spec.fieldName() : typed(spec.fieldName(), type)), 1);
        auto *method = new QComboBox;
        method->setObjectName(QStringLiteral("crosstabValueMethod"));
        // The choices depend on the value at this index, so a method's place in the box may differ
        // between rows. The enum is stored as item data and looked up by that, not by position.
        for (CrosstabAggMethod m : model_.methodsFor(i))
            method->addItem(CrosstabEditorModel::methodLabel(m), int(m));
        // If the current method isn't among those offered, findData gives -1 and the box shows no
        // choice; the model keeps its method.
        method->setCurrentIndex(method->findData(int(spec.method())));
        // activated fires only on a user's choice, so setting the current index above doesn't
        // write back to the model.
        connect(method, &QComboBox::activated, this, [this, i, method](int at) {
            model_.setValueMethod(i, CrosstabAggMethod(method->itemData(at).toInt()));
            emit changed();
            // The rebuild makes the separator field appear or vanish with the concat method. It
            // deletes this combo box, so it must wait until the box's signal is done.
            QMetaObject::invokeMethod(
                this, [this] { rebuildValues(); }, Qt::QueuedConnection);
        });
        line->addWidget(method);
        if (spec.method() == CrosstabAggMethod::concat) {
            line->addWidget(new QLabel(QStringLiteral("Sep")));
            auto *separator = new QLineEdit(spec.separator());
            separator->setObjectName(QStringLiteral("crosstabValueSeparator"));
            separator->setFixedWidth(48);
            // No rebuild here: it would replace the field being typed in and lose the focus after
            // each character.
            connect(separator, &QLineEdit::textEdited, this, [this, i](const QString &text) {
                model_.setValueSeparator(i, text);
                emit changed();
            });
            line->addWidget(separator);
        }
        auto *remove = new QToolButton;
        remove->setIcon(MaterialIcons::icon(QStringLiteral("remove_circle"), ThemeHelper::getErrorColor()));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            model_.removeValue(i);
            emit changed();
            // A full sync is used, since the button's own row goes and the rows after it need new
            // indexes. Queued because the button is deleted with its row.
            QMetaObject::invokeMethod(
                this, [this] { sync(); }, Qt::QueuedConnection);
        });
        line->addWidget(remove);
        auto *item = new QListWidgetItem(values_);
        // The list sizes rows by item, not by the widget set on it, so without this hint the
        // controls could be cut off.
        item->setSizeHint(row->sizeHint());
        // The list takes ownership of the widget, so clear() disposes of it along with the item.
        values_->setItemWidget(item, row);
    }
}

// Needs a session with a task. The mode picks both the model's behaviour and the width: 920 at
// most with the value list, 800 with subtotals.
void showCrosstabEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const bool quindle = session.mode() == AppMode::Quindle;
    auto *editor = new CrosstabEditor(
        CrosstabEditorModel(task.name, task.inputData, task.getPrimaryInputFields(), quindle), task.name, false);
    runTaskEditorDialog(session, editor,
                        {.maxWidth = quindle ? 920 : 800,
                         .heightFraction = 0.9,
                         .gap = 8,
                         .top = TaskEditorFrameOptions::Top::divider,
                         .minWidth = 720},
                        QStringLiteral("crosstabEditorDialog"));
}

} // namespace kto
