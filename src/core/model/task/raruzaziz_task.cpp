#include "model/task/raruzaziz_task.h"

#include <QRegularExpression>

#include "model/codecs/benford_task_config.h"
#include "model/codecs/crosstab_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/find_replace_config.h"
#include "model/codecs/summarize_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"
#include "text/json.h"

#include <QDateTime>
#include <QTextStream>
#include <algorithm>
#include <atomic>

namespace kto {

QString newTaskId() {
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 next;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return QString::number(next);
}

RaruzazizTask::RaruzazizTask(RaruzazizTaskArgs args)
    : id(std::move(args.id)), type(std::move(args.type)), icon(std::move(args.icon)), color(args.color),
      name(std::move(args.name)), inputData(std::move(args.inputData)), filter(std::move(args.filter)),
      exportFilename(std::move(args.exportFilename)), position(args.position),
      outputTableName(std::move(args.outputTableName)), printReportJson(std::move(args.printReportJson)),
      excelImportJson(std::move(args.excelImportJson)), restApiImportJson(std::move(args.restApiImportJson)),
      jsonImportJson(std::move(args.jsonImportJson)), googleSheetsImportJson(std::move(args.googleSheetsImportJson)) {}

FieldList RaruzazizTask::getPrimaryInputFields() const {
    return inputFieldLists.isEmpty() ? FieldList{} : inputFieldLists.first();
}

void RaruzazizTask::setPrimaryInputFields(const FieldList &fields) {
    if (inputFieldLists.isEmpty())
        inputFieldLists.append(fields);
    else
        inputFieldLists[0] = fields;
}

bool RaruzazizTask::hasInputFields() const {
    return std::any_of(inputFieldLists.cbegin(), inputFieldLists.cend(),
                       [](const FieldList &list) { return !list.isEmpty(); });
}

FieldList RaruzazizTask::getOutputFields() const {
    FieldList usable;
    for (const AclField &field : outputFieldList)
        if (field.type() != QLatin1String("Ignore"))
            usable.append(field);
    return usable;
}

bool RaruzazizTask::canAcceptInput() const {
    return TaskTypeInfo::acceptsAnotherInput(TaskTypeInfo::getTaskTypeFromString(type),
                                             static_cast<int>(inputConnections.size()));
}

namespace task_configuration {

namespace {

Json textList(const QStringList &items) {
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(toStd(item));
    return list;
}

QStringList nonEmptyParts(const QString &text) { return text.split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

Json baseEntries(const QString &inputData, const QString &filter, const QString &exportFilename,
                 const QString &outputTableName) {
    Json map = Json::object();
    map["inputData"] = toStd(inputData);
    map["filter"] = toStd(filter);
    map["exportFilename"] = toStd(exportFilename);
    map["outputTableName"] = toStd(outputTableName);
    return map;
}

void addExtractDataEntries(Json &map, const QString &inputData) {
    QStringList selected;
    for (const QString &part : inputData.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            selected.append(part); // kept untrimmed, as the editor wrote it
    map["selectedFields"] = textList(selected);
    map["selectSpecificFields"] = !inputData.isEmpty();
}

void addDuplicatesEntries(Json &map, const QString &inputData) {
    if (inputData.isEmpty())
        return;
    const QStringList parts = inputData.split(QLatin1Char('|'));
    if (parts.size() < 2) {
        QTextStream(stdout) << "Not enough parts in configuration string\n";
        return;
    }
    map["duplicateDetectionFields"] = textList(nonEmptyParts(parts.at(0)));
    map["additionalFields"] = textList(nonEmptyParts(parts.at(1)));
}

void addTotalEntries(Json &map, const QString &inputData) {
    QStringList fields;
    for (const QString &part : inputData.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            fields.append(part.trimmed());
    map["totalFields"] = textList(fields);
}

void addStatisticsEntries(Json &map, const QString &inputData) { map["statisticsField"] = toStd(inputData.trimmed()); }

void addBenfordEntries(Json &map, const QString &inputData) {
    const BenfordTaskConfig config = parseBenfordInputData(inputData);
    map["benfordField"] = toStd(config.benfordField);
    map["benfordLeadingDigitCount"] = config.benfordLeadingDigitCount;
}

} // namespace task_configuration

namespace {

using task_configuration::textList;

void addSummarizeEntries(Json &map, const QString &inputData) {
    const SummarizeConfig config = SummarizeConfig::parse(inputData);
    map["summarizeOnFields"] = textList(config.summarizeOnFields());
    map["subtotalFields"] = textList(config.valueOutputNames());
    map["otherFields"] = textList(config.otherFields());
    map["presort"] = config.presort();
}

void addCrosstabEntries(Json &map, const QString &inputData) {
    const CrosstabConfig config = CrosstabConfig::parse(inputData);
    map["rowFields"] = textList(config.rowFields());
    map["columnFields"] = textList(config.columnFields());
    map["subtotalFields"] = textList(config.valueFieldNames());
}

void addUnpivotEntries(Json &map, const QString &inputData) {
    const UnpivotConfig config = UnpivotConfig::parse(inputData);
    map["detailFields"] = textList(config.detailFields());
    map["unpivotFields"] = textList(config.unpivotFields());
    map["attributeColumn"] = toStd(config.attributeColumn());
    map["valueColumn"] = toStd(config.valueColumn());
    map["skipNulls"] = config.skipNulls();
    map["presort"] = config.presort();
}

void addUniqueEntries(Json &map, const QString &inputData) {
    const UniqueConfig config = UniqueConfig::parse(inputData);
    map["keyFields"] = textList(config.keyFields());
    map["uniqueMode"] = toStd(UniqueConfig::modeWord(config.mode()));
}

void addTextToColumnsEntries(Json &map, const QString &inputData) {
    const TextToColumnsConfig config = TextToColumnsConfig::parse(inputData);
    map["sourceField"] = toStd(config.sourceField());
    map["suffix"] = toStd(config.suffix());
    map["numColumns"] = config.numColumns();
    map["numColumnsRaw"] = toStd(config.numColumnsRaw());
    map["delimiterPreset"] = toStd(TextToColumnsConfig::presetWord(config.delimiterPreset()));
}

void addFindReplaceEntries(Json &map, const QString &inputData) {
    const FindReplaceConfig config = FindReplaceConfig::parse(inputData);
    map["findTaskId"] = toStd(config.findTaskId());
    map["replaceTaskId"] = toStd(config.replaceTaskId());
    map["findWithinField"] = toStd(config.findWithinField());
    map["findValueField"] = toStd(config.findValueField());
    map["findMode"] = toStd(encodeFindMode(config.findMode()));
    map["replaceMode"] = toStd(encodeReplaceMode(config.replaceMode()));
    map["appendFields"] = textList(config.appendFields());
}

void addDefineFieldEntries(Json &map, const QString &inputData) {
    const std::optional<FieldDefinition> definition = FieldDefinition::fromString(inputData);
    map["fieldName"] = toStd(definition ? definition->fieldName() : QString());
    map["formula"] = toStd(definition ? definition->formula() : QString());
    if (definition && definition->confirmedAclType() && !definition->confirmedAclType()->trimmed().isEmpty())
        map["confirmedAclType"] = toStd(*definition->confirmedAclType());
}

// Entries that come only from a non-empty configuration text.
void addConfiguredEntries(Json &map, const QString &type, const QString &inputData) {
    if (inputData.isEmpty())
        return;
    if (type == QLatin1String("Summarize"))
        addSummarizeEntries(map, inputData);
    else if (type == QLatin1String("Cross Tab") || type == QLatin1String("Crosstab"))
        addCrosstabEntries(map, inputData);
    else if (type == QLatin1String("Unpivot"))
        addUnpivotEntries(map, inputData);
    else if (type == QLatin1String("Unique"))
        addUniqueEntries(map, inputData);
    else if (type == QLatin1String("Text to Columns"))
        addTextToColumnsEntries(map, inputData);
    else if (type == QLatin1String("Find and Replace"))
        addFindReplaceEntries(map, inputData);
}

} // namespace

Json RaruzazizTask::getTaskConfiguration() const {
    using namespace task_configuration;
    Json map = baseEntries(inputData, filter, exportFilename, outputTableName);
    if (type == QLatin1String("Extract Data"))
        addExtractDataEntries(map, inputData);
    else if (type == QLatin1String("Duplicates"))
        addDuplicatesEntries(map, inputData);
    else if (type == QLatin1String("Total"))
        addTotalEntries(map, inputData);
    else if (type == QLatin1String("Statistics"))
        addStatisticsEntries(map, inputData);
    else if (type == QLatin1String("Benford Analysis"))
        addBenfordEntries(map, inputData);
    else if (type == QLatin1String("Define Field"))
        addDefineFieldEntries(map, inputData);
    else
        addConfiguredEntries(map, type, inputData);
    return map;
}

bool isDefaultTaskName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^Task\\d+$"));
    return pattern.match(name).hasMatch();
}

} // namespace kto
