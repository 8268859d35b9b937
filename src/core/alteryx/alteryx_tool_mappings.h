#pragma once

#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_yxmd_parser.h"
#include "model/task/acl_field.h"
#include "text/json.h"

#include <QPointF>
#include <QStringList>

namespace kto {

struct AlteryxCollapsedGroup;

// One task the converter places, written in the flow document's key order.
struct AlteryxTask {
    QString id; // also the name
    QString type;
    QString inputData;
    QString filter;
    QString exportFilename;
    QString outputTableName; // the id when empty
    QPointF position;
    QString restApiImportJson;
    QString excelImportJson;
    QString alteryxTextInputJson;
    QList<AclField> outputFields;

    Json toJson() const;
};

// The translations that are not one SQL expression, as review notes; empty when all are sound.
using AttentionNotes = QStringList;

namespace alteryx_mappings {

using FieldKinds = AlteryxFieldSanitize::FieldKinds;
using Addition = AlteryxFieldSanitize::Addition;

// What the fields reaching the tool hold, as the workflow lists them: the nearest tool before it that lists a
// field tells (`upstream` nearest first), else the tool's own output list.
FieldKinds listedKinds(const AlteryxToolNode &tool, const QList<const AlteryxToolNode *> &upstream);

// Filter, Sort, Unique, Summarize, Union and Text To Columns.
// A Filter's condition in SQL; the expression as the workflow writes it (empty in the simple mode, whose parts
// make the condition); or why the condition cannot be given.
struct FilterCondition {
    QString sql;
    QString written;
    std::optional<QString> stop;
};
FilterCondition filterCondition(const AlteryxToolNode &tool, const FieldKinds &kinds = {});
QString sortInput(const AlteryxToolNode &tool);
QString uniqueInput(const AlteryxToolNode &tool, const QList<AlteryxConnection> &connections);
// One column given another name; type is what the column holds, or empty when only the input can tell.
struct FieldRename {
    QString from;
    QString to;
    QString type;
    QString inputField; // the input field whose type the column keeps when type is empty
};
// The Summarize configuration, and the renames from its columns to the names the workflow gives them.
struct SummarizeMapping {
    QString inputData;
    QList<FieldRename> renames;
    QStringList notComputed; // the actions Summarize has no equal for, each with its field and why
    QStringList groups;      // the group fields; Summarize adds a record count of its own beside them
    QStringList columns;     // the tool's columns in the workflow's order, under their final names
};
SummarizeMapping summarizeMapping(const AlteryxToolNode &tool);
QString unionInput(const AlteryxToolNode &tool);
QString textToColumnsInput(const AlteryxToolNode &tool);

// Formula and Multi-Row Formula into one Define Field entry.
struct FormulaField {
    QString expression;
    QString field;
    QString type; // the declared output type as written ("Double", "V_String"), empty when none
    QString size;
};
QList<FormulaField> parseFormulaFields(const std::optional<QString> &config);
// One entry per formula field, in the tool's order: each a Define Field after the one before, so that a
// later field reads the earlier ones.
// `untold` collects the parts joined by "+" that cannot be computed as the tool does.
QStringList formulaInputs(const AlteryxToolNode &tool, AttentionNotes &attention, const FieldKinds &kinds = {},
                          QList<Addition> *untold = nullptr);
// `stop` is set, with the reason, where the tool's setting for rows that don't exist cannot be given.
// `upstream`, nearest first, lists the field types the tool's own output does not.
QString multiRowFormulaInput(const AlteryxToolNode &tool, AttentionNotes &attention, std::optional<QString> &stop,
                             const QList<const AlteryxToolNode *> &upstream = {});

// Select and the Data Cleansing macro into Cleanse Fields.
struct SelectEntry {
    QString field;
    std::optional<QString> rename;
    std::optional<int> size;
    std::optional<QString> type;
};
struct SelectFields {
    QStringList deselected;
    QList<SelectEntry> selected;
};
SelectFields parseSelectFields(const std::optional<QString> &config);
// The size a text type of the tool ("V_String", "WString", ...) cuts its values to; none for another type or a
// size that is no count of characters.
std::optional<int> textSizeOf(const QString &type, const QString &size);
// The value as text, cut to that many characters, as the tool stores a text of that size.
QString cutToSize(const QString &value, int size);
// A Define Field entry that cuts the field's text to that many characters.
QString cutFieldEntry(const QString &field, int size);
// The fields a Select cuts to the size it gives their text, under their output names, with the size.
QList<std::pair<QString, int>> selectCuts(const std::optional<QString> &config);
// The fields a Select gives, in its order, under their output names, and where the fields it does not list
// go: the index in names they take, or none when the tool drops them.
struct SelectOrder {
    QStringList names;
    QStringList listed;  // the input fields it lists, kept or not
    QStringList dropped; // those of them it does not keep
    std::optional<qsizetype> unlistedAt;
};
SelectOrder selectOrder(const std::optional<QString> &config);
QString selectInput(const AlteryxToolNode &tool);
QString selectNote(const AlteryxToolNode &tool);
// `typesBefore` are the field types the tools before it list, by sanitised name; `stop` is set, with the reason,
// where a field's type that the settings need is not known.
QString cleanseMacroInput(const AlteryxToolNode &tool, const QHash<QString, QString> &typesBefore = {},
                          std::optional<QString> *stop = nullptr);
// Cleanse Fields that only renames, declaring each renamed field with its type (text when none is given);
// every other field passes through.
QString renameFieldsInput(const QList<FieldRename> &renames);

// CrossTab into Crosstab.
QString crossTabInput(const AlteryxToolNode &tool);

// The edges: Input Data (one or two tasks), Output Data, Text Input and a collapsed REST group.
// The file an Input or Output Data tool names, wherever its configuration gives it; empty when it names none.
QString fileTextOf(const AlteryxToolNode &tool);
struct DbFileEmit {
    QString openTableTaskId;
    QString file; // the file the tool reads, without a sheet after "|||"; empty when it names none
    QList<AlteryxTask> tasks;
    std::optional<std::pair<QString, QString>> connection; // Import Data to Open Table
};
// nameBySheet: another input reads another sheet of the same workbook, so the table is named after the sheet too.
DbFileEmit mapDbFileInput(const AlteryxToolNode &tool, const QString &taskId, QPointF position,
                          bool nameBySheet = false);
// The workbook and the sheet an Input Data tool reads; none when it reads no sheet of a workbook.
struct WorkbookSheet {
    QString path;
    QString sheet;
};
std::optional<WorkbookSheet> inputWorkbookSheet(const AlteryxToolNode &tool);
// The query an Input Data tool runs through a database connection, as written after "|||"; none when it
// reads a file or names a table.
std::optional<QString> databaseQueryOf(const AlteryxToolNode &tool);
// The record limit of an Input Data tool as written, trimmed: it reads only that many rows, the first in the
// source's order. None when it reads every row.
std::optional<QString> inputRecordLimit(const AlteryxToolNode &tool);
// The table an Output Data tool writes through a database connection ("" when it names none); none for a file.
std::optional<QString> databaseOutputTable(const AlteryxToolNode &tool);
AlteryxTask outputDataTask(const AlteryxToolNode &tool, const QString &taskId, QPointF position);
AlteryxTask textInputTask(const AlteryxToolNode &tool, const QString &taskId, QPointF position);
AlteryxTask restApiImportFromCollapse(const AlteryxCollapsedGroup &group, const QString &taskId, QPointF position);

} // namespace alteryx_mappings

} // namespace kto
