#pragma once

// The sidebar's commands on a stored macro: the quick view and the Rename and Delete dialogs, which
// answer MacroUiActions' questions.

#include "builder/project_sidebar_model.h"
#include "macros/macro_ui_actions.h"

#include <QDialog>
#include <QPointer>
#include <functional>

namespace kto {

class DuckDbManager;
struct MacroQuickViewFacts;

// The real dialogs behind MacroUiActions: "Rename Macro" with "Macro Name", the red "Delete" question,
// and the red notice over the anchor's window.
class MacroActionDialogs : public MacroActionPrompts {
public:
    explicit MacroActionDialogs(QWidget *anchor) : anchor_(anchor) {}
    std::optional<QString> askNewName(const QString &currentName) override;
    bool confirmDelete(const QString &name) override;
    void showError(const QString &message) override;
    bool viewIsShown() const override;

private:
    QPointer<QWidget> anchor_;
};

// A read-only look at one macro: what a caller binds, what it returns and how large its inner flow is.
class MacroQuickViewDialog : public QDialog {
    Q_OBJECT
public:
    MacroQuickViewDialog(const MacroQuickViewFacts &facts, QWidget *parent = nullptr);
};

// The macro's row as the sidebar holds it, as the summary map the actions take.
QVariantMap macroSummaryFromRow(const ResultRow &row);

// Quick view (also the double click), Rename or Delete of the macro in the row. `reload` is the
// builder's reload of the project lists; it runs only after a change was stored. `openMacro` names the
// macro open in the macro editor (if any); a rename or delete of it is handed to `openMacroChanged`.
void runMacroSidebarCommand(QWidget *anchor, DuckDbManager &manager, const ResultRow &row, SidebarCommand command,
                            const QString &projectPath, const std::function<void()> &reload,
                            const std::optional<QString> &openMacro = std::nullopt,
                            const std::function<void(const std::optional<QString> &)> &openMacroChanged = {});
void showMacroQuickView(QWidget *anchor, DuckDbManager &manager, const ResultRow &row, const QString &projectPath);

} // namespace kto
