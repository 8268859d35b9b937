#pragma once

#include "model/task/raruzaziz_task.h"
#include "visualization/visualization_record.h"

#include <optional>

namespace kto {


// The Visualization task's side of the chart dialog: where its rows come from, what pre-fills the
// dialog and the configuration text its Save stores.
struct VisualizationFlowEditorModel {
    // The table of the task's first input: an Open Table source's table, else the source's output table,
    // else its title; empty without an input.
    static QString sourceTableName(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks);
    // The fields the chart is configured on before its table exists: what the first input now gives (its
    // propagated output fields, a field defined upstream included), else the fields the task holds.
    static FieldList expectedFields(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks);
    // The amber "Data is outdated" strip: the source's table exists but the task that writes it has not
    // completed since. Open Table sources read a stored table and are never outdated.
    static bool sourceDataOutdated(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks,
                                   bool sourceTableExists);
    // The stored chart, when the task's configuration reads as one, on the given table.
    static std::optional<VisualizationRecord> prefill(const QString &inputData, const QString &sourceTable);
    // The new configuration: the stored chart's id is kept when it had one; the chart reads the source
    // table and is named by the title.
    static QString configurationText(const QString &inputData, const VisualizationRecord &saved, const QString &title,
                                     const QString &sourceTable);
};

} // namespace kto
