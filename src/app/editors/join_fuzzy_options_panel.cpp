/*
 * Edits the fuzzy match options of one join condition. The controls are filled from the row as it
 * is when the panel is built, and each edit goes through the section model under the row's index.
 * A change of method or strength asks for a redraw, since the hint or the threshold field depends
 * on it; the threshold and the check boxes show their new state themselves and don't.
 */
#include "editors/join_fuzzy_options_panel.h"

#include "editors/fuzzy_match_method_help_dialog.h"
#include "editors/join_condition_section_model.h"
#include "editors/join_editor_widgets.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// The section model is kept by reference and must outlive the panel, and the index must name an
// existing row.
JoinFuzzyOptionsPanel::JoinFuzzyOptionsPanel(JoinConditionSectionModel &section, int index, QWidget *parent)
    : QFrame(parent), section_(section) {
    const JoinConditionRow row = section_.rows().at(index);
    // A row without saved options shows the defaults. They aren't written to the model until the
    // user changes something.
    const FuzzyMatchConfig options = row.fuzzy.value_or(FuzzyMatchConfig::defaults());
    setObjectName(QStringLiteral("joinFuzzyPanel_%1").arg(index));
    setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 4px; }")
                      .arg(objectName(), ThemeHelper::getPrimaryBorderColor().name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->addWidget(joinBoldLabel(QStringLiteral("Fuzzy match options")));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Match method")));
    auto *method = new QComboBox;
    method->setObjectName(QStringLiteral("joinFuzzyMethod_%1").arg(index));
    for (const QString &id : FuzzyMatchPresentation::dropdownMethods(options.method()))
        method->addItem(FuzzyMatchPresentation::methodLabel(id), id);
    // Each item shows a label and carries its id as data. The saved id is normalized first,
    // because findData() needs an equal value and would otherwise return -1 and leave nothing
    // selected.
    method->setCurrentIndex(method->findData(FuzzyMatchMethod::normalize(options.method())));
    connect(method, &QComboBox::activated, this, [this, method, index] {
        section_.setFuzzyMethod(index, method->currentData().toString());
        emit changed(true);
    });
    line->addWidget(method, 1);
    auto *help = new QToolButton;
    help->setObjectName(QStringLiteral("joinFuzzyHelp_%1").arg(index));
    help->setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor()));
    help->setToolTip(QStringLiteral("About match methods"));
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, [this] { showFuzzyMatchMethodHelpDialog(this); });
    line->addWidget(help);
    line->addWidget(new QLabel(QStringLiteral("Match strength")));
    auto *strength = new QComboBox;
    strength->setObjectName(QStringLiteral("joinFuzzyStrength_%1").arg(index));
    for (const QString &id : FuzzyMatchStrength::ids())
        strength->addItem(FuzzyMatchPresentation::strengthLabel(id), id);
    strength->setCurrentIndex(strength->findData(FuzzyMatchStrength::normalize(options.strength())));
    connect(strength, &QComboBox::activated, this, [this, strength, index] {
        section_.setFuzzyStrength(index, strength->currentData().toString());
        emit changed(true);
    });
    line->addWidget(strength);
    // Decided once, at build time. Choosing a strength emits changed(true), and the redraw makes
    // this field appear or go.
    if (options.strength() == QLatin1String("custom")) {
        // Filled with the text as typed and not with a number, so an unfinished entry such as "0."
        // survives a redraw.
        auto *threshold = new QLineEdit(row.thresholdText);
        threshold->setObjectName(QStringLiteral("joinFuzzyThreshold_%1").arg(index));
        threshold->setPlaceholderText(QStringLiteral("0.00–1.00"));
        threshold->setToolTip(QStringLiteral("Threshold"));
        threshold->setFixedWidth(100);
        // Filters characters, not values: 0.85 can be typed and so can 1.2.3, but a minus sign or
        // a letter can't.
        threshold->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), threshold));
        // Emits false so that the field and its cursor stay in place between keystrokes.
        connect(threshold, &QLineEdit::textEdited, this, [this, index](const QString &text) {
            section_.setThresholdText(index, text);
            emit changed(false);
        });
        line->addWidget(threshold);
    }
    column->addLayout(line);
    auto *hint = joinMutedLabel(FuzzyMatchPresentation::methodHint(options.method()));
    column->addWidget(hint);
    // Builds one check box bound to a setter of the section model, passed as a member pointer that
    // takes the row index and the new state.
    const auto box = [&](const QString &name, const QString &text, bool checked, auto apply) {
        auto *check = new QCheckBox(text);
        check->setObjectName(name);
        // Set before the connection is made, because setChecked() emits toggled and would
        // otherwise write the starting value into the model as an edit.
        check->setChecked(checked);
        connect(check, &QCheckBox::toggled, this, [this, index, apply](bool on) {
            (section_.*apply)(index, on);
            emit changed(false);
        });
        column->addWidget(check);
    };
    box(QStringLiteral("joinFuzzyIgnoreCase_%1").arg(index), QStringLiteral("Ignore upper/lower case"),
        options.ignoreCase(), &JoinConditionSectionModel::setIgnoreCase);
    box(QStringLiteral("joinFuzzyTrim_%1").arg(index), QStringLiteral("Trim leading/trailing spaces"),
        options.trimSpaces(), &JoinConditionSectionModel::setTrimSpaces);
    box(QStringLiteral("joinFuzzyScore_%1").arg(index),
        QStringLiteral("Include Match Score\nAdds a MatchScore column with the similarity value for review."),
        options.includeMatchScore(), &JoinConditionSectionModel::setIncludeMatchScore);
}

} // namespace kto
