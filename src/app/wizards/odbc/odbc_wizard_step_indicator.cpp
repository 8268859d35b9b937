/*
 * Draws the wizard's progress row as labels joined by thin lines, rebuilt in full on each call of
 * showSteps. The check mark and bold text follow the current step, while the colour follows the
 * furthest step reached, so after going back the later steps stay coloured without a check mark.
 */
#include "wizards/odbc/odbc_wizard_step_indicator.h"

#include "theme/app_theme.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace kto {

namespace {

// Indexed by the value of OdbcWizardStep, so order and length must match that enum.
const QStringList kStepLabels{"Driver", "Connection", "Select tables", "Mapping", "Import"};

QFrame *joint(bool reached, const ColorScheme &s) {
    auto *line = new QFrame;
    line->setFixedHeight(2);
    line->setMinimumWidth(24);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(odbcCss(reached ? s.primary : s.outlineVariant)));
    return line;
}

QLabel *node(int index, bool completed, bool current, bool reached, const ColorScheme &s) {
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    const QColor ink = reached ? s.primary : withOpacity(s.onSurface, 0.45);
    const QString circle = completed ? QString::fromUtf8("✓") : QString::number(index + 1);
    label->setText(
        QStringLiteral("<div style='font-size:15px;%1'>%2</div><div style='%3'>%4</div>")
            .arg(current ? "font-weight:700;" : "", circle, current ? "font-weight:700;" : "", kStepLabels[index]));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; border: %2px solid %1; border-radius: 10px; padding: 4px 12px; %3 }")
            .arg(odbcCss(ink))
            .arg(current ? 2 : 1)
            .arg(completed ? QStringLiteral("background: %1;").arg(odbcCss(withOpacity(s.primary, 0.12))) : QString()));
    return label;
}

} // namespace

OdbcWizardStepIndicator::OdbcWizardStepIndicator(QWidget *parent) : QWidget(parent) {
    new QHBoxLayout(this);
    layout()->setContentsMargins(24, 12, 24, 12);
}

void OdbcWizardStepIndicator::showSteps(OdbcWizardStep current, OdbcWizardStep furthest) {
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Deleting a layout item leaves its widget alive, so both are deleted; takeAt returns null
    // once the row is empty.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ColorScheme &s = AppTheme::current().scheme;
    for (int i = 0; i < kStepLabels.size(); ++i) {
        const auto step = OdbcWizardStep(i);
        // A joint belongs to the step on its right: with furthest at mapping (3), the joints
        // before steps 1 to 3 are coloured and the one before import is not.
        if (i > 0)
            row->addWidget(joint(step <= furthest, s), 1);
        row->addWidget(node(i, step < current, step == current, step <= furthest, s));
    }
}

} // namespace kto
