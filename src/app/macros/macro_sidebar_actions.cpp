/*
 * Carries out the sidebar's commands on a stored macro. The chosen command either opens a
 * read-only quick view or goes to MacroUiActions, which does the rename or delete and asks its
 * questions through the dialogs implemented here. The sidebar's row supplies the macro's id and
 * description for the quick view, while the rest of what is shown comes from the record read from
 * the project. Problems with that read are reported as notices over the anchor widget, and no
 * dialog opens.
 */
#include "macros/macro_sidebar_actions.h"

#include "builder/builder_frame_dialogs.h"
#include "builder/flow_name_dialog.h"
#include "engine/duckdb_exception.h"
#include "macros/macro_quick_view.h"
#include "macros/macro_store.h"
#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

namespace {

// An invalid or null value becomes an empty string, so callers need only one isEmpty() check.
QString valueText(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// Shows one entry per line, or the `none` text in the secondary colour, which sets the placeholder
// apart from a real entry of the same wording.
QLabel *listLabel(const QStringList &lines, const QString &none) {
    auto *label = new QLabel(lines.isEmpty() ? none : lines.join(QLatin1Char('\n')));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    if (lines.isEmpty())
        ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace

std::optional<QString> MacroActionDialogs::askNewName(const QString &currentName) {
    NamePrompt prompt;
    prompt.title = QStringLiteral("Rename Macro");
    prompt.fieldLabel = QStringLiteral("Macro Name");
    prompt.initialText = currentName;
    return FlowNameDialog::ask(anchor_, prompt, QStringLiteral("Rename"));
}

bool MacroActionDialogs::confirmDelete(const QString &name) {
    return BuilderFrameDialogs::confirmDelete(anchor_, QStringLiteral("Delete Macro"),
                                              MacroUiActions::deleteQuestion(name));
}

void MacroActionDialogs::showError(const QString &message) {
    Notice::show(anchor_, message, ThemeHelper::getErrorColor());
}

// The anchor is held in a QPointer, which turns null when the widget is destroyed, so this is
// false both for a destroyed view and for a hidden one.
bool MacroActionDialogs::viewIsShown() const { return anchor_ && anchor_->isVisible(); }

MacroQuickViewDialog::MacroQuickViewDialog(const MacroQuickViewFacts &facts, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("macroQuickViewDialog"));
    setWindowTitle(QStringLiteral("Macro: ") + facts.name);
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(facts.name);
    QFont font = title->font();
    // Scales from the label's own font so the title follows the application's size: 10 pt becomes
    // 12.5 pt.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    // A description of only blanks counts as none and takes up no row.
    if (!facts.description.trimmed().isEmpty()) {
        auto *description = new QLabel(facts.description);
        description->setWordWrap(true);
        layout->addWidget(description);
    }
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *id = new QLabel(facts.macroId);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Macro ID:"), id);
    form->addRow(QStringLiteral("Input fields:"), listLabel(facts.inputFields, QStringLiteral("None")));
    form->addRow(QStringLiteral("Parameters:"), listLabel(facts.parameters, QStringLiteral("None")));
    // An empty list of output fields does not mean that nothing is returned, hence a different
    // placeholder from the two rows above.
    form->addRow(QStringLiteral("Output fields:"),
                 listLabel(facts.outputFields, QStringLiteral("All fields of the result")));
    form->addRow(QStringLiteral("Inner tasks:"),
                 new QLabel(facts.flowReadable ? QString::number(facts.taskCount)
                                               : QStringLiteral("The stored flow cannot be read")));
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so it arrives as rejected() and ends the exec() in
    // showMacroQuickView.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Pairs names and values by position. If two columns share a name, the later value replaces the
// earlier one, as a map holds one value per key.
QVariantMap macroSummaryFromRow(const ResultRow &row) {
    QVariantMap summary;
    for (int i = 0; i < row.size(); ++i)
        summary.insert(row.names().at(i), row.values().at(i));
    return summary;
}

void showMacroQuickView(QWidget *anchor, DuckDbManager &manager, const ResultRow &row, const QString &projectPath) {
    const QString id = valueText(row, QStringLiteral("macro_id"));
    // Without a project or a macro id there is nothing to look up, so the command ends without a
    // notice.
    if (projectPath.trimmed().isEmpty() || id.isEmpty())
        return;
    // Declared outside the try block so that the record outlives the project scope, which ends
    // before the modal dialog starts. The project scope is therefore not held while the user
    // reads.
    std::optional<MacroRecord> record;
    try {
        ProjectOpenScope scope(manager, projectPath.trimmed());
        record = MacroStore::getById(manager, id);
    } catch (const std::exception &error) {
        Notice::show(anchor, QStringLiteral("Could not read Macro: ") + errorText(error), ThemeHelper::getErrorColor());
        return;
    }
    // A read that succeeds but finds no macro gets a warning rather than an error, for example
    // when the sidebar's row is older than the project's contents.
    if (!record) {
        Notice::show(anchor, QStringLiteral("Macro not found in the project."), ThemeHelper::getWarningColor());
        return;
    }
    // The description is taken from the sidebar's row, not from the record just read, so it is as
    // current as the row.
    MacroQuickViewDialog dialog(macroQuickViewFacts(*record, valueText(row, QStringLiteral("description"))), anchor);
    dialog.exec();
}

// Quick view uses neither `reload` nor the open macro, since it changes nothing. Rename and delete
// receive the row as a summary map together with both callbacks. Any other sidebar command falls
// through to the default and does nothing.
void runMacroSidebarCommand(QWidget *anchor, DuckDbManager &manager, const ResultRow &row, SidebarCommand command,
                            const QString &projectPath, const std::function<void()> &reload,
                            const std::optional<QString> &openMacro,
                            const std::function<void(const std::optional<QString> &)> &openMacroChanged) {
    MacroActionDialogs prompts(anchor);
    const MacroActionCallbacks callbacks{openMacroChanged, reload};
    switch (command) {
    case SidebarCommand::quickView: showMacroQuickView(anchor, manager, row, projectPath); return;
    case SidebarCommand::rename:
        MacroUiActions::renameMacro(manager, prompts, openMacro, macroSummaryFromRow(row), callbacks, projectPath);
        return;
    case SidebarCommand::remove:
        MacroUiActions::deleteMacro(manager, prompts, openMacro, macroSummaryFromRow(row), callbacks, projectPath);
        return;
    default: return;
    }
}

} // namespace kto
