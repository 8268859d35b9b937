/*
 * Edits the settings of a sampling task through a row of mode chips and a panel of inputs that
 * depends on the mode. Picking a chip stores the mode in the model and rebuilds the panel, while
 * the number fields write straight into the model's strings as the user types. These user edits
 * emit changed(), but building the panel doesn't. The session function at the end creates the view
 * from the task and passes it to the shared dialog runner.
 */
#include "editors/sample_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *note(const QString &text, const QColor &color) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

} // namespace

SampleEditor::SampleEditor(SampleEditorModel model, QList<TaskScalarVariable> variables,
                           const FieldVariablePickerProject &project, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)), variables_(std::move(variables)), project_(project) {
    setObjectName(QStringLiteral("sampleEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(analysisSectionTitle(QStringLiteral("Sampling mode"), 12));
    auto *chipRow = new QHBoxLayout;
    chips_ = new QButtonGroup(this);
    chips_->setExclusive(true);
    // The mode's integer value serves as the button id, so the click handler can cast the id back
    // to a mode. Only modes the model offers get a chip.
    for (const SampleEditorModel::Mode mode : model_.offeredModes()) {
        auto *chip = new QPushButton(SampleEditorModel::chipLabel(mode));
        chip->setObjectName(QStringLiteral("sampleMode_%1").arg(int(mode)));
        chip->setCheckable(true);
        chip->setProperty("sampleChip", true);
        chip->setChecked(mode == model_.mode());
        chip->setCursor(Qt::PointingHandCursor);
        chips_->addButton(chip, int(mode));
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    const QColor primary = ThemeHelper::getPrimaryColor();
    // The sheet is set on the whole editor, but its selector matches the sampleChip property, so
    // other buttons inside keep their normal look.
    setStyleSheet(
        QStringLiteral(
            "QPushButton[sampleChip=\"true\"] { border: 1px solid %1; border-radius: 14px; padding: 4px 14px; "
            "background: transparent; color: %2; }"
            "QPushButton[sampleChip=\"true\"]:checked { background: %1; color: %3; }")
            .arg(primary.name(), ThemeHelper::getPrimaryTextColor().name(), ThemeHelper::getOnPrimaryColor().name()));
    column->addLayout(chipRow);
    connect(chips_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.chooseMode(SampleEditorModel::Mode(id));
        buildParameters();
        emit changed();
    });
    auto *box = new QGroupBox(QStringLiteral("Parameters"));
    box->setObjectName(QStringLiteral("sampleParameters"));
    parametersLayout_ = new QVBoxLayout(box);
    column->addWidget(box);
    column->addStretch();
    buildParameters();
}

// Replaces the panel for the current mode. The typed values live in the model, so they survive the
// rebuild and show again when the user returns to a mode.
void SampleEditor::buildParameters() {
    if (parameters_) {
        parameters_->hide();
        parametersLayout_->removeWidget(parameters_);
        parameters_->deleteLater();
    }
    parameters_ = new QWidget;
    auto *column = new QVBoxLayout(parameters_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Adds one labelled text field bound to a string of the model. The edit handler keeps a
    // reference to that string after this function has returned, so value must refer to a member
    // of model_, never to a local variable.
    const auto input = [&](const QString &name, const QString &label, const QString &hint, QString &value) {
        column->addWidget(new QLabel(label));
        auto *field = new QLineEdit(value);
        field->setObjectName(name);
        field->setPlaceholderText(hint);
        // This is a hint for on-screen keyboards and doesn't validate, so text such as
        // {{variable}} can still be typed.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // The numbers take a {{variable}} in either mode, so the picker inserts that form.
        FieldVariableF2Scope::attach(
            field,
            FieldVariableF2Scope::Options{.fields = model_.inputFields(), .variables = variables_}.with(project_));
        // The textEdited signal doesn't fire for setText, so only edits made in the field reach
        // the model this way.
        connect(field, &QLineEdit::textEdited, this, [this, &value](const QString &text) {
            value = text;
            emit changed();
        });
        column->addWidget(field);
    };
    switch (model_.mode()) {
    case SampleEditorModel::Mode::randomRows:
        input(QStringLiteral("sampleRowCount"), QStringLiteral("Row count"),
              QStringLiteral("Exact number of random rows (F2 to insert)"), model_.rowCount);
        input(QStringLiteral("sampleRandomSeed"), QStringLiteral("Seed (optional)"),
              QStringLiteral("Integer or {{variable}} for repeatable sampling (F2)"), model_.randomSeed);
        break;
    case SampleEditorModel::Mode::systematic:
        input(QStringLiteral("sampleStartRow"), QStringLiteral("Start row (1-based)"),
              QStringLiteral("First row number to include (F2)"), model_.startRow);
        input(QStringLiteral("sampleInterval"), QStringLiteral("Interval (N)"),
              QStringLiteral("Include every Nth row after the start (F2)"), model_.interval);
        break;
    case SampleEditorModel::Mode::monetaryUnit: {
        // A non-empty text says why this mode can't be used. It then stands alone in the panel,
        // and the break skips the inputs.
        const QString unavailable = model_.monetaryUnitUnavailableText();
        if (!unavailable.isEmpty()) {
            column->addWidget(note(unavailable, ThemeHelper::getWarningColor()));
            break;
        }
        column->addWidget(new QLabel(QStringLiteral("Amount column (numeric only)")));
        auto *amount = new QComboBox;
        amount->setObjectName(QStringLiteral("sampleAmountColumn"));
        // The shown text carries the type, while the item data holds the bare name: "Amount
        // (Numeric)" is stored as "Amount". Lookups and the handler below use the data, so the
        // wording can change freely.
        for (const AclField &field : model_.numericFields())
            amount->addItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), field.name());
        // When the model's column isn't among the entries, findData gives -1 and the maximum turns
        // it into 0, so the first entry is shown.
        amount->setCurrentIndex(std::max(0, amount->findData(model_.amountColumn())));
        connect(amount, &QComboBox::activated, this, [this, amount] {
            model_.chooseAmountColumn(amount->currentData().toString());
            emit changed();
        });
        column->addWidget(amount);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        input(QStringLiteral("sampleSize"), QStringLiteral("Sample size (n)"),
              QStringLiteral("Dollar-interval selections (F2)"), model_.sampleSize);
        auto *amber = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("warning"), 16, ThemeHelper::getWarningColor()));
        amber->addWidget(icon, 0, Qt::AlignTop);
        // The stretch of 1 gives the text the remaining width to wrap in, with the icon kept at
        // its first line.
        amber->addWidget(note(QStringLiteral("Only rows where the amount is strictly greater than zero and not NULL "
                                             "are included. Negative amounts and zeros are excluded."),
                              ThemeHelper::getWarningColor()),
                         1);
        column->addLayout(amber);
        input(QStringLiteral("sampleMusSeed"), QStringLiteral("Seed (optional)"),
              QStringLiteral("Integer or {{variable}} for repeatable start (F2)"), model_.musSeed);
        auto *small = note(QStringLiteral("Output includes a _mus_picks column (how many times each row was hit). Rows "
                                          "are processed in natural table order."),
                           ThemeHelper::getSecondaryTextColor());
        // Scales the label's own font, so the note follows the application's text size: 10 points
        // become 9.
        QFont font = small->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        small->setFont(font);
        column->addWidget(small);
        break;
    }
    }
    // Reached from each mode, including the early break above, so the new panel enters the layout
    // only once it is filled.
    parametersLayout_->addWidget(parameters_);
}

// Opens nothing when the session has no task. The model receives the task's input data and primary
// input fields, plus a flag that tells whether the session runs in the ACL_Raruzaziz mode.
void showSampleEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new SampleEditor(SampleEditorModel(task->name, task->inputData, task->getPrimaryInputFields(),
                                                    session.mode() == AppMode::ACL_Raruzaziz),
                                  task->scalarVariables, session.pickerProject());
    runTaskEditorDialog(session, view, {.maxWidth = 600, .heightFraction = 0.9, .gap = 16},
                        QStringLiteral("sampleEditorDialog"));
}

} // namespace kto
