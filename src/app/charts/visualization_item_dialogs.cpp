/*
 * Asks the user, runs the matching command on the stored visualization and reports its outcome.
 * Rename and remove stop without a trace when their dialog is cancelled, while duplicate goes
 * straight to the command. All three end in `report`, which reloads the lists if something changed
 * and then shows the notice. The `view` passed in is both the dialogs' parent and the place of the
 * notice, so it has to survive the callbacks that run in between.
 */
#include "charts/visualization_item_dialogs.h"

#include "theme/theme_helper.h"
#include "visualization/visualization_item_commands.h"
#include "widgets/notice.h"
#include "widgets/danger_button.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Reloading depends on `changed()` and not on the kind, so an outcome that is a warning but did
// change something still refreshes the lists. An empty `reload` is allowed.
void report(QWidget *view, const VisualizationItemOutcome &outcome, const VisualizationItemDialogs::Reload &reload) {
    using Kind = VisualizationItemOutcome::Kind;
    if (outcome.kind == Kind::none)
        return;
    if (outcome.changed() && reload)
        reload();
    // `none` has already returned, so whatever is neither success nor warning gets the error
    // colour.
    const QColor color = outcome.kind == Kind::success   ? ThemeHelper::getSuccessColor()
                         : outcome.kind == Kind::warning ? ThemeHelper::getWarningColor()
                                                         : ThemeHelper::getErrorColor();
    Notice::show(view, outcome.notice, color);
}

} // namespace

// The name is not compared with the old one: confirming without an edit returns the current name,
// and the caller runs the rename with it.
std::optional<QString> VisualizationItemDialogs::askNewName(QWidget *parent, const QString &currentName) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Rename Visualization"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("New visualization name"), &dialog));
    auto *field = new QLineEdit(currentName, &dialog);
    field->selectAll();
    layout->addWidget(field);
    layout->addWidget(new QLabel(QStringLiteral("Also updates the chart title."), &dialog));
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    rename->setDefault(true);
    layout->addWidget(buttons);
    // The trimmed text decides, so a field holding only spaces disables the button just as an
    // empty one does.
    auto sync = [rename, field] { rename->setEnabled(!field->text().trimmed().isEmpty()); };
    QObject::connect(field, &QLineEdit::textChanged, &dialog, sync);
    // Run once by hand, because the initial text was set before the connection and sent no signal
    // to it.
    sync();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    field->setFocus();
    // Blank text is checked again after the dialog closes, so the result never holds an empty name
    // whichever way the dialog was accepted.
    if (dialog.exec() != QDialog::Accepted || field->text().trimmed().isEmpty())
        return std::nullopt;
    return field->text().trimmed();
}

// The pressed button is compared by pointer, so Cancel, Escape and closing the window all mean no.
bool VisualizationItemDialogs::confirmDelete(QWidget *parent, const QString &name) {
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Delete Visualization"),
        QStringLiteral("Delete \"") + name +
            QStringLiteral("\"?\n\nOnly the visualization item is removed. The source table is not changed."),
        QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    styleDangerButton(remove);
    box.exec();
    return box.clickedButton() == remove;
}

void VisualizationItemDialogs::rename(QWidget *view, DuckDbManager &manager, const QString &currentName,
                                      const QString &databasePath, const Reload &reload,
                                      const QString &visualizationId) {
    const std::optional<QString> name = askNewName(view, currentName);
    if (name)
        report(view, VisualizationItemCommands::rename(manager, databasePath, visualizationId, *name), reload);
}

void VisualizationItemDialogs::duplicate(QWidget *view, DuckDbManager &manager, const QString &databasePath,
                                         const Reload &reload, const QString &visualizationId) {
    // Only the id is passed, which leaves naming the copy to the command.
    report(view, VisualizationItemCommands::duplicate(manager, databasePath, visualizationId), reload);
}

void VisualizationItemDialogs::remove(QWidget *view, DuckDbManager &manager, const QString &databasePath,
                                      const QString &name, const std::function<void()> &afterDelete,
                                      const Reload &reload, const QString &visualizationId) {
    if (!confirmDelete(view, name))
        return;
    const VisualizationItemOutcome outcome =
        VisualizationItemCommands::remove(manager, databasePath, visualizationId, name);
    // Runs before `report`, so the caller can let go of the deleted item before the lists reload.
    // It is skipped when the command changed nothing.
    if (outcome.changed() && afterDelete)
        afterDelete();
    report(view, outcome, reload);
}

} // namespace kto
