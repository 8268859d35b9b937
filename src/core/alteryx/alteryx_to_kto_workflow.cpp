#include "alteryx/alteryx_to_kto_workflow.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_database_query.h"
#include "alteryx/alteryx_flow_fields.h"
#include "alteryx/alteryx_mapped_tool.h"
#include "alteryx/alteryx_tool_review.h"
#include "alteryx/alteryx_unconverted_settings.h"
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

#include <QRegularExpression>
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

using alteryx_mapped::anchorUsed;
using alteryx_mapped::anchorWord;
using alteryx_mapped::kFollowerOffset;
using alteryx_review::withNotes;

constexpr qsizetype kStubConfigChars = 1200;
constexpr qsizetype kShownQueryChars = 160;

const QString kNotPlaced = QStringLiteral("— (not placed)");

// The first few task names and how many more: a review line stays readable however many tasks meet there.
QString someOf(const QStringList &names) {
    constexpr qsizetype kNamed = 5;
    if (names.size() <= kNamed + 1)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kNamed).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - kNamed);
}

// A join's output of the rows of one side that found no match: a join that finds them, an Extract of them.
struct Unjoined {
    const AlteryxToolNode *join;
    QString side; // "left" or "right"
    QString matchTaskId;
    QString rowsTaskId;
};

// A task that adds a column the tool does not give, and the columns a selection after it keeps.
struct OwnColumn {
    const AlteryxToolNode *tool;
    QString taskId;      // the task the tool's rows leave from
    QStringList columns; // empty: those of the task's input
    QString column;      // the task's own
};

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
        const alteryx_mapped::UpstreamToolIndexScope upstream(doc_.connections, tools_);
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
        orderSelections();
        orderFormulaFields();
        giveToolsColumns();
        typeRenamedFields();
        completeTwoInputTasks();
        stopUnconvertedSettings();
        stopAnchorsFedTwice();
        reviewAgainstInputs();

        AlteryxToKtoResult result;
        const QString name = workflowName.trimmed();
        result.flowJson["workflowName"] = toStd(name.isEmpty() ? QStringLiteral("Imported Alteryx Flow") : name);
        result.flowJson["taskCounter"] = AlteryxToKtoWorkflowConverter::suggestTaskCounter(tasks_);
        result.flowJson["tasks"] = tasks_;
        result.flowJson["connections"] = connections_;
        result.mappingRows = rows_;
        // A step that stops the run stands on the canvas as a Comments task, as a tool without a task does:
        // both count as comments. A tool one of whose tasks stands in is not mapped: the tasks beside the stand-in
        // do not do its work either.
        QSet<QString> standIns;
        for (const Json &task : tasks_)
            if (jsonString(task, "type") == QLatin1String("Comments"))
                standIns.insert(jsonString(task, "id"));
        int mapped = 0;
        for (const AlteryxImportMappingRow &row : rows_) {
            QStringList placed;
            for (const QString &part : row.placedAs.split(QStringLiteral(" + ")))
                if (part.contains(QStringLiteral(" · ")))
                    placed.append(part.section(QStringLiteral(" · "), 0, 0).trimmed());
            if (std::none_of(placed.begin(), placed.end(), [&](const QString &id) { return standIns.contains(id); }))
                mapped += static_cast<int>(placed.size());
        }
        result.mappedTaskCount = mapped;
        result.commentStubCount = static_cast<int>(standIns.size());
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

    const AlteryxToolNode *toolById(const QString &id) const {
        for (const AlteryxToolNode &tool : tools_)
            if (tool.toolId == id)
                return &tool;
        return nullptr;
    }

    void placeGroup(const AlteryxCollapsedGroup &group) {
        const AlteryxToolNode *anchor = toolById(group.anchorToolId);
        const QString taskId = newTaskId(group.anchorToolId);
        addTask(maps::restApiImportFromCollapse(
            group, taskId, anchor ? positionOf(*anchor) : QPointF(AlteryxCanvasFit::kLeft, AlteryxCanvasFit::kTop)));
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
        }
        if (placed.connection)
            inputConnections_.append(*placed.connection);
        const auto limit = maps::inputRecordLimit(tool);
        bool limitReads = false;
        const int rows = limit ? limit->toInt(&limitReads) : 0;
        if (limit && (!limitReads || rows < 1) && !placed.tasks.isEmpty())
            return stopInputAt(tool, placed, QStringLiteral("`<File RecordLimit=\"%1\">`").arg(*limit));
        if (const auto query = maps::databaseQueryOf(tool); query && !placed.tasks.isEmpty())
            return placeDatabaseQuery(tool, placed, *query, limit ? std::optional(rows) : std::nullopt);
        QString last = placed.openTableTaskId;
        QString placedAs = placed.connection ? QStringLiteral("%1_Import · Import Data + %1 · Open Table").arg(taskId)
                                             : taskId + QStringLiteral(" · Open Table");
        QString limitNote;
        int followers = 0;
        const auto follow = [&](AlteryxTask task) {
            task.position = positionOf(tool) + QPointF(0, kFollowerOffset * ++followers);
            addTask(task);
            inputConnections_.append({last, task.id});
            last = task.id;
            placedAs += QStringLiteral(" + ") + task.id + QStringLiteral(" · ") + task.type;
        };
        if (limit && !placed.tasks.isEmpty()) {
            // The tool reads only the first rows of its source, in the source's order.
            AlteryxTask first{taskId + QStringLiteral("_Limit"), QStringLiteral("Extract Data")};
            first.filter = QStringLiteral("FIRSTX:%1").arg(rows);
            follow(first);
            limitNote =
                QStringLiteral(" Its record limit reads the first %1 rows: %2 keeps those.").arg(rows).arg(last);
        }
        // A delimited file's fields are texts of the length the tool reads them at: each is cut to it, in turn,
        // so that they keep their order.
        if (const auto length = cfg::tagText(tool.configXml, QStringLiteral("FieldLen"));
            length && !placed.tasks.isEmpty()) {
            QStringList cut;
            QStringList cutting;
            for (const cfg::MetaField &field : cfg::metaInfoFields(tool.configXml))
                if (const auto size = maps::textSizeOf(field.type, *length)) {
                    const QString name = AlteryxFieldSanitize::fieldName(field.name);
                    follow({taskId + QStringLiteral("_Size_") + name, QStringLiteral("Define Field"),
                            maps::cutFieldEntry(name, *size)});
                    cut.append(name);
                    cutting.append(last);
                }
            if (cut.isEmpty())
                return stopInputAt(tool, placed, QStringLiteral("`<FieldLen>%1</FieldLen>`").arg(*length),
                                   QStringLiteral(", and the fields it reads are not listed"));
            limitNote += QStringLiteral(" It reads its fields as texts of at most %1 characters: %2 cut %3 to that.")
                             .arg(*length, cutting.join(QStringLiteral(", ")), cut.join(QStringLiteral(", ")));
        }
        const bool stands = standFor(tool, last);
        if (placed.connection)
            addRow(
                tool, placedAs, taskId + QStringLiteral("_Import"), Outcome::needsAttention,
                withDuplicateNote(QStringLiteral("Excel path/sheet from MetaInfo — confirm file path and run Import.") +
                                      sheetTableNote(bySheet, *sheet, placed) + limitNote,
                                  stands));
        else
            addRow(tool, placedAs, taskId, Outcome::needsAttention,
                   withDuplicateNote(openTableNote(placed) +
                                         (sheet ? sheetTableNote(bySheet, *sheet, placed) : QString()) + limitNote,
                                     stands));
    }

    // A setting of the Input's that cannot be given: which rows the tool reads cannot be told.
    void stopInputAt(const AlteryxToolNode &tool, const maps::DbFileEmit &placed, const QString &setting,
                     const QString &why = QString()) {
        const QString taskId = placed.openTableTaskId;
        Json *open = flow_.taskJson(taskId);
        *open =
            stoppingStandIn(tool, taskId, QStringLiteral("its setting %1 is not converted%2").arg(setting, why), *open);
        const bool stands = standFor(tool, taskId);
        addRow(tool, taskId + QStringLiteral(" · Comments"), taskId, Outcome::needsAttention,
               withDuplicateNote(QStringLiteral("Not converted: %1%2 — a run stops at %3 until the step is rebuilt "
                                                "in KTO.")
                                     .arg(setting, why, taskId),
                                 stands));
    }

    // A query through a database connection: its selection of the table it names is an Extract of the table's
    // Open Table, where the engine reads it as one; any other query stops the run, naming it. The query is
    // never run, nor written into another statement.
    void placeDatabaseQuery(const AlteryxToolNode &tool, const maps::DbFileEmit &placed, const QString &query,
                            std::optional<int> limit) {
        const QString taskId = placed.openTableTaskId;
        QString shown = maskCredentials(query.simplified());
        if (shown.size() > kShownQueryChars)
            shown = shown.left(kShownQueryChars) + QStringLiteral("…");
        const auto selection = maps::querySelection(query);
        if (!selection) {
            Json *open = flow_.taskJson(taskId);
            *open = stoppingStandIn(tool, taskId,
                                    QStringLiteral("its query `%1` is not converted: it does not read as the "
                                                   "engine's selection of fields and rows from the one table it names")
                                        .arg(shown),
                                    *open);
            const bool stands = standFor(tool, taskId);
            return addRow(tool, taskId + QStringLiteral(" · Comments"), taskId, Outcome::needsAttention,
                          withDuplicateNote(QStringLiteral("Not converted: its query `%1` — a run stops at %2 until "
                                                           "the step is rebuilt in KTO.")
                                                .arg(shown, taskId),
                                            stands));
        }
        AlteryxTask rows{taskId + QStringLiteral("_Query"), QStringLiteral("Extract Data"),
                         selection->fields.join(u',')};
        rows.filter = selection->condition;
        // The tool reads only the first rows of the query's, in their order.
        if (limit)
            rows.filter +=
                (rows.filter.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("FIRSTX:%1").arg(*limit);
        rows.position = positionOf(tool) + QPointF(0, kFollowerOffset);
        addTask(rows);
        inputConnections_.append({taskId, rows.id});
        const bool stands = standFor(tool, rows.id);
        const QString what =
            (selection->fields.isEmpty() ? QStringLiteral("every field")
                                         : selection->fields.join(QStringLiteral(", "))) +
            (selection->condition.isEmpty() ? QStringLiteral(" of every row")
                                            : QStringLiteral(" of the rows where ") + selection->condition) +
            (limit ? QStringLiteral(", and its record limit reads the first %1 of them").arg(*limit) : QString());
        addRow(tool, taskId + QStringLiteral(" · Open Table + ") + rows.id + QStringLiteral(" · Extract Data"), taskId,
               Outcome::needsAttention,
               withDuplicateNote(openTableNote(placed) +
                                     QStringLiteral(" Its query selects %1: %2 keeps those.").arg(what, rows.id),
                                 stands));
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
        if (ExportDataConfig::pathIsDatabaseConnection(placed.file))
            return QStringLiteral("The workflow reads the table \"%1\" through a database connection, and the step "
                                  "opens the project's table \"%1\" — load it or choose the table that holds it.")
                .arg(table);
        return QStringLiteral("The workflow reads %1, and the step opens the table \"%2\" — load the file into it or "
                              "choose the table that holds it.")
            .arg(placed.file, table);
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
        cfg::ReadSettings read;
        const alteryx_mapped::Mapped mapped = [&] {
            const cfg::ReadRecord record;
            alteryx_mapped::Mapped built = alteryx_mapped::buildMapped(tool, kind, newTaskId(tool.toolId),
                                                                       positionOf(tool), doc_.connections, tools_);
            read = record.settings();
            return built;
        }();
        // The tasks before the tool's own take its input, each feeding the next.
        QString placedAs;
        for (qsizetype i = 0; i < mapped.preceders.size(); ++i) {
            const AlteryxTask &preceder = mapped.preceders.at(i).task;
            addTask(preceder);
            const QString &next = i + 1 < mapped.preceders.size() ? mapped.preceders.at(i + 1).task.id : mapped.task.id;
            inputConnections_.append({preceder.id, next});
            placedAs += preceder.id + QStringLiteral(" · ") + preceder.type + QStringLiteral(" + ");
        }
        if (!mapped.preceders.isEmpty())
            inputTaskOfTool_.insert(tool.toolId, mapped.preceders.first().task.id);
        addTask(mapped.task);
        placedAs += mapped.task.id + QStringLiteral(" · ") + mapped.task.type;
        QString last = mapped.task.id; // the task the tool's rows leave from
        for (const alteryx_mapped::Follower &follower : mapped.followers) {
            addTask(follower.task);
            inputConnections_.append({last, follower.task.id});
            last = follower.task.id;
            placedAs += QStringLiteral(" + ") + follower.task.id + QStringLiteral(" · ") + follower.task.type;
        }
        if (!mapped.followers.isEmpty()) {
            if (!mapped.renames.isEmpty())
                renamesToType_.append({last, mapped.task.id, mapped.renames});
            if (mapped.preceders.isEmpty())
                inputTaskOfTool_.insert(tool.toolId, mapped.task.id);
        }
        const bool stands = standFor(tool, last);
        // A Text Input's rows are its settings, and an output's file settings change no rows. A second tool of
        // the same id has no tasks of its own to stop.
        if (stands && kind != Kind::textInput && kind != Kind::fileOutput)
            read_.insert(tool.toolId, read);
        const QString ownColumn =
            kind == Kind::unique ? QStringLiteral("UniqueStatus") : QStringLiteral("record count");
        if (stands && mapped.selection && !mapped.followers.isEmpty())
            selections_.append({&tool, mapped.task.id, last, *mapped.selection, mapped.followers.size() > 1});
        if (stands && mapped.addedFields && !mapped.followers.isEmpty())
            formulaOrders_.append({&tool, mapped.task.id, last, *mapped.addedFields});
        if (stands && mapped.toolColumns)
            ownColumns_.append({&tool, last, *mapped.toolColumns, ownColumn});
        if (stands && !mapped.anchor.isEmpty())
            anchorTask_.insert(anchorKey(tool.toolId, mapped.anchor), last);
        QStringList anchorNotes;
        // A second tool of the same id has no connections of its own to give its other outputs.
        for (qsizetype i = 0; stands && i < mapped.anchors.size(); ++i) {
            const alteryx_mapped::AnchorTask &extra = mapped.anchors.at(i);
            addTask(extra.task);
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
        alteryx_review::Review review = alteryx_review::classify(kind, tool, mapped.task);
        for (const QList<alteryx_mapped::Follower> *tasks : {&mapped.preceders, &mapped.followers})
            for (const alteryx_mapped::Follower &follower : *tasks)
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

    // The macro file a tool's engine settings name.
    static std::optional<QString> macroOf(const AlteryxToolNode &tool) {
        if (const auto tree = cfg::treeOf(tool.configXml))
            for (const cfg::Element *element : tree->elements())
                if (const auto macro = element->attribute(QStringLiteral("Macro"));
                    macro && !macro->trimmed().isEmpty())
                    return macro->trimmed();
        return std::nullopt;
    }

    AlteryxTask commentStub(const AlteryxToolNode &tool, const QString &taskId) const {
        QString text = kStandInHeader + QStringLiteral("\nToolID: ") + tool.toolId + QStringLiteral("\nPlugin: ") +
                       tool.plugin + u'\n';
        // A macro's plugin names no tool; its file does, and the run's stop names it.
        if (const auto macro = macroOf(tool))
            text += QStringLiteral("Macro: ") + *macro + u'\n';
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

    bool isConnected(const QString &toolId) {
        if (connectedTools_.isEmpty())
            for (const AlteryxConnection &c : doc_.connections) {
                connectedTools_.insert(c.originToolId);
                connectedTools_.insert(c.destinationToolId);
            }
        return connectedTools_.contains(toolId);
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

    // The columns a tool's output has, as the workflow lists them for it, each once.
    static QStringList metaInfoColumns(const AlteryxToolNode &tool) {
        QStringList names;
        for (const cfg::MetaField &field : cfg::outputMetaFields(tool.configXml))
            if (const QString name = AlteryxFieldSanitize::fieldName(field.name); !names.contains(name))
                names.append(name);
        return names;
    }

    // A Select gives the fields it keeps in its own order: the Extract after its task lists them, the fields it
    // does not list where it puts them. Where its input's fields are not known and it drops one, which rows'
    // fields it gives cannot be told, and the step stops the run.
    void orderSelections() {
        for (const Selection &selection : selections_) {
            Json *fields = flow_.taskJson(selection.fieldsTaskId);
            if (!fields)
                continue;
            QStringList names = selection.order.names;
            QStringList dropped;
            QSet<QString> visited{selection.taskId};
            const std::optional<QList<AclField>> input = flow_.knownInputFields(selection.taskId, visited);
            if (input) {
                QStringList unlisted;
                for (const AclField &field : *input)
                    if (!selection.order.listed.contains(field.name()))
                        unlisted.append(field.name());
                if (selection.order.unlistedAt)
                    for (qsizetype i = 0; i < unlisted.size(); ++i)
                        names.insert(*selection.order.unlistedAt + i, unlisted.at(i));
                else
                    dropped += unlisted;
            }
            // A field it drops that the input does not have is no field it takes away.
            QStringList droppedListed;
            for (const QString &field : selection.order.dropped)
                if (!input || std::any_of(input->begin(), input->end(),
                                          [&](const AclField &listed) { return listed.name() == field; }))
                    droppedListed.append(field);
            dropped = droppedListed + dropped;
            if (!input && selection.order.unlistedAt) {
                if (dropped.isEmpty() && !selection.cuts) {
                    lateNotes_[selection.tool->toolId].append(
                        QStringLiteral("Its input's fields are not listed, so %1 passes them on in their input's "
                                       "order.")
                            .arg(selection.fieldsTaskId));
                    continue;
                }
                // Cut fields come out last: without the other fields their place cannot be given either.
                const QString what = dropped.isEmpty()
                                         ? QStringLiteral("it cuts fields to their size")
                                         : QStringLiteral("it drops ") + dropped.join(QStringLiteral(", "));
                const QStringList stopped = stopTasksFedBy(
                    *selection.tool, QStringLiteral("%1, and the other fields its input has are not listed").arg(what));
                needsAttentionOnRow(selection.tool->toolId,
                                    QStringLiteral("%1, and the other fields of its input are not listed, so a run "
                                                   "stops at %2 — choose the fields in KTO.")
                                        .arg(what.left(1).toUpper() + what.mid(1), someOf(stopped)));
                continue;
            }
            (*fields)["inputData"] = toStd(names.join(u','));
            lateNotes_[selection.tool->toolId].append(
                dropped.isEmpty()
                    ? QStringLiteral("%1 keeps the tool's fields in its order (%2).")
                          .arg(selection.fieldsTaskId, names.join(QStringLiteral(", ")))
                    : QStringLiteral("%1 keeps the tool's fields in its order (%2), without %3, which it drops.")
                          .arg(selection.fieldsTaskId, names.join(QStringLiteral(", ")),
                               dropped.join(QStringLiteral(", "))));
        }
    }

    // A Formula keeps a field it overwrites in its place: the Extract after its Define Fields lists its input's
    // fields in their order, then those it adds. Where its input's fields are not known, its own list of its
    // output fields gives the order; without either, which order it gives cannot be told, and the step stops.
    void orderFormulaFields() {
        for (const FormulaOrder &formula : formulaOrders_) {
            Json *order = flow_.taskJson(formula.orderTaskId);
            if (!order || jsonString(*order, "type") != QLatin1String("Extract Data"))
                continue;
            QSet<QString> visited{formula.taskId};
            QStringList names;
            if (const auto input = flow_.knownInputFields(formula.taskId, visited)) {
                for (const AclField &field : *input)
                    names.append(field.name());
                for (const QString &added : formula.added)
                    if (!names.contains(added, Qt::CaseInsensitive))
                        names.append(added);
            } else {
                names = metaInfoColumns(*formula.tool);
                const bool listsAll = std::all_of(formula.added.begin(), formula.added.end(), [&](const QString &f) {
                    return names.contains(f, Qt::CaseInsensitive);
                });
                if (names.isEmpty() || !listsAll) {
                    const QStringList stopped = stopTasksFedBy(
                        *formula.tool, QStringLiteral("its fields' order, which the workflow does not give where it "
                                                      "overwrites a field of its input"));
                    needsAttentionOnRow(formula.tool->toolId,
                                        QStringLiteral("It overwrites a field of its input, whose fields are not "
                                                       "listed, so the order it gives them cannot be told and a run "
                                                       "stops at %1.")
                                            .arg(someOf(stopped)));
                    continue;
                }
            }
            (*order)["inputData"] = toStd(names.join(u','));
            lateNotes_[formula.tool->toolId].append(
                QStringLiteral("%1 keeps the fields in the tool's order (%2), each field it overwrites in its place.")
                    .arg(formula.orderTaskId, names.join(QStringLiteral(", "))));
        }
    }

    // Summarize counts each group's records and Unique tags each record, in a column the tool does not give:
    // a selection after the task keeps the tool's columns, so the steps after it and an output's file get
    // those alone. Where nothing lists them (a stand-in before it) the review says the column stays.
    void giveToolsColumns() {
        for (const OwnColumn &own : ownColumns_) {
            Json *task = flow_.taskJson(own.taskId);
            if (!task)
                continue;
            QStringList columns = own.columns;
            if (columns.isEmpty()) {
                QSet<QString> visited;
                columns = flow_.knownOutputFields(own.taskId, visited).value_or(metaInfoColumns(*own.tool));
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
            flow_.sourceRedirected(own.taskId, fields.id);
            connections_.push_back(Json{{"sourceTaskId", toStd(own.taskId)}, {"targetTaskId", toStd(fields.id)}});
            addTask(fields);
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
        // What these read of their tools' configurations counts as carried as what the mapping read.
        for (const AlteryxToolNode *join : joins_) {
            const cfg::ReadRecord record;
            completeJoin(*join, origin);
            read_[join->toolId].unite(record.settings());
        }
        for (const Unjoined &output : unjoined_) {
            const cfg::ReadRecord record;
            completeUnjoinedOutput(output, origin);
            read_[output.join->toolId].unite(record.settings());
        }
        stopJoinsOfKeysOfTwoTypes(origin);
        for (const AlteryxToolNode *findReplace : findReplaces_)
            if (Json *task = flow_.taskJson(taskOfTool_.value(findReplace->toolId));
                task && jsonString(*task, "type") == QLatin1String("Find and Replace")) {
                const cfg::ReadRecord record;
                (*task)["inputData"] = toStd(maps::buildFindReplaceInputData(doc_.connections, origin, *findReplace));
                read_[findReplace->toolId].unite(record.settings());
            }
        maps::orderJoinConnectionsLeftBeforeRight(tasks_, connections_);
        maps::orderFindReplaceConnectionsFBeforeR(tasks_, connections_);
        flow_.connectionsChanged();
    }

    // The task of a join itself; its Join output's rows leave from the two after it.
    QString joinTaskOf(const AlteryxToolNode &join) const {
        return inputTaskOfTool_.value(join.toolId, taskOfTool_.value(join.toolId));
    }

    // The Join output gives the fields the join's own Select keeps, under the tool's names and in its order:
    // the join takes each side's kept fields, a Cleanse Fields after it gives them the tool's names, an
    // Extract its order. Where an input's fields are not known, neither are those, and the step stops.
    void completeJoin(const AlteryxToolNode &join, const maps::OriginTask &origin) {
        const QString joinTask = joinTaskOf(join);
        Json *task = flow_.taskJson(joinTask);
        Json *names = flow_.taskJson(joinTask + QStringLiteral("_Names"));
        Json *fields = flow_.taskJson(joinTask + QStringLiteral("_Fields"));
        if (!task || !names || !fields)
            return;
        QStringList sides[2];
        QString unknown; // the side whose fields are not known
        for (int i = 0; i < 2; ++i) {
            const QString side = i == 0 ? QStringLiteral("left") : QStringLiteral("right");
            if (const QString input = maps::joinInputTask(doc_.connections, origin, join, side); !input.isEmpty())
                sides[i] = unjoinedFields(join, outputName(side), input);
            if (sides[i].isEmpty() && unknown.isEmpty())
                unknown = outputName(side);
        }
        const maps::JoinOutput output = maps::joinOutput(join.configXml, sides[0], sides[1]);
        (*task)["inputData"] = toStd(maps::buildJoinInputData(doc_.connections, origin, join, output));
        if (!unknown.isEmpty()) {
            const QString reason = QStringLiteral("the fields of its %1 input are not listed, so which fields its Join "
                                                  "output gives cannot be told")
                                       .arg(unknown);
            const QString fieldsTask = jsonString(*fields, "id");
            *fields = stoppingStandIn(join, fieldsTask, reason, *fields);
            needsAttentionOnRow(join.toolId,
                                QStringLiteral("Not computed: %1 — a run stops at %2 until the step is rebuilt in KTO.")
                                    .arg(reason, fieldsTask));
            return;
        }
        QList<maps::FieldRename> renames = output.renames;
        for (maps::FieldRename &rename : renames) {
            QSet<QString> visited;
            rename.type = cleanseTypeOfCategory(flow_.upstreamCategory(joinTask, rename.inputField, visited));
        }
        (*names)["inputData"] = toStd(maps::renameFieldsInput(renames));
        (*fields)["inputData"] = toStd(output.order.join(u','));
        QStringList pairs;
        for (const maps::FieldRename &rename : output.renames)
            pairs.append(rename.from + QStringLiteral(" as ") + rename.to);
        lateNotes_[join.toolId].append(
            (pairs.isEmpty() ? QString()
                             : QStringLiteral("%1 gives the Join output's fields the tool's names (%2). ")
                                   .arg(jsonString(*names, "id"), pairs.join(QStringLiteral(", ")))) +
            QStringLiteral("%1 keeps the tool's fields in its order (%2).")
                .arg(jsonString(*fields, "id"), output.order.join(QStringLiteral(", "))));
    }

    // Every output of a join whose keys are of two types stops the run.
    void stopJoinsOfKeysOfTwoTypes(const maps::OriginTask &origin) {
        for (const AlteryxToolNode *join : joins_) {
            const auto [leftKeys, rightKeys] = maps::joinKeys(join->configXml);
            const QString reason = flow_.joinKeyTypeMismatch(
                maps::joinInputTask(doc_.connections, origin, *join, QStringLiteral("left")),
                maps::joinInputTask(doc_.connections, origin, *join, QStringLiteral("right")), leftKeys, rightKeys);
            if (reason.isEmpty())
                continue;
            QStringList stopped{joinTaskOf(*join)};
            for (const Unjoined &output : unjoined_)
                if (output.join == join)
                    stopped.append(output.rowsTaskId);
            for (const QString &id : stopped)
                if (Json *task = flow_.taskJson(id))
                    *task = stoppingStandIn(*join, id, reason, *task);
            needsAttentionOnRow(join->toolId, QStringLiteral("Not computed: %1 — a run stops at %2 until the step is "
                                                             "rebuilt in KTO.")
                                                  .arg(reason, someOf(stopped)));
        }
    }

    // An unjoined output keeps its side's fields: those its input has, else those the workflow lists for it.
    QStringList unjoinedFields(const AlteryxToolNode &join, const QString &side, const QString &sideTask) {
        QSet<QString> visited;
        if (const auto fields = flow_.knownOutputFields(sideTask, visited))
            return *fields;
        QStringList names;
        for (const cfg::MetaField &field : cfg::outputMetaFields(join.configXml, side))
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
        Json *match = flow_.taskJson(output.matchTaskId);
        Json *rows = flow_.taskJson(output.rowsTaskId);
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
        AlteryxTask stub{taskId, QStringLiteral("Comments"), alteryx_mapped::stoppingStandInText(tool, reason)};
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

    // A setting the tool's mapping did not carry would make the step's rows differ from the tool's: every
    // task that takes the tool's input stops the run, naming the tool and the setting as the file writes it.
    void stopUnconvertedSettings() {
        QSet<QString> seen; // the first tool of an id stands for it
        for (const AlteryxToolNode &tool : tools_) {
            if (seen.contains(tool.toolId) || !read_.contains(tool.toolId))
                continue;
            seen.insert(tool.toolId);
            const QStringList settings = cfg::unconvertedSettings(tool.configXml, read_.value(tool.toolId));
            if (settings.isEmpty())
                continue;
            QStringList quoted;
            for (const QString &setting : settings)
                quoted.append(u'`' + maskCredentials(setting) + u'`');
            const QString what =
                settings.size() == 1
                    ? QStringLiteral("its setting %1 is not converted").arg(quoted.first())
                    : QStringLiteral("its settings %1 are not converted").arg(quoted.join(QStringLiteral(", ")));
            const QStringList stopped = stopTasksFedBy(tool, what);
            // What the mapping said of the tasks no longer holds: the row says why the step stops, alone.
            for (AlteryxImportMappingRow &row : rows_)
                if (row.toolId == tool.toolId && row.taskId && !stopped.isEmpty()) {
                    row.outcome = Outcome::needsAttention;
                    row.note = QStringLiteral("Not converted: %1 — a run stops at %2 until the step is rebuilt in KTO.")
                                   .arg(quoted.join(QStringLiteral(", ")), someOf(stopped));
                    break;
                }
        }
    }

    // Puts a stand-in that stops the run, saying why, in the place of every task that takes the tool's input.
    QStringList stopTasksFedBy(const AlteryxToolNode &tool, const QString &reason) {
        QStringList fed{inputTaskOfTool_.value(tool.toolId, taskOfTool_.value(tool.toolId))};
        fed += alsoFed_.value(tool.toolId);
        QStringList stopped;
        for (const QString &taskId : fed)
            if (Json *task = flow_.taskJson(taskId); task && jsonString(*task, "type") != QLatin1String("Comments")) {
                *task = stoppingStandIn(tool, taskId, reason, *task);
                stopped.append(taskId);
            }
        return stopped;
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
            const QStringList stopped =
                stopTasksFedBy(*tool, QStringLiteral("its input %1, which takes one connection and is reached by %2 "
                                                     "(from %3): which rows it reads cannot be told")
                                          .arg(anchor)
                                          .arg(from.size())
                                          .arg(from.join(QStringLiteral(", "))));
            if (stopped.isEmpty())
                continue;
            needsAttentionOnRow(toolId, QStringLiteral("Its input %1 takes one connection and is reached by %2 (from "
                                                       "%3), so a run stops at %4 — connect one of them in KTO.")
                                            .arg(anchor)
                                            .arg(from.size())
                                            .arg(from.join(QStringLiteral(", ")), someOf(stopped)));
        }
    }

    // A renamed column that holds its input field's values (a group field, a Min or Max) is declared with
    // that field's type where a task upstream lists it, so a number is not declared text.
    void typeRenamedFields() {
        for (auto &[namesId, taskId, renames] : renamesToType_) {
            for (maps::FieldRename &rename : renames)
                if (rename.type.isEmpty()) {
                    QSet<QString> visited;
                    rename.type = cleanseTypeOfCategory(flow_.upstreamCategory(taskId, rename.inputField, visited));
                }
            if (Json *task = flow_.taskJson(namesId))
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

    // What only the written connections tell: a step fed through a stand-in gets no rows of the
    // workflow's (or no table at all), and a Sum over a field that arrives as text cannot run.
    void reviewAgainstInputs() {
        QHash<QString, const AlteryxToolNode *> toolOf; // the first tool of an id stands for it
        for (const AlteryxToolNode &tool : tools_)
            if (!toolOf.contains(tool.toolId))
                toolOf.insert(tool.toolId, &tool);
        const auto reviewed = [this](const AlteryxImportMappingRow &row) -> const Json * {
            const Json *task = row.taskId ? flow_.taskJson(*row.taskId) : nullptr;
            return task && jsonString(*task, "type") != QLatin1String("Comments") ? task : nullptr;
        };
        // What the engine cannot compute stops the step at conversion, naming the field and the expression. These
        // steps become stand-ins first, so the notes below name every stand-in a step's input comes through.
        QSet<const AlteryxImportMappingRow *> stopped;
        for (AlteryxImportMappingRow &row : rows_) {
            const Json *task = reviewed(row);
            const AlteryxToolNode *tool = toolOf.value(row.toolId);
            if (!task || !tool)
                continue;
            const auto written = [tool](const QString &field) {
                if (field.isEmpty() || alteryx_kinds::mappedKind(*tool) == Kind::multiRowFormula)
                    return cfg::tagText(tool->configXml, QStringLiteral("Expression")).value_or(QString());
                for (const maps::FormulaField &formula : maps::parseFormulaFields(tool->configXml))
                    if (AlteryxFieldSanitize::fieldName(formula.field) == field)
                        return formula.expression;
                return QString();
            };
            QStringList stops = alteryx_review::translationStops(flow_, *row.taskId, *task, written);
            if (jsonString(*task, "type") == QLatin1String("Summarize"))
                stops += alteryx_review::textAggregateStops(flow_, *row.taskId, *task);
            if (stops.isEmpty())
                continue;
            const QString reason = stops.join(QStringLiteral("; "));
            *flow_.taskJson(*row.taskId) = stoppingStandIn(*tool, *row.taskId, reason, *task);
            row.outcome = Outcome::needsAttention;
            row.note = QStringLiteral("Not computed: %1 — a run stops at %2 until the step is rebuilt in KTO.")
                           .arg(reason, *row.taskId);
            stopped.insert(&row);
        }
        const QHash<QString, QStringList> standInsUpstream = flow_.standInsUpstreamOfEveryTask();
        for (AlteryxImportMappingRow &row : rows_) {
            const Json *task = reviewed(row);
            if (!task || stopped.contains(&row))
                continue;
            if (const QStringList late = lateNotes_.value(row.toolId); !late.isEmpty())
                row.note = withNotes(row.note, late);
            QStringList notes = lateAttention_.value(row.toolId);
            if (const QStringList standIns = standInsUpstream.value(*row.taskId); !standIns.isEmpty())
                notes.append(QStringLiteral("Its input comes through %1, which stands in for a tool without a KTO "
                                            "equivalent: a run stops there until that step is rebuilt, and a "
                                            "stand-in accepted as a pass-through hands on its input without that "
                                            "tool's work.")
                                 .arg(someOf(standIns)));
            if (jsonString(*task, "type") == QLatin1String("Cleanse Fields"))
                notes += alteryx_review::cleanseSourceNotes(flow_, *row.taskId, *task);
            if (jsonString(*task, "type") == QLatin1String("Join Table") && !alteryx_review::joinKeysComplete(*task)) {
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
    AlteryxFlowFields flow_{tasks_, connections_};
    QList<AlteryxImportMappingRow> rows_;
    maps::ToolTaskMap taskOfTool_;
    maps::ToolTaskMap inputTaskOfTool_; // where it differs from taskOfTool_: the task that takes the input
    QSet<QString> usedTaskIds_;
    QSet<QString> connectedTools_; // every tool a connection of the document names
    QList<const AlteryxToolNode *> joins_;
    QList<const AlteryxToolNode *> findReplaces_;
    // Mapped tool id to what its mapping read and carries of its configuration.
    QHash<QString, cfg::ReadSettings> read_;
    QSet<QString> sharedWorkbooks_;       // workbooks (in lower case) of which the inputs read more than one sheet
    QHash<QString, QString> anchorTask_;  // tool id and output anchor to the task its rows leave from
    QHash<QString, QStringList> alsoFed_; // tool id to the tasks beside its own that take its input
    QList<Unjoined> unjoined_;
    QList<OwnColumn> ownColumns_;
    struct Selection {
        const AlteryxToolNode *tool;
        QString taskId;       // the Cleanse Fields that takes its input
        QString fieldsTaskId; // the Extract after it
        maps::SelectOrder order;
        bool cuts; // tasks between cut fields to their size, and leave them last
    };
    QList<Selection> selections_;
    struct FormulaOrder {
        const AlteryxToolNode *tool;
        QString taskId;      // the first Define Field, which takes its input
        QString orderTaskId; // the Extract after the last
        QStringList added;
    };
    QList<FormulaOrder> formulaOrders_;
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
};

} // namespace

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
    // Each tool's configuration is parsed once; the marks of the mappings' reads name its elements until what
    // no mapping read is held against it.
    const alteryx_config::TreeScope trees;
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
