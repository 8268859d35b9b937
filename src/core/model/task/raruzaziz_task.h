#pragma once

#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"
#include "model/task/task_status.h"
#include "model/task/task_type_info.h"
#include "text/json_fwd.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <optional>

namespace kto {

using FieldList = QList<AclField>;

inline const QString kSettingsCorrect = QStringLiteral("Correct");
inline const QString kSettingsIncorrect = QStringLiteral("Incorrect");
inline const QString kFieldFlowComplete = QStringLiteral("Complete");
inline const QString kFieldFlowNeedsAttention = QStringLiteral("Needs attention");

// A fresh task id: the clock in milliseconds since the epoch as decimal text, but always above the last
// id handed out, so tasks made within one millisecond (paste, duplicate, import) never share an id.
QString newTaskId();

// Whether a task name is the canvas's own placeholder ("Task005") rather than a name a user gave.
bool isDefaultTaskName(const QString &name);

// The arguments of a new canvas task; everything else starts at its initial value.
struct RaruzazizTaskArgs {
    QString id;
    QString type; // display name of the task type
    QString name;
    MaterialIcon icon;
    quint32 color = 0; // ARGB
    QPointF position;
    QString inputData = {};
    QString filter = {};
    QString exportFilename = {};
    QString outputTableName = {};
    std::optional<QString> printReportJson = {};
    std::optional<QString> excelImportJson = {};
    std::optional<QString> restApiImportJson = {};
    std::optional<QString> jsonImportJson = {};
    std::optional<QString> googleSheetsImportJson = {};
};

// The editable record of one task on the canvas. The builder page owns the list; editors, field
// propagation and the run machinery change the fields in place.
class RaruzazizTask {
public:
    explicit RaruzazizTask(RaruzazizTaskArgs args);

    QString id;
    QString type;
    MaterialIcon icon;
    quint32 color;
    QString name;
    QString inputData;
    QString filter;
    QString exportFilename;
    QPointF position;
    QStringList inputConnections;
    QStringList outputConnections;
    std::optional<QMap<QString, FieldList>> inputFields; // per source task id, created on first use
    QString outputTableName;
    std::optional<QString> printReportJson;
    std::optional<QString> excelImportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> jsonImportJson;
    std::optional<QString> googleSheetsImportJson;
    QList<FieldList> inputFieldLists; // index-aligned with inputConnections
    FieldList outputFieldList;
    QMap<QString, FieldList> incomingComparisonFields; // arrived but not yet accepted
    QList<TaskScalarVariable> scalarVariables;
    QString fieldPropagationStatus = kFieldFlowNeedsAttention;
    QString settingsStatus = kSettingsIncorrect;
    TaskStatus status = TaskStatus::notProcessed;
    std::optional<qint64> recordsIn;
    std::optional<qint64> recordsOut;
    bool isDisabled = false;

    // The first input field list (an empty list when there is none).
    FieldList getPrimaryInputFields() const;
    void setPrimaryInputFields(const FieldList &fields);
    void addInputFieldList(const FieldList &fields) { inputFieldLists.append(fields); }
    QList<FieldList> &getAllInputFieldLists() { return inputFieldLists; }
    void clearInputFieldLists() { inputFieldLists.clear(); }
    bool hasInputFields() const;

    void setOutputFields(const FieldList &fields) { outputFieldList = fields; }
    // The output fields without those of type "Ignore".
    FieldList getOutputFields() const;
    void clearOutputFields() { outputFieldList.clear(); }
    // Counts "Ignore" fields too.
    bool hasOutputFields() const { return !outputFieldList.isEmpty(); }

    // Whether the canvas offers the input point: the type takes inputs and has room for another one.
    bool canAcceptInput() const;

    // "Correct" or "Incorrect"; never throws.
    QString determineSettingsStatus() const;
    void updateSettingsStatus() { settingsStatus = determineSettingsStatus(); }
    // "Complete" or "Needs attention" from the task alone; never throws. The status a task holds is the flow's
    // own verdict (FieldPropagationStatus), which also reads its configuration and its upstream task.
    QString determineFieldPropagationStatus() const;

    // The configuration decoded into named values for field propagation. Throws when a configuration
    // parser does; the caller decides.
    Json getTaskConfiguration() const;
};

// A connection between two canvas tasks, mirrored in the ends' outputConnections and inputConnections.
struct TaskConnection {
    QString sourceTaskId;
    QString targetTaskId;
    quint32 color = 0; // ARGB, the source type's colour

    bool operator==(const TaskConnection &other) const = default;
};

// Entries of a configuration map shared by the canvas task and the generator record.
namespace task_configuration {
Json baseEntries(const QString &inputData, const QString &filter, const QString &exportFilename,
                 const QString &outputTableName);
void addExtractDataEntries(Json &map, const QString &inputData);
void addDuplicatesEntries(Json &map, const QString &inputData);
void addTotalEntries(Json &map, const QString &inputData);
void addStatisticsEntries(Json &map, const QString &inputData);
void addBenfordEntries(Json &map, const QString &inputData);
} // namespace task_configuration

} // namespace kto
