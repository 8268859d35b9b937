#pragma once

#include "editors/task_editor_model.h"

#include <QDateTime>

namespace kto {

// The Export to PNG editor: the picture's folder and file name, the date-and-time stamp and the footer.
class ExportPngEditorModel : public TaskEditorModel {
public:
    ExportPngEditorModel(QString taskName, const QString &configText, QDateTime now = QDateTime::currentDateTime());

    const QString &folder() const { return folder_; }
    void setFolder(const QString &folder) { folder_ = folder; }
    const QString &fileName() const { return fileName_; }
    // A typed ".png" ending is dropped.
    void setFileName(const QString &text);
    bool includeDateTime() const { return includeDateTime_; }
    // The preview's stamp moves to the moment of the switch.
    void setIncludeDateTime(bool on, QDateTime now = QDateTime::currentDateTime());
    bool includeFooter() const { return includeFooter_; }
    void setIncludeFooter(bool on) { includeFooter_ = on; }
    // "Preview: " and the file the run would write.
    QString preview() const;
    QString combinedPath() const;

    TaskEditResult currentValues() const override;
    // Never refused: an empty file name saves "export".
    TaskEditorSaveOutcome save() const override;

private:
    QString taskName_;
    QString folder_;
    QString fileName_;
    bool includeDateTime_ = false;
    bool includeFooter_ = false;
    QDateTime previewTime_;
};

} // namespace kto
