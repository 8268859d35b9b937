#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/export_excel_layout_config.h"
#include "model/task/acl_field.h"

namespace kto {

// The options of one export format over its payload (the configuration text behind the format token):
// path|fields|datetime, then the sheet and layout (Excel) or the delimiter and string identifier (CSV).
class ExportOptionsModel {
public:
    struct Inputs {
        ExportDataFormat format = ExportDataFormat::excel;
        QString payload;
        FieldList inputFields;
        QString projectFolder;     // the default folder of a new task
        QString upstreamTableName; // the sheet name when the stored one is empty (Excel)
        bool advancedLayout = false;
        bool writesCsv = false; // the delimited file is written as ".csv" (Quindle runs), else ".del" (ACL)
    };
    explicit ExportOptionsModel(Inputs inputs);

    ExportDataFormat format() const { return inputs_.format; }
    // The format's own options (sheet and layout, delimiter and quote) back to a new task's defaults.
    void resetOwnOptions();
    const FieldList &inputFields() const { return inputs_.inputFields; }
    bool advancedLayout() const { return inputs_.advancedLayout; }

    const QString &folder() const { return folder_; }
    void setFolder(const QString &folder) { folder_ = folder; }
    const QString &fileName() const { return fileName_; }
    // A typed ending of the format's own extension is dropped (".xlsx", ".del", ".parquet").
    void setFileName(const QString &text);
    // The extension shown after the file name field.
    QString fileSuffix() const;

    bool includeDateTime() const { return includeDateTime_; }
    void setIncludeDateTime(bool on) { includeDateTime_ = on; }
    bool includeAllFields() const { return includeAllFields_; }
    // On empties the chosen fields; off starts from an empty list.
    void setIncludeAllFields(bool on);
    const QStringList &selectedFields() const { return selected_; }
    FieldList availableFields() const;
    void addField(const QString &name);
    void removeFieldAt(int position);
    void selectAll();
    void deselectAll();
    // A drop below the old place lands one higher.
    void reorderFields(int from, int to);
    // The category (Parquet: the type as stored) of the input field of that name, "Unknown" without one.
    QString fieldTypeLabel(const QString &name) const;
    QString availableTypeLabel(const AclField &field) const;

    // Excel.
    const QString &worksheet() const { return worksheet_; }
    void setWorksheet(const QString &text) { worksheet_ = text; }
    bool freezeTopRow() const { return freezeTopRow_; }
    void setFreezeTopRow(bool on) { freezeTopRow_ = on; }
    bool autoFilter() const { return autoFilter_; }
    void setAutoFilter(bool on) { autoFilter_ = on; }
    bool autoFit() const { return autoFit_; }
    void setAutoFit(bool on) { autoFit_ = on; }
    ExcelExportRowGrouping grouping() const { return grouping_; }
    void setGrouping(ExcelExportRowGrouping grouping);
    void setGroupField(const QString &name) { groupField_ = name; }
    // The group field a save writes and the drop-down shows.
    QString resolvedGroupField() const;

    // CSV.
    const QString &delimiter() const { return delimiter_; }
    void setDelimiter(const QString &text) { delimiter_ = text; }
    const QString &stringIdentifier() const { return stringId_; }
    void setStringIdentifier(const QString &text) { stringId_ = text; }

    // The folder and the file name joined; a file name that is itself absolute stands alone.
    QString combinedPath() const;
    // The payload as the fields stand now, unchecked.
    QString payload() const;
    // The format's checks, then the payload; an empty refusal means accepted.
    QString refusal() const;

private:
    void syncGroupField();

    Inputs inputs_;
    QString folder_;
    // A new task starts with an empty name: a default text in the box reads as its hint, and typing after it
    // would name another file than the one the user typed.
    QString fileName_;
    QStringList selected_;
    bool includeAllFields_ = true;
    bool includeDateTime_ = true;
    QString worksheet_ = QStringLiteral("Sheet1");
    bool freezeTopRow_ = false;
    bool autoFilter_ = false;
    bool autoFit_ = false;
    ExcelExportRowGrouping grouping_ = ExcelExportRowGrouping::none;
    QString groupField_;
    QString delimiter_ = QStringLiteral(",");
    QString stringId_ = QStringLiteral("\"");
};

// The Export Data editor: the format choice over the options of the chosen format.
class ExportDataEditorModel : public TaskEditorModel {
public:
    struct Inputs {
        QString taskName;
        QString configText;
        FieldList inputFields;
        QString projectFolder;
        QString upstreamTableName;
        bool advancedLayout = false;
        bool allowParquet = false;
        bool writesCsv = false;
    };
    explicit ExportDataEditorModel(Inputs inputs);

    ExportDataFormat format() const { return format_; }
    bool allowParquet() const { return inputs_.allowParquet; }
    // The payload the options were built from (changed by a format switch and by a save).
    const QString &payload() const { return payload_; }
    ExportOptionsModel &options() { return options_; }
    const ExportOptionsModel &options() const { return options_; }

    // A different, allowed format: the path (with the new extension), the fields and the stamp are kept as
    // they stand, the new format's own options take their defaults. False when nothing changed.
    bool switchFormat(ExportDataFormat format);

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;

private:
    ExportOptionsModel makeOptions() const;

    Inputs inputs_;
    ExportDataFormat format_;
    QString payload_;
    ExportOptionsModel options_;
};

} // namespace kto
