#include "alteryx/alteryx_to_kto_workflow.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_expression_check.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_join_mapping.h"
#include "alteryx/alteryx_pattern_collapse.h"
#include "alteryx/alteryx_text_input.h"
#include "alteryx/alteryx_tool_kinds.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "canvas/flow_canvas_geometry.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/comments_stand_in.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/join_table_config.h"
#include "model/codecs/summarize_config.h"
#include "model/flow/flow_field_list.h"
#include "project/duckdb_type_inference.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "text/sql_quoting.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace kto {

namespace {

namespace cfg = alteryx_config;
namespace maps = alteryx_mappings;
using Kind = AlteryxToolKind;
using Outcome = AlteryxImportOutcome;

constexpr double kFitWidth = 966;
constexpr double kFitHeight = 526;
constexpr double kLeft = 58;
constexpr double kTop = 74;
constexpr double kRight = 1024;
constexpr double kBottom = 600;
constexpr qsizetype kStubConfigChars = 1200;
constexpr double kFollowerOffset = 40; // one grid row below; the builder lays the flow out afterwards

const QString kNotPlaced = QStringLiteral("— (not placed)");

struct Review {
    Outcome outcome;
    QString note;
};

// A task after the tool's own that finishes what the tool does; the tool's outputs leave from the last one.
struct Follower {
    AlteryxTask task;
    QString note;
};

// A task beside the tool's own that gives the rows of another of its output anchors, fed by the tool's input.
struct AnchorTask {
    AlteryxTask task;
    QString anchor;
};

// A join's output of the rows of one side that found no match: a join that finds them, an Extract of them.
struct Unjoined {
    const AlteryxToolNode *join;
    QString side; // "left" or "right"
    QString matchTaskId;
    QString rowsTaskId;
};

struct Mapped {
    AlteryxTask task;
    Kind kind;
    AttentionNotes attention;
    QList<Follower> followers;        // each fed by the task before it
    QList<maps::FieldRename> renames; // of the last follower, typed once the inputs are connected
    QList<AnchorTask> anchors;
    QString anchor; // the output anchor whose rows the tool's own task gives; empty for all of them
    // Where the task adds a column of its own: the tool's columns, empty for those of the input.
    std::optional<QStringList> toolColumns;
};

// A task that adds a column the tool does not give, and the columns a selection after it keeps.
struct OwnColumn {
    const AlteryxToolNode *tool;
    QString taskId;      // the task the tool's rows leave from
    QStringList columns; // empty: those of the task's input
    QString column;      // the task's own
};

// An output anchor's name as the files write it, in full or by its first letter, in lower case.
QString anchorWord(const QString &port) {
    static const QHash<QString, QString> shortForms{{QStringLiteral("t"), QStringLiteral("true")},
                                                    {QStringLiteral("f"), QStringLiteral("false")},
                                                    {QStringLiteral("j"), QStringLiteral("join")},
                                                    {QStringLiteral("l"), QStringLiteral("left")},
                                                    {QStringLiteral("r"), QStringLiteral("right")},
                                                    {QStringLiteral("u"), QStringLiteral("unique")},
                                                    {QStringLiteral("d"), QStringLiteral("duplicates")},
                                                    {QStringLiteral("duplicate"), QStringLiteral("duplicates")}};
    const QString word = port.trimmed().toLower();
    return shortForms.value(word, word);
}

bool anchorUsed(const QList<AlteryxConnection> &connections, const QString &toolId, const QString &anchor) {
    return std::any_of(connections.begin(), connections.end(), [&](const AlteryxConnection &c) {
        return c.originToolId == toolId && anchorWord(c.originPort) == anchor;
    });
}

// The rows a Filter's False output gives: those for which the condition is not true, an empty (NULL) one too.
QString falseBranch(const QString &condition) {
    return condition.isEmpty() ? condition : QStringLiteral("(") + condition + QStringLiteral(") IS NOT TRUE");
}

// The outcome the table of mapped kinds gives, before the checks of this import's own.
Review classify(Kind kind, const AlteryxToolNode &tool, const AlteryxTask &task) {
    const auto direct = [](const QString &note) { return Review{Outcome::mappedDirect, note}; };
    const auto manual = [](const QString &note) { return Review{Outcome::needsAttention, note}; };
    switch (kind) {
    case Kind::multiRowFormula:
        // A stand-in's review says why it stops, and nothing else.
        if (task.type == QLatin1String("Comments"))
            return direct(QStringLiteral("Nothing to do."));
        if (task.inputData.contains(QStringLiteral("SUM(")) && task.inputData.contains(QStringLiteral(") OVER (")))
            return direct(QStringLiteral("Running sum mapped to SUM(...) OVER (ORDER BY rowid)."));
        if (task.inputData.contains(QStringLiteral(" OVER (PARTITION BY ")))
            return direct(QStringLiteral("Multi-row refs read the rows of their own group only (LEAD(...) OVER "
                                         "(PARTITION BY the group fields ORDER BY rowid))."));
        return direct(QStringLiteral("Multi-row refs mapped to Fetch(...) (ORDER BY rowid at run time)."));
    case Kind::textInput: {
        const QString note = QStringLiteral("Text Input → Open Table (DuckDB). Confirm table contents after import.");
        const AlteryxTextInputTable table = AlteryxTextInputTable::fromJsonString(task.alteryxTextInputJson);
        // Without the file's field types every value is text, which arithmetic further on refuses.
        if (!table.types.isEmpty() || table.columns.isEmpty())
            return manual(note);
        return manual(note + QStringLiteral(" The file gives no field types, so every column arrives as text: ") +
                      table.columns.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    case Kind::unique: {
        const UniqueConfig config = UniqueConfig::parse(task.inputData);
        if (config.keyFields().isEmpty())
            return manual(QStringLiteral("Unique keys missing — select key fields in KTO Unique."));
        if (config.mode() == UniqueMode::all)
            return manual(
                QStringLiteral("Unique → Unique (All). Both Unique and Duplicates ports were used (or none) — "
                               "confirm radio / UniqueStatus filtering."));
        const bool unique = config.mode() == UniqueMode::uniqueOnly;
        return direct(QStringLiteral("Unique → Unique (%1) from Alteryx %2 port.")
                          .arg(unique ? QStringLiteral("Unique Only") : QStringLiteral("Duplicates Only"),
                               unique ? QStringLiteral("Unique") : QStringLiteral("Duplicates")));
    }
    case Kind::textToColumns: {
        const TextToColumnsConfig config = TextToColumnsConfig::parse(task.inputData);
        if (!config.isComplete())
            return manual(
                QStringLiteral("Text to Columns incomplete — set source field, delimiter, and column count."));
        if (maps::textToColumnsSplitToRows(tool))
            return manual(
                QStringLiteral("Alteryx Split to Rows is not supported — mapped as columns. Confirm delimiter "
                               "and column count."));
        return direct(QStringLiteral("Text to Columns → Text to Columns (%1 cols, %2).")
                          .arg(config.numColumns())
                          .arg(TextToColumnsConfig::presetWord(config.delimiterPreset())));
    }
    case Kind::unionTool: return manual(QStringLiteral("Append mapping — review input order and field alignment."));
    case Kind::fileOutput: {
        if (const auto table = maps::databaseOutputTable(tool))
            return manual(QStringLiteral("The workflow writes into the database table %1 through a connection: writing "
                                         "into a database is not converted, so the run stops at this step — export "
                                         "to a file instead and load it into that table.")
                              .arg(table->isEmpty() ? QStringLiteral("it names") : *table));
        if (task.exportFilename.trimmed().isEmpty())
            return manual(QStringLiteral("No export path found — set destination before running."));
        if (maps::fileTextOf(tool).isEmpty())
            return manual(QStringLiteral("The workflow names no file for this output; the tool's name %1 was taken "
                                         "as the file name — choose the destination before running.")
                              .arg(task.exportFilename.trimmed()));
        // A path taken from a workflow is only a suggestion until the user has seen it.
        const ExportDataFormat format = ExportDataConfig::parseFormat(task.inputData, ExportDataFormat::csv);
        const QString file = task.exportFilename.trimmed();
        if (!file.contains(u'/') && !file.contains(u'\\'))
            return manual(QStringLiteral("The workflow gives only the file name %1 — choose the export folder before "
                                         "running.")
                              .arg(file));
        return manual(QStringLiteral("Export Data (%1) path imported — confirm the destination before running.")
                          .arg(exportDataFormatToken(format)));
    }
    case Kind::sort: {
        const QString config = task.inputData.trimmed();
        if (!config.isEmpty() && !config.startsWith(QStringLiteral("Imported from Alteryx")))
            return direct(QStringLiteral("Nothing to do."));
        return manual(QStringLiteral("Sort fields missing — configure in KTO."));
    }
    case Kind::formula: {
        const qsizetype fields = maps::parseFormulaFields(tool.configXml).size();
        if (fields > 1 && task.type != QLatin1String("Comments"))
            return direct(QStringLiteral("Its %1 formula fields are computed in order by %1 Define Field tasks, each "
                                         "reading the fields before it.")
                              .arg(fields));
        return direct(QStringLiteral("Nothing to do."));
    }
    case Kind::cleanseMacro: return direct(QStringLiteral("Cleanse.yxmc options mapped to Cleanse Fields."));
    case Kind::select: return manual(maps::selectNote(tool));
    case Kind::crossTab:
        return manual(QStringLiteral("CrossTab → Crosstab. Confirm group/header/value fields and aggregation (Concat "
                                     "maps to string_agg)."));
    case Kind::join:
        if (maps::joinsByRecordPosition(tool.configXml))
            return direct(QStringLiteral("Join by record position → Join Table on the row numbers (rowid) of both "
                                         "inputs: the n-th row of the left meets the n-th row of the right."));
        return direct(QStringLiteral("Join keys/fields imported — spot-check Left/Right mapping. Fuzzy-only joins are "
                                     "blocked in KTO; add an exact (=) key if needed."));
    case Kind::findReplace: {
        const FindReplaceConfig config = FindReplaceConfig::parse(task.inputData);
        return manual(QStringLiteral("Find Replace → Find and Replace: finds the values of %1 (R input) in %2 (F "
                                     "input) and replaces them with %3. Substring / advanced match options preserved "
                                     "— not identical to Alteryx engine; large tables may be slow. Prefer Entire "
                                     "field when exact match is enough. Confirm F/R fields.")
                          .arg(config.findValueField(), config.findWithinField(), config.replaceWithField()));
    }
    case Kind::filter:
    case Kind::summarize: break;
    }
    return direct(QStringLiteral("Nothing to do."));
}

// A row's note with what needs attention; "Nothing to do." no longer holds then.
QString withNotes(const QString &note, const QStringList &notes) {
    if (note == QLatin1String("Nothing to do."))
        return notes.join(u' ');
    return note + u' ' + notes.join(u' ');
}

class Conversion {
public:
    explicit Conversion(const AlteryxDocumentModel &document) : doc_(document) {
        for (const AlteryxToolNode &tool : doc_.tools)
            if (!tool.isLayoutOnly())
                tools_.append(tool);
        fit_ = AlteryxCanvasFit::fromTools(tools_);
        QHash<QString, QSet<QString>> sheets; // workbook to the sheets the inputs read of it
        for (const AlteryxToolNode &tool : tools_)
            if (alteryx_kinds::isFileInput(tool))
                if (const auto read = maps::inputWorkbookSheet(tool))
                    sheets[read->path.toLower()].insert(read->sheet.toLower());
        for (auto it = sheets.cbegin(); it != sheets.cend(); ++it)
            if (it.value().size() > 1)
                sharedWorkbooks_.insert(it.key());
    }

    AlteryxToKtoResult run(const QString &workflowName) {
        const QList<AlteryxCollapsedGroup> groups = AlteryxPatternCollapser::find(doc_.connections, tools_);
        QSet<QString> absorbed;
        for (const AlteryxCollapsedGroup &group : groups) {
            absorbed.unite(QSet<QString>(group.toolIds.begin(), group.toolIds.end()));
            placeGroup(group);
        }
        for (const AlteryxToolNode &tool : tools_)
            if (!absorbed.contains(tool.toolId))
                placeTool(tool);
        writeConnections();
        giveToolsColumns();
        typeRenamedFields();
        completeTwoInputTasks();
        stopAnchorsFedTwice();
        reviewAgainstInputs();

        AlteryxToKtoResult result;
        const QString name = workflowName.trimmed();
        result.flowJson["workflowName"] = toStd(name.isEmpty() ? QStringLiteral("Imported Alteryx Flow") : name);
        result.flowJson["taskCounter"] = AlteryxToKtoWorkflowConverter::suggestTaskCounter(tasks_);
        result.flowJson["tasks"] = tasks_;
        result.flowJson["connections"] = connections_;
        result.mappingRows = rows_;
        result.mappedTaskCount = mapped_;
        result.commentStubCount = comments_;
        return result;
    }

private:
    QPointF positionOf(const AlteryxToolNode &tool) const { return fit_.map(tool.x, tool.y); }

    // Ids "7" and "007" name different tools but the same task number: the later one gets a suffix.
    QString newTaskId(const QString &toolId) {
        const QString base = AlteryxToKtoWorkflowConverter::taskIdFromToolId(toolId);
        QString id = base;
        for (int n = 2; usedTaskIds_.contains(id); ++n)
            id = base + QStringLiteral("_%1").arg(n);
        usedTaskIds_.insert(id);
        return id;
    }

    void addTask(const AlteryxTask &task) {
        usedTaskIds_.insert(task.id);
        tasks_.push_back(task.toJson());
    }

    // The tool stands for the task. A second tool of the very same id cannot be told apart in the
    // connections, which keep going to the first.
    bool standFor(const AlteryxToolNode &tool, const QString &taskId) {
        if (taskOfTool_.contains(tool.toolId))
            return false;
        taskOfTool_.insert(tool.toolId, taskId);
        return true;
    }

    void addRow(const AlteryxToolNode &tool, const QString &placedAs, const std::optional<QString> &taskId,
                Outcome outcome, const QString &note) {
        QString label = QStringLiteral("Tool ") + tool.toolId + u' ' +
                        (tool.shortPlugin().isEmpty() ? tool.plugin : tool.shortPlugin());
        if (!tool.annotation.isEmpty())
            label += QStringLiteral(" — ") + tool.annotation;
        rows_.append({tool.toolId, maskCredentials(label), placedAs, taskId, outcome, maskCredentials(note)});
    }

    // The tools whose rows reach the tool, nearest first.
    QList<const AlteryxToolNode *> upstreamTools(const QString &toolId) const {
        QList<const AlteryxToolNode *> found;
        QStringList frontier{toolId};
        QSet<QString> seen{toolId};
        while (!frontier.isEmpty()) {
            const QString id = frontier.takeFirst();
            for (const AlteryxConnection &connection : doc_.connections) {
                if (connection.destinationToolId != id || seen.contains(connection.originToolId))
                    continue;
                seen.insert(connection.originToolId);
                frontier.append(connection.originToolId);
                if (const AlteryxToolNode *origin = toolById(connection.originToolId))
                    found.append(origin);
            }
        }
        return found;
    }

    const AlteryxToolNode *toolById(const QString &id) const {
        for (const AlteryxToolNode &tool : tools_)
            if (tool.toolId == id)
                return &tool;
        return nullptr;
    }

    void placeGroup(const AlteryxCollapsedGroup &group) {
        const AlteryxToolNode *anchor = toolById(group.anchorToolId);
        const QString taskId = newTaskId(group.anchorToolId);
        addTask(maps::restApiImportFromCollapse(group, taskId, anchor ? positionOf(*anchor) : QPointF(kLeft, kTop)));
        ++mapped_;
        for (const QString &member : group.toolIds)
            taskOfTool_.insert(member, taskId);
        if (anchor)
            addRow(*anchor, taskId + QStringLiteral(" · Import Data (REST API)"), taskId, Outcome::needsAttention,
                   QStringLiteral("Collapsed HTTP/JSON pattern — review URL, auth, and records path."));
        for (const QString &member : group.toolIds)
            if (const AlteryxToolNode *tool = toolById(member); tool && member != group.anchorToolId)
                addRow(*tool, kNotPlaced, std::nullopt, Outcome::ignored,
                       QStringLiteral("Absorbed into %1 Import Data — not placed as a Comment.").arg(taskId));
    }

    void placeTool(const AlteryxToolNode &tool) {
        if (alteryx_kinds::isFileInput(tool))
            return placeFileInput(tool);
        if (alteryx_kinds::isTextBox(tool))
            return addRow(tool, kNotPlaced, std::nullopt, Outcome::ignored,
                          QStringLiteral("Canvas TextBox — ignored."));
        if (alteryx_kinds::isBrowse(tool))
            return addRow(tool, kNotPlaced, std::nullopt, Outcome::ignored,
                          QStringLiteral("Browse is view-only — use KTO table viewer."));
        if (const auto kind = alteryx_kinds::mappedKind(tool))
            return placeMapped(tool, *kind);
        if (isConnected(tool.toolId)) {
            const QString taskId = newTaskId(tool.toolId);
            addTask(commentStub(tool, taskId));
            ++comments_;
            const bool stands = standFor(tool, taskId);
            return addRow(tool, taskId + QStringLiteral(" · Comments"), taskId, Outcome::cannotMap,
                          withDuplicateNote(QStringLiteral("No KTO equivalent — Comment stub kept to preserve "
                                                           "connections. It does none of the tool's work, so a run "
                                                           "stops at %1 until you replace it, or accept it as a "
                                                           "pass-through in its Comments editor (its first input "
                                                           "then goes on unchanged).")
                                                .arg(taskId),
                                            stands));
        }
        addRow(tool, kNotPlaced, std::nullopt, Outcome::cannotMap,
               QStringLiteral("No KTO equivalent and not connected — not placed. Recreate manually if needed."));
    }

    static QString withDuplicateNote(const QString &note, bool standsAlone) {
        if (standsAlone)
            return note;
        return note + QStringLiteral(" Another tool has the same id — its connections went to the first one; connect "
                                     "this task by hand.");
    }

    void placeFileInput(const AlteryxToolNode &tool) {
        const QString taskId = newTaskId(tool.toolId);
        const auto sheet = maps::inputWorkbookSheet(tool);
        const bool bySheet = sheet && sharedWorkbooks_.contains(sheet->path.toLower());
        const maps::DbFileEmit placed = maps::mapDbFileInput(tool, taskId, positionOf(tool), bySheet);
        for (const AlteryxTask &task : placed.tasks) {
            addTask(task);
            ++mapped_;
        }
        if (placed.connection)
            inputConnections_.append(*placed.connection);
        const bool stands = standFor(tool, placed.openTableTaskId);
        if (placed.connection)
            addRow(
                tool, QStringLiteral("%1_Import · Import Data + %1 · Open Table").arg(taskId),
                taskId + QStringLiteral("_Import"), Outcome::needsAttention,
                withDuplicateNote(QStringLiteral("Excel path/sheet from MetaInfo — confirm file path and run Import.") +
                                      sheetTableNote(bySheet, *sheet, placed),
                                  stands));
        else
            addRow(tool, taskId + QStringLiteral(" · Open Table"), taskId, Outcome::needsAttention,
                   withDuplicateNote(
                       openTableNote(placed) + (sheet ? sheetTableNote(bySheet, *sheet, placed) : QString()), stands));
    }

    static QString sheetTableNote(bool bySheet, const maps::WorkbookSheet &sheet, const maps::DbFileEmit &placed) {
        if (!bySheet || placed.tasks.isEmpty())
            return {};
        return QStringLiteral(" Other inputs read other sheets of this workbook, so the sheet %1 gets its own table "
                              "%2.")
            .arg(sheet.sheet, placed.tasks.last().inputData);
    }

    // What the Open Table of an Input Data tool opens, and where that name came from.
    static QString openTableNote(const maps::DbFileEmit &placed) {
        const QString table = placed.tasks.isEmpty() ? QString() : placed.tasks.last().inputData;
        if (placed.file.isEmpty())
            return QStringLiteral("The workflow names no file here, so the Open Table opens the table \"%1\", named "
                                  "after the tool — load that table or choose the one that holds the data.")
                .arg(table);
        return QStringLiteral("No xlsx lineage — Open Table only: the workflow reads %1, and the step opens the "
                              "table \"%2\" — load the file into it or choose the table that holds it.")
            .arg(placed.file, table);
    }

    Mapped buildMapped(const AlteryxToolNode &tool, Kind kind, const QString &taskId) const {
        const QPointF position = positionOf(tool);
        Mapped mapped{AlteryxTask{taskId}, kind, {}};
        AlteryxTask &task = mapped.task;
        task.position = position;
        switch (kind) {
        case Kind::filter: {
            task.type = QStringLiteral("Extract Data");
            task.filter = maps::filterExpression(tool);
            if (task.filter.isEmpty())
                mapped.attention.append(QStringLiteral("Filter condition missing — set it in KTO."));
            else if (!AlteryxFieldSanitize::isOneSqlExpression(task.filter))
                mapped.attention.append(QStringLiteral("Filter condition did not translate into one SQL expression — "
                                                       "rewrite it in KTO."));
            if (!anchorUsed(doc_.connections, tool.toolId, QStringLiteral("false")))
                break;
            if (!anchorUsed(doc_.connections, tool.toolId, QStringLiteral("true"))) {
                // Only the False output is used: the one task keeps the other rows.
                task.filter = falseBranch(task.filter);
                mapped.anchor = QStringLiteral("false");
                break;
            }
            mapped.anchor = QStringLiteral("true");
            AlteryxTask other = task;
            other.id = taskId + QStringLiteral("_False");
            other.filter = falseBranch(task.filter);
            other.position = position + QPointF(0, kFollowerOffset);
            mapped.anchors.append({other, QStringLiteral("false")});
            break;
        }
        case Kind::unique:
            task.type = QStringLiteral("Unique");
            task.inputData = maps::uniqueInput(tool, doc_.connections);
            mapped.toolColumns = QStringList();
            if (anchorUsed(doc_.connections, tool.toolId, QStringLiteral("unique")) &&
                anchorUsed(doc_.connections, tool.toolId, QStringLiteral("duplicates"))) {
                // Each output its own rows: the first of each key, and the records after it.
                const QStringList keys = UniqueConfig::parse(task.inputData).keyFields();
                task.inputData = UniqueConfig(keys, UniqueMode::uniqueOnly, true).encode();
                mapped.anchor = QStringLiteral("unique");
                AlteryxTask duplicates = task;
                duplicates.id = taskId + QStringLiteral("_Duplicates");
                duplicates.inputData = UniqueConfig(keys, UniqueMode::duplicatesOnly, true).encode();
                duplicates.position = position + QPointF(0, kFollowerOffset);
                mapped.anchors.append({duplicates, QStringLiteral("duplicates")});
            }
            break;
        case Kind::textToColumns:
            task.type = QStringLiteral("Text to Columns");
            task.inputData = maps::textToColumnsInput(tool);
            break;
        case Kind::sort:
            task.type = QStringLiteral("Sort Data");
            task.inputData = maps::sortInput(tool);
            break;
        case Kind::join:
            task.type = QStringLiteral("Join Table");
            mapped.anchor = QStringLiteral("join");
            // An unjoined output is a join of its side to the other that keeps the rows without a match, and
            // an Extract of those; both are configured once the inputs' tasks are known.
            for (const QString &side : {QStringLiteral("left"), QStringLiteral("right")}) {
                if (!anchorUsed(doc_.connections, tool.toolId, side))
                    continue;
                const QString suffix =
                    side == QLatin1String("left") ? QStringLiteral("_Left") : QStringLiteral("_Right");
                AlteryxTask match{taskId + suffix + QStringLiteral("_Match"), QStringLiteral("Join Table")};
                match.position = position + QPointF(0, kFollowerOffset * (side == QLatin1String("left") ? 1 : 3));
                AlteryxTask rows{taskId + suffix, QStringLiteral("Extract Data")};
                rows.position = match.position + QPointF(0, kFollowerOffset);
                mapped.anchors.append({match, QString()});
                mapped.anchors.append({rows, side});
            }
            break;
        case Kind::findReplace:
            task.type = QStringLiteral("Find and Replace");
            task.inputData = maps::findReplaceConfigFromXml(tool.configXml).encode();
            break;
        case Kind::unionTool:
            task.type = QStringLiteral("Append");
            task.inputData = maps::unionInput(tool);
            break;
        case Kind::summarize: {
            task.type = QStringLiteral("Summarize");
            const maps::SummarizeMapping summary = maps::summarizeMapping(tool);
            if (!summary.notComputed.isEmpty()) {
                // Without one of its columns the step would not give the tool's rows: it stops the run.
                const QString actions = summary.notComputed.join(QStringLiteral(", "));
                task.type = QStringLiteral("Comments");
                task.inputData = stoppingStandInText(tool, QStringLiteral("its action ") + actions);
                mapped.attention.append(QStringLiteral("Not computed: %1 — Summarize has no equal, so a run stops at "
                                                       "%2 until the step is rebuilt in KTO.")
                                            .arg(actions, taskId));
                break;
            }
            task.inputData = summary.inputData;
            if (!summary.groups.isEmpty())
                mapped.toolColumns = summary.columns;
            if (!summary.renames.isEmpty())
                mapped.followers.append(namesFollower(taskId, position, summary.renames));
            mapped.renames = summary.renames;
            break;
        }
        case Kind::multiRowFormula: {
            task.type = QStringLiteral("Define Field");
            std::optional<QString> stop;
            task.inputData = maps::multiRowFormulaInput(tool, mapped.attention, stop, upstreamTools(tool.toolId));
            if (stop) {
                // Rows that don't exist would read what the workflow does not give: the run stops here.
                task.type = QStringLiteral("Comments");
                task.inputData = stoppingStandInText(tool, *stop);
                mapped.attention.append(
                    QStringLiteral("Not computed: %1 — a run stops at %2 until the step is rebuilt in KTO.")
                        .arg(*stop, taskId));
            }
            break;
        }
        case Kind::formula: {
            task.type = QStringLiteral("Define Field");
            const QStringList entries = maps::formulaInputs(tool, mapped.attention);
            task.inputData = entries.first();
            for (qsizetype i = 1; i < entries.size(); ++i) {
                AlteryxTask next{taskId + u'_' + QString::number(i + 1), task.type, entries.at(i)};
                next.position = position + QPointF(0, kFollowerOffset * double(i));
                mapped.followers.append({next, QString()});
            }
            break;
        }
        case Kind::cleanseMacro:
            task.type = QStringLiteral("Cleanse Fields");
            task.inputData = maps::cleanseMacroInput(tool);
            break;
        case Kind::select:
            task.type = QStringLiteral("Cleanse Fields");
            task.inputData = maps::selectInput(tool);
            break;
        case Kind::crossTab:
            task.type = QStringLiteral("Crosstab");
            task.inputData = maps::crossTabInput(tool);
            task.outputFields = cfg::aclFieldsFromMetaInfo(cfg::metaInfoFields(tool.configXml));
            break;
        case Kind::textInput: return {maps::textInputTask(tool, taskId, position), kind, {}};
        case Kind::fileOutput: return {maps::outputDataTask(tool, taskId, position), kind, {}};
        }
        stopAtUntranslatedFunctions(tool, mapped);
        return mapped;
    }

    // A function whose meaning the translation cannot give would compute other values than the tool's: the
    // step stops, naming it.
    static void stopAtUntranslatedFunctions(const AlteryxToolNode &tool, Mapped &mapped) {
        if (mapped.task.type == QLatin1String("Comments"))
            return;
        QStringList expressions;
        if (mapped.kind == Kind::formula) {
            for (const maps::FormulaField &field : maps::parseFormulaFields(tool.configXml))
                expressions.append(field.expression);
        } else if (mapped.kind == Kind::filter) {
            expressions.append(cfg::tagText(tool.configXml, QStringLiteral("Expression")).value_or(tool.annotation));
        } else if (mapped.kind == Kind::multiRowFormula) {
            expressions.append(cfg::tagText(tool.configXml, QStringLiteral("Expression")).value_or(QString()));
        }
        QStringList names;
        for (const QString &expression : expressions)
            for (const QString &name : AlteryxFieldSanitize::untranslatedFunctions(expression))
                if (!names.contains(name))
                    names.append(name);
        if (names.isEmpty())
            return;
        const QString reason =
            (names.size() == 1 ? QStringLiteral("its function ") : QStringLiteral("its functions ")) +
            names.join(QStringLiteral(", ")) +
            QStringLiteral(", which KTO does not translate with the workflow's meaning");
        mapped.task.type = QStringLiteral("Comments");
        mapped.task.inputData = stoppingStandInText(tool, reason);
        mapped.task.filter.clear();
        mapped.anchor.clear();
        mapped.followers.clear();
        mapped.anchors.clear();
        mapped.attention.clear();
        mapped.attention.append(QStringLiteral("Not computed: %1 — a run stops at %2 until the step is rebuilt in KTO.")
                                    .arg(reason, mapped.task.id));
    }

    // Summarize names its columns after their fields: a rename after it gives them the workflow's names.
    static Follower namesFollower(const QString &taskId, QPointF position, const QList<maps::FieldRename> &renames) {
        AlteryxTask names{taskId + QStringLiteral("_Names"), QStringLiteral("Cleanse Fields"),
                          maps::renameFieldsInput(renames)};
        names.position = position + QPointF(0, kFollowerOffset);
        QStringList pairs;
        for (const maps::FieldRename &rename : renames)
            pairs.append(rename.from + QStringLiteral(" as ") + rename.to);
        return {names, QStringLiteral("The workflow's output names are given by %1 (%2).")
                           .arg(names.id, pairs.join(QStringLiteral(", ")))};
    }

    // The text of a stand-in for a part of a tool's work that no task does; the run stops at it, saying why.
    static QString stoppingStandInText(const AlteryxToolNode &tool, const QString &reason) {
        return kStandInHeader + QStringLiteral("\nToolID: ") + tool.toolId + QStringLiteral("\nPlugin: ") +
               tool.plugin + u'\n' + kStandInReasonKey + u' ' + reason;
    }

    static QString anchorKey(const QString &toolId, const QString &anchor) { return toolId + u'\n' + anchor; }

    static QString anchorNote(Kind kind, const QString &anchor, const QString &taskId) {
        if (kind == Kind::filter)
            return QStringLiteral("Its False output is %1: the rows for which the condition is not true, an empty "
                                  "value included.")
                .arg(taskId);
        if (kind == Kind::unique)
            return QStringLiteral("Its Duplicates output is %1: the records after the first of each key.").arg(taskId);
        return QStringLiteral("Its %1 output is %2: the %3 rows that found no match on the other side.")
            .arg(outputName(anchor), taskId, anchor);
    }

    static QString outputName(const QString &side) {
        return side == QLatin1String("left") ? QStringLiteral("Left") : QStringLiteral("Right");
    }

    // The task the rows of a connection leave from: its output anchor's own task where the tool has one.
    QString originTask(const AlteryxConnection &connection) const {
        if (!taskOfTool_.contains(connection.originToolId))
            return {};
        return anchorTask_.value(anchorKey(connection.originToolId, anchorWord(connection.originPort)),
                                 taskOfTool_.value(connection.originToolId));
    }

    void placeMapped(const AlteryxToolNode &tool, Kind kind) {
        const Mapped mapped = buildMapped(tool, kind, newTaskId(tool.toolId));
        addTask(mapped.task);
        ++mapped_;
        QString placedAs = mapped.task.id + QStringLiteral(" · ") + mapped.task.type;
        QString last = mapped.task.id; // the task the tool's rows leave from
        for (const Follower &follower : mapped.followers) {
            addTask(follower.task);
            ++mapped_;
            inputConnections_.append({last, follower.task.id});
            last = follower.task.id;
            placedAs += QStringLiteral(" + ") + follower.task.id + QStringLiteral(" · ") + follower.task.type;
        }
        if (!mapped.followers.isEmpty()) {
            if (!mapped.renames.isEmpty())
                renamesToType_.append({last, mapped.task.id, mapped.renames});
            inputTaskOfTool_.insert(tool.toolId, mapped.task.id);
        }
        const bool stands = standFor(tool, last);
        const QString ownColumn =
            kind == Kind::unique ? QStringLiteral("UniqueStatus") : QStringLiteral("record count");
        if (stands && mapped.toolColumns)
            ownColumns_.append({&tool, last, *mapped.toolColumns, ownColumn});
        if (stands && !mapped.anchor.isEmpty())
            anchorTask_.insert(anchorKey(tool.toolId, mapped.anchor), mapped.task.id);
        QStringList anchorNotes;
        // A second tool of the same id has no connections of its own to give its other outputs.
        for (qsizetype i = 0; stands && i < mapped.anchors.size(); ++i) {
            const AnchorTask &extra = mapped.anchors.at(i);
            addTask(extra.task);
            ++mapped_;
            placedAs += QStringLiteral(" + ") + extra.task.id + QStringLiteral(" · ") + extra.task.type;
            if (extra.anchor.isEmpty()) {
                // A join that finds an unjoined output's rows for the Extract after it.
                alsoFed_[tool.toolId].append(extra.task.id);
                inputConnections_.append({extra.task.id, mapped.anchors.at(i + 1).task.id});
                unjoined_.append(
                    {&tool, mapped.anchors.at(i + 1).anchor, extra.task.id, mapped.anchors.at(i + 1).task.id});
                continue;
            }
            anchorTask_.insert(anchorKey(tool.toolId, extra.anchor), extra.task.id);
            if (mapped.toolColumns)
                ownColumns_.append({&tool, extra.task.id, *mapped.toolColumns, ownColumn});
            // A join's unjoined outputs are noted once their inputs are known.
            if (kind == Kind::join)
                continue;
            alsoFed_[tool.toolId].append(extra.task.id);
            anchorNotes.append(anchorNote(kind, extra.anchor, extra.task.id));
        }
        if (stands && kind == Kind::join)
            joins_.append(&tool);
        if (stands && kind == Kind::findReplace)
            findReplaces_.append(&tool);
        Review review = classify(kind, tool, mapped.task);
        for (const Follower &follower : mapped.followers)
            if (!follower.note.isEmpty())
                review.note = withNotes(review.note, {follower.note});
        if (kind == Kind::filter && mapped.anchor == QLatin1String("false") && mapped.anchors.isEmpty())
            anchorNotes.append(QStringLiteral("Only the False output is used: the step keeps the rows for which the "
                                              "condition is not true, an empty value included."));
        if (!anchorNotes.isEmpty())
            review.note = withNotes(review.note, anchorNotes);
        if (!mapped.attention.isEmpty()) {
            review.outcome = Outcome::needsAttention;
            review.note = withNotes(review.note, mapped.attention);
        }
        addRow(tool, placedAs, mapped.task.id, review.outcome, withDuplicateNote(review.note, stands));
    }

    AlteryxTask commentStub(const AlteryxToolNode &tool, const QString &taskId) const {
        QString text = kStandInHeader + QStringLiteral("\nToolID: ") + tool.toolId + QStringLiteral("\nPlugin: ") +
                       tool.plugin + u'\n';
        // A macro's plugin names no tool; its file does, and the run's stop names it.
        if (const auto macro = cfg::firstGroup(tool.configXml, QStringLiteral("\\bMacro=\"([^\"]+)\"")))
            text += QStringLiteral("Macro: ") + AlteryxFieldSanitize::decodeXmlEntities(*macro).trimmed() + u'\n';
        if (!tool.annotation.isEmpty())
            text += QStringLiteral("Annotation: ") + maskCredentials(tool.annotation) + u'\n';
        if (tool.configXml && !tool.configXml->trimmed().isEmpty()) {
            // Credentials in a tool's settings are not copied into the project.
            QString config = maskCredentials(*tool.configXml);
            if (config.size() > kStubConfigChars)
                config = config.left(kStubConfigChars) + QStringLiteral("…");
            text += QStringLiteral("Configuration:\n") + config + u'\n';
        }
        AlteryxTask stub{taskId, QStringLiteral("Comments"), text.trimmed()};
        stub.position = positionOf(tool);
        return stub;
    }

    bool isConnected(const QString &toolId) const {
        return std::any_of(doc_.connections.begin(), doc_.connections.end(), [&](const AlteryxConnection &c) {
            return c.originToolId == toolId || c.destinationToolId == toolId;
        });
    }

    void writeConnections() {
        QSet<QPair<QString, QString>> written;
        const auto add = [&](const QString &source, const QString &target) {
            if (source == target || written.contains({source, target}))
                return;
            written.insert({source, target});
            connections_.push_back(Json{{"sourceTaskId", toStd(source)}, {"targetTaskId", toStd(target)}});
        };
        for (const auto &[source, target] : inputConnections_)
            add(source, target);
        // A tool placed as two tasks takes its input into the first and gives its output from the second.
        // A tool with several outputs gives each used output's rows from a task of its own, which takes the
        // tool's input too.
        for (const AlteryxConnection &connection : doc_.connections) {
            if (!taskOfTool_.contains(connection.originToolId) || !taskOfTool_.contains(connection.destinationToolId))
                continue;
            const QString source = originTask(connection);
            const QString &target = connection.destinationToolId;
            add(source, inputTaskOfTool_.value(target, taskOfTool_.value(target)));
            for (const QString &also : alsoFed_.value(target))
                add(source, also);
        }
    }

    Json *taskJson(const QString &id) {
        for (Json &task : tasks_)
            if (jsonString(task, "id") == id)
                return &task;
        return nullptr;
    }

    // The columns a tool's output has, as the workflow lists them for it, each once.
    static QStringList metaInfoColumns(const AlteryxToolNode &tool) {
        QStringList names;
        for (const cfg::MetaField &field :
             cfg::metaInfoFields(cfg::firstGroup(tool.configXml, QStringLiteral("(<MetaInfo\\b[\\s\\S]*</MetaInfo>)"))))
            if (const QString name = AlteryxFieldSanitize::fieldName(field.name); !names.contains(name))
                names.append(name);
        return names;
    }

    // Summarize counts each group's records and Unique tags each record, in a column the tool does not give:
    // a selection after the task keeps the tool's columns, so the steps after it and an output's file get
    // those alone. Where nothing lists them (a stand-in before it) the review says the column stays.
    void giveToolsColumns() {
        for (const OwnColumn &own : ownColumns_) {
            Json *task = taskJson(own.taskId);
            if (!task)
                continue;
            QStringList columns = own.columns;
            if (columns.isEmpty()) {
                QSet<QString> visited;
                columns = knownOutputFields(own.taskId, visited).value_or(metaInfoColumns(*own.tool));
            }
            const QString &column = own.column;
            if (columns.isEmpty()) {
                lateAttention_[own.tool->toolId].append(
                    QStringLiteral("Its output's fields are not listed, so the %1 column KTO adds stays in the rows "
                                   "of %2 — leave it out with an Extract of the other fields before an output "
                                   "writes it.")
                        .arg(column, own.taskId));
                continue;
            }
            AlteryxTask fields{own.taskId + QStringLiteral("_Fields"), QStringLiteral("Extract Data"),
                               columns.join(u',')};
            fields.position =
                QPointF((*task)["position"].value("x", 0.0), (*task)["position"].value("y", 0.0) + kFollowerOffset);
            for (Json &connection : connections_)
                if (jsonString(connection, "sourceTaskId") == own.taskId)
                    connection["sourceTaskId"] = toStd(fields.id);
            connections_.push_back(Json{{"sourceTaskId", toStd(own.taskId)}, {"targetTaskId", toStd(fields.id)}});
            addTask(fields);
            ++mapped_;
            // The rows leave from the selection; the tool's input still goes into the task.
            for (auto it = taskOfTool_.begin(); it != taskOfTool_.end(); ++it)
                if (it.value() == own.taskId) {
                    if (!inputTaskOfTool_.contains(it.key()))
                        inputTaskOfTool_.insert(it.key(), own.taskId);
                    it.value() = fields.id;
                }
            for (auto it = anchorTask_.begin(); it != anchorTask_.end(); ++it)
                if (it.value() == own.taskId)
                    it.value() = fields.id;
            for (AlteryxImportMappingRow &row : rows_)
                if (row.toolId == own.tool->toolId && row.taskId) {
                    row.placedAs += QStringLiteral(" + ") + fields.id + QStringLiteral(" · Extract Data");
                    break;
                }
            lateNotes_[own.tool->toolId].append(
                QStringLiteral("%1 keeps the tool's columns (%2), without the %3 column KTO adds.")
                    .arg(fields.id, columns.join(QStringLiteral(", ")), column));
        }
    }

    void completeTwoInputTasks() {
        const maps::OriginTask origin = [this](const AlteryxConnection &c) { return originTask(c); };
        for (const AlteryxToolNode *join : joins_)
            if (Json *task = taskJson(taskOfTool_.value(join->toolId)))
                (*task)["inputData"] =
                    toStd(maps::buildJoinInputData(doc_.connections, origin, tasks_, *join, connections_));
        for (const Unjoined &output : unjoined_)
            completeUnjoinedOutput(output, origin);
        // Every output of a join whose keys are of two types stops the run.
        for (const AlteryxToolNode *join : joins_) {
            const QString reason = joinKeyTypeMismatch(*join, origin);
            if (reason.isEmpty())
                continue;
            QStringList stopped{taskOfTool_.value(join->toolId)};
            for (const Unjoined &output : unjoined_)
                if (output.join == join)
                    stopped.append(output.rowsTaskId);
            for (const QString &id : stopped)
                if (Json *task = taskJson(id))
                    *task = stoppingStandIn(*join, id, reason, *task);
            needsAttentionOnRow(join->toolId, QStringLiteral("Not computed: %1 — a run stops at %2 until the step is "
                                                             "rebuilt in KTO.")
                                                  .arg(reason, stopped.join(QStringLiteral(", "))));
        }
        for (const AlteryxToolNode *findReplace : findReplaces_)
            if (Json *task = taskJson(taskOfTool_.value(findReplace->toolId)))
                (*task)["inputData"] = toStd(maps::buildFindReplaceInputData(doc_.connections, origin, *findReplace));
        maps::orderJoinConnectionsLeftBeforeRight(tasks_, connections_);
        maps::orderFindReplaceConnectionsFBeforeR(tasks_, connections_);
    }

    // The fields a task gives, where it lists them or passes on what the task before it lists.
    // The names of the fields a task's table holds, as the workflow gives them (a Unique's status column is
    // the task's own): where the task lists them, or passes on, narrows or adds to its one input's; none when
    // a step between changes them in a way not known here.
    std::optional<QStringList> knownOutputFields(const QString &taskId, QSet<QString> &visited) {
        const Json *task = taskJson(taskId);
        if (!task || visited.contains(taskId))
            return std::nullopt;
        visited.insert(taskId);
        QStringList names;
        for (const AclField &field : outputFieldsFromWorkflowJson(task->value("outputFieldList", Json())))
            names.append(field.name());
        if (!names.isEmpty())
            return names;
        const QString type = jsonString(*task, "type");
        const QString input = jsonString(*task, "inputData");
        if (type == QLatin1String("Extract Data") && !input.trimmed().isEmpty())
            return input.split(u',', Qt::SkipEmptyParts);
        const QStringList sources = sourcesOf(taskId);
        if (sources.size() != 1 || !keepsInputFields(type))
            return std::nullopt;
        std::optional<QStringList> upstream = knownOutputFields(sources.first(), visited);
        if (upstream && type == QLatin1String("Define Field"))
            if (const auto defined = FieldDefinition::fromString(input);
                defined && !upstream->contains(defined->fieldName()))
                upstream->append(defined->fieldName());
        return upstream;
    }

    // An unjoined output keeps its side's fields: those its input has, else those the workflow lists for it.
    QStringList unjoinedFields(const AlteryxToolNode &join, const QString &side, const QString &sideTask) {
        QSet<QString> visited;
        if (const auto fields = knownOutputFields(sideTask, visited))
            return *fields;
        const auto meta = cfg::firstGroup(
            join.configXml, QStringLiteral("<MetaInfo\\s+connection=\"%1\"[^>]*>([\\s\\S]*?)</MetaInfo>").arg(side));
        QStringList names;
        for (const cfg::MetaField &field : cfg::metaInfoFields(meta))
            names.append(AlteryxFieldSanitize::fieldName(field.name));
        return names;
    }

    void completeUnjoinedOutput(const Unjoined &output, const maps::OriginTask &origin) {
        const bool left = output.side == QLatin1String("left");
        const QString sideTask = maps::joinInputTask(doc_.connections, origin, *output.join, output.side);
        const QString otherTask = maps::joinInputTask(doc_.connections, origin, *output.join,
                                                      left ? QStringLiteral("right") : QStringLiteral("left"));
        auto [leftKeys, rightKeys] = maps::joinKeys(output.join->configXml);
        const QStringList &sideKeys = left ? leftKeys : rightKeys;
        const QStringList &otherKeys = left ? rightKeys : leftKeys;
        const QStringList fields =
            unjoinedFields(*output.join, left ? QStringLiteral("Left") : QStringLiteral("Right"), sideTask);
        Json *match = taskJson(output.matchTaskId);
        Json *rows = taskJson(output.rowsTaskId);
        if (!match || !rows)
            return;
        QString missing;
        if (sideTask.isEmpty() || otherTask.isEmpty())
            missing = QStringLiteral("both of its inputs");
        else if (sideKeys.isEmpty() || sideKeys.size() != otherKeys.size())
            missing = QStringLiteral("the join keys of both sides");
        else if (fields.isEmpty())
            missing = QStringLiteral("the fields of its %1 input").arg(output.side);
        const QString rowsId = jsonString(*rows, "id");
        if (!missing.isEmpty()) {
            // The rows cannot be told apart here: the step stops the run, naming the tool and the output.
            (*match)["inputData"] =
                toStd(maps::unmatchedSideJoin(sideTask, otherTask, sideKeys, otherKeys, {}).inputData);
            *rows = unjoinedStandIn(*output.join, output.side, rowsId, missing, *rows);
            lateAttention_[output.join->toolId].append(
                QStringLiteral("Its %1 output cannot be given: it needs %2, which the workflow does not give, so a "
                               "run stops at %3.")
                    .arg(outputName(output.side), missing, rowsId));
            return;
        }
        const maps::UnmatchedSideJoin join = maps::unmatchedSideJoin(sideTask, otherTask, sideKeys, otherKeys, fields);
        (*match)["inputData"] = toStd(join.inputData);
        (*rows)["inputData"] = toStd(fields.join(u','));
        (*rows)["filter"] = toStd(quoteFieldName(join.marker) + QStringLiteral(" IS NULL"));
        lateNotes_[output.join->toolId].append(anchorNote(Kind::join, output.side, rowsId));
    }

    Json unjoinedStandIn(const AlteryxToolNode &join, const QString &side, const QString &taskId,
                         const QString &missing, const Json &placed) const {
        return stoppingStandIn(join, taskId,
                               QStringLiteral("its %1 output (the %2 rows without a match) needs %3, which the "
                                              "workflow does not give")
                                   .arg(outputName(side), side, missing),
                               placed);
    }

    // For a tool whose task became a stand-in, which the review against the inputs passes by.
    void needsAttentionOnRow(const QString &toolId, const QString &note) {
        for (AlteryxImportMappingRow &row : rows_)
            if (row.toolId == toolId && row.taskId) {
                row.outcome = Outcome::needsAttention;
                row.note = withNotes(row.note, {note});
                return;
            }
    }

    // A stand-in in the place of a task already placed, which stops the run saying why.
    static Json stoppingStandIn(const AlteryxToolNode &tool, const QString &taskId, const QString &reason,
                                const Json &placed) {
        AlteryxTask stub{taskId, QStringLiteral("Comments"), stoppingStandInText(tool, reason)};
        stub.position = QPointF(placed["position"].value("x", 0.0), placed["position"].value("y", 0.0));
        return stub.toJson();
    }

    static QString originText(const AlteryxConnection &connection) {
        const QString port = connection.originPort.trimmed();
        return QStringLiteral("tool ") + connection.originToolId +
               (port.isEmpty() || port.compare(QLatin1String("Output"), Qt::CaseInsensitive) == 0
                    ? QString()
                    : QStringLiteral(" (") + port + u')');
    }

    // An input anchor that takes one connection but is reached by two: which rows the tool reads cannot be
    // told, and a task fed by both would take another tool's rows. Every task that takes the tool's input
    // stops the run, naming the tool and the anchor. A Union's input takes any number.
    void stopAnchorsFedTwice() {
        QStringList anchors; // tool id and input anchor, in the order the workflow first reaches them
        QHash<QString, QStringList> origins;
        for (const AlteryxConnection &connection : doc_.connections) {
            const QString key = anchorKey(connection.destinationToolId, connection.destinationPort.trimmed());
            if (!origins.contains(key))
                anchors.append(key);
            if (QStringList &from = origins[key]; !from.contains(originText(connection)))
                from.append(originText(connection));
        }
        for (const QString &key : anchors) {
            const QStringList &from = origins.value(key);
            const QString toolId = key.section(u'\n', 0, 0);
            const AlteryxToolNode *tool = toolById(toolId);
            if (from.size() < 2 || !tool || alteryx_kinds::mappedKind(*tool) == Kind::unionTool)
                continue;
            const QString anchor = key.section(u'\n', 1);
            QStringList fed{inputTaskOfTool_.value(toolId, taskOfTool_.value(toolId))};
            fed += alsoFed_.value(toolId);
            QStringList stopped;
            for (const QString &taskId : fed)
                if (Json *task = taskJson(taskId); task && jsonString(*task, "type") != QLatin1String("Comments")) {
                    *task = stoppingStandIn(*tool, taskId,
                                            QStringLiteral("its input %1, which takes one connection and is reached "
                                                           "by %2 (from %3): which rows it reads cannot be told")
                                                .arg(anchor)
                                                .arg(from.size())
                                                .arg(from.join(QStringLiteral(", "))),
                                            *task);
                    stopped.append(taskId);
                }
            if (stopped.isEmpty())
                continue;
            needsAttentionOnRow(toolId, QStringLiteral("Its input %1 takes one connection and is reached by %2 (from "
                                                       "%3), so a run stops at %4 — connect one of them in KTO.")
                                            .arg(anchor)
                                            .arg(from.size())
                                            .arg(from.join(QStringLiteral(", ")), stopped.join(QStringLiteral(", "))));
        }
    }

    QStringList sourcesOf(const QString &taskId) const {
        QStringList sources;
        for (const Json &connection : connections_)
            if (jsonString(connection, "targetTaskId") == taskId)
                sources.append(jsonString(connection, "sourceTaskId"));
        return sources;
    }

    // The category of the field in the nearest task upstream that lists it; empty when none does.
    QString upstreamCategory(const QString &taskId, const QString &field, QSet<QString> &visited) {
        for (const QString &source : sourcesOf(taskId)) {
            if (visited.contains(source))
                continue;
            visited.insert(source);
            if (const Json *task = taskJson(source))
                for (const AclField &listed : outputFieldsFromWorkflowJson(task->value("outputFieldList", Json())))
                    if (listed.name() == field)
                        return normalizeAclFieldCategory(listed.type());
            if (QString found = upstreamCategory(source, field, visited); !found.isEmpty())
                return found;
        }
        return {};
    }

    // A renamed column that holds its input field's values (a group field, a Min or Max) is declared with
    // that field's type where a task upstream lists it, so a number is not declared text.
    void typeRenamedFields() {
        for (auto &[namesId, taskId, renames] : renamesToType_) {
            for (maps::FieldRename &rename : renames)
                if (rename.type.isEmpty()) {
                    QSet<QString> visited;
                    rename.type = cleanseTypeOfCategory(upstreamCategory(taskId, rename.inputField, visited));
                }
            if (Json *task = taskJson(namesId))
                (*task)["inputData"] = toStd(maps::renameFieldsInput(renames));
        }
    }

    static QString cleanseTypeOfCategory(const QString &category) {
        if (category == QLatin1String("Numeric"))
            return QStringLiteral("DOUBLE");
        if (category == QLatin1String("Date"))
            return QStringLiteral("DATE");
        if (category == QLatin1String("Datetime"))
            return QStringLiteral("TIMESTAMP");
        if (category == QLatin1String("Logical"))
            return QStringLiteral("BOOLEAN");
        return {};
    }

    // The stand-ins (Comment stubs) upstream of the task, nearest first.
    QStringList standInsUpstream(const QString &taskId) {
        QStringList standIns;
        QSet<QString> visited{taskId};
        QStringList queue{taskId};
        while (!queue.isEmpty())
            for (const QString &source : sourcesOf(queue.takeFirst())) {
                if (visited.contains(source))
                    continue;
                visited.insert(source);
                queue.append(source);
                if (const Json *task = taskJson(source); task && jsonString(*task, "type") == QLatin1String("Comments"))
                    standIns.append(source);
            }
        return standIns;
    }

    // Summarize sums and averages numeric fields only; a field that arrives as text fails the run there.
    QStringList textSumNotes(const QString &taskId, const Json &task) {
        QStringList notes;
        const SummarizeConfig summarize = SummarizeConfig::parse(jsonString(task, "inputData"));
        for (const CrosstabAggSpec &value : summarize.valueSpecs()) {
            const bool sum = value.method() == CrosstabAggMethod::sum;
            if (!sum && value.method() != CrosstabAggMethod::avg)
                continue;
            QSet<QString> visited;
            if (upstreamCategory(taskId, value.fieldName(), visited) == QLatin1String("Character"))
                notes.append(QStringLiteral("%1 on %2, which arrives as text: Sum and Average are offered for numeric "
                                            "fields only — make %2 numeric before this step.")
                                 .arg(sum ? QStringLiteral("Sum") : QStringLiteral("Average"), value.fieldName()));
        }
        return notes;
    }

    static bool keepsInputFields(const QString &type) {
        static const QStringList keeps{QStringLiteral("Extract Data"), QStringLiteral("Sort Data"),
                                       QStringLiteral("Unique"), QStringLiteral("Define Field")};
        return keeps.contains(type);
    }

    // The fields the task's input has, as the nearest task upstream lists them, through the steps that keep
    // their input's fields as they are; none when a step between changes them or the input is not one task's.
    std::optional<QList<AclField>> knownInputFields(const QString &taskId, QSet<QString> &visited) {
        const QStringList sources = sourcesOf(taskId);
        if (sources.size() != 1)
            return std::nullopt;
        return knownFieldsOf(sources.first(), visited);
    }

    // The fields a task gives, typed, where they are known.
    std::optional<QList<AclField>> knownFieldsOf(const QString &sourceId, QSet<QString> &visited) {
        if (visited.contains(sourceId))
            return std::nullopt;
        visited.insert(sourceId);
        const Json *source = taskJson(sourceId);
        if (!source)
            return std::nullopt;
        if (QList<AclField> listed = outputFieldsFromWorkflowJson(source->value("outputFieldList", Json()));
            !listed.isEmpty())
            return listed;
        const QString type = jsonString(*source, "type");
        if (type == QLatin1String("Define Field"))
            return fieldsAfterDefinition(sourceId, *source, visited);
        if (type == QLatin1String("Cleanse Fields"))
            return fieldsAfterCleanse(sourceId, *source, visited);
        if (!keepsInputFields(type))
            return std::nullopt;
        return knownInputFields(sourceId, visited);
    }

    // Keys of a number on one side and a text on the other, which the engine would compare by casting the
    // text: the tool does not join them so. Empty when the keys are of one type or a type is not known.
    QString joinKeyTypeMismatch(const AlteryxToolNode &join, const maps::OriginTask &origin) {
        const auto fieldsOf = [&](const QString &side) {
            QSet<QString> visited;
            const QString task = maps::joinInputTask(doc_.connections, origin, join, side);
            return task.isEmpty() ? std::nullopt : knownFieldsOf(task, visited);
        };
        const std::optional<QList<AclField>> left = fieldsOf(QStringLiteral("left"));
        const std::optional<QList<AclField>> right = fieldsOf(QStringLiteral("right"));
        if (!left || !right)
            return {};
        const auto categoryOf = [](const QList<AclField> &fields, const QString &name) {
            for (const AclField &field : fields)
                if (field.name() == name)
                    return field.type();
            return QString();
        };
        const auto [leftKeys, rightKeys] = maps::joinKeys(join.configXml);
        for (qsizetype i = 0; i < leftKeys.size() && i < rightKeys.size(); ++i) {
            const QString l = categoryOf(*left, leftKeys[i]);
            const QString r = categoryOf(*right, rightKeys[i]);
            const bool number = l == QLatin1String("Numeric") || r == QLatin1String("Numeric");
            if (!l.isEmpty() && !r.isEmpty() && l != r && number)
                return QStringLiteral("its join of %1 (%2 on the left) with %3 (%4 on the right): keys of two types, "
                                      "which KTO does not join as the tool does")
                    .arg(leftKeys[i], l, rightKeys[i], r);
        }
        return {};
    }

    // A Cleanse Fields' input fields as it gives them on: renamed, and of the type it converts them to; the
    // fields it does not list pass through. None when it changes a field its input does not list.
    std::optional<QList<AclField>> fieldsAfterCleanse(const QString &taskId, const Json &task, QSet<QString> &visited) {
        std::optional<QList<AclField>> fields = knownInputFields(taskId, visited);
        if (!fields)
            return fields;
        const CleanseFieldsConfig config = CleanseFieldsConfig::parse(jsonString(task, "inputData"));
        for (const CleanseFieldConfig &cleanse : config.fields()) {
            const auto field = std::find_if(fields->begin(), fields->end(), [&](const AclField &listed) {
                return listed.name() == cleanse.sourceFieldName();
            });
            if (field == fields->end())
                return std::nullopt;
            const QString category = cleanse.convertTypeEnabled()
                                         ? DuckDbTypeInference::duckTypeToAclCategory(cleanse.formattedOutputTypeSql())
                                         : field->type();
            const bool numeric = category == QLatin1String("Numeric");
            *field =
                AclField(cleanse.outputFieldName().isEmpty() ? field->name() : cleanse.outputFieldName(), category,
                         field->startPosition(), numeric ? 24 : 255, numeric ? std::optional<int>(2) : std::nullopt);
        }
        return fields;
    }

    // A Define Field's input fields and the field it defines, typed as the engine binds its formula; none
    // when the formula does not bind, since the type of what it gives is then unknown.
    std::optional<QList<AclField>> fieldsAfterDefinition(const QString &taskId, const Json &task,
                                                         QSet<QString> &visited) {
        std::optional<QList<AclField>> fields = knownInputFields(taskId, visited);
        const auto definition = FieldDefinition::fromString(jsonString(task, "inputData"));
        if (!fields || !definition)
            return fields;
        const auto duckType =
            DuckDbTypeInference::inferTypeViaDescribe(*fields, KoFetchRewrite::rewrite(definition->formula()), {});
        if (!duckType)
            return std::nullopt;
        const QString category = DuckDbTypeInference::duckTypeToAclCategory(*duckType);
        const bool numeric = category == QLatin1String("Numeric");
        fields->removeIf([&](const AclField &field) { return field.name() == definition->fieldName(); });
        fields->append(AclField(definition->fieldName(), category, fields->size() + 1, numeric ? 24 : 255,
                                numeric ? std::optional<int>(2) : std::nullopt));
        return fields;
    }

    // What the engine's binder refuses in a translated filter or formula: the import's translation rules
    // leave functions and operators of the workflow's language as written, which the run would only fail on.
    QStringList translationNotes(const QString &taskId, const Json &task) {
        const QString type = jsonString(task, "type");
        QList<std::pair<QString, QString>> parts; // what it is, the SQL
        if (type == QLatin1String("Extract Data")) {
            parts.append({QStringLiteral("The filter condition"), jsonString(task, "filter")});
        } else if (type == QLatin1String("Define Field")) {
            const auto definition = FieldDefinition::fromString(jsonString(task, "inputData"));
            if (!definition)
                return {};
            const QString of = QStringLiteral("The formula for ") + definition->fieldName();
            for (const FieldCondition &condition : definition->conditions()) {
                parts.append({of, condition.condition});
                parts.append({of, condition.value});
            }
            parts.append({of, definition->formula()});
        }
        QSet<QString> visited{taskId};
        const std::optional<QList<AclField>> fields =
            parts.isEmpty() ? std::nullopt : knownInputFields(taskId, visited);
        QStringList notes;
        for (const auto &[what, sql] : parts) {
            // A text that is not one expression has its own note already.
            if (!AlteryxFieldSanitize::isOneSqlExpression(sql))
                continue;
            if (const auto refusal = alteryxTranslationRefusal(sql, fields)) {
                const QString note = what + QStringLiteral(": ") + *refusal + QStringLiteral(" — rewrite it in KTO.");
                if (!notes.contains(note))
                    notes.append(note);
            }
        }
        return notes;
    }

    // A Select or cleanse of a field the input does not list stops the run at that step; said here first.
    QStringList cleanseSourceNotes(const QString &taskId, const Json &task) {
        QSet<QString> visited{taskId};
        const std::optional<QList<AclField>> fields = knownInputFields(taskId, visited);
        if (!fields || fields->isEmpty())
            return {};
        QStringList names;
        for (const AclField &field : *fields)
            names.append(field.name());
        QStringList missing;
        const CleanseFieldsConfig config = CleanseFieldsConfig::parse(jsonString(task, "inputData"));
        for (const CleanseFieldConfig &field : config.fields())
            if (!names.contains(field.sourceFieldName()) && !missing.contains(field.sourceFieldName()))
                missing.append(field.sourceFieldName());
        if (missing.isEmpty())
            return {};
        return {QStringLiteral("The input has no field %1 (it has %2), so the run stops at this step — choose the "
                               "field in KTO.")
                    .arg(missing.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")))};
    }

    static bool joinKeysComplete(const Json &task) {
        const auto config = JoinTableConfig::parse(jsonString(task, "inputData"));
        if (!config)
            return false;
        const QStringList primary = config->primaryKeys().split(u',', Qt::SkipEmptyParts);
        return !primary.isEmpty() && primary.size() == config->secondaryKeys().split(u',', Qt::SkipEmptyParts).size();
    }

    // What only the written connections tell: a step fed through a stand-in gets no rows of the
    // workflow's (or no table at all), and a Sum over a field that arrives as text cannot run.
    void reviewAgainstInputs() {
        for (AlteryxImportMappingRow &row : rows_) {
            const Json *task = row.taskId ? taskJson(*row.taskId) : nullptr;
            if (!task || jsonString(*task, "type") == QLatin1String("Comments"))
                continue;
            if (const QStringList late = lateNotes_.value(row.toolId); !late.isEmpty())
                row.note = withNotes(row.note, late);
            QStringList notes = lateAttention_.value(row.toolId);
            if (const QStringList standIns = standInsUpstream(*row.taskId); !standIns.isEmpty())
                notes.append(QStringLiteral("Its input comes through %1, which stands in for a tool without a KTO "
                                            "equivalent: a run stops there until that step is rebuilt, and a "
                                            "stand-in accepted as a pass-through hands on its input without that "
                                            "tool's work.")
                                 .arg(standIns.join(QStringLiteral(", "))));
            if (jsonString(*task, "type") == QLatin1String("Summarize"))
                notes += textSumNotes(*row.taskId, *task);
            notes += translationNotes(*row.taskId, *task);
            if (jsonString(*task, "type") == QLatin1String("Cleanse Fields"))
                notes += cleanseSourceNotes(*row.taskId, *task);
            if (jsonString(*task, "type") == QLatin1String("Join Table") && !joinKeysComplete(*task)) {
                // The keys were not read: the note that they were imported no longer holds.
                row.note = QStringLiteral("Join keys not found in the workflow — set the key fields of both sides "
                                          "in KTO Join before running.");
                row.outcome = Outcome::needsAttention;
            }
            if (notes.isEmpty())
                continue;
            row.outcome = Outcome::needsAttention;
            row.note = withNotes(row.note, notes);
        }
    }

    const AlteryxDocumentModel &doc_;
    QList<AlteryxToolNode> tools_;
    AlteryxCanvasFit fit_;
    Json tasks_ = Json::array();
    Json connections_ = Json::array();
    QList<AlteryxImportMappingRow> rows_;
    maps::ToolTaskMap taskOfTool_;
    maps::ToolTaskMap inputTaskOfTool_; // where it differs from taskOfTool_: the task that takes the input
    QSet<QString> usedTaskIds_;
    QList<const AlteryxToolNode *> joins_;
    QList<const AlteryxToolNode *> findReplaces_;
    QSet<QString> sharedWorkbooks_;       // workbooks (in lower case) of which the inputs read more than one sheet
    QHash<QString, QString> anchorTask_;  // tool id and output anchor to the task its rows leave from
    QHash<QString, QStringList> alsoFed_; // tool id to the tasks beside its own that take its input
    QList<Unjoined> unjoined_;
    QList<OwnColumn> ownColumns_;
    // Tool id to what only the completed flow tells of it: for information, and what needs attention.
    QHash<QString, QStringList> lateNotes_;
    QHash<QString, QStringList> lateAttention_;
    QList<std::pair<QString, QString>> inputConnections_;
    struct RenamesToType {
        QString namesTaskId;
        QString taskId; // the task whose input the renamed fields come from
        QList<maps::FieldRename> renames;
    };
    QList<RenamesToType> renamesToType_;
    int mapped_ = 0;
    int comments_ = 0;
};

} // namespace

AlteryxCanvasFit AlteryxCanvasFit::fromTools(const QList<AlteryxToolNode> &tools) {
    AlteryxCanvasFit fit;
    if (tools.isEmpty())
        return fit;
    fit.minX = fit.maxX = tools.first().x;
    fit.minY = fit.maxY = tools.first().y;
    for (const AlteryxToolNode &tool : tools) {
        fit.minX = std::min(fit.minX, tool.x);
        fit.maxX = std::max(fit.maxX, tool.x);
        fit.minY = std::min(fit.minY, tool.y);
        fit.maxY = std::max(fit.maxY, tool.y);
    }
    const double width = std::max(fit.maxX - fit.minX, 1.0);
    const double height = std::max(fit.maxY - fit.minY, 1.0);
    fit.scale = std::min({kFitWidth / width, kFitHeight / height, 1.0});
    return fit;
}

QPointF AlteryxCanvasFit::map(double x, double y) const {
    return {std::clamp(flow_geometry::snapStoredPositionX((x - minX) * scale + kLeft), kLeft, kRight),
            std::clamp(flow_geometry::snapStoredPositionY((y - minY) * scale + kTop), kTop, kBottom)};
}

QString AlteryxToKtoWorkflowConverter::taskIdFromToolId(const QString &toolId) {
    const QString trimmed = toolId.trimmed();
    bool ok = false;
    const qulonglong number = trimmed.toULongLong(&ok);
    if (ok && !trimmed.startsWith(u'+'))
        return QStringLiteral("Task") + QString::number(number).rightJustified(3, u'0');
    return QStringLiteral("Task_") + AlteryxFieldSanitize::fieldName(trimmed);
}

int AlteryxToKtoWorkflowConverter::suggestTaskCounter(const Json &tasks) {
    static const QRegularExpression number(QStringLiteral("Task(\\d+)"));
    int largest = 0;
    for (const Json &task : tasks)
        for (const char *key : {"id", "name"}) {
            const QRegularExpressionMatch match = number.match(jsonValueText(task.value(key, Json())));
            if (match.hasMatch()) {
                largest = std::max(largest, match.captured(1).toInt());
                break;
            }
        }
    return largest + 1;
}

AlteryxToKtoResult AlteryxToKtoWorkflowConverter::convertXml(const QString &text, const QString &workflowName) {
    const AlteryxDocumentModel document = AlteryxYxmdParser::parse(text);
    return Conversion(document).run(workflowName);
}

AlteryxToKtoResult AlteryxToKtoWorkflowConverter::convertFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AlteryxFormatError(file.errorString());
    if (file.size() > kMaxFileBytes)
        throw AlteryxFormatError(QStringLiteral("The file is larger than %1 MB, too large for a workflow")
                                     .arg(kMaxFileBytes / (1024 * 1024)));
    return convertXml(QString::fromUtf8(file.readAll()), QFileInfo(path).completeBaseName());
}

} // namespace kto
