#pragma once

#include "model/task/acl_field.h"
#include "visualization/visualization_queries.h"
#include "visualization/visualization_record.h"

#include <functional>
#include <optional>

// The non-visual half of the visualization editor: the checks and the save that the widget runs.
namespace kto {

class DuckDbManager;

enum class DuplicateNameAction { cancel, differentTitle, replace };

// Warnings about configured fields that the table lacks or holds as text, in the table's order.
QStringList visualizationFieldCompatibilityWarnings(const VisualizationConfig &config, const QList<AclField> &fields);
// Whether the chart already names any field of its type, so that a switch of table can break it.
bool visualizationHasConfiguredFieldMappings(const VisualizationConfig &config);

// The editor's rules for single controls, kept apart from the widgets.
struct VisualizationEditorRules {
    // "[Y] vs [X]" for scatter, "[Value] by [Category]" otherwise; none until the required fields are set.
    static std::optional<QString> generatedTitle(const VisualizationConfig &config);

    // What typing into an axis range field does to its bound: an empty field clears it, a number sets it,
    // and anything met half-typed ("-", ".", "1.2.") keeps the stored bound.
    enum class BoundEdit { clear, set, keep };
    struct BoundChange {
        BoundEdit edit = BoundEdit::keep;
        double value = 0;
    };
    static BoundChange axisBoundChange(const QString &text);

    // The bubble sizes after one slider moved; the other follows so the minimum never exceeds the maximum.
    static std::pair<double, double> bubbleSizesAfterMinimum(double minimum, double maximum);
    static std::pair<double, double> bubbleSizesAfterMaximum(double minimum, double maximum);

    // A name already present changes nothing; removal drops the first occurrence.
    static QStringList withTooltipField(const QStringList &fields, const QString &name);
    static QStringList withoutTooltipField(const QStringList &fields, const QString &name);

    // A saved field the table lacks (with `numeric`: lacks as a numeric field); an empty name is never missing.
    static bool savedFieldMissing(const QString &name, const QList<AclField> &fields, bool numeric);
    static QString missingFieldWarning(const QString &name);
    // The source table is not in the project (a flow's working table is dropped when the project
    // closes): what the editor shows instead of field warnings and a preview, and how to bring it back.
    static QString sourceUnavailableMessage(const QString &tableName, bool sourceLocked);
    // The editor's statistics line: "Current: r = 0.988, R² = 0.975 (n = 12)".
    static QString trendStatisticsLine(const ScatterTrendStats &trend);
    // The first field of each name, in order (names compared exactly).
    static QList<AclField> dedupeFieldsByName(const QList<AclField> &fields);
    // A flow task's field list: its expected fields in their order, each taking the table's type category
    // and decimals where the table has it, and no table field the task does not expect. Without expected
    // fields, the table's fields.
    static QList<AclField> flowTaskFieldPickerList(const QList<AclField> &expected, const QList<AclField> &table);
    // Said when a chart is saved on a flow's working table, which will be gone after the project closes.
    static std::optional<QString> workingTableSaveNote(const QString &tableName);
};

struct VisualizationSaveRequest {
    VisualizationConfig config;
    QString titleText;    // the Chart title field as typed
    QString subtitleText; // the Subtitle field as typed
    QString sourceTableName;
    QString sourceTableId;
    std::optional<VisualizationRecord> existing;
    std::optional<ScatterTrendStats> previewTrend;
    bool storeInProject = true;
    std::optional<QString> flowTaskName; // set in flow-task mode: the record's name
};

struct VisualizationSaveResult {
    enum class Status { refused, cancelled, inserted, updated, handedBack };
    Status status = Status::refused;
    QString notice; // orange for refused, green for inserted and updated
    std::optional<VisualizationRecord> record;
};

struct VisualizationEditorSaver {
    // The orange notice that stops a save before anything is written, or none.
    static std::optional<QString> validationNotice(const VisualizationSaveRequest &request);
    // The record the save writes (or hands back), named and titled, with the chart's trend figures.
    static VisualizationRecord buildRecord(const VisualizationSaveRequest &request, const QString &visualizationId);
    // Saves into the project open in `manager`; `askDuplicate` answers the duplicate-name question (none:
    // closed without an answer). Database failures are thrown for the editor's red notice.
    static VisualizationSaveResult
    save(DuckDbManager &manager, const VisualizationSaveRequest &request,
         const std::function<std::optional<DuplicateNameAction>(const QString &)> &askDuplicate);
};

} // namespace kto
