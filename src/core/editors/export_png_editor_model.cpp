#include "editors/export_png_editor_model.h"

#include "visualization/export_png_options.h"

#include <QDir>

namespace kto {

namespace {

QString withoutPng(const QString &text) {
    return text.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? text.left(text.size() - 4) : text;
}

} // namespace

ExportPngEditorModel::ExportPngEditorModel(QString taskName, const QString &configText, QDateTime now)
    : taskName_(std::move(taskName)), previewTime_(std::move(now)) {
    const ExportPngOptions options = ExportPngOptions::fromFieldConfig(configText);
    const auto [folder, file] = ExportPngOptions::splitStoredPath(options.path);
    // The stored form separates with "\"; shown and written here in this platform's form.
    folder_ = folder ? QDir::fromNativeSeparators(*folder) : QString();
    if (QDir::separator() == QLatin1Char('/'))
        folder_.replace(QLatin1Char('\\'), QLatin1Char('/'));
    fileName_ = file;
    includeDateTime_ = options.includeDateTime;
    includeFooter_ = options.includeMetadataFooter;
}

void ExportPngEditorModel::setFileName(const QString &text) { fileName_ = withoutPng(text); }

void ExportPngEditorModel::setIncludeDateTime(bool on, QDateTime now) {
    includeDateTime_ = on;
    previewTime_ = std::move(now);
}

QString ExportPngEditorModel::preview() const {
    return QStringLiteral("Preview: ") + ExportPngOptions::previewFileName(fileName_, previewTime_, includeDateTime_);
}

QString ExportPngEditorModel::combinedPath() const {
    const QString folder = folder_.trimmed();
    // An empty file name is written as the name the preview shows, never as the bare folder (which the
    // run would take for a file name).
    QString name = fileName_.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("export");
    if (folder.isEmpty())
        return name;
    const QChar last = folder.back();
    return last == QLatin1Char('/') || last == QLatin1Char('\\') ? folder + name : folder + QDir::separator() + name;
}

TaskEditResult ExportPngEditorModel::currentValues() const {
    const ExportPngOptions options{combinedPath(), includeDateTime_, includeFooter_};
    return {.title = taskName_, .configuration = options.toFieldConfig()};
}

TaskEditorSaveOutcome ExportPngEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

} // namespace kto
