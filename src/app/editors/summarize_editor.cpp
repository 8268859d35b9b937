#include "editors/summarize_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

QList<AnalysisFieldChooser::Row> rowsOf(const FieldList &fields) {
    QList<AnalysisFieldChooser::Row> rows;
    for (const AclField &field : fields)
        rows.append({field.name(), field.type()});
    return rows;
}

QWidget *infoIcon(const QString &tooltip) {
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("info"), 16, ThemeHelper::getSecondaryTextColor()));
    icon->setToolTip(tooltip);
    return icon;
}

} // namespace

SummarizeEditor::SummarizeEditor(SummarizeEditorModel model, bool embedded, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("summarizeEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool quindle = model_.quindleMode();

    column->addWidget(analysisSectionTitle(QStringLiteral("Summarize On:"), 12));
    groups_ = new AnalysisFieldChooser(QStringLiteral("summarizeOn"),
                                       {.rightTitle = QStringLiteral("Summarize On Fields:"),
                                        .rightEmpty = QStringLiteral("No summarize fields selected")},
                                       200);
    column->addWidget(groups_);
    column->addSpacing(8);

    column->addWidget(
        analysisSectionTitle(quindle ? QStringLiteral("Aggregate Fields:") : QStringLiteral("Subtotal Fields:"), 12));
    if (quindle)
        values_ = new AnalysisFieldChooser(QStringLiteral("aggregates"),
                                           {.rightTitle = QStringLiteral("Aggregate Fields:"),
                                            .rightEmpty = QStringLiteral("No aggregate fields selected")},
                                           200);
    else
        values_ = new AnalysisFieldChooser(QStringLiteral("aggregates"),
                                           {.leftTitle = QStringLiteral("Available Numeric Fields:"),
                                            .rightTitle = QStringLiteral("Subtotal Fields:"),
                                            .rightEmpty = QStringLiteral("No subtotal fields selected")},
                                           200);
    if (quindle) {
        values_->setStretch(1, 2);
        auto *numericNote = new QLabel(QStringLiteral("Sum and Average are offered for numeric fields only."));
        numericNote->setObjectName(QStringLiteral("summarizeNumericNote"));
        numericNote->setWordWrap(true);
        numericNote->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
        column->addWidget(numericNote);
    }
    column->addWidget(values_);
    column->addSpacing(8);

    column->addWidget(analysisSectionTitle(QStringLiteral("Other Fields:"), 12));
    others_ = new AnalysisFieldChooser(QStringLiteral("otherFields"),
                                       {.rightTitle = QStringLiteral("Other Fields:(shows first match only)"),
                                        .rightEmpty = QStringLiteral("No other fields selected")},
                                       200);
    column->addWidget(others_);
    column->addSpacing(8);

    auto *presortRow = new QHBoxLayout;
    presort_ = new QCheckBox(quindle ? QStringLiteral("Pre-sort by group fields")
                                     : QStringLiteral("Pre-sort data before summarizing"));
    presort_->setObjectName(QStringLiteral("summarizePresort"));
    presort_->setChecked(model_.presort());
    presortRow->addWidget(presort_);
    presortRow->addWidget(infoIcon(quindle ? QStringLiteral("When on, order output by Summarize On fields. When off, "
                                                            "order groups by source row id (rowid).")
                                           : QStringLiteral("Adds the PRESORT parameter to the SUMMARIZE command")));
    presortRow->addStretch();
    column->addLayout(presortRow);
    connect(presort_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setPresort(on);
        emit changed();
    });

    const QColor orange = ThemeHelper::getWarningColor();
    notice_ = new QFrame;
    notice_->setObjectName(QStringLiteral("summarizeNoGroupNotice"));
    notice_->setStyleSheet(QStringLiteral("#summarizeNoGroupNotice { background: rgba(%1,%2,%3,26); border: 1px solid "
                                          "rgba(%1,%2,%3,77); border-radius: 4px; }")
                               .arg(orange.red())
                               .arg(orange.green())
                               .arg(orange.blue()));
    auto *noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(8, 8, 8, 8);
    auto *warn = new QLabel;
    warn->setPixmap(MaterialIcons::pixmap(QStringLiteral("warning"), 18, orange));
    noticeRow->addWidget(warn);
    auto *noticeText =
        new QLabel(QStringLiteral("No Summarize On fields selected. You can save and configure fields later."));
    noticeText->setWordWrap(true);
    noticeText->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(orange.name()));
    noticeRow->addWidget(noticeText, 1);
    column->addWidget(notice_);
    column->addStretch();

    groups_->onAdd = [this](const QString &name) { model_.addGroupField(name), changedByUser(); };
    groups_->onRemove = [this](int index) { model_.removeGroupField(index), changedByUser(); };
    groups_->onMove = [this](int from, int to) { model_.reorderGroupFields(from, to), changedByUser(); };
    groups_->selectedExtra = [this](int index) -> QWidget * {
        const SummarizeEditorModel::GroupEntry entry = model_.groupEntries().at(index);
        if (!SummarizeEditorModel::isDateTime(model_.fieldType(entry.name)))
            return nullptr;
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("groupMode_%1").arg(index));
        for (const auto &[label, value] : SummarizeEditorModel::groupingModes())
            combo->addItem(label, value);
        int current = combo->findData(entry.mode);
        if (current < 0) {
            // A stored part this editor does not offer is shown as it stands and kept until changed.
            combo->addItem(entry.mode, entry.mode);
            current = combo->count() - 1;
        }
        combo->setCurrentIndex(current);
        connect(combo, &QComboBox::activated, this, [this, combo, index] {
            model_.setGroupMode(index, combo->currentData().toString());
            emit changed();
        });
        return combo;
    };
    values_->onAdd = [this](const QString &name) { model_.addValueField(name), changedByUser(); };
    values_->onRemove = [this](int index) { model_.removeValueField(index), changedByUser(); };
    values_->onMove = [this](int from, int to) { model_.reorderValueFields(from, to), changedByUser(); };
    if (quindle)
        values_->selectedExtra = [this](int index) -> QWidget * {
            const CrosstabAggSpec spec = model_.valueSpecs().at(index);
            auto *box = new QWidget;
            auto *line = new QHBoxLayout(box);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto *combo = new QComboBox;
            combo->setObjectName(QStringLiteral("aggregateMethod_%1").arg(index));
            combo->setFixedWidth(110);
            for (const auto &[label, method] : model_.methodsFor(index))
                combo->addItem(label, int(method));
            combo->setCurrentIndex(combo->findData(int(spec.method())));
            connect(combo, &QComboBox::activated, this, [this, combo, index] {
                model_.setValueMethod(index, CrosstabAggMethod(combo->currentData().toInt()));
                changedByUser();
            });
            line->addWidget(combo);
            if (spec.method() == CrosstabAggMethod::concat) {
                auto *separator = new QLineEdit(spec.separator());
                separator->setObjectName(QStringLiteral("aggregateSeparator_%1").arg(index));
                separator->setPlaceholderText(QStringLiteral("Sep"));
                separator->setToolTip(QStringLiteral("Sep"));
                separator->setFixedWidth(72);
                connect(separator, &QLineEdit::textEdited, this, [this, index](const QString &text) {
                    model_.setValueSeparator(index, text);
                    emit changed();
                });
                line->addWidget(separator);
            }
            return box;
        };
    others_->onAdd = [this](const QString &name) { model_.addOtherField(name), changedByUser(); };
    others_->onRemove = [this](int index) { model_.removeOtherField(index), changedByUser(); };
    others_->onMove = [this](int from, int to) { model_.reorderOtherFields(from, to), changedByUser(); };
    refresh();
}

void SummarizeEditor::changedByUser() {
    refresh();
    emit changed();
}

void SummarizeEditor::refresh() {
    QList<AnalysisFieldChooser::Row> groups, values, others;
    for (const auto &entry : model_.groupEntries())
        groups.append({entry.name, model_.fieldType(entry.name)});
    for (const CrosstabAggSpec &spec : model_.valueSpecs())
        values.append({spec.fieldName(), model_.fieldType(spec.fieldName())});
    for (const QString &name : model_.otherFields())
        others.append({name, model_.fieldType(name)});
    groups_->setRows(rowsOf(model_.availableGroupFields()), groups);
    values_->setRows(rowsOf(model_.availableValueFields()), values);
    others_->setRows(rowsOf(model_.availableOtherFields()), others);
    notice_->setVisible(model_.showsNoGroupNotice());
}

void showSummarizeEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new SummarizeEditor(SummarizeEditorModel(task->name, task->inputData, task->getPrimaryInputFields(),
                                                          session.mode() == AppMode::Quindle),
                                     false);
    runTaskEditorDialog(session, view, {.maxWidth = 800, .heightFraction = 0.9, .gap = 8},
                        QStringLiteral("summarizeEditorDialog"));
}

} // namespace kto
