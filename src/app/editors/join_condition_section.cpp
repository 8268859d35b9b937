/*
 * Draws the join conditions of a table join and writes each edit straight into the model. The
 * widgets are built once, in the constructor, for the mode and rows the model has at that moment.
 * The section doesn't rebuild itself: after a change to the structure it emits changed(true) and
 * relies on its owner to draw it anew. Handlers therefore change the model first and call report()
 * last. Typing in a formula reports without a redraw and updates just the error box in place.
 */
#include "editors/join_condition_section.h"

#include "editors/formula/formula_rich_field.h"
#include "editors/join_editor_widgets.h"
#include "editors/join_fuzzy_options_panel.h"
#include "editors/join_table_editor_model.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The name carries the row number, which makes each button distinct for a lookup by object name.
QToolButton *removeButton(const QString &name) {
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getSecondaryTextColor()));
    button->setToolTip(QStringLiteral("Remove"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The model is held by reference and must outlive the section, while the picker options are
// copied.
JoinConditionSection::JoinConditionSection(JoinTableEditorModel &model, const FieldVariableF2Scope::Options &picker,
                                           Confirm confirm, QWidget *parent)
    : QFrame(parent), model_(model), picker_(picker), confirm_(std::move(confirm)) {
    JoinConditionSectionModel &section = model_.conditionSection();
    const bool advanced = section.mode() == JoinConditionMode::advanced;
    setObjectName(QStringLiteral("joinConditionSection"));
    // The selector names this object, so the border doesn't spread to the child labels. It has to
    // match the object name set above.
    setStyleSheet(
        QStringLiteral("#joinConditionSection { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(ThemeHelper::getSurfaceVariantBackgroundColor().name(), ThemeHelper::getPrimaryBorderColor().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *title = new QHBoxLayout;
    title->addWidget(joinBoldLabel(QStringLiteral("Join Keys")), 1);
    const QColor on = ThemeHelper::getPrimaryColor();
    const QColor off = ThemeHelper::getSecondaryTextColor();
    auto *basic = new QLabel(QStringLiteral("Basic"));
    basic->setStyleSheet(QStringLiteral("color: %1;").arg((advanced ? off : on).name()));
    auto *toggle = new QCheckBox;
    toggle->setObjectName(QStringLiteral("joinAdvancedSwitch"));
    toggle->setChecked(advanced);
    toggle->setToolTip(QStringLiteral("Advanced mode: formulas and operators"));
    auto *advancedLabel = new QLabel(QStringLiteral("Advanced"));
    advancedLabel->setStyleSheet(QStringLiteral("color: %1;").arg((advanced ? on : off).name()));
    title->addWidget(basic);
    title->addWidget(toggle);
    title->addWidget(advancedLabel);
    column->addLayout(title);
    // Uses clicked and not toggled: switchMode() may set the box back with setChecked(), which
    // emits toggled and would start the switch again.
    connect(toggle, &QCheckBox::clicked, this, [this, toggle](bool checked) { switchMode(toggle, checked); });
    column->addWidget(
        joinMutedLabel(advanced ? QStringLiteral("Enter formulas per side; conditions are combined with AND.")
                                : QStringLiteral("Match fields with equality (=). Add a row for each key pair.")));
    auto *headings = new QHBoxLayout;
    const auto heading = [](const QString &text, const QColor &color) {
        auto *label = joinBoldLabel(text, color);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        return label;
    };
    // The stretch of 5 and the middle widths of 88 and 36 are repeated in buildRow(). Change them
    // in both places, or the headings no longer stand over their columns.
    headings->addWidget(
        heading(advanced ? QStringLiteral("Left Formula") : QStringLiteral("Left Table Field"), joinSideColor(0)), 5);
    auto *middle = heading(advanced ? QStringLiteral("Op") : QStringLiteral("="), ThemeHelper::getSecondaryTextColor());
    middle->setAlignment(Qt::AlignCenter);
    middle->setFixedWidth(advanced ? 88 : 36);
    headings->addWidget(middle);
    headings->addWidget(
        heading(advanced ? QStringLiteral("Right Formula") : QStringLiteral("Right Table Field"), joinSideColor(1)), 5);
    // Stands in for the remove button at the end of each row, which has no heading.
    headings->addSpacing(40);
    column->addLayout(headings);
    for (int index = 0; index < section.rows().size(); ++index)
        column->addWidget(buildRow(index));
    {
        // Created even when there is nothing to complain about, so that report() can show or hide
        // it while the user types, without a redraw.
        auto *error = new QLabel(QStringLiteral("Fuzzy join requires at least one exact match (=) condition. Add an "
                                                "equality key, then add Fuzzy conditions."));
        error->setObjectName(QStringLiteral("joinFuzzyError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #B71C1C; background: #FFEBEE; border: 1px solid #E53935; "
                                            "border-radius: 4px; padding: 6px;"));
        error->setVisible(section.showsFuzzyWithoutEqualityError());
        fuzzyError_ = error;
        column->addWidget(error);
    }
    auto *add = new QPushButton(MaterialIcons::icon(QStringLiteral("add"), ThemeHelper::getPrimaryColor()),
                                QStringLiteral("Add condition"));
    add->setObjectName(QStringLiteral("joinAddCondition"));
    add->setProperty("flat", true);
    // The new row exists in the model alone at first; its widgets come with the redraw.
    connect(add, &QPushButton::clicked, this, [this] {
        model_.conditionSection().addRow();
        report(true);
    });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    column->addLayout(addRow);
}


// Entering Advanced mode needs no question. Going back to Basic asks first if at least one
// condition would be lost, and with a count of 0 it switches at once.
void JoinConditionSection::switchMode(QCheckBox *toggle, bool advanced) {
    JoinConditionSectionModel &section = model_.conditionSection();
    if (advanced) {
        section.switchToAdvanced();
    } else if (section.conditionsBasicCannotKeep() > 0) {
        // The question runs an event loop, in which the editor may close or be drawn anew without this section.
        QPointer<JoinConditionSection> alive(this);
        const bool yes = confirm_(section.switchToBasicQuestion());
        if (!alive)
            return;
        if (!yes) {
            // The click has already cleared the box. After a "no" it is checked again to match the
            // model, which is still in Advanced mode.
            toggle->setChecked(true);
            return;
        }
        section.switchToBasic();
    } else {
        section.switchToBasic();
    }
    report(true);
}

// With a redraw the box is left alone, as the new section works out its visibility itself. The
// signal comes last because a listener may replace this section, so callers shouldn't touch
// members after this call either.
void JoinConditionSection::report(bool redraw) {
    if (!redraw && fuzzyError_)
        fuzzyError_->setVisible(model_.conditionSection().showsFuzzyWithoutEqualityError());
    emit changed(redraw);
}

// Builds one line for the condition at the given index, which must be valid in the model. The
// returned widget has no parent until the caller adds it to a layout.
QWidget *JoinConditionSection::buildRow(int index) {
    JoinConditionSectionModel &section = model_.conditionSection();
    const JoinConditionRow row = section.rows().at(index);
    const bool advanced = section.mode() == JoinConditionMode::advanced;
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    auto *line = new QHBoxLayout;
    // Makes the editor for one side, 0 being left and 1 right; the model needs an input at both
    // positions. The helper captures by reference as it runs only within buildRow(), but the
    // handlers inside it outlive this call and so copy index and side.
    const auto sideEditor = [&](int side) -> QWidget * {
        const QString text = side == 0 ? row.left : row.right;
        const QString name = QStringLiteral("joinCondition%1_%2").arg(side == 0 ? "Left" : "Right").arg(index);
        if (advanced) {
            auto *controller = new TextEditingController(text, widget);
            auto *field = new FormulaRichField(
                controller, {.fields = model_.inputs().at(side).fields,
                             .variables = picker_.variables,
                             .projectPath = picker_.projectPath,
                             .isAclMode = picker_.aclForm,
                             .decoration = {.labelText = {},
                                            .hintText = side == 0 ? QStringLiteral("Left field or expression")
                                                                  : QStringLiteral("Right field or expression")},
                             .onChanged =
                                 [this, index, side](const QString &value) {
                                     if (side == 0)
                                         model_.conditionSection().setLeft(index, value);
                                     else
                                         model_.conditionSection().setRight(index, value);
                                     // False, because a redraw would take away the field in which
                                     // the user is typing.
                                     report(false);
                                 },
                             .maxLines = 2,
                             .database = picker_.database});
            field->textField()->setObjectName(name);
            field->setToolTip(
                QStringLiteral("Type a formula over the %1 table's fields.").arg(model_.sideName(side).toLower()));
            return field;
        }
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        combo->setPlaceholderText(QStringLiteral("Select field"));
        for (const AclField &field : model_.inputs().at(side).fields)
            if (!field.name().isEmpty())
                combo->addItem(field.name());
        // A stored name that is no longer among the fields gives index -1, and the placeholder
        // appears. The model keeps the old name until the user picks another.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
        // Reacts to choices by the user, so the selection set above isn't written back as an edit.
        connect(combo, &QComboBox::activated, this, [this, combo, index, side] {
            if (side == 0)
                model_.conditionSection().setLeft(index, combo->currentText());
            else
                model_.conditionSection().setRight(index, combo->currentText());
            report(true);
        });
        return combo;
    };
    line->addWidget(sideEditor(0), 5);
    if (advanced) {
        auto *op = new QComboBox;
        op->setObjectName(QStringLiteral("joinConditionOp_%1").arg(index));
        op->setFixedWidth(88);
        op->addItems(JoinConditionOperator::all());
        // An operator that isn't in the list is displayed as =. This sets the display and leaves
        // the model as it is.
        op->setCurrentText(JoinConditionOperator::all().contains(row.op) ? row.op : QStringLiteral("="));
        connect(op, &QComboBox::activated, this, [this, op, index] {
            model_.conditionSection().setOperator(index, op->currentText());
            // The redraw is what adds the options panel when Fuzzy is chosen and removes it when
            // another operator is.
            report(true);
        });
        line->addWidget(op);
    } else {
        auto *equals = joinBoldLabel(QStringLiteral("="));
        equals->setAlignment(Qt::AlignCenter);
        equals->setFixedWidth(36);
        line->addWidget(equals);
    }
    line->addWidget(sideEditor(1), 5);
    QToolButton *remove = removeButton(QStringLiteral("joinConditionRemove_%1").arg(index));
    // The handlers keep the index they were built with. After removing row 0 of three, the former
    // row 1 is row 0 in the model while its widgets still say 1, so the rows must be rebuilt.
    connect(remove, &QToolButton::clicked, this, [this, index] {
        model_.conditionSection().removeRow(index);
        report(true);
    });
    line->addWidget(remove);
    column->addLayout(line);
    // Tests the operator stored in the row and not the text in the drop-down, which can differ for
    // an operator outside the list.
    if (advanced && row.op == QLatin1String("Fuzzy")) {
        auto *panel = new JoinFuzzyOptionsPanel(section, index);
        // The panel's flag passes through unchanged: its method and strength ask for a redraw, its
        // threshold and check boxes don't.
        connect(panel, &JoinFuzzyOptionsPanel::changed, this, &JoinConditionSection::report);
        column->addWidget(panel);
    }
    return widget;
}

} // namespace kto
