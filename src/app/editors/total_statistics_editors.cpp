#include "editors/total_statistics_editors.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

TotalEditor::TotalEditor(TotalEditorModel model, FieldVariableF2Scope::Options picker, bool embedded, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("totalEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(analysisFilterSection(
        QStringLiteral("Filter (optional):"), model_.filter,
        [this](const QString &text) {
            model_.filter = text;
            emit changed();
        },
        std::move(picker)));
    chooser_ = new AnalysisFieldChooser(QStringLiteral("totalFields"),
                                        {.leftTitle = QStringLiteral("Available Numeric Fields:"),
                                         .rightTitle = QStringLiteral("Fields to Total:"),
                                         .leftEmpty = QStringLiteral("No numeric fields available"),
                                         .rightEmpty = QStringLiteral("No fields selected")},
                                        300);
    chooser_->onAdd = [this](const QString &name) { model_.addField(name), refresh(), emit changed(); };
    chooser_->onRemove = [this](int index) { model_.removeField(index), refresh(), emit changed(); };
    chooser_->onMove = [this](int from, int to) { model_.reorderFields(from, to), refresh(), emit changed(); };
    column->addWidget(chooser_);
    column->addStretch();
    refresh();
}

void TotalEditor::refresh() {
    QList<AnalysisFieldChooser::Row> available, selected;
    for (const AclField &field : model_.numericFields())
        available.append({field.name(), field.type(), !model_.isSelected(field.name())});
    for (const QString &name : model_.selectedFields())
        selected.append({name, model_.selectedFieldType(name)});
    chooser_->setRows(available, selected);
}

StatisticsEditor::StatisticsEditor(StatisticsEditorModel model, FieldVariableF2Scope::Options picker, bool embedded,
                                   QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("statisticsEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(analysisFilterSection(
        QStringLiteral("Filter (optional):"), model_.filter,
        [this](const QString &text) {
            model_.filter = text;
            emit changed();
        },
        std::move(picker)));
    column->addSpacing(8);
    if (model_.numericFields().isEmpty()) {
        auto *card = new QLabel(QStringLiteral("No numeric-compatible fields are available from the current table / "
                                               "upstream flow. Connect a task that exposes numeric columns, or pick a "
                                               "different source."));
        card->setObjectName(QStringLiteral("statisticsNoNumeric"));
        card->setWordWrap(true);
        card->setStyleSheet(QStringLiteral("background: #FFF3E0; color: #5D4037; padding: 12px; border-radius: 4px;"));
        column->addWidget(card);
    } else {
        column->addWidget(analysisSectionTitle(QStringLiteral("Numeric field to analyze")));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("statisticsField"));
        combo->setPlaceholderText(QStringLiteral("Select one numeric field"));
        for (const AclField &field : model_.numericFields())
            combo->addItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), field.name());
        combo->setCurrentIndex(combo->findData(model_.selectedField()));
        connect(combo, &QComboBox::activated, this, [this, combo] {
            model_.chooseField(combo->currentData().toString());
            emit changed();
        });
        column->addWidget(combo);
    }
    column->addSpacing(8);
    column->addWidget(analysisSectionTitle(model_.previewTitle()));
    if (!model_.numericFields().isEmpty()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("statisticsPreview"));
        box->setStyleSheet(QStringLiteral("#statisticsPreview { border: 1px solid %1; border-radius: 4px; }")
                               .arg(ThemeHelper::getPrimaryBorderColor().name()));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(12, 12, 12, 12);
        for (const QString &text : model_.previewLines()) {
            auto *row = new QHBoxLayout;
            auto *icon = new QLabel;
            icon->setPixmap(
                MaterialIcons::pixmap(QStringLiteral("functions"), 18, ThemeHelper::getSecondaryTextColor()));
            row->addWidget(icon);
            row->addWidget(new QLabel(text), 1);
            lines->addLayout(row);
        }
        column->addWidget(box);
    }
    column->addStretch();
}

namespace {

// The filter's F2 picker: the task's input fields and variables, in the mode's variable form.
FieldVariableF2Scope::Options filterPicker(TaskEditorSession &session, const RaruzazizTask &task) {
    const QString projectPath = session.projectDatabasePath();
    return {.fields = task.getPrimaryInputFields(),
            .variables = task.scalarVariables,
            .aclForm = session.mode() == AppMode::ACL_Raruzaziz,
            .projectPath = projectPath.isEmpty() ? std::nullopt : std::optional(projectPath),
            .database = &session.manager()};
}

} // namespace

void showTotalEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view =
        new TotalEditor(TotalEditorModel(task->name, task->inputData, task->filter, task->getPrimaryInputFields()),
                        filterPicker(session, *task), false);
    runTaskEditorDialog(session, view, {.maxWidth = 500, .heightFraction = 0.8, .gap = 16},
                        QStringLiteral("totalEditorDialog"));
}

void showStatisticsEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new StatisticsEditor(StatisticsEditorModel(task->name, task->inputData, task->filter,
                                                            task->getPrimaryInputFields(),
                                                            session.mode() == AppMode::ACL_Raruzaziz),
                                      filterPicker(session, *task), false);
    runTaskEditorDialog(session, view, {.maxWidth = 620, .heightFraction = 0.88, .gap = 16},
                        QStringLiteral("statisticsEditorDialog"));
}

} // namespace kto
