#include "viewer/unified_table_viewer.h"

#include "project/duckdb_manager.h"
#include "viewer/table_viewer_cell_filter.h"
#include "viewer/table_viewer_menus.h"
#include "viewer/table_viewer_model.h"
#include "viewer/viewer_where_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTextEdit>
#include <QTableView>

namespace kto {

void UnifiedTableViewer::setBarText(const QString &text) {
    suppressWhereListener_ = true;
    whereText_->setValue(TextFieldValue{text, int(text.size()), int(text.size())});
    lastWhereText_ = text;
    suppressWhereListener_ = false;
}

// The rich formula field of the WHERE bar: autocomplete, placeholder pills and F2 over the table's fields
// and the host's variables.
FormulaRichField::Options UnifiedTableViewer::whereFieldOptions() const {
    FormulaRichField::Options where;
    where.hintText = QString::fromUtf8("SQL WHERE clause — Enter to apply, Tab to insert, F2 for fields/variables");
    where.textInputAction = FormulaTextInputAction::done;
    where.compact = true;
    auto *self = const_cast<UnifiedTableViewer *>(this);
    where.onSubmitted = [self](const QString &) { self->submitWhereBar(); };
    where.database = &database_;
    where.fields = f2Fields();
    where.variables = options_.f2InsertVariables;
    const QString path = database_.projectPath().trimmed();
    if (!path.isEmpty())
        where.projectPath = path;
    return where;
}

void UnifiedTableViewer::refreshWhereFieldOptions() { whereBar_->field()->setOptions(whereText_, whereFieldOptions()); }

FormulaRichField *UnifiedTableViewer::whereField() const { return whereBar_->field(); }

QWidget *UnifiedTableViewer::whereEdit() const { return whereBar_->field()->textField(); }

// Typing takes the invalid marking away at once; text set by the viewer itself does not.
void UnifiedTableViewer::onWhereTextChanged() {
    if (suppressWhereListener_ || whereText_->text() == lastWhereText_)
        return;
    lastWhereText_ = whereText_->text();
    if (state_.whereDraftInvalid()) {
        state_.setWhereDraftInvalid(false);
        refreshChrome();
    }
}

// What F2 offers: the producing task's fields when the host gave them, else one field per column.
QList<AclField> UnifiedTableViewer::f2Fields() const {
    if (!options_.f2InsertFields.isEmpty())
        return options_.f2InsertFields;
    QList<AclField> fields;
    for (const ViewerColumn &column : model_->columns())
        fields.append(
            AclField(column.name,
                     column.type.isEmpty() ? QStringLiteral("UNKNOWN") : normalizeAclFieldCategory(column.type), 0, 0));
    return fields;
}

void UnifiedTableViewer::submitWhereBar() {
    const QString text = whereText_->text().trimmed();
    if (text.isEmpty()) {
        state_.setWhereDraftInvalid(false);
        if (state_.clearFilters())
            reload();
        else
            publishWhere();
        refreshChrome();
        return;
    }
    if (text == state_.whereBody()) {
        state_.setWhereDraftInvalid(false);
        publishWhere();
        refreshChrome();
        return;
    }
    validateWhere(text, [this, text] {
        state_.applyWhere(text);
        filterJustApplied_ = true;
        reload();
    });
}

void UnifiedTableViewer::validateWhere(const QString &text, const std::function<void()> &accepted) {
    const QString table = state_.table();
    model_->validate(table, text, [this, table, accepted](const std::optional<QString> &refusal) {
        if (table != state_.table())
            return;
        if (refusal) {
            state_.setWhereDraftInvalid(true);
            refreshChrome();
            return;
        }
        accepted();
    });
}

void UnifiedTableViewer::clearFilters() {
    if (!state_.clearFilters())
        return;
    setBarText({});
    reload();
}

void UnifiedTableViewer::copyFilter() {
    const QString body = state_.whereBody().trimmed();
    if (body.isEmpty())
        return;
    QApplication::clipboard()->setText(body);
    showNotice(QStringLiteral("Filter copied to clipboard"), false);
}

void UnifiedTableViewer::promoteFilter() {
    if (!promote_)
        return;
    const QString text = whereText_->text().trimmed();
    if (text.isEmpty()) {
        showNotice(QStringLiteral("Enter a filter to add to the Extract task."), false);
        return;
    }
    const QString table = state_.table();
    validateWhere(text, [this, table, text] {
        if (!promote_)
            return;
        promote_(text, [self = QPointer<UnifiedTableViewer>(this), table](bool taken) {
            if (!self || !taken || table != self->state_.table())
                return;
            self->state_.clearFilters();
            self->setBarText({});
            self->publishWhere();
            self->reload();
        });
    });
}

bool UnifiedTableViewer::addCellFilter(qint64 row, int column, const QString &op, bool replace) {
    if (!readsBySql() || column < 0 || column >= model_->columns().size())
        return false;
    const std::optional<QVariant> value = model_->rawValue(row, column);
    if (!value)
        return false;
    const TableViewerCellFilter filter = TableViewerCellFilter::make(model_->columns().at(column), *value, op);
    if (!filter.notice.isEmpty())
        showNotice(filter.notice, filter.noticeIsError);
    if (!filter.condition)
        return false;
    state_.addCondition(*filter.condition, replace);
    setBarText(state_.whereBody());
    publishWhere();
    reload();
    return true;
}

void UnifiedTableViewer::showCellMenu(const QPoint &globalPos, const QModelIndex &index) {
    grid_->setCurrentIndex(index);
    if (!options_.showFilterBar || !readsBySql() || !model_->rawValue(model_->absoluteRow(index.row()), index.column()))
        return;
    bool replace = false;
    if (state_.hasActiveFilter()) {
        const std::optional<bool> answer = TableViewerMenus::askReplaceFilter(this);
        if (!answer)
            return;
        replace = *answer;
    }
    const QString op = TableViewerMenus::cellFilterOperator(this, globalPos, model_->columns().at(index.column()));
    if (op.isEmpty())
        return;
    addCellFilter(model_->absoluteRow(index.row()), index.column(), op, replace);
}

} // namespace kto
