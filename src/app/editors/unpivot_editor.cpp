/*
 * Builds the editing view for a task that turns columns into rows, and opens it in a dialog. The
 * view owns an UnpivotEditorModel; two choosers, two name fields and two check boxes write
 * straight into it. Field and name edits then run refresh(), which derives the lists, the
 * mixed-type notice, the inferred type and the validation message from the model, before changed()
 * is emitted. The check boxes emit changed() without a refresh.
 */
#include "editors/unpivot_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *hint(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

// Makes a notice whose text, fill and border share the theme's warning colour. The fill uses alpha
// 26 of 255, about 10%, and the border 77, about 30%. Each arg() call replaces the lowest
// remaining placeholder wherever it occurs, so red, green and blue are given once but land in both
// rgba() values: a colour of 255, 152, 0 gives rgba(255,152,0,26) and rgba(255,152,0,77).
QLabel *orangeBox(const QString &name, const QString &text) {
    const QColor orange = ThemeHelper::getWarningColor();
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: rgba(%2,%3,%4,26); border: 1px solid rgba(%2,%3,%4,77); "
                       "border-radius: 4px; padding: 8px;")
            .arg(orange.name())
            .arg(orange.red())
            .arg(orange.green())
            .arg(orange.blue()));
    return label;
}

} // namespace

// Widgets are created in the order they appear in the column. The chooser callbacks are attached
// near the end, and the closing refresh() needs all the member widgets in place.
UnpivotEditor::UnpivotEditor(UnpivotEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("unpivotEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        hint(QStringLiteral("Convert columns into rows. Select fields to keep as detail, fields to unpivot, "
                            "and name the new attribute and value columns.")));
    column->addWidget(analysisSectionTitle(QStringLiteral("Keep as Detail (stay as columns)"), 12));
    column->addWidget(hint(QStringLiteral("These fields will be repeated on every output row.")));
    detail_ = new AnalysisFieldChooser(QStringLiteral("unpivotDetail"),
                                       {.rightTitle = QStringLiteral("Selected Detail Fields"),
                                        .rightEmpty = QStringLiteral("No detail fields selected")},
                                       180);
    column->addWidget(detail_);
    column->addWidget(analysisSectionTitle(QStringLiteral("Fields to Unpivot (convert to rows)"), 12));
    column->addWidget(hint(QStringLiteral("These columns will become attribute + value pairs.")));
    unpivot_ = new AnalysisFieldChooser(QStringLiteral("unpivotFields"),
                                        {.rightTitle = QStringLiteral("Selected Unpivot Fields"),
                                         .rightEmpty = QStringLiteral("No unpivot fields selected")},
                                        180);
    column->addWidget(unpivot_);
    mixed_ = orangeBox(QStringLiteral("unpivotMixedTypes"),
                       QStringLiteral("Selected unpivot fields have mixed data "
                                      "types. The value column will be stored as String."));
    column->addWidget(mixed_);
    // Adds a titled text field bound to one string of the model and returns its help label, so
    // that a caller can change the help later. The value argument has to be a member of model_:
    // the edit handler keeps a reference to it long after this helper has returned.
    const auto nameField = [&](const QString &title, const QString &help, const QString &name,
                               const QString &placeholder, QString &value) {
        column->addWidget(analysisSectionTitle(title, 12));
        QLabel *helpLabel = hint(help);
        column->addWidget(helpLabel);
        column->addWidget(new QLabel(QStringLiteral("Column name")));
        auto *field = new QLineEdit(value);
        field->setObjectName(name);
        field->setPlaceholderText(placeholder);
        // textEdited fires for user typing but not for setText(). refresh() does not write to the
        // field, so the cursor stays where the user left it.
        connect(field, &QLineEdit::textEdited, this, [this, &value](const QString &text) {
            value = text;
            refresh();
            emit changed();
        });
        column->addWidget(field);
        return helpLabel;
    };
    nameField(QStringLiteral("New Attribute Column"),
              QStringLiteral("This column will contain the names of the unpivoted fields. Type is always String."),
              QStringLiteral("unpivotAttribute"), QStringLiteral("e.g. Month, Employee, Metric"),
              model_.attributeColumn);
    // The help text starts empty because it includes the inferred type, which refresh() fills in
    // through valueHint_. The attribute column's help is fixed, so its returned label is not kept.
    valueHint_ = nameField(QStringLiteral("New Value Column"), QString(), QStringLiteral("unpivotValue"),
                           QStringLiteral("e.g. Sales, Hours, Value"), model_.valueColumn);
    column->addWidget(analysisSectionTitle(QStringLiteral("Options"), 12));
    // Adds a check box bound to one flag of the model. As with nameField, the flag must belong to
    // model_, since the handler holds a reference to it.
    const auto option = [&](const QString &text, const QString &subtitle, const QString &name, bool &value) {
        auto *box = new QCheckBox(text);
        box->setObjectName(name);
        // Done before connecting, so that loading the stored flag does not count as a change.
        box->setChecked(value);
        connect(box, &QCheckBox::toggled, this, [this, &value](bool on) {
            value = on;
            emit changed();
        });
        column->addWidget(box);
        QLabel *line = hint(subtitle);
        line->setContentsMargins(24, 0, 0, 0);
        column->addWidget(line);
    };
    option(QStringLiteral("Skip NULL / empty values"),
           QStringLiteral("Omit rows where the unpivoted value is null or blank."), QStringLiteral("unpivotSkipNulls"),
           model_.skipNulls);
    option(QStringLiteral("Pre-sort by detail fields"),
           QStringLiteral("Order output by detail columns, then attribute name."), QStringLiteral("unpivotPresort"),
           model_.presort);
    // Created without text; refresh() supplies the validation message and decides whether the box
    // shows.
    message_ = orangeBox(QStringLiteral("unpivotMessage"), QString());
    column->addWidget(message_);
    column->addStretch();

    // The shared tail of the six chooser callbacks. Each callback captures its own copy, because
    // this local is gone when the constructor returns. It runs after the model call, so refresh()
    // sees the new lists.
    const auto redraw = [this] {
        refresh();
        emit changed();
    };
    detail_->onAdd = [this, redraw](const QString &name) { model_.addDetail(name), redraw(); };
    detail_->onRemove = [this, redraw](int index) { model_.removeDetail(index), redraw(); };
    detail_->onMove = [this, redraw](int from, int to) { model_.reorderDetail(from, to), redraw(); };
    unpivot_->onAdd = [this, redraw](const QString &name) { model_.addUnpivot(name), redraw(); };
    unpivot_->onRemove = [this, redraw](int index) { model_.removeUnpivot(index), redraw(); };
    unpivot_->onMove = [this, redraw](int from, int to) { model_.reorderUnpivot(from, to), redraw(); };
    // Fills the choosers and settles the visibility of both notices for the initial model, before
    // any edit takes place.
    refresh();
}

// Brings what depends on the model's fields and names up to date. It emits nothing, so it can be
// called from the constructor and from handlers that emit changed() themselves.
void UnpivotEditor::refresh() {
    QList<AnalysisFieldChooser::Row> available, detail, unpivot;
    for (const AclField &field : model_.availableFields())
        available.append({field.name(), field.type()});
    for (const QString &name : model_.detailFields())
        detail.append({name, model_.fieldType(name)});
    for (const QString &name : model_.unpivotFields())
        unpivot.append({name, model_.fieldType(name)});
    // Both choosers receive the same available list, so a change made in one also updates what the
    // other offers.
    detail_->setRows(available, detail);
    unpivot_->setRows(available, unpivot);
    mixed_->setVisible(model_.hasMixedUnpivotTypes());
    // The whole sentence is set again each time, because the inferred type can change with the
    // selected unpivot fields.
    valueHint_->setText(
        QStringLiteral("This column will contain the values from the unpivoted fields. Inferred type: ") +
        model_.inferredValueType());
    const QString message = model_.validationMessage();
    message_->setText(message);
    // An empty message means there is nothing to report, and hiding the label avoids leaving an
    // empty coloured box in the column.
    message_->setVisible(!message.isEmpty());
}

// Returns without opening anything when the session has no current task. The view works on its own
// model, built here from the task's values.
void showUnpivotEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new UnpivotEditor(UnpivotEditorModel(task->name, task->inputData, task->getPrimaryInputFields()));
    runTaskEditorDialog(session, view, {.maxWidth = 820, .heightFraction = 0.9, .gap = 8},
                        QStringLiteral("unpivotEditorDialog"));
}

} // namespace kto
