/*
 * Carries a chart or its picture from the editor to storage, and wraps the work of the saver and
 * the PNG exporter in message boxes, a file dialog and notices. The functions are static and keep
 * no state, so the caller passes results on: the outcome of save() goes to announce(), and the
 * path from askPngPath() goes into the request for writePng(). save() lets exceptions through to
 * its caller, while writePng() turns them into a notice.
 */
#include "charts/visualization_editor_saving.h"

#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"
#include "widgets/notice.h"

#include <QMessageBox>
#include <QPushButton>

namespace kto {

bool VisualizationEditorSaving::ready(QWidget *parent, const VisualizationSaveRequest &request, QWidget *sourceField) {
    const std::optional<QString> notice = VisualizationEditorSaver::validationNotice(request);
    if (!notice)
        return true;
    // Other refusals leave the focus where it is, since only a missing table can be put right in
    // this field.
    if (request.sourceTableName.isEmpty())
        sourceField->setFocus();
    Notice::show(parent, *notice, ThemeHelper::getWarningColor());
    return false;
}

VisualizationSaveResult VisualizationEditorSaving::save(QWidget *parent, DuckDbManager &manager,
                                                        const VisualizationSaveRequest &request,
                                                        const QString &projectPath) {
    // The project must be open before the saver runs; a chart that is only handed back as a record
    // skips this.
    if (request.storeInProject)
        manager.ensureOpen(projectPath);
    // The question is passed as a callback, so the saver decides whether and when to ask it.
    return VisualizationEditorSaver::save(manager, request,
                                          [parent](const QString &name) { return askDuplicateName(parent, name); });
}

std::optional<DuplicateNameAction> VisualizationEditorSaving::askDuplicateName(QWidget *parent, const QString &name) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Visualization name already exists"),
                    QStringLiteral("A visualization named \"") + name +
                        QStringLiteral("\" already exists.\n\nReplace it, change the chart title, or cancel."),
                    QMessageBox::NoButton, parent);
    // The buttons belong to the box; the pointers are kept to compare with clickedButton() after
    // exec() returns.
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *different = box.addButton(QStringLiteral("Use a different title"), QMessageBox::ActionRole);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    // Pressing Enter replaces the existing chart.
    box.setDefaultButton(replace);
    box.exec();
    if (box.clickedButton() == replace)
        return DuplicateNameAction::replace;
    if (box.clickedButton() == different)
        return DuplicateNameAction::differentTitle;
    if (box.clickedButton() == cancel)
        return DuplicateNameAction::cancel;
    // Reached only when clickedButton() matches none of the three buttons.
    return std::nullopt;
}

void VisualizationEditorSaving::announce(QWidget *parent, const VisualizationSaveResult &result,
                                         const QString &sourceTable) {
    // The working table note takes precedence and turns the notice into a warning even after a
    // successful save. A result notice "Saved" with a note "N" shows as "Saved. N"; with neither
    // text nothing appears.
    if (const std::optional<QString> note = VisualizationEditorRules::workingTableSaveNote(sourceTable))
        Notice::show(parent, result.notice.isEmpty() ? *note : result.notice + QStringLiteral(". ") + *note,
                     ThemeHelper::getWarningColor(), 6000);
    else if (!result.notice.isEmpty())
        Notice::show(parent, result.notice, ThemeHelper::getSuccessColor());
}

QString VisualizationEditorSaving::askPngPath(QWidget *parent, DuckDbManager &manager,
                                              const VisualizationConfig &config) {
    const QString stem = VisualizationPngExporter::safeFileStem(config.resolvedTitle());
    // With no project open, the suggestion is built from an empty project path.
    const QString chosen = FileDialogs::saveFileName(
        parent, QStringLiteral("Save Visualization as PNG"),
        VisualizationPngExporter::suggestedSavePath(manager.isOpen() ? manager.projectPath() : QString(),
                                                    stem + QStringLiteral(".png")),
        QStringLiteral("PNG image (*.png)"));
    // A name of nothing but spaces counts as cancelled too.
    if (chosen.trimmed().isEmpty())
        return {};
    return VisualizationPngExporter::withPngExtension(chosen);
}

void VisualizationEditorSaving::writePng(QWidget *parent, DuckDbManager &manager,
                                         const VisualizationPngExporter::Request &request, const ChartData &preview) {
    try {
        // Only the scatter export needs the manager as well as the previewed points and trend;
        // other chart types are drawn from the rows alone.
        if (request.config.chartType == VisualizationChartType::scatter)
            VisualizationPngExporter::saveScatterToPath(manager, request, preview.points, preview.trend);
        else
            VisualizationPngExporter::saveCategoryToPath(request, preview.rows);
        // Stays inside the try block so that a failed export never reports success.
        Notice::show(parent, QStringLiteral("PNG saved to ") + request.outputPath, ThemeHelper::getSuccessColor());
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Could not save PNG: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

} // namespace kto
