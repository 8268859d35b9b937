#pragma once

#include "model/task/raruzaziz_task.h"
#include "model/task/task_type.h"

#include <QSet>

// The compact record the code generators and runners work on, built from a canvas task just before a
// generation. It shares the canvas form's class names, so it lives in its own namespace.
namespace kto::generator {

// An outgoing connection; the source is the record holding it.
struct TaskConnection {
    QString targetId;

    Json toJson() const;
    bool operator==(const TaskConnection &other) const = default;
};

struct RaruzazizTaskArgs {
    QList<TaskConnection> connections;
    QString id;
    QString inputData;
    QString name;
    QString outputTableName;
    QPointF position;
    TaskType type = TaskType::openTable;
    std::optional<QString> filter = {};
    std::optional<QString> exportFilename = {};
    std::optional<QString> printReportJson = {};
    std::optional<QString> excelImportJson = {};
    std::optional<QString> restApiImportJson = {};
    std::optional<QString> jsonImportJson = {};
    std::optional<QString> googleSheetsImportJson = {};
    FieldList availableFields = {};
    QList<TaskScalarVariable> propagatedVariables = {};
};

class RaruzazizTask {
public:
    explicit RaruzazizTask(RaruzazizTaskArgs args);

    QString id;
    QString name;
    TaskType type;
    QList<TaskConnection> connections;
    QString inputData;
    std::optional<QString> filter;
    std::optional<QString> exportFilename;
    QPointF position;
    FieldList availableFields;
    QList<TaskScalarVariable> propagatedVariables;
    bool showNumbers = false;
    QString outputTableName;
    std::optional<QString> printReportJson;
    std::optional<QString> excelImportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> jsonImportJson;
    std::optional<QString> googleSheetsImportJson;

    // availableFields without those of type "Ignore".
    FieldList getOutputFields() const;
    Json getTaskConfiguration() const;
    Json toJson() const;
};

// The record of one runnable canvas task: only connections to runnable tasks, the type resolved from its
// display name, copies of its fields and variables.
RaruzazizTask buildGeneratorTask(const kto::RaruzazizTask &task, const QList<kto::TaskConnection> &connections,
                                 const QSet<QString> &runnableTaskIds);

} // namespace kto::generator
