/*
 * Builds one side of the join in a single pass over the model: the title, the key list outside
 * Quindle mode, then the list of fields to tick. Each click writes to the shared model first and
 * then emits changed(), so a listener already reads the new state. The pane does not refresh its
 * own widgets afterwards. A change that shows in more than the clicked row emits changed(true),
 * and the owner is expected to build a new pane from the model.
 */
#include "editors/join_side_pane.h"

#include "editors/join_editor_widgets.h"
#include "editors/join_table_editor_model.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/whole_row_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QString fieldRowText(const AclField &field) {
    return field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')');
}

} // namespace

JoinSidePane::JoinSidePane(JoinTableEditorModel &model, int side, QWidget *parent) : QWidget(parent), model_(model) {
    const JoinInputSide &input = model_.inputs().at(side);
    setObjectName(QStringLiteral("joinSide_%1").arg(side));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = joinBoldLabel(model_.tableTitle(side), joinSideColor(side));
    title->setObjectName(QStringLiteral("joinSideTitle_%1").arg(side));
    title->setWordWrap(true);
    column->addWidget(title);
    // In Quindle mode JoinTableEditor puts a condition section above both sides instead of these
    // key lists.
    if (!model_.quindleMode())
        column->addWidget(buildKeySelector(side));
    auto *heading = new QHBoxLayout;
    heading->addWidget(joinBoldLabel(model_.fieldListHeading()));
    heading->addStretch();
    auto *all = new QPushButton(QStringLiteral("Select All"));
    all->setObjectName(QStringLiteral("joinSelectAll_%1").arg(side));
    all->setProperty("flat", true);
    auto *none = new QPushButton(QStringLiteral("Clear All"));
    none->setObjectName(QStringLiteral("joinClearAll_%1").arg(side));
    none->setProperty("flat", true);
    // This changes the model alone and leaves the ticks in the list as they were, so it needs the
    // redraw to show them.
    connect(all, &QPushButton::clicked, this, [this, side] {
        model_.selectAllFields(side);
        emit changed(true);
    });
    connect(none, &QPushButton::clicked, this, [this, side] {
        model_.clearAllFields(side);
        emit changed(true);
    });
    heading->addWidget(all);
    heading->addWidget(none);
    column->addLayout(heading);
    if (input.fields.isEmpty()) {
        column->addWidget(joinMutedLabel(QStringLiteral("No fields available")));
        return;
    }
    auto *list = new WholeRowList(200);
    list->setObjectName(QStringLiteral("joinFields_%1").arg(side));
    for (const AclField &field : input.fields) {
        auto *item = new QListWidgetItem(fieldRowText(field), list);
        item->setToolTip(item->text()); // a long name ends in an ellipsis
        item->setData(Qt::UserRole, field.name());
        // Without Qt::ItemIsSelectable a row can be ticked but not highlighted.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(model_.isFieldSelected(side, field.name()) ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the rows are filled, because itemChanged fires for any change to an item's
    // data: the tooltip and ticks set above would otherwise toggle fields in the model. The
    // clicked row already shows its new tick, so no redraw is asked for.
    connect(list, &QListWidget::itemChanged, this, [this, side](QListWidgetItem *item) {
        model_.toggleField(side, item->data(Qt::UserRole).toString());
        emit changed(false);
    });
    column->addWidget(list);
}

// Returns a widget without a parent, which the constructor's layout takes over.
QWidget *JoinSidePane::buildKeySelector(int side) {
    const JoinInputSide &input = model_.inputs().at(side);
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    if (input.fields.isEmpty()) {
        auto *none = joinMutedLabel(QStringLiteral("No fields available for keys"));
        column->addWidget(none);
        return widget;
    }
    column->addWidget(joinBoldLabel(model_.keyFieldsLabel(side), joinSideColor(side)));
    auto *list = new WholeRowList(100);
    list->setObjectName(QStringLiteral("joinKeys_%1").arg(side));
    if (model_.keyCountMismatch())
        list->setStyleSheet(
            QStringLiteral("QListWidget { border: 1px solid %1; }").arg(ThemeHelper::getErrorColor().name()));
    const QStringList keys = model_.keys(side);
    for (const AclField &field : input.fields) {
        auto *item = new QListWidgetItem(fieldRowText(field), list);
        item->setToolTip(item->text()); // a long name ends in an ellipsis
        item->setData(Qt::UserRole, field.name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(keys.contains(field.name()) ? Qt::Checked : Qt::Unchecked);
        if (keys.contains(field.name()))
            item->setIcon(MaterialIcons::icon(QStringLiteral("vpn_key"), joinSideColor(side)));
    }
    // As with the field list, the connection must follow the filling, here also because setIcon
    // counts as a change. A key tick affects the row's icon, the Keys line and the mismatch
    // border, hence the redraw.
    connect(list, &QListWidget::itemChanged, this, [this, side](QListWidgetItem *item) {
        model_.toggleKey(side, item->data(Qt::UserRole).toString());
        emit changed(true);
    });
    column->addWidget(list);
    // The rows follow the input's field order, while this line follows the order of the model's
    // key list.
    if (!keys.isEmpty())
        column->addWidget(joinMutedLabel(QStringLiteral("Keys: ") + keys.join(QStringLiteral(", "))));
    return widget;
}

} // namespace kto
