/*
 * Builds the form for an extract: filter, record count, field choice, output table and temporary
 * view. The model holds the state. A user action writes to it, then redraws what depends on it
 * through refresh() or refreshFieldLists(), and emits changed(). Redrawing goes the other way,
 * from model to widgets, with the switches' signals blocked so that it does not count as an edit.
 * The function at the end fills a model from the session's task and runs the form in a dialog.
 */
#include "editors/extract_data_editor.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/task_filter_field.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/list_row_reorder.h"
#include "widgets/material_icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The button is returned without a parent and gets one when the layout it is put in belongs to a
// widget. The name is read as Latin-1, so keep it to plain characters.
QPushButton *smallButton(const QString &text, const char *name) {
    auto *button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("flat", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Creates the widgets section by section, then stores in sync_ the step that sets them from the
// model, and runs it once. An embedded editor gets the filter, records and fields sections but
// neither the output table nor the temporary view section.
ExtractDataEditor::ExtractDataEditor(ExtractDataEditorModel model, const QList<TaskScalarVariable> &variables,
                                     bool embedded, const QString &projectPath, DuckDbManager *database,
                                     QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)), variables_(variables) {
    setObjectName(QStringLiteral("extractDataEditor"));
    // Used for the F2 pickers of the plain line edits; the filter field takes the same path and
    // database one by one.
    const FieldVariablePickerProject project{projectPath, database};
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Filter.
    QVBoxLayout *box;
    // box is shared by all sections: each editorSection() call points it at the new section's
    // layout, and what is added next lands there. Moving an addWidget() past the next call would
    // put the widget in the wrong section.
    column->addWidget(editorSection(&box));
    box->addWidget(editorBoldLabel(QStringLiteral("Filter Expression:")));
    box->addWidget(editorNote(
        QStringLiteral("Type a formula (e.g. AMOUNT > 1000), or press F2 for a list of fields and variables.")));
    box->addWidget(taskFilterField(
        this, {.objectName = QStringLiteral("extractFilter"),
               .text = model_.expression(),
               .onChange =
                   [this](const QString &text) {
                       model_.setExpression(text);
                       emit changed();
                   },
               .picker = {.fields = model_.inputFields(),
                          .variables = variables_,
                          .projectPath = projectPath,
                          .database = database},
               .lines = 2,
               .plainHint = QStringLiteral(
                   "Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables.")}));

    // Records.
    column->addWidget(editorSection(&box));
    // The switch and the "Extract first" row exclude each other: sync_ shows the row only while
    // the switch is off.
    const EditorSwitch records = editorSwitch(QStringLiteral("Extract all records"), box);
    records.box->setObjectName(QStringLiteral("extractAllRecords"));
    records.subtitle->setText(QStringLiteral("Every matching record is included."));
    auto *firstRow = new QWidget;
    auto *firstLayout = new QHBoxLayout(firstRow);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->addWidget(new QLabel(QStringLiteral("Extract first")));
    auto *count = new QLineEdit(model_.firstCount());
    count->setObjectName(QStringLiteral("extractFirstCount"));
    count->setFixedWidth(200);
    count->setAlignment(Qt::AlignCenter);
    count->setPlaceholderText(QStringLiteral("e.g. 100 or F2 for variable"));
    FieldVariableF2Scope::attach(
        count, FieldVariableF2Scope::Options{.fields = model_.inputFields(), .variables = variables_}.with(project));
    firstLayout->addWidget(count);
    firstLayout->addWidget(new QLabel(QStringLiteral("transactions")));
    firstLayout->addStretch();
    box->addWidget(firstRow);
    // The count is passed on as text, not as a number, because the field also takes a variable. No
    // refresh() is needed, since no other widget depends on it.
    connect(count, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setFirstCount(text);
        emit changed();
    });
    // refresh() comes after the model is set, as it reads the model and not the switch to decide
    // whether the count row shows.
    connect(records.box, &QCheckBox::toggled, this, [this](bool on) {
        model_.setAllRecords(on);
        refresh();
        emit changed();
    });

    // Fields.
    column->addWidget(editorSection(&box));
    const EditorSwitch fields = editorSwitch(QStringLiteral("Extract all fields"), box);
    fields.box->setObjectName(QStringLiteral("extractAllFields"));
    fields.subtitle->setText(QStringLiteral("All columns from the input table are included."));
    auto *lists = new QWidget;
    auto *listsRow = new QHBoxLayout(lists);
    listsRow->setContentsMargins(0, 0, 0, 0);
    // The list pointer is taken by reference, so this is where available_ and chosen_ get their
    // widgets. Both calls must come before the connects on these lists and before the first
    // refreshFieldLists(). The equal stretch gives both sides the same share of the width.
    auto addList = [&](const QString &title, QPushButton *action, QListWidget *&list, const char *name) {
        auto *side = new QVBoxLayout;
        auto *head = new QHBoxLayout;
        head->addWidget(editorBoldLabel(title));
        head->addStretch();
        head->addWidget(action);
        side->addLayout(head);
        list = new QListWidget;
        list->setObjectName(QString::fromLatin1(name));
        list->setFixedHeight(180);
        list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                                .arg(ThemeHelper::getPrimaryBorderColor().name()));
        side->addWidget(list);
        listsRow->addLayout(side, 1);
    };
    QPushButton *selectAll = smallButton(QStringLiteral("Select All"), "extractSelectAll");
    QPushButton *deselectAll = smallButton(QStringLiteral("Deselect All"), "extractDeselectAll");
    addList(QStringLiteral("Available Fields:"), selectAll, available_, "extractAvailableFields");
    addList(QStringLiteral("Fields to Extract:"), deselectAll, chosen_, "extractChosenFields");
    ListRowReorder::install(chosen_); // dragged into order as the other editors' chosen fields are
    box->addWidget(lists);
    // The lists are filled again as well as shown or hidden, so they match the selection the model
    // holds after the switch.
    connect(fields.box, &QCheckBox::toggled, this, [this](bool on) {
        model_.setAllFields(on);
        refreshFieldLists();
        refresh();
        emit changed();
    });
    connect(selectAll, &QPushButton::clicked, this, [this] {
        model_.selectAll();
        refreshFieldLists();
        emit changed();
    });
    connect(deselectAll, &QPushButton::clicked, this, [this] {
        model_.deselectAll();
        refreshFieldLists();
        emit changed();
    });
    // The lists are redrawn after the click, not under the item's own signal.
    connect(available_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        // The name is copied out now because refreshFieldLists() clears the list, which deletes
        // this item; the queued call must not hold the item pointer.
        const QString name = item->data(Qt::UserRole).toString();
        // With the editor as context object, a queued call still waiting when the editor is
        // destroyed is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                model_.addField(name);
                refreshFieldLists();
                emit changed();
            },
            Qt::QueuedConnection);
    });
    connect(chosen_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The placeholder row of an empty list has no flags and carries no field name, so a click
        // on it must not reach removeField().
        if (item->flags() == Qt::NoItemFlags)
            return;
        const QString name = item->data(Qt::UserRole).toString();
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                model_.removeField(name);
                refreshFieldLists();
                emit changed();
            },
            Qt::QueuedConnection);
    });
    // A drag inside the chosen list: the row's old place and the gap it went to, counted before the move.
    connect(chosen_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                // With rows A, B, C, dragging A to the end arrives as start 0 and row 3, not as
                // the final index 2; dragging C to the top arrives as start 2 and row 0. The
                // widget already shows the new order, so the lists are not filled again.
                model_.moveField(start, row);
                emit changed();
            });

    // Output table.
    QWidget *outputSection = nullptr;
    QWidget *tempSection = nullptr;
    QCheckBox *autoNumberBox = nullptr;
    QLabel *autoSubtitle = nullptr;
    QLabel *modeText = nullptr;
    QLabel *appendNote = nullptr;
    QRadioButton *replace = nullptr;
    QRadioButton *appendChoice = nullptr;
    QLabel *tableRequired = nullptr;
    QWidget *nameRow = nullptr;
    if (model_.showsOutputTableSection() && !embedded) {
        outputSection = editorSection(&box);
        column->addWidget(outputSection);
        // Only this mode offers Replace and Append; otherwise the section has just the auto-number
        // switch and the table name.
        if (model_.quindleMode()) {
            box->addWidget(editorBoldLabel(QStringLiteral("Output mode")));
            modeText = editorNote(QString());
            box->addWidget(modeText);
            auto *choice = new QHBoxLayout;
            replace = new QRadioButton(QStringLiteral("Replace table"));
            replace->setObjectName(QStringLiteral("extractReplace"));
            replace->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), ThemeHelper::getPrimaryTextColor()));
            appendChoice = new QRadioButton(QStringLiteral("Append to table"));
            appendChoice->setObjectName(QStringLiteral("extractAppend"));
            appendChoice->setIcon(
                MaterialIcons::icon(QStringLiteral("playlist_add"), ThemeHelper::getPrimaryTextColor()));
            auto *group = new QButtonGroup(this);
            group->addButton(replace);
            group->addButton(appendChoice);
            choice->addWidget(replace);
            choice->addWidget(appendChoice);
            choice->addStretch();
            box->addLayout(choice);
            appendNote = editorNote(
                QStringLiteral("Append is unavailable for temporary views — output replaces the view each run."));
            box->addWidget(appendNote);
            // One connection covers both buttons: the group is exclusive, so choosing Replace
            // unchecks Append and arrives here as false.
            connect(appendChoice, &QRadioButton::toggled, this, [this](bool on) {
                // When the model already agrees there is nothing to store, and no change is
                // reported.
                if (on == model_.append())
                    return;
                model_.setAppend(on);
                refresh();
                emit changed();
            });
            tableRequired = editorBoldLabel(QStringLiteral("Table name (required)"));
            box->addWidget(tableRequired);
        }
        const EditorSwitch autoNumber = editorSwitch(QStringLiteral("Auto-number output table"), box);
        autoNumberBox = autoNumber.box;
        autoNumberBox->setObjectName(QStringLiteral("extractAutoNumber"));
        autoSubtitle = autoNumber.subtitle;
        // Turning this switch changes whether the name row is needed, hence the refresh().
        connect(autoNumberBox, &QCheckBox::toggled, this, [this](bool on) {
            model_.setAutoNumber(on);
            refresh();
            emit changed();
        });
        nameRow = new QWidget;
        auto *nameColumn = new QVBoxLayout(nameRow);
        nameColumn->setContentsMargins(0, 4, 0, 0);
        nameColumn->addWidget(new QLabel(QStringLiteral("Output table name")));
        // The text is set only here; sync_ shows or hides the row but does not write the name
        // again.
        auto *name = new QLineEdit(model_.outputTableName());
        name->setObjectName(QStringLiteral("extractOutputTableName"));
        name->setPlaceholderText(QStringLiteral("e.g. HighValueTransactions (F2 for variables)"));
        FieldVariableF2Scope::attach(
            name, FieldVariableF2Scope::Options{.fields = model_.inputFields(), .variables = variables_}.with(project));
        connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
            model_.setOutputTableName(text);
            emit changed();
        });
        nameColumn->addWidget(name);
        box->addWidget(nameRow);
    }
    QCheckBox *tempBox = nullptr;
    QLabel *tempSubtitle = nullptr;
    // This does not ask showsOutputTableSection(), so the temporary view section can exist without
    // the output table section. That is why sync_ tests tempBox apart from autoNumberBox.
    if (model_.quindleMode() && !embedded) {
        tempSection = editorSection(&box);
        column->addWidget(tempSection);
        const EditorSwitch temp = editorSwitch(QStringLiteral("Create as temporary view"), box);
        tempBox = temp.box;
        tempBox->setObjectName(QStringLiteral("extractTempView"));
        tempSubtitle = temp.subtitle;
        connect(tempBox, &QCheckBox::toggled, this, [this](bool on) {
            model_.setTempView(on);
            refresh();
            emit changed();
        });
    }
    column->addStretch();

    // Copies the local widget pointers as they are at this point, so it has to be assigned after
    // all the sections are built; any earlier, it would keep nulls. It must read the model only,
    // as it runs after every change that affects what is shown.
    sync_ = [=, this] {
        // Without the blockers, setChecked() would fire the toggled slots, which write to the
        // model, call refresh() again and emit changed().
        const QSignalBlocker a(records.box), b(fields.box);
        records.box->setChecked(model_.allRecords());
        records.subtitle->setVisible(model_.allRecords());
        firstRow->setVisible(!model_.allRecords());
        fields.box->setChecked(model_.allFields());
        fields.subtitle->setVisible(model_.allFields());
        lists->setVisible(!model_.allFields());
        if (autoNumberBox) {
            const QSignalBlocker c(autoNumberBox);
            // A temporary view overrules Append. With append and temp view both on, appending is
            // false: Replace is shown as checked and both buttons are disabled, while the model's
            // append flag is not touched here. Outside this mode it is false as well.
            const bool appending = model_.quindleMode() && model_.append() && !model_.tempView();
            autoNumberBox->setChecked(model_.autoNumber());
            autoNumberBox->setVisible(!appending);
            const QString quoted = QLatin1Char('"') + model_.taskName() + QLatin1Char('"');
            if (model_.quindleMode())
                autoSubtitle->setText(
                    model_.autoNumber()
                        ? QStringLiteral("Output is named ") + quoted +
                              QStringLiteral(" and is hidden / cleared at session end.")
                        : QStringLiteral("Output is saved with a custom name and persists across sessions."));
            else
                autoSubtitle->setText(
                    model_.autoNumber()
                        ? QStringLiteral("Output is named ") + quoted + QStringLiteral(" (ACL EXTRACT TO table).")
                        : QStringLiteral("Output is extracted to the custom filename / table name below."));
            autoSubtitle->setVisible(!appending);
            // Appending needs a named table, so the name row shows even if auto-number is on, and
            // the switch itself is hidden. With auto-number on and no appending, the row is
            // hidden.
            nameRow->setVisible(appending || !model_.autoNumber());
            // The two radio buttons, the append note and the required label are created together
            // with modeText, so this one test covers them all.
            if (modeText) {
                const QSignalBlocker d(replace), e(appendChoice);
                modeText->setText(appending
                                      ? QStringLiteral("Rows are added to a named table if it exists; created if it "
                                                       "does not. Columns must match or the run fails.")
                                      : QStringLiteral("Each run replaces the output table with the Extract result."));
                (appending ? appendChoice : replace)->setChecked(true);
                replace->setEnabled(!model_.tempView());
                appendChoice->setEnabled(!model_.tempView());
                appendNote->setVisible(model_.tempView());
                tableRequired->setVisible(appending);
            }
        }
        if (tempBox) {
            const QSignalBlocker f(tempBox);
            tempBox->setChecked(model_.tempView());
            tempSubtitle->setText(
                model_.tempView() ? QStringLiteral("Output is a TEMP VIEW for this session. Downstream tasks still use "
                                                   "this name; it is not a stored table.")
                                  : QStringLiteral("Output is a new table (default). Turn on for a lighter "
                                                   "session-only filter step."));
        }
    };
    // The first fill needs both lists and sync_ in place, so it comes last.
    refreshFieldLists();
    refresh();
}

// Calling an empty std::function throws, so the test makes a call before the constructor has set
// sync_ do nothing.
void ExtractDataEditor::refresh() {
    if (sync_)
        sync_();
}

// Fills both lists from scratch, so pointers to earlier items are dead after this call. It does
// not touch visibility, which is left to refresh().
void ExtractDataEditor::refreshFieldLists() {
    available_->clear();
    chosen_->clear();
    const QColor add = ThemeHelper::getSuccessColor();
    const QColor remove = ThemeHelper::getErrorColor();
    for (const AclField &field : model_.availableFields()) {
        auto *item = new QListWidgetItem(MaterialIcons::icon(QStringLiteral("add_circle"), add),
                                         field.name() + QStringLiteral(" (") + normalizeAclFieldCategory(field.type()) +
                                             QLatin1Char(')'),
                                         available_);
        // The click slots read the bare name from here, because the row text has the type added: a
        // field AMOUNT of category X shows as "AMOUNT (X)".
        item->setData(Qt::UserRole, field.name());
        item->setToolTip(QStringLiteral("Add to extract"));
    }
    // Rows follow the order of the selection, so a row number is also the position in the
    // selection. The drag slot passes row numbers straight to moveField() and depends on this.
    for (const QString &name : model_.selection()) {
        auto *item =
            new QListWidgetItem(MaterialIcons::icon(QStringLiteral("remove_circle"), remove),
                                name + QStringLiteral(" (") + model_.fieldType(name) + QLatin1Char(')'), chosen_);
        item->setData(Qt::UserRole, name);
        item->setToolTip(QStringLiteral("Remove from extract"));
    }
    if (model_.selection().isEmpty()) {
        auto *empty = new QListWidgetItem(QStringLiteral("No fields selected for extraction"), chosen_);
        // Without flags the row can be neither selected nor dragged, and the click slot uses this
        // to tell it from a field. It is added only when there are no field rows, so it does not
        // shift their numbers.
        empty->setFlags(Qt::NoItemFlags);
    }
}

// Needs a session with a task, which is dereferenced at once. The task's filter, selection and
// output table name are handed to the model in their stored form, and nothing is written back to
// the task here.
void showExtractDataEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    ExtractDataEditorModel model({.taskName = task.name,
                                  .storedFilter = task.filter,
                                  .storedSelection = task.inputData,
                                  .storedOutputTable = task.outputTableName,
                                  .inputFields = task.getPrimaryInputFields(),
                                  .quindleMode = session.mode() == AppMode::Quindle,
                                  .showOutputTableSection = true});
    // embedded is false, as true would leave out the output sections whatever the model says. The
    // editor gets the address of the session's manager, not a copy.
    auto *editor = new ExtractDataEditor(std::move(model), task.scalarVariables, false, session.projectDatabasePath(),
                                         &session.manager());
    runTaskEditorDialog(session, editor, {.maxWidth = 750, .heightFraction = 0.8, .gap = 16, .minWidth = 600},
                        QStringLiteral("extractDataEditorDialog"));
}

} // namespace kto
