/*
 * Builds the editing view for a task that marks or filters rows by key fields, and opens it in a
 * dialog. The view owns a UniqueEditorModel that holds the key list and the output mode, and the
 * widgets write to that model. A change to the keys goes to the model first, then refresh()
 * redraws the chooser and the warning from it, then changed() is emitted. The radio buttons take
 * their state from the model once, at construction, and afterwards only write to it.
 */
#include "editors/unique_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *wrapped(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace

// The argument is moved into model_, so the body must read model_ and not the emptied parameter.
UniqueEditor::UniqueEditor(UniqueEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("uniqueEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(wrapped(QStringLiteral("Select key fields that define uniqueness. Every input column is kept; "
                                             "UniqueStatus is appended (Unique for the first row per key by table "
                                             "order, Duplicate otherwise). Optionally filter the output.")));
    column->addWidget(analysisSectionTitle(QStringLiteral("Key Fields"), 12));
    column->addWidget(wrapped(QStringLiteral("Rows sharing the same values in these fields are a duplicate group.")));
    chooser_ = new AnalysisFieldChooser(QStringLiteral("uniqueKeys"),
                                        {.leftTitle = QStringLiteral("Available Fields"),
                                         .rightTitle = QStringLiteral("Selected Key Fields"),
                                         .rightEmpty = QStringLiteral("No key fields selected")},
                                        200);
    // The order matters in these three handlers: the model is updated before refresh() reads it,
    // and changed() comes last so that listeners find both model and view up to date.
    chooser_->onAdd = [this](const QString &name) { model_.addKey(name), refresh(), emit changed(); };
    chooser_->onRemove = [this](int index) { model_.removeKey(index), refresh(), emit changed(); };
    chooser_->onMove = [this](int from, int to) { model_.reorderKeys(from, to), refresh(), emit changed(); };
    column->addWidget(chooser_);
    column->addWidget(analysisSectionTitle(QStringLiteral("Output Rows"), 12));
    column->addWidget(wrapped(QStringLiteral("Choose which rows appear in the output table.")));
    auto *group = new QButtonGroup(this);
    const struct {
        const char *title, *line, *name;
        UniqueMode mode;
    } choices[] = {{"All", "Keep every row; UniqueStatus marks Unique vs Duplicate", "uniqueModeAll", UniqueMode::all},
                   {"Unique Only", "Keep the first row per key only", "uniqueModeUnique", UniqueMode::uniqueOnly},
                   {"Duplicates Only", "Keep rows that are not the first in their key group", "uniqueModeDuplicates",
                    UniqueMode::duplicatesOnly}};
    for (const auto &choice : choices) {
        auto *radio = new QRadioButton(QString::fromUtf8(choice.title));
        radio->setObjectName(QString::fromLatin1(choice.name));
        // Set before the toggled connection below exists, so showing the stored mode neither
        // writes to the model nor reports a change.
        radio->setChecked(model_.mode() == choice.mode);
        group->addButton(radio);
        column->addWidget(radio);
        auto *line = wrapped(QString::fromUtf8(choice.line));
        line->setContentsMargins(24, 0, 0, 4);
        column->addWidget(line);
        // Copied for the lambda because the choices array is gone once the constructor returns,
        // while the button lives on.
        const UniqueMode mode = choice.mode;
        // Switching modes toggles two buttons, one off and one on. Acting on the checked one alone
        // gives a single chooseMode() and a single changed() per switch.
        connect(radio, &QRadioButton::toggled, this, [this, mode](bool on) {
            if (on) {
                model_.chooseMode(mode);
                emit changed();
            }
        });
    }
    auto *warning = new QLabel(QStringLiteral("Select at least one key field."));
    warning->setObjectName(QStringLiteral("uniqueNoKeys"));
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getWarningColor().name()));
    warning_ = warning;
    column->addWidget(warning_);
    column->addStretch();
    // Must stay after chooser_ and warning_ are assigned, as refresh() dereferences both.
    refresh();
}

// Rebuilds both lists in full from the model, so the chooser needs no incremental updates.
// Selected rows follow the order of keyFields(), which is how a reordering becomes visible.
void UniqueEditor::refresh() {
    QList<AnalysisFieldChooser::Row> available, selected;
    for (const AclField &field : model_.availableFields())
        available.append({field.name(), field.type()});
    for (const QString &name : model_.keyFields())
        selected.append({name, model_.fieldType(name)});
    chooser_->setRows(available, selected);
    warning_->setVisible(!model_.isComplete());
}

// Does nothing when the session has no current task. Otherwise the model is built from the task's
// name, stored input text and primary input fields.
void showUniqueEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new UniqueEditor(UniqueEditorModel(task->name, task->inputData, task->getPrimaryInputFields()));
    runTaskEditorDialog(session, view, {.maxWidth = 820, .heightFraction = 0.9, .gap = 8},
                        QStringLiteral("uniqueEditorDialog"));
}

} // namespace kto
