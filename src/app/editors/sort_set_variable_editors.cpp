#include "editors/sort_set_variable_editors.h"

#include "widgets/background_task.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "builder/builder_controller.h"
#include "model/task/raruzaziz_task.h"
#include "propagation/field_propagation_status.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QToolButton *helpButton(const QString &name, const QString &title, const QString &text, QWidget *parent) {
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor()));
    button->setAutoRaise(true);
    button->setToolTip(title);
    QObject::connect(button, &QToolButton::clicked, parent, [parent, title, text] {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.exec();
    });
    return button;
}

} // namespace

SortDataEditor::SortDataEditor(SortDataEditorModel model, bool embedded, const QString &noFieldsNote, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("sortDataEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    AnalysisFieldChooser::Texts texts;
    chooser_ = new AnalysisFieldChooser(QStringLiteral("sortFields"),
                                        {.rightTitle = QStringLiteral("Sort Order:"),
                                         .leftEmpty = noFieldsNote.isEmpty() ? texts.leftEmpty : noFieldsNote,
                                         .rightEmpty = QStringLiteral("No sort fields selected"),
                                         .addTooltip = QStringLiteral("Add to sort")},
                                        300);
    chooser_->onAdd = [this](const QString &name) { model_.addField(name), refresh(), emit changed(); };
    chooser_->onRemove = [this](int index) { model_.removeEntry(index), refresh(), emit changed(); };
    chooser_->onMove = [this](int from, int to) { model_.reorder(from, to), refresh(), emit changed(); };
    chooser_->selectedExtra = [this](int index) -> QWidget * {
        const bool up = SortDataEditorModel::isAscending(model_.entries().at(index));
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("sortDirection_%1").arg(index));
        button->setIcon(MaterialIcons::icon(up ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"),
                                            ThemeHelper::getPrimaryColor()));
        button->setToolTip(up ? QStringLiteral("Sort ascending") : QStringLiteral("Sort descending"));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, index] {
            model_.toggleDirection(index);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    refresh();
                    emit changed();
                },
                Qt::QueuedConnection);
        });
        return button;
    };
    column->addWidget(chooser_);
    column->addStretch();
    refresh();
}

void SortDataEditor::refresh() {
    QList<AnalysisFieldChooser::Row> available, selected;
    for (const AclField &field : model_.inputFields())
        available.append({field.name(), field.type(), !model_.isSorted(field.name())});
    for (const SortDataEntry &entry : model_.entries())
        selected.append({entry.fieldName, model_.fieldType(entry.fieldName)});
    chooser_->setRows(available, selected);
}

SetVariableEditor::SetVariableEditor(SetVariableEditorModel model, FieldVariableF2Scope::Options picker, bool embedded,
                                     QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("setVariableEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addSpacing(16);
    column->addWidget(analysisSectionTitle(QStringLiteral("Variables:")));
    rowsLayout_ = new QVBoxLayout;
    column->addLayout(rowsLayout_);
    auto *add = new QPushButton(MaterialIcons::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Add Variable"));
    add->setObjectName(QStringLiteral("setVariableAdd"));
    add->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; padding: 4px 12px; border-radius: 4px; }")
            .arg(ThemeHelper::getSuccessColor().name()));
    connect(add, &QPushButton::clicked, this, [this] {
        model_.addRow();
        rebuild();
        emit changed();
    });
    auto *addRow = new QHBoxLayout;
    addRow->addStretch();
    addRow->addWidget(add);
    column->addLayout(addRow);
    column->addStretch();
    rebuild();
}

void SetVariableEditor::rebuild() {
    if (rows_) {
        rows_->hide();
        rowsLayout_->removeWidget(rows_);
        rows_->deleteLater();
    }
    rows_ = new QWidget;
    auto *column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QString suffix = model_.aclSuffix();
    for (int index = 0; index < model_.rows().size(); ++index) {
        const SetVariableEditorModel::Row row = model_.rows().at(index);
        auto *line = new QHBoxLayout;
        auto *nameColumn = new QVBoxLayout;
        auto *nameLabel = new QHBoxLayout;
        nameLabel->addWidget(new QLabel(QStringLiteral("Variable Name")));
        if (model_.aclMode())
            nameLabel->addWidget(helpButton(
                QStringLiteral("setVariableNameHelp_%1").arg(index), QStringLiteral("Variable Naming (ACL)"),
                QStringLiteral("Variables are created as <name>") + suffix + QStringLiteral(" (for example vLimit") +
                    suffix + QStringLiteral(").\n\nThe task suffix is added automatically and cannot be changed."),
                this));
        else
            nameLabel->addWidget(
                helpButton(QStringLiteral("setVariableNameHelp_%1").arg(index), QStringLiteral("Variable Naming Rules"),
                           QStringLiteral("• Variable names usually start with a v_ prefix\n"
                                          "• Variable names can only contain letters, numbers, and underscores\n"
                                          "• Permanent variable identifiers must have a '_' prefix."),
                           this));
        nameLabel->addStretch();
        nameColumn->addLayout(nameLabel);
        auto *nameLine = new QHBoxLayout;
        auto *name = new QLineEdit(row.name);
        name->setObjectName(QStringLiteral("setVariableName_%1").arg(index));
        name->setPlaceholderText(model_.aclMode() ? QStringLiteral("e.g. vLimit")
                                                  : QStringLiteral("Enter variable name"));
        nameLine->addWidget(name, 1);
        if (!suffix.isEmpty()) {
            auto *fixed = new QLabel(suffix);
            ThemeHelper::useSecondaryText(fixed);
            nameLine->addWidget(fixed);
        }
        nameColumn->addLayout(nameLine);
        nameColumn->addStretch();
        line->addLayout(nameColumn, 2);
        line->addSpacing(10);

        auto *valueColumn = new QVBoxLayout;
        auto *valueLabel = new QHBoxLayout;
        valueLabel->addWidget(new QLabel(QStringLiteral("Variable Value")));
        valueLabel->addWidget(helpButton(QStringLiteral("setVariableValueHelp_%1").arg(index),
                                         QStringLiteral("Variable Value Help"),
                                         QStringLiteral("You can enter:\n• A literal value (e.g., \"Hello\" or 42)\n"
                                                        "• An expression (e.g., v_total + 100)\n"
                                                        "• A function call (e.g., DATE())\n• A field reference\n\n"
                                                        "On Save, DuckDB determines the variable type."),
                                         this));
        valueLabel->addStretch();
        valueColumn->addLayout(valueLabel);
        auto *value = new QLineEdit(row.value);
        value->setObjectName(QStringLiteral("setVariableValue_%1").arg(index));
        value->setPlaceholderText(
            QStringLiteral("Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables."));
        value->setToolTip(value->placeholderText()); // the field is narrower than its hint
        FieldVariableF2Scope::attach(value, picker_);
        valueColumn->addWidget(value);
        auto *type = new QLabel(SetVariableEditorModel::typeLine(row));
        type->setObjectName(QStringLiteral("setVariableType_%1").arg(index));
        type->setWordWrap(true);
        ThemeHelper::useSecondaryText(type);
        valueColumn->addWidget(type);
        line->addLayout(valueColumn, 3);
        line->addSpacing(8);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("setVariableRemove_%1").arg(index));
        remove->setIcon(MaterialIcons::icon(QStringLiteral("delete"), ThemeHelper::getErrorColor()));
        remove->setToolTip(QStringLiteral("Remove variable"));
        remove->setAutoRaise(true);
        line->addWidget(remove, 0, Qt::AlignTop);
        column->addLayout(line);

        const auto retype = [this, type, index] {
            type->setText(SetVariableEditorModel::typeLine(model_.rows().at(index)));
            emit changed();
        };
        connect(name, &QLineEdit::textEdited, this, [this, index, retype](const QString &text) {
            model_.setName(index, text);
            retype();
        });
        connect(value, &QLineEdit::textEdited, this, [this, index, retype](const QString &text) {
            model_.setValue(index, text);
            retype();
        });
        connect(remove, &QToolButton::clicked, this, [this, index] {
            model_.removeRow(index);
            QTimer::singleShot(0, this, [this] {
                rebuild();
                emit changed();
            });
        });
    }
    rowsLayout_->addWidget(rows_);
}

void showSortDataEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new SortDataEditor(
        SortDataEditorModel(task->name, task->inputData, task->getPrimaryInputFields()), false,
        FieldPropagationStatus::emptySourceNote(*task, session.controller().flow().tasks).value_or(QString()));
    runTaskEditorDialog(session, view, {.maxWidth = 750, .heightFraction = 0.8, .gap = 16},
                        QStringLiteral("sortDataEditorDialog"));
}

void SetVariableEditor::beforeSave(const std::function<void()> &proceed) {
    if (checking_)
        return;
    if (!model_.saveNeedsProbe()) {
        proceed();
        return;
    }
    checking_ = true;
    emit changed();
    runInBackground<SetVariableEditorModel::ProbedTypes>(
        this, model_.probeJob(),
        [this, proceed](std::optional<SetVariableEditorModel::ProbedTypes> types, const QString &) {
            checking_ = false;
            if (types) // the job answers for every value, with no type where the engine gave none
                model_.setProbedTypes(*types);
            emit changed();
            proceed();
        });
}

QString SetVariableEditor::busyText() const { return checking_ ? QStringLiteral("Checking\u2026") : QString(); }

void showSetVariableEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    SetVariableEditorModel model(task->name, task->inputData, task->getPrimaryInputFields(), task->scalarVariables,
                                 session.mode() == AppMode::ACL_Raruzaziz);
    if (session.mode() == AppMode::Quindle)
        model.setTypeProbe(SetVariableEditorModel::projectTypeProbe(session.manager()));
    // With a Korvel project open the picker also offers its session variables.
    auto *view =
        new SetVariableEditor(std::move(model),
                              FieldVariableF2Scope::Options{.fields = task->getPrimaryInputFields(),
                                                            .variables = task->scalarVariables,
                                                            .aclForm = session.mode() == AppMode::ACL_Raruzaziz}
                                  .with(session.pickerProject()),
                              false);
    runTaskEditorDialog(session, view, {.maxWidth = 600, .heightFraction = 0.8, .gap = 0},
                        QStringLiteral("setVariableEditorDialog"));
}

} // namespace kto
