#include "interpreter/commands/export_excel_options.h"

#include "interpreter/commands/command_text.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/export_excel_layout_config.h"
#include "text/sql_quoting.h"

#include <QDir>

namespace kto {

void ExportExcelOptions::validate() const {
    auto require = [](bool holds, const char *message) {
        if (!holds)
            throw ExportExcelValidationException(QString::fromLatin1(message));
    };
    require(!sourceTableName.trimmed().isEmpty(), "sourceTableName must not be empty");
    require(!outputFolder.trimmed().isEmpty(), "outputFolder must not be empty");
    require(!fileName.trimmed().isEmpty(), "fileName must not be empty");
    require(groupingMode != ExportGroupingMode::alternatingGroups ||
                !groupField.value_or(QString()).trimmed().isEmpty(),
            "groupField is required when groupingMode is alternatingGroups");
    require(includeAllFields || !selectedFieldNames.isEmpty(),
            "selectedFieldNames must not be empty when includeAllFields is false");
    // A line break would end up in the file's name, and a folder part in the file name would write
    // outside the folder the export names.
    auto oneLine = [](const QString &text) {
        return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
    };
    require(oneLine(outputFolder), "outputFolder must not contain a line break");
    require(oneLine(fileName), "fileName must not contain a line break");
    require(oneLine(worksheetName.value_or(QString())), "worksheetName must not contain a line break");
    // A file system path ends at a NUL character: the file would be written under the name before it.
    require(!outputFolder.contains(QChar(0)), "outputFolder must not contain a NUL character");
    require(!fileName.contains(QChar(0)), "fileName must not contain a NUL character");
    require(!worksheetName.value_or(QString()).contains(QChar(0)), "worksheetName must not contain a NUL character");
    const QString name = fileName.trimmed();
    require(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
                name != QLatin1String(".."),
            "fileName must be a file name inside outputFolder, without a folder of its own");
}

namespace {

QString segmentAt(const QStringList &segments, qsizetype index) {
    return index < segments.size() ? segments[index] : QString();
}

// The FROM line holds the name bare, and the script splitter reads a quote or ";" in it as the start of
// a literal or the end of the statement, which would swallow or cut the statements after the export.
// Such a name goes into the command as one quoted identifier, which the export reads as that table.
QString commandTableName(const QString &name) { return disturbsCommandLine(name) ? quoteTableName(name) : name; }

} // namespace

ExportExcelOptions ExportExcelOptions::fromExportExcelTask(const generator::RaruzazizTask &task,
                                                           const QString &inputTable, const QString &projectPath) {
    ExportExcelOptions options;
    options.sourceTableName = commandTableName(inputTable);
    const QStringList segments = ExportDataConfig::payloadWithoutFormat(task.inputData).split(QLatin1Char('|'));

    QString path = segmentAt(segments, 0).trimmed();
    if (path.isEmpty())
        path = QStringLiteral("export");
    // The file name without its extension, which the export adds.
    path = ExportDataConfig::exportFileStem(path, exportDataFormatExtension(ExportDataFormat::excel), projectPath);
    path.replace(QLatin1Char('\\'), QDir::separator());
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    options.outputFolder = slash < 0 ? QStringLiteral(".") : slash == 0 ? path.left(1) : path.left(slash);
    options.fileName = path.mid(slash + 1);
    options.includeDateTime = segmentAt(segments, 2) == QLatin1String("datetime");

    const QString sheet = segmentAt(segments, 3).trimmed();
    options.worksheetNameFromTable = sheet.isEmpty();
    if (!sheet.isEmpty())
        options.worksheetName =
            sheet.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Sheet1") : sheet;

    const QString fields = segmentAt(segments, 1);
    // "*" alone is every field, as the delimited and Parquet exports read it.
    options.includeAllFields = fields.trimmed().isEmpty() || fields.trimmed() == QLatin1String("*");
    if (!options.includeAllFields)
        for (const QString &name : fields.split(QLatin1Char(',')))
            if (!name.trimmed().isEmpty())
                options.selectedFieldNames.append(name.trimmed());

    const ExportExcelLayoutConfig layout = ExportExcelLayoutConfig::fromPipeSegments(segments);
    options.freezeTopRow = layout.enabled() && layout.freezeTopRow();
    options.autoFilterHeaderRow = layout.enabled() && layout.autoFilterHeaderRow();
    options.autoColumnWidths = layout.enabled() && layout.autoColumnWidths();
    if (layout.rowGrouping() == ExcelExportRowGrouping::alternatingGroups) {
        options.groupingMode = ExportGroupingMode::alternatingGroups;
        if (!layout.groupField().trimmed().isEmpty())
            options.groupField = layout.groupField().trimmed();
    }
    return options;
}

} // namespace kto
