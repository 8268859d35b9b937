#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_import_outcome.h"
#include "alteryx/alteryx_output_file_mapping.h"
#include "alteryx/alteryx_pattern_collapse.h"
#include "alteryx/alteryx_text_input.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "canvas/flow_canvas_geometry.h"
#include "importers/excel/excel_import_config.h"
#include "importers/rest_api/rest_api_import_config.h"
#include "model/codecs/crosstab_config.h"
#include "model/flow/flow_field_list.h"

#include <QRegularExpression>
#include <QUrl>

namespace kto {

namespace {

namespace cfg = alteryx_config;

constexpr double kTopRowY = 74;
constexpr double kGridRow = 40;

// Workflows are written on Windows: both separators count.
QString lastPathSegment(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QString baseNameOf(const QString &path) {
    const QString name = lastPathSegment(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A database connection ("odbc:DSN=Sales;UID=ann;PWD=...|||SELECT ... FROM dbo.Orders", "aka:Warehouse|||Orders")
// is no file, and its string may hold a password: the table it reads, written after "|||", names the Open
// Table, never the string. None when the text is a file; an empty name when the table cannot be read.
std::optional<QString> databaseTableOf(const QString &fileText) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9_]+:(?![/\\\\])"));
    static const QRegularExpression keyword(
        QStringLiteral("(?:^|;)\\s*(?:DSN|DRIVER|SERVER|DATA SOURCE|PROVIDER|UID|USER ID|PWD|PASSWORD|DATABASE|"
                       "INITIAL CATALOG)\\s*="),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(QStringLiteral("^(?:SELECT|WITH)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([\\w.\\[\\]\"`]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString connection = fileText.section(QStringLiteral("|||"), 0, 0).trimmed();
    if (!scheme.match(connection).hasMatch() && !keyword.match(connection).hasMatch())
        return std::nullopt;
    QString table = fileText.section(QStringLiteral("|||"), 1).trimmed();
    if (query.match(table).hasMatch())
        table = from.match(table).captured(1);
    table.remove(QRegularExpression(QStringLiteral("[\\[\\]\"`]")));
    return table.section(u'.', -1).trimmed();
}

struct ExcelLineage {
    QString path;
    QString sheet;
};

std::optional<ExcelLineage> excelLineage(const std::optional<QString> &config) {
    // The lineage a field of the tool's output names: source="File: C:\\a.xlsx|||Sheet1$".
    static const QRegularExpression file(QStringLiteral("^File:\\s*(.+\\.xlsx.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> source;
    if (const auto tree = cfg::treeOf(config))
        for (const cfg::Element *element : tree->elements())
            if (const auto written = element->attribute(QStringLiteral("source")))
                if (const QRegularExpressionMatch match = file.match(*written); match.hasMatch()) {
                    source = match.captured(1);
                    break;
                }
    if (!source)
        return std::nullopt;
    const QStringList parts = source->trimmed().split(QStringLiteral("|||"));
    QString sheet = parts.size() >= 2 ? parts[1].trimmed() : QStringLiteral("Sheet1");
    sheet.remove(u'`');
    if (sheet.endsWith(u'$'))
        sheet.chop(1);
    return ExcelLineage{parts.first().trimmed(), sheet.isEmpty() ? QStringLiteral("Sheet1") : sheet};
}

QString typeToExcelKey(const QString &type) {
    const QString t = type.toLower();
    if (t.contains(QStringLiteral("date")) && t.contains(QStringLiteral("time")))
        return QStringLiteral("datetime");
    if (t == QStringLiteral("date"))
        return QStringLiteral("date");
    for (const char *numeric : {"int", "double", "float", "fixeddecimal", "byte"})
        if (t.contains(QLatin1String(numeric)))
            return QStringLiteral("numeric");
    return QStringLiteral("string");
}

// A sheet or table written after "|||" is no part of the file's name.
QString withoutLineage(const QString &file) { return file.section(QStringLiteral("|||"), 0, 0).trimmed(); }

std::optional<CrosstabAggMethod> crossTabMethod(const std::optional<QString> &config) {
    QString word = cfg::attr(config, QStringLiteral("Method"), QStringLiteral("method")).value_or(QString()).trimmed();
    if (word.isEmpty())
        word = QStringLiteral("sum");
    if (const auto method = tryParseCrosstabAggMethod(word))
        return method;
    return word.toLower().contains(QStringLiteral("concat")) ? CrosstabAggMethod::concat : CrosstabAggMethod::sum;
}

QString crossTabField(const std::optional<QString> &config, const QString &tag) {
    return AlteryxFieldSanitize::fieldName(
        cfg::attr(config, tag, QStringLiteral("field")).value_or(cfg::tagText(config, tag).value_or(QString())));
}

} // namespace

Json AlteryxTask::toJson() const {
    Json task = Json::object();
    task["id"] = toStd(id);
    task["type"] = toStd(type);
    task["name"] = toStd(id);
    task["inputData"] = toStd(inputData);
    task["filter"] = toStd(filter);
    task["exportFilename"] = toStd(exportFilename);
    task["outputTableName"] = toStd(outputTableName.isEmpty() ? id : outputTableName);
    task["position"] = Json{{"x", position.x()}, {"y", position.y()}};
    task["availableFields"] = Json::array();
    if (!restApiImportJson.isEmpty())
        task["restApiImportJson"] = toStd(restApiImportJson);
    if (!excelImportJson.isEmpty())
        task["excelImportJson"] = toStd(excelImportJson);
    if (!alteryxTextInputJson.isEmpty())
        task["alteryxTextInputJson"] = toStd(alteryxTextInputJson);
    if (!outputFields.isEmpty())
        task["outputFieldList"] = serializeOutputFieldList(outputFields);
    return task;
}

namespace alteryx_mappings {

QString crossTabInput(const AlteryxToolNode &tool) {
    QStringList rows;
    const auto tree = cfg::treeOf(tool.configXml);
    if (tree)
        for (const cfg::Element *field :
             tree->element(QStringLiteral("GroupFields"))
                 ? tree->element(QStringLiteral("GroupFields"))->elements(QStringLiteral("Field"))
                 : tree->elements(QStringLiteral("Field")))
            if (const auto name = field->attribute(QStringLiteral("field")); name && !name->isEmpty())
                rows.append(AlteryxFieldSanitize::fieldName(*name));
    const cfg::Element *separatorElement = tree ? tree->element(QStringLiteral("Separator")) : nullptr;
    const QString separator = separatorElement ? separatorElement->untrimmedText() : QStringLiteral(",");
    const CrosstabAggSpec value(crossTabField(tool.configXml, QStringLiteral("DataField")),
                                *crossTabMethod(tool.configXml), separator);
    return CrosstabConfig(rows, {crossTabField(tool.configXml, QStringLiteral("HeaderField"))}, {value})
        .encodeWithMethods();
}

namespace {

// A file path written as an attribute of whichever element holds it.
std::optional<QString> filePathAttribute(const std::optional<QString> &config) {
    if (const auto tree = cfg::treeOf(config))
        for (const cfg::Element *element : tree->elements())
            if (auto path = element->attribute(QStringLiteral("FilePath")))
                return path;
    return std::nullopt;
}

} // namespace

QString fileTextOf(const AlteryxToolNode &tool) {
    for (const auto &text : {cfg::attr(tool.configXml, QStringLiteral("File"), QStringLiteral("value")),
                             cfg::tagText(tool.configXml, QStringLiteral("File")), filePathAttribute(tool.configXml)})
        if (QString file = text.value_or(QString()).trimmed(); !file.isEmpty())
            return file;
    return {};
}

std::optional<WorkbookSheet> inputWorkbookSheet(const AlteryxToolNode &tool) {
    if (const auto lineage = excelLineage(tool.configXml))
        return WorkbookSheet{lineage->path, lineage->sheet};
    const AlteryxOutputFileMapping file = mapAlteryxOutputFile(fileTextOf(tool));
    if (file.format != ExportDataFormat::excel || !file.sheetName)
        return std::nullopt;
    return WorkbookSheet{file.path, *file.sheetName};
}

DbFileEmit mapDbFileInput(const AlteryxToolNode &tool, const QString &taskId, QPointF position, bool nameBySheet) {
    const QString file = withoutLineage(fileTextOf(tool));
    // Inputs reading other sheets of the same workbook each get a table of their own.
    const auto sheet = nameBySheet ? inputWorkbookSheet(tool) : std::nullopt;
    const QString sheetSuffix = sheet ? u'_' + sheet->sheet : QString();
    const QList<cfg::MetaField> fields = cfg::metaInfoFields(tool.configXml);
    const QList<AclField> records = cfg::aclFieldsFromMetaInfo(fields);
    DbFileEmit placed;
    placed.openTableTaskId = taskId;
    placed.file = file;

    const auto lineage = excelLineage(tool.configXml);
    const auto database = databaseTableOf(fileTextOf(tool));
    if (!lineage) {
        // The annotation of a database input is, as a rule, its connection string.
        QString name = database ? *database : !file.isEmpty() ? lastPathSegment(file) + sheetSuffix : tool.annotation;
        if (name.isEmpty())
            name = QStringLiteral("Alteryx_Input");
        AlteryxTask open{taskId, QStringLiteral("Open Table"), name};
        open.outputTableName = cfg::sanitizeTableToken(name);
        open.position = position;
        open.outputFields = records;
        placed.tasks.append(open);
        return placed;
    }

    const QString table = cfg::sanitizeTableToken(baseNameOf(lineage->path) + sheetSuffix);
    ExcelImportConfig excel;
    excel.filePath = lineage->path;
    excel.sheetName = lineage->sheet;
    excel.tableName = table;
    excel.useFirstRowAsHeader = true;
    QStringList names;
    QStringList types;
    for (const cfg::MetaField &field : fields) {
        names.append(AlteryxFieldSanitize::fieldName(field.name));
        types.append(typeToExcelKey(field.type));
    }
    excel.columns = ImportColumnLists::withDefaults(names, types);

    const QString importId = taskId + QStringLiteral("_Import");
    AlteryxTask import{importId, QStringLiteral("Import Data"), QStringLiteral("EXCEL")};
    import.outputTableName = table;
    import.excelImportJson = excel.toJsonString();
    import.outputFields = records;
    import.position = {position.x(), flow_geometry::snapStoredPositionY(std::max(position.y() - kGridRow, kTopRowY))};
    AlteryxTask open{taskId, QStringLiteral("Open Table"), table};
    open.outputTableName = table;
    open.outputFields = records;
    open.position = position;
    placed.tasks = {import, open};
    placed.connection = std::make_pair(importId, taskId);
    return placed;
}

std::optional<QString> inputRecordLimit(const AlteryxToolNode &tool) {
    const QString limit =
        cfg::attr(tool.configXml, QStringLiteral("File"), QStringLiteral("RecordLimit")).value_or(QString()).trimmed();
    return limit.isEmpty() ? std::nullopt : std::optional(limit);
}

std::optional<QString> databaseOutputTable(const AlteryxToolNode &tool) {
    const QString file = fileTextOf(tool);
    if (file.isEmpty() || !ExportDataConfig::pathIsDatabaseConnection(file))
        return std::nullopt;
    return databaseTableOf(file).value_or(file.section(QStringLiteral("|||"), 1).trimmed());
}

std::optional<QString> databaseQueryOf(const AlteryxToolNode &tool) {
    static const QRegularExpression query(QStringLiteral("^(?:SELECT|WITH)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString file = fileTextOf(tool);
    if (!databaseTableOf(file))
        return std::nullopt;
    const QString text = file.section(QStringLiteral("|||"), 1).trimmed();
    if (!query.match(text).hasMatch())
        return std::nullopt;
    return text;
}

AlteryxTask outputDataTask(const AlteryxToolNode &tool, const QString &taskId, QPointF position) {
    QString pathText = fileTextOf(tool);
    if (pathText.isEmpty())
        pathText = tool.annotation;
    // The step refuses a connection for a path; what it keeps of one is masked, the table named as written.
    if (const auto table = databaseOutputTable(tool)) {
        const QString connection = maskCredentials(pathText.section(QStringLiteral("|||"), 0, 0).trimmed());
        AlteryxTask task{taskId, QStringLiteral("Export Data"),
                         ExportDataConfig::encode(ExportDataFormat::csv, connection)};
        task.exportFilename = table->isEmpty() ? connection : connection + QStringLiteral("|||") + *table;
        task.position = position;
        return task;
    }
    const AlteryxOutputFileMapping mapping = mapAlteryxOutputFile(pathText);
    // The delimited and Parquet exports add their own extension to the path they are given.
    QString payload = mapping.path;
    const QString extension = exportDataFormatExtension(mapping.format);
    if (mapping.format != ExportDataFormat::excel && payload.endsWith(extension, Qt::CaseInsensitive))
        payload.chop(extension.size());
    if (mapping.path.isEmpty())
        payload = QStringLiteral("Imported from Alteryx Output — set path in KTO.");
    else if (mapping.format == ExportDataFormat::excel)
        payload = buildAlteryxExcelExportPayload(mapping.path, mapping.sheetName);
    AlteryxTask task{taskId, QStringLiteral("Export Data"), ExportDataConfig::encode(mapping.format, payload)};
    task.exportFilename = mapping.path.isEmpty() ? pathText : mapping.path;
    task.position = position;
    return task;
}

AlteryxTask textInputTask(const AlteryxToolNode &tool, const QString &taskId, QPointF position) {
    const AlteryxTextInputTable table = parseAlteryxTextInput(tool);
    const QString name = alteryxTextInputTableName(QStringLiteral("Flow"), taskId);
    AlteryxTask task{taskId, QStringLiteral("Open Table"), name};
    task.outputTableName = name;
    task.outputFields = table.toAclFields();
    task.alteryxTextInputJson = table.toJsonString();
    task.position = position;
    return task;
}

AlteryxTask restApiImportFromCollapse(const AlteryxCollapsedGroup &group, const QString &taskId, QPointF position) {
    const QString url = group.suggestedUrl.value_or(QString());
    const QUrl parsed(url);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host().replace(u'.', u'_')
                                                                      : QStringLiteral("alteryx_rest");
    RestApiImportConfig rest;
    rest.url = url;
    rest.tableName = cfg::sanitizeTableToken(host + QStringLiteral("_import"));
    AlteryxTask task{taskId, QStringLiteral("Import Data"), QStringLiteral("REST_API")};
    task.outputTableName = rest.tableName;
    task.restApiImportJson = rest.toJsonString();
    task.position = position;
    return task;
}

} // namespace alteryx_mappings

} // namespace kto
