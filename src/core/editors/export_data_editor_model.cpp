#include "editors/export_data_editor_model.h"

#include <QDir>

namespace kto {

namespace {

QString extensionToStrip(ExportDataFormat format, bool writesCsv) {
    switch (format) {
    case ExportDataFormat::excel: return QStringLiteral(".xlsx");
    case ExportDataFormat::csv: return writesCsv ? QStringLiteral(".csv") : QStringLiteral(".del");
    case ExportDataFormat::parquet: return QStringLiteral(".parquet");
    }
    return {};
}

QString withoutEnding(const QString &text, const QString &ending) {
    return text.endsWith(ending, Qt::CaseInsensitive) ? text.left(text.size() - ending.size()) : text;
}

bool isSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// Stored paths may come from either platform: both separators are read, the last one splits folder
// from file name.
void splitStoredPath(const QString &stored, QString &folder, QString &fileName) {
    const QString path = stored.trimmed();
    folder.clear();
    if (path.isEmpty()) {
        fileName = QStringLiteral("export");
        return;
    }
    const qsizetype last = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (last < 0) {
        fileName = path;
        return;
    }
    // A path whose only separator is the leading one keeps it as its folder.
    folder = last == 0 ? path.left(1) : path.left(last);
    fileName = path.mid(last + 1);
    if (fileName.isEmpty())
        fileName = QStringLiteral("export");
}

bool isAbsolutePath(const QString &path) {
    return QDir::isAbsolutePath(path) || (path.size() >= 2 && path.at(1) == QLatin1Char(':')) ||
           path.startsWith(QLatin1Char('\\'));
}

} // namespace

ExportOptionsModel::ExportOptionsModel(Inputs inputs) : inputs_(std::move(inputs)) {
    const QString &text = inputs_.payload;
    const bool excel = inputs_.format == ExportDataFormat::excel;
    if (text.isEmpty()) {
        folder_ = inputs_.projectFolder.trimmed().isEmpty() ? QString() : inputs_.projectFolder;
        if (excel && inputs_.advancedLayout)
            freezeTopRow_ = autoFilter_ = autoFit_ = true;
        return;
    }
    const QStringList segments = text.split(QLatin1Char('|'));
    splitStoredPath(segments.at(0), folder_, fileName_);
    fileName_ = withoutEnding(fileName_, extensionToStrip(inputs_.format, inputs_.writesCsv));
    if (segments.size() >= 2 && !segments.at(1).isEmpty()) {
        selected_ = segments.at(1).split(QLatin1Char(','));
        includeAllFields_ = false;
    }
    includeDateTime_ = segments.size() >= 3 && segments.at(2) == QLatin1String("datetime");
    if (excel) {
        worksheet_ = segments.size() >= 4 ? segments.at(3).trimmed() : QString();
        if (worksheet_.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0)
            worksheet_ = QStringLiteral("Sheet1");
        if (worksheet_.isEmpty())
            worksheet_ = inputs_.upstreamTableName.trimmed().isEmpty() ? QStringLiteral("Sheet1")
                                                                       : inputs_.upstreamTableName.trimmed();
        if (inputs_.advancedLayout) {
            const ExportExcelLayoutConfig layout = ExportExcelLayoutConfig::fromPipeSegments(segments);
            freezeTopRow_ = layout.freezeTopRow();
            grouping_ = layout.rowGrouping();
            groupField_ = layout.groupField();
            autoFilter_ = layout.autoFilterHeaderRow();
            autoFit_ = layout.autoColumnWidths();
            syncGroupField();
        }
    } else if (inputs_.format == ExportDataFormat::csv) {
        delimiter_ = segments.size() >= 4 ? segments.at(3) : QStringLiteral(",");
        stringId_ = segments.size() >= 5 ? segments.at(4) : QStringLiteral("\"");
    }
}

void ExportOptionsModel::resetOwnOptions() {
    worksheet_ =
        inputs_.upstreamTableName.trimmed().isEmpty() ? QStringLiteral("Sheet1") : inputs_.upstreamTableName.trimmed();
    freezeTopRow_ = autoFilter_ = autoFit_ = inputs_.format == ExportDataFormat::excel && inputs_.advancedLayout;
    grouping_ = ExcelExportRowGrouping::none;
    groupField_.clear();
    delimiter_ = QStringLiteral(",");
    stringId_ = QStringLiteral("\"");
}

void ExportOptionsModel::setFileName(const QString &text) {
    fileName_ = withoutEnding(text, extensionToStrip(inputs_.format, inputs_.writesCsv));
}

QString ExportOptionsModel::fileSuffix() const { return extensionToStrip(inputs_.format, inputs_.writesCsv); }

void ExportOptionsModel::setIncludeAllFields(bool on) {
    includeAllFields_ = on;
    selected_.clear();
}

FieldList ExportOptionsModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputs_.inputFields)
        if (!selected_.contains(field.name()))
            available.append(field);
    return available;
}

void ExportOptionsModel::addField(const QString &name) {
    if (!selected_.contains(name))
        selected_.append(name);
}

void ExportOptionsModel::removeFieldAt(int position) {
    if (position >= 0 && position < selected_.size())
        selected_.removeAt(position);
}

void ExportOptionsModel::selectAll() {
    selected_.clear();
    for (const AclField &field : inputs_.inputFields)
        selected_.append(field.name());
}

void ExportOptionsModel::deselectAll() { selected_.clear(); }

void ExportOptionsModel::reorderFields(int from, int to) {
    if (from < 0 || from >= selected_.size())
        return;
    if (from < to)
        --to;
    selected_.move(from, std::clamp(to, 0, int(selected_.size()) - 1));
}

QString ExportOptionsModel::availableTypeLabel(const AclField &field) const {
    return inputs_.format == ExportDataFormat::parquet ? field.type() : normalizeAclFieldCategory(field.type());
}

QString ExportOptionsModel::fieldTypeLabel(const QString &name) const {
    for (const AclField &field : inputs_.inputFields)
        if (field.name() == name)
            return availableTypeLabel(field);
    return QStringLiteral("Unknown");
}

void ExportOptionsModel::setGrouping(ExcelExportRowGrouping grouping) {
    grouping_ = grouping;
    if (grouping == ExcelExportRowGrouping::none)
        groupField_.clear();
    else
        syncGroupField();
}

void ExportOptionsModel::syncGroupField() {
    if (grouping_ != ExcelExportRowGrouping::alternatingGroups)
        return;
    groupField_ = resolvedGroupField();
}

QString ExportOptionsModel::resolvedGroupField() const {
    if (inputs_.inputFields.isEmpty())
        return {};
    for (const AclField &field : inputs_.inputFields)
        if (!groupField_.isEmpty() && field.name() == groupField_)
            return groupField_;
    return inputs_.inputFields.first().name();
}

QString ExportOptionsModel::combinedPath() const {
    QString folder = folder_.trimmed();
    QString name = fileName_.trimmed();
    if (folder.isEmpty() || isAbsolutePath(name))
        return name;
    if (name.isEmpty())
        return folder;
    // Written with this platform's separator so the export run finds the folder; reading takes either.
    return isSeparator(folder.back()) ? folder + name : folder + QDir::separator() + name;
}

QString ExportOptionsModel::payload() const {
    QString text = combinedPath() + QLatin1Char('|') +
                   (includeAllFields_ ? QString() : selected_.join(QLatin1Char(','))) + QLatin1Char('|') +
                   (includeDateTime_ ? QStringLiteral("datetime") : QString());
    switch (inputs_.format) {
    case ExportDataFormat::excel: {
        QString sheet = worksheet_.trimmed();
        sheet.replace(QLatin1Char('|'), QLatin1Char('_'));
        if (sheet.isEmpty() || sheet.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0)
            sheet = QStringLiteral("sheet1");
        text += QLatin1Char('|') + sheet;
        if (inputs_.advancedLayout) {
            const bool alternating = grouping_ == ExcelExportRowGrouping::alternatingGroups;
            text += ExportExcelLayoutConfig(true, freezeTopRow_, grouping_,
                                            alternating ? resolvedGroupField() : QString(), autoFilter_, autoFit_)
                        .toPipeSuffix();
        }
        break;
    }
    case ExportDataFormat::csv: text += QLatin1Char('|') + delimiter_ + QLatin1Char('|') + stringId_; break;
    case ExportDataFormat::parquet: break;
    }
    return text;
}

QString ExportOptionsModel::refusal() const {
    // The payload has no escape for its separator: a "|" typed into a path, delimiter or quote would shift
    // every later segment, so it is refused rather than stored damaged.
    const bool pipeInPath = folder_.contains(QLatin1Char('|')) || fileName_.contains(QLatin1Char('|'));
    switch (inputs_.format) {
    case ExportDataFormat::excel:
        if (fileName_.trimmed().isEmpty())
            return QStringLiteral("Enter a filename for the Excel export");
        if (folder_.trimmed().isEmpty())
            return QStringLiteral("Select a folder for the Excel export");
        break;
    case ExportDataFormat::csv:
        if (fileName_.trimmed().isEmpty())
            return QStringLiteral("Enter a filename for the CSV export");
        if (delimiter_.contains(QLatin1Char('|')) || stringId_.contains(QLatin1Char('|')))
            return QStringLiteral("The delimiter and string identifier cannot contain \"|\" in this format.");
        break;
    case ExportDataFormat::parquet:
        if (fileName_.trimmed().isEmpty())
            return QStringLiteral("Enter a filename for the Parquet export");
        if (!includeAllFields_ && selected_.isEmpty())
            return QStringLiteral("Select at least one field, or include all fields");
        break;
    }
    if (pipeInPath)
        return QStringLiteral("The export folder and filename cannot contain \"|\".");
    return {};
}

namespace {

ExportDataFormat openingFormat(const ExportDataEditorModel::Inputs &inputs) {
    ExportDataFormat format = ExportDataConfig::parseFormat(inputs.configText);
    if (!inputs.allowParquet && format == ExportDataFormat::parquet)
        format = ExportDataFormat::excel;
    if (inputs.configText.isEmpty())
        format = ExportDataFormat::excel;
    return format;
}

} // namespace

ExportDataEditorModel::ExportDataEditorModel(Inputs inputs)
    : inputs_(std::move(inputs)), format_(openingFormat(inputs_)),
      payload_(ExportDataConfig::payloadWithoutFormat(inputs_.configText)), options_(makeOptions()) {}

ExportOptionsModel ExportDataEditorModel::makeOptions() const {
    return ExportOptionsModel({.format = format_,
                               .payload = payload_,
                               .inputFields = inputs_.inputFields,
                               .projectFolder = inputs_.projectFolder,
                               .upstreamTableName = inputs_.upstreamTableName,
                               .advancedLayout = inputs_.advancedLayout,
                               .writesCsv = inputs_.writesCsv});
}

bool ExportDataEditorModel::switchFormat(ExportDataFormat format) {
    if (format == format_ || (format == ExportDataFormat::parquet && !inputs_.allowParquet))
        return false;
    // What every format shares (path, fields, stamp) goes over as it stands now; the segments of the old
    // format's own options would be misread by the new one (a sheet name as a delimiter), so the new
    // format's own options start from their defaults.
    const QStringList shared = options_.payload().split(QLatin1Char('|')).mid(0, 3);
    payload_ = ExportDataConfig::adjustPayloadPathExtension(shared.join(QLatin1Char('|')), format);
    // A name not typed yet stays empty: read back from the stored path, the folder's last part would become it.
    const QString folder = options_.folder();
    const bool unnamed = options_.fileName().trimmed().isEmpty();
    format_ = format;
    options_ = makeOptions();
    if (unnamed) {
        options_.setFolder(folder);
        options_.setFileName({});
    }
    options_.resetOwnOptions();
    return true;
}

TaskEditResult ExportDataEditorModel::currentValues() const {
    return {.title = inputs_.taskName, .configuration = ExportDataConfig::encode(format_, options_.payload())};
}

TaskEditorSaveOutcome ExportDataEditorModel::save() const {
    if (const QString refusal = options_.refusal(); !refusal.isEmpty())
        return TaskEditorSaveOutcome::refuse(refusal);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
