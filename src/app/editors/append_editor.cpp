/*
 * Lets the user set the order in which the connected input tables are appended and whether the
 * source-table parameter is added. The constructor fills a draggable list and a checkbox from the
 * model it owns. Each drop and each toggle is written to that model first and then announced with
 * changed(), so a listener that reads editorModel() sees the new state. showAppendEditor builds
 * the model from the session's task and flow and runs the editor in a dialog.
 */
#include "editors/append_editor.h"

#include "builder/builder_controller.h"
#include "editors/editor_widgets.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kto {

AppendEditor::AppendEditor(AppendEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("appendEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(editorBoldLabel(QStringLiteral("Tables to Append:")));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("appendTables"));
    list->setFixedHeight(300);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                            .arg(ThemeHelper::getPrimaryBorderColor().name()));
    const QIcon handle = MaterialIcons::icon(QStringLiteral("drag_indicator"), ThemeHelper::getSecondaryTextColor());
    for (const AppendEditorModel::Row &row : model_.rows()) {
        auto *item = new QListWidgetItem(handle, row.label, list);
        QFont medium = item->font();
        medium.setWeight(QFont::Medium);
        item->setFont(medium);
        item->setToolTip(QStringLiteral("Drag to change the append order"));
    }
    // With no inputs, one centred placeholder without item flags stands in for the tables.
    // Dragging is switched on only in the other branch, so the placeholder never reaches
    // reorder().
    if (model_.rows().isEmpty()) {
        auto *empty = new QListWidgetItem(QStringLiteral("No input tables connected"), list);
        empty->setFlags(Qt::NoItemFlags);
        empty->setTextAlignment(Qt::AlignCenter);
        QFont italic = empty->font();
        italic.setItalic(true);
        empty->setFont(italic);
    } else {
        list->setDragDropMode(QAbstractItemView::InternalMove);
        list->setDefaultDropAction(Qt::MoveAction);
    }
    // Qt gives the target as the row before which the moved row lands, counted before the move:
    // dragging the first of three tables to the end gives start 0 and to 3, not 2. The list
    // already shows its new order here, so only the model has to follow.
    connect(list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                model_.reorder(start, to);
                emit changed();
            });
    column->addWidget(list);
    auto *flagRow = new QHBoxLayout;
    auto *flag = new QCheckBox(QStringLiteral("Include SOURCETABLE parameter"));
    flag->setObjectName(QStringLiteral("appendSourceTable"));
    flag->setChecked(model_.includeSourceTable());
    // Connected after setChecked, so showing the stored flag does not count as an edit.
    connect(flag, &QCheckBox::toggled, this, [this](bool on) {
        model_.setIncludeSourceTable(on);
        emit changed();
    });
    auto *info = new QLabel;
    info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info_outline"), 18, ThemeHelper::getSecondaryTextColor()));
    info->setToolTip(
        QStringLiteral("When checked, this adds the SOURCETABLE parameter to the ACL command which will include "
                       "information about the source table in the output."));
    flagRow->addWidget(flag);
    flagRow->addWidget(info);
    flagRow->addStretch();
    column->addLayout(flagRow);
    column->addStretch();
}

void showAppendEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    auto *editor = new AppendEditor(
        AppendEditorModel(task.name, task.inputData, task.inputConnections, session.controller().flow().tasks));
    runTaskEditorDialog(session, editor, {.maxWidth = 600, .heightFraction = 0.8, .gap = 0, .minWidth = 520},
                        QStringLiteral("appendEditorDialog"));
}

} // namespace kto
