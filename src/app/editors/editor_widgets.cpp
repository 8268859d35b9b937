/*
 * Builds the form pieces the task editors share: framed sections, labels, switches, replaceable
 * folder and file pickers, and a pair of field lists. Apart from editorSwitch, which adds to the
 * layout it is given, the label and frame factories return widgets without a parent, so the caller
 * must put them into a layout. FieldPairLists holds no model: clicks, drags and buttons become
 * signals, the owner changes its own data and hands fresh rows to setRows. The pickers sit in
 * process-wide statics, so a replacement stays in force until it is set again.
 */
#include "editors/editor_widgets.h"

#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

// The frame owns the layout and column only receives a pointer to it, so that pointer is valid as
// long as the frame lives. It must not be null.
QFrame *editorSection(QVBoxLayout **column) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("editorSection"));
    // Limited to this object name because QLabel is a QFrame too: a plain QFrame rule would also
    // draw the border around the labels inside.
    frame->setStyleSheet(QStringLiteral("QFrame#editorSection { border: 1px solid %1; border-radius: 6px; }")
                             .arg(ThemeHelper::getPrimaryBorderColor().name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);
    *column = layout;
    return frame;
}

QLabel *editorBoldLabel(const QString &text) {
    auto *label = new QLabel(text);
    // Plain text keeps Qt from reading angle brackets in a field or task name as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel *editorNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont small = label->font();
    // Scaled from the label's own font instead of a fixed size: 10 pt becomes 9 pt.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    ThemeHelper::useSecondaryText(label);
    return label;
}

// Setting a text does not show the line; the owner has to switch the visibility along with it.
QLabel *editorErrorLine() {
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    label->hide();
    return label;
}

// The subtitle starts empty. The caller fills it or hides it, since an empty visible label still
// takes room in the layout.
EditorSwitch editorSwitch(const QString &text, QVBoxLayout *into) {
    EditorSwitch result;
    result.box = new QCheckBox(text);
    result.subtitle = editorNote(QString());
    into->addWidget(result.box);
    into->addWidget(result.subtitle);
    return result;
}

} // namespace kto


namespace kto {

namespace {
// Returned by reference so that the setter can assign to it. Until then the function is empty and
// tests false, which selects the platform dialog.
EditorPickers::FolderPicker &folderPicker() {
    static EditorPickers::FolderPicker picker;
    return picker;
}
EditorPickers::FilePicker &filePicker() {
    static EditorPickers::FilePicker picker;
    return picker;
}
} // namespace

QString EditorPickers::pickFolder(QWidget *parent, const QString &title) {
    if (folderPicker())
        return folderPicker()(parent, title);
    return FileDialogs::existingFolder(parent, title);
}

// Qt expects the filters in one string split by two semicolons: "Shell scripts (*.sh)" and "All
// files (*)" become "Shell scripts (*.sh);;All files (*)".
QString EditorPickers::pickFile(QWidget *parent, const QString &title, const QStringList &nameFilters) {
    if (filePicker())
        return filePicker()(parent, title, nameFilters);
    return FileDialogs::openFileName(parent, title, QString(), nameFilters.join(QStringLiteral(";;")));
}

// Setting an empty function brings the platform dialog back.
void EditorPickers::setFolderPicker(FolderPicker picker) { folderPicker() = std::move(picker); }
void EditorPickers::setFilePicker(FilePicker picker) { filePicker() = std::move(picker); }

} // namespace kto

#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

namespace kto {

FieldPairLists::FieldPairLists(const QString &availableTitle, const QString &chosenTitle, const QString &emptyAvailable,
                               const QString &emptyChosen, int listHeight, QWidget *parent)
    : QWidget(parent), emptyAvailable_(emptyAvailable), emptyChosen_(emptyChosen) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *selectAll = selectAll_ = new QPushButton(QStringLiteral("Select All"));
    selectAll->setObjectName(QStringLiteral("fieldsSelectAll"));
    auto *deselectAll = deselectAll_ = new QPushButton(QStringLiteral("Deselect All"));
    deselectAll->setObjectName(QStringLiteral("fieldsDeselectAll"));
    for (QPushButton *button : {selectAll, deselectAll}) {
        button->setProperty("flat", true);
        actions->addWidget(button);
    }
    column->addLayout(actions);
    auto *row = new QHBoxLayout;
    // Both sides get the same stretch, so the two lists share the width equally.
    auto makeList = [&](const QString &title, const char *name) {
        auto *side = new QVBoxLayout;
        side->addWidget(editorBoldLabel(title));
        auto *list = new QListWidget;
        list->setObjectName(QString::fromLatin1(name));
        list->setFixedHeight(listHeight);
        list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                                .arg(ThemeHelper::getPrimaryBorderColor().name()));
        side->addWidget(list);
        row->addLayout(side, 1);
        return list;
    };
    available_ = makeList(availableTitle, "availableFields");
    chosen_ = makeList(chosenTitle, "chosenFields");
    // InternalMove accepts only drags that start in this list, so a drop can reorder rows but not
    // bring in foreign ones.
    chosen_->setDragDropMode(QAbstractItemView::InternalMove);
    chosen_->setDefaultDropAction(Qt::MoveAction);
    column->addLayout(row);
    connect(selectAll, &QPushButton::clicked, this, &FieldPairLists::selectAllRequested);
    connect(deselectAll, &QPushButton::clicked, this, &FieldPairLists::deselectAllRequested);
    // Handled after the click: the owner redraws the lists, which must not happen under the item's signal.
    connect(available_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        // The name is copied out now because setRows may have deleted the item by the time the
        // queued call runs.
        const QString name = item->data(Qt::UserRole).toString();
        QMetaObject::invokeMethod(
            this, [this, name] { emit addRequested(name); }, Qt::QueuedConnection);
    });
    connect(chosen_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        // Removal goes by position, not by name, and the row is looked up while the item still
        // exists.
        const int row = chosen_->row(item);
        QMetaObject::invokeMethod(
            this, [this, row] { emit removeRequested(row); }, Qt::QueuedConnection);
    });
    // Emitted directly, while the drop is still under way, so a receiver must put off calling
    // setRows. Dragging the first of three rows below the last gives from 0 and to 3.
    connect(
        chosen_->model(), &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex &, int start, int, const QModelIndex &, int to) { emit moveRequested(start, to); });
}

// Replaces both lists completely. Clearing deletes the old items, so item pointers kept from
// before are invalid afterwards.
void FieldPairLists::setRows(const QList<Row> &available, const QList<Row> &chosen) {
    available_->clear();
    chosen_->clear();
    const QColor add = ThemeHelper::getSuccessColor();
    const QColor remove = ThemeHelper::getErrorColor();
    for (const Row &row : available) {
        // Constructing the item with the list appends it and gives the list ownership.
        auto *item = new QListWidgetItem(MaterialIcons::icon(QStringLiteral("add_circle"), add), row.label, available_);
        item->setData(Qt::UserRole, row.name);
        // Tooltips are read here, so a later setTooltips shows only after the next setRows.
        item->setToolTip(addTip_);
    }
    for (const Row &row : chosen) {
        auto *item =
            new QListWidgetItem(MaterialIcons::icon(QStringLiteral("remove_circle"), remove), row.label, chosen_);
        item->setData(Qt::UserRole, row.name);
        item->setToolTip(removeTip_);
    }
    auto placeholder = [](QListWidget *list, const QString &text) {
        auto *item = new QListWidgetItem(text, list);
        // Without flags the row can't be selected or dragged, and the click handlers use the same
        // mark to ignore it.
        item->setFlags(Qt::NoItemFlags);
    };
    if (available.isEmpty())
        placeholder(available_, emptyAvailable_);
    if (chosen.isEmpty())
        placeholder(chosen_, emptyChosen_);
}

} // namespace kto
