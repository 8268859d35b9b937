#include "editors/sequence_running_totals_editors.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QWidget *tintedNotice(const QString &name, const QString &text, const QColor &color, const QString &icon) {
    auto *box = new QFrame;
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2,%3,%4,26); border: 1px solid rgba(%2,%3,%4,77); "
                                      "border-radius: 4px; }")
                           .arg(name)
                           .arg(color.red())
                           .arg(color.green())
                           .arg(color.blue()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    auto *glyph = new QLabel;
    glyph->setPixmap(MaterialIcons::pixmap(icon, 18, color));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name()));
    row->addWidget(label, 1);
    return box;
}

} // namespace

SequenceEditor::SequenceEditor(SequenceEditorModel model, bool embedded, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("sequenceEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (embedded)
        column->addWidget(
            tintedNotice(QStringLiteral("sequenceOutputInfo"),
                         QStringLiteral("Output mode: Records Around Gap. For each detected sequence gap, "
                                        "this task returns two full rows: the record before the gap and "
                                        "the record after the gap."),
                         ThemeHelper::getPrimaryColor(), QStringLiteral("info")));
    column->addWidget(analysisSectionTitle(QStringLiteral("Sequence Fields:"), 12));
    if (!model_.removedNotice().isEmpty())
        column->addWidget(tintedNotice(QStringLiteral("sequenceRemovedNotice"), model_.removedNotice(),
                                       ThemeHelper::getWarningColor(), QStringLiteral("warning")));
    // The table viewer's embedded form words its left box as the other embedded choosers do.
    chooser_ = new AnalysisFieldChooser(
        QStringLiteral("sequenceFields"),
        {.leftTitle = embedded ? QStringLiteral("Available Fields:") : QStringLiteral("Available Numeric Fields:"),
         .rightTitle = QStringLiteral("Sequence Fields:"),
         .leftEmpty = embedded ? QStringLiteral("No fields available") : QString(),
         .rightEmpty = QStringLiteral("No sequence fields selected"),
         .addTooltip = embedded ? QStringLiteral("Add field") : QStringLiteral("Add to sequence fields")},
        200);
    chooser_->onAdd = [this](const QString &name) { model_.addField(name), refresh(), emit changed(); };
    chooser_->onRemove = [this](int index) { model_.removeField(index), refresh(), emit changed(); };
    chooser_->onMove = [this](int from, int to) { model_.reorderField(from, to), refresh(), emit changed(); };
    column->addWidget(chooser_);
    auto *limitRow = new QHBoxLayout;
    auto *limitOn = new QCheckBox(QStringLiteral("Limit number of errors"));
    limitOn->setObjectName(QStringLiteral("sequenceLimitErrors"));
    QFont bold = limitOn->font();
    bold.setBold(true);
    limitOn->setFont(bold);
    limitOn->setChecked(model_.limitErrors());
    limit_ = new QLineEdit(model_.limitText());
    limit_->setObjectName(QStringLiteral("sequenceErrorLimit"));
    limit_->setPlaceholderText(QStringLiteral("100"));
    limit_->setFixedWidth(100);
    limit_->setEnabled(model_.limitErrors());
    limitRow->addWidget(limitOn);
    limitRow->addWidget(limit_);
    limitRow->addWidget(new QLabel(QStringLiteral("errors")));
    limitRow->addStretch();
    column->addLayout(limitRow);
    connect(limitOn, &QCheckBox::toggled, this, [this](bool on) {
        model_.setLimitErrors(on);
        limit_->setEnabled(on);
        emit changed();
    });
    connect(limit_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setLimitText(text);
        emit changed();
    });
    warning_ = tintedNotice(QStringLiteral("sequenceNoFields"),
                            QStringLiteral("No Sequence fields selected. You can save and configure fields later."),
                            ThemeHelper::getWarningColor(), QStringLiteral("warning"));
    column->addWidget(warning_);
    column->addStretch();
    refresh();
}

void SequenceEditor::refresh() {
    QList<AnalysisFieldChooser::Row> available, selected;
    for (const AclField &field : model_.availableFields())
        available.append({field.name(), field.type()});
    for (const QString &name : model_.fields())
        selected.append({name, model_.fieldType(name)});
    chooser_->setRows(available, selected);
    warning_->setVisible(model_.fields().isEmpty());
}

RunningTotalsEditor::RunningTotalsEditor(RunningTotalsEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("runningTotalsEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(analysisSectionTitle(QStringLiteral("Total Fields"), 12));
    totals_ = new AnalysisFieldChooser(
        QStringLiteral("runningTotalFields"),
        {.rightTitle = QStringLiteral("Selected Fields:"), .rightEmpty = QStringLiteral("No fields selected")}, 170);
    column->addWidget(totals_);
    column->addWidget(analysisSectionTitle(QStringLiteral("Break Fields"), 12));
    breaks_ = new AnalysisFieldChooser(QStringLiteral("runningBreakFields"),
                                       {.rightTitle = QStringLiteral("Selected Break Fields:"),
                                        .rightEmpty = QStringLiteral("No break fields selected"),
                                        .addTooltip = QStringLiteral("Add break field"),
                                        .removeTooltip = QStringLiteral("Remove break field")},
                                       170);
    column->addWidget(breaks_);
    auto *presortRow = new QHBoxLayout;
    auto *presort = new QCheckBox(QStringLiteral("Pre-sort data before running totals"));
    presort->setObjectName(QStringLiteral("runningTotalsPresort"));
    presort->setChecked(model_.presort());
    auto *info = new QLabel;
    info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info"), 16, ThemeHelper::getSecondaryTextColor()));
    info->setToolTip(QStringLiteral("Adds the PRESORT parameter to the RUNNING TOTALS command"));
    presortRow->addWidget(presort);
    presortRow->addWidget(info);
    presortRow->addStretch();
    column->addLayout(presortRow);
    sort_ = new AnalysisFieldChooser(
        QStringLiteral("runningSortFields"),
        {.rightTitle = QStringLiteral("Sort Order:"), .rightEmpty = QStringLiteral("No sort fields selected")}, 170);
    sortSection_ = sort_;
    column->addWidget(sort_);
    column->addStretch();
    connect(presort, &QCheckBox::toggled, this, [this](bool on) {
        model_.setPresort(on);
        refresh();
        emit changed();
    });
    const auto redraw = [this] {
        refresh();
        emit changed();
    };
    totals_->onAdd = [this, redraw](const QString &name) { model_.addField(name), redraw(); };
    totals_->onRemove = [this, redraw](int index) { model_.removeField(index), redraw(); };
    totals_->onMove = [this, redraw](int from, int to) { model_.reorderField(from, to), redraw(); };
    breaks_->onAdd = [this, redraw](const QString &name) { model_.addBreakField(name), redraw(); };
    breaks_->onRemove = [this, redraw](int index) { model_.removeBreakField(index), redraw(); };
    breaks_->onMove = [this, redraw](int from, int to) { model_.reorderBreakField(from, to), redraw(); };
    sort_->onAdd = [this, redraw](const QString &name) { model_.addSortField(name), redraw(); };
    sort_->onRemove = [this, redraw](int index) { model_.removeSortField(index), redraw(); };
    sort_->onMove = [this, redraw](int from, int to) { model_.reorderSortField(from, to), redraw(); };
    sort_->lockedRow = [this](int index) { return model_.isLockedSortRow(index); };
    sort_->selectedExtra = [this](int index) -> QWidget * {
        const QString name = model_.sortFields().at(index);
        const bool up = model_.ascending(name);
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("sortDirection_%1").arg(index));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(MaterialIcons::icon(up ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"),
                                            ThemeHelper::getPrimaryColor()));
        button->setText(up ? QStringLiteral("ASC") : QStringLiteral("DESC"));
        button->setToolTip(up ? QStringLiteral("Ascending — click to switch to Descending")
                              : QStringLiteral("Descending — click to switch to Ascending"));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, name] {
            model_.toggleDirection(name);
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
    refresh();
}

void RunningTotalsEditor::refresh() {
    const auto label = [](const FieldList &fields, const QString &name) {
        const QString full = RunningTotalsEditorModel::fieldLabel(fields, name);
        const qsizetype open = full.indexOf(QStringLiteral(" ("));
        return AnalysisFieldChooser::Row{name, full.mid(open + 2, full.size() - open - 3)};
    };
    QList<AnalysisFieldChooser::Row> available, selected, breakAvailable, breakSelected, sortAvailable, sortSelected;
    for (const AclField &field : model_.numericFields())
        available.append({label(model_.numericFields(), field.name()).name,
                          label(model_.numericFields(), field.name()).type,
                          !model_.totalFields().contains(field.name())});
    for (const QString &name : model_.totalFields())
        selected.append(label(model_.numericFields(), name));
    for (const AclField &field : model_.allFields())
        breakAvailable.append(
            {field.name(), label(model_.allFields(), field.name()).type, !model_.breakFields().contains(field.name())});
    for (const QString &name : model_.breakFields())
        breakSelected.append(label(model_.allFields(), name));
    for (const AclField &field : model_.availableSortFields())
        sortAvailable.append(label(model_.allFields(), field.name()));
    for (const QString &name : model_.sortFields())
        sortSelected.append({name, {}});
    totals_->setRows(available, selected);
    breaks_->setRows(breakAvailable, breakSelected);
    sort_->setRows(sortAvailable, sortSelected);
    sortSection_->setVisible(model_.presort());
}

void showSequenceEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view =
        new SequenceEditor(SequenceEditorModel(task->name, task->inputData, task->getPrimaryInputFields()), false);
    runTaskEditorDialog(session, view, {.maxWidth = 800, .heightFraction = 0.85, .gap = 16},
                        QStringLiteral("sequenceEditorDialog"));
}

void showRunningTotalsEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view =
        new RunningTotalsEditor(RunningTotalsEditorModel(task->name, task->inputData, task->getPrimaryInputFields()));
    runTaskEditorDialog(session, view, {.maxWidth = 800, .heightFraction = 0.8, .gap = 16},
                        QStringLiteral("runningTotalsEditorDialog"));
}

} // namespace kto
