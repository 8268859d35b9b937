/*
 * Builds the form for a Benford analysis: the numeric field, the number of leading digits and,
 * where wanted, how the output table is named. Controls are filled from the model the editor owns,
 * and each user edit goes into the model before changed() is emitted. Texts that depend on a
 * choice are read back from the model afterwards, so the wording lives there and not in the
 * handlers. showBenfordAnalysisEditor fills the model from the session's task and opens the form
 * in a dialog.
 */
#include "editors/benford_analysis_editor.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kto {

BenfordAnalysisEditor::BenfordAnalysisEditor(BenfordAnalysisEditorModel model,
                                             const QList<TaskScalarVariable> &variables, bool embedded,
                                             const FieldVariablePickerProject &project, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("benfordAnalysisEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (model_.numericFields().isEmpty()) {
        auto *none = new QLabel(QStringLiteral("No numeric fields available on the input table."));
        none->setObjectName(QStringLiteral("benfordNoNumericFields"));
        none->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getWarningColor().name()));
        column->addWidget(none);
    } else {
        column->addWidget(new QLabel(QStringLiteral("Numeric field to analyze")));
        auto *field = new QComboBox;
        field->setObjectName(QStringLiteral("benfordField"));
        // The visible text carries the type while the item data holds the bare name, so "Amount
        // (DECIMAL)" is shown but "Amount" is what selectField receives.
        for (const AclField &numeric : model_.numericFields())
            field->addItem(numeric.name() + QStringLiteral(" (") + numeric.type() + QLatin1Char(')'), numeric.name());
        // findData returns -1 when the stored field is not among the numeric ones; the box then
        // has no current item and shows the placeholder instead of silently picking the first
        // field.
        field->setCurrentIndex(field->findData(model_.selectedField()));
        field->setPlaceholderText(QStringLiteral("Choose a field"));
        connect(field, &QComboBox::activated, this, [this, field](int index) {
            model_.selectField(field->itemData(index).toString());
            emit changed();
        });
        column->addWidget(field);
    }
    column->addWidget(new QLabel(QStringLiteral("Leading significant digits")));
    auto *digits = new QComboBox;
    digits->setObjectName(QStringLiteral("benfordDigits"));
    digits->addItem(QStringLiteral("1 digit (1–9)"), 1);
    digits->addItem(QStringLiteral("2 digits (10–99)"), 2);
    digits->addItem(QStringLiteral("3 digits (100–999)"), 3);
    // The index follows from the order of the three items above: 2 digits gives index 1. This
    // relies on a count from 1 to 3 and on the items staying in ascending order.
    digits->setCurrentIndex(model_.digitCount() - 1);
    column->addWidget(digits);
    QLabel *note = editorNote(model_.digitNote());
    column->addWidget(note);
    // activated fires for user choices only, so setting the index above does not write back to the
    // model. The note is reread because its text depends on the count just stored.
    connect(digits, &QComboBox::activated, this, [this, digits, note](int index) {
        model_.setDigitCount(digits->itemData(index).toInt());
        note->setText(model_.digitNote());
        emit changed();
    });
    // An embedded editor leaves this section out even when the model asks for it.
    if (model_.showsOutputTableSection() && !embedded) {
        QVBoxLayout *box;
        column->addWidget(editorSection(&box));
        const EditorSwitch autoNumber = editorSwitch(QStringLiteral("Auto-number output table"), box);
        autoNumber.box->setObjectName(QStringLiteral("benfordAutoNumber"));
        auto *nameRow = new QWidget;
        auto *nameColumn = new QVBoxLayout(nameRow);
        nameColumn->setContentsMargins(0, 4, 0, 0);
        nameColumn->addWidget(new QLabel(QStringLiteral("Output table name")));
        auto *name = new QLineEdit(model_.outputTableName());
        name->setObjectName(QStringLiteral("benfordOutputTableName"));
        name->setPlaceholderText(QStringLiteral("e.g. Benford_Amount (F2 for variables)"));
        FieldVariableF2Scope::attach(
            name,
            FieldVariableF2Scope::Options{.fields = model_.numericFields(), .variables = variables}.with(project));
        nameColumn->addWidget(name);
        box->addWidget(nameRow);
        // Redraws the switch, its subtitle and the name row from the model. Inside the toggled
        // handler, setChecked gets the value the box already has, once the model has taken it, and
        // so raises no second signal. The name row is only hidden, which keeps a typed name when
        // the user switches back and forth.
        auto sync = [this, autoNumber, nameRow] {
            autoNumber.box->setChecked(model_.autoNumber());
            autoNumber.subtitle->setText(
                model_.autoNumber()
                    ? QStringLiteral("Output is named \"") + model_.taskName() +
                          QStringLiteral("\" and is hidden / cleared at session end.")
                    : QStringLiteral("Output is saved with a custom name and persists across sessions."));
            nameRow->setVisible(!model_.autoNumber());
        };
        sync();
        connect(autoNumber.box, &QCheckBox::toggled, this, [this, sync](bool on) {
            model_.setAutoNumber(on);
            sync();
            emit changed();
        });
        connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
            model_.setOutputTableName(text);
            emit changed();
        });
    }
    column->addStretch();
}

void showBenfordAnalysisEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    // The output table section is requested only in Quindle mode; in other modes the form ends
    // after the digit note.
    BenfordAnalysisEditorModel model({.taskName = task.name,
                                      .configText = task.inputData,
                                      .storedOutputTable = task.outputTableName,
                                      .inputFields = task.getPrimaryInputFields(),
                                      .showOutputTableSection = session.mode() == AppMode::Quindle});
    auto *editor = new BenfordAnalysisEditor(std::move(model), task.scalarVariables, false, session.pickerProject());
    runTaskEditorDialog(session, editor, {.maxWidth = 620, .heightFraction = 0.88, .gap = 16, .minWidth = 520},
                        QStringLiteral("benfordAnalysisEditorDialog"));
}

} // namespace kto
