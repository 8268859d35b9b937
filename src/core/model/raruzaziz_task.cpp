/*
 * Holds the working parts of a flow task: making its id, building it from an argument record,
 * answering questions about its input and output fields, and turning its settings into a JSON
 * object. The configuration starts from four common entries, and the task's type text then decides
 * which helper parses inputData into further keys. Those helpers read the same inputData string in
 * different ways, as a comma list, as a "|" pair of lists or as one name, so its meaning depends
 * on the type. The id counter is the only state shared between tasks.
 */
#include "model/raruzaziz_task.h"

#include <QDateTime>
#include <QTextStream>
#include <algorithm>
#include <atomic>

namespace kto {

// Ids are millisecond timestamps forced to rise within one run. If the last id was 1000 and the
// clock still reads 1000, or was set back to 900, the result is 1001.
QString newTaskId() {
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 next;
    // When another thread has changed last in between, the failed exchange reloads previous, so
    // next is worked out again and two threads cannot get the same id.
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
      jsonImportJson(std::move(args.jsonImportJson)),
      googleSheetsImportJson(std::move(args.googleSheetsImportJson)) {}

FieldList RaruzazizTask::getPrimaryInputFields() const {
    return inputFieldLists.isEmpty() ? FieldList{} : inputFieldLists.first();
}

// Only the first list is replaced; lists of further inputs stay as they are.
void RaruzazizTask::setPrimaryInputFields(const FieldList &fields) {
    if (inputFieldLists.isEmpty())
        inputFieldLists.append(fields);
    else
        inputFieldLists[0] = fields;
}

// A list that is present but empty does not count as input.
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

// The connections already made are counted, and the task type's rule decides whether one more
// fits.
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

// Empty parts are dropped but spaces are kept: "A,, B" gives "A" and " B".
QStringList nonEmptyParts(const QString &text) {
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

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

// The flag follows the raw text, not the parts kept, so it is false only for an empty inputData.
void addExtractDataEntries(Json &map, const QString &inputData) {
    QStringList selected;
    for (const QString &part : inputData.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            selected.append(part); // kept untrimmed, as the editor wrote it
    map["selectedFields"] = textList(selected);
    map["selectSpecificFields"] = !inputData.isEmpty();
}

// "A,B|C" gives duplicateDetectionFields [A, B] and additionalFields [C], and "A|" gives an empty
// second list. Without a "|" neither key is added; parts after a second "|" are ignored.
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

// Unlike Extract Data, names are trimmed here: " A , ,B" gives [A, B].
void addTotalEntries(Json &map, const QString &inputData) {
    QStringList fields;
    for (const QString &part : inputData.split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            fields.append(part.trimmed());
    map["totalFields"] = textList(fields);
}

// The whole text is taken as one field name, so a comma in it does not split it.
void addStatisticsEntries(Json &map, const QString &inputData) {
    map["statisticsField"] = toStd(inputData.trimmed());
}

} // namespace task_configuration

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
    // Summarize, Crosstab, Unpivot, Unique, Text to Columns, Find and Replace, Benford Analysis and
    // Define Field add the entries of their configuration records; those records live with their codecs.
    return map;
}

} // namespace kto
