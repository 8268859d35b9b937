/*
 * Turns one workflow task into the ACL script text of its step. Each step function reads settings
 * by position from the task's inputData, collects script lines in an AclLines and returns their
 * text; the last function gives a single notice for task types that ACL mode skips. A step opens
 * with a heading comment and ends with a status echo, except a join that stops early because a
 * table is unknown. Several functions answer missing settings with COMMENT lines, since the
 * returned text is their only result. Join and append also search context.allTasks to turn task
 * ids into table names.
 */
#include "acl/acl_generators/acl_task_generators.h"

#include "model/codecs/append_input_resolution.h"
#include "model/codecs/export_data_config.h"
#include "model/codecs/field_definition.h"
#include "sqlgen/extract_append.h"

#include <QRegularExpression>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

QString echo(const AclTaskContext &context) { return aclStatusEchoLine(context.task.name, context.projectPath); }

// The result points into the caller's list, so it is good only while that list lives unchanged.
// Only the id is compared, and an unknown id gives nullptr, which callers must test.
const GenTask *taskWithId(const QList<GenTask> &tasks, const QString &id) {
    for (const GenTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

// Works on a copy because QString::replace edits in place. "A,B" becomes "A B", the form ACL field
// lists take; blanks already beside a comma stay.
QString spaced(const QString &commaList) {
    QString text = commaList;
    return text.replace(QLatin1Char(','), QLatin1Char(' '));
}

} // namespace

QString generateOpenTableCode(const AclTaskContext &context) {
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + context.task.name + QStringLiteral(" - Opening table ") +
                              context.task.inputData);
    // A secondary table left open by an earlier step would otherwise stay open beside the new
    // primary table.
    lines.add(QStringLiteral("CLOSE SECONDARY"));
    lines.add(QStringLiteral("OPEN ") + context.task.inputData);
    lines.add(echo(context));
    return lines.text();
}

// Builds one EXTRACT from a comma list of fields and an optional filter. The filter may also carry
// a FIRSTX marker, which limits the number of records and is not part of the condition.
QString generateExtractDataCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Extract data"));
    QStringList selected;
    // Blank entries are dropped, so "A,,B" gives "A B", and a list of commas alone falls back to
    // ALL.
    for (const QString &entry : task.inputData.split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            selected.append(entry);
    QString fields = QStringLiteral("ALL");
    if (!task.inputData.isEmpty() && !selected.isEmpty()) {
        fields = selected.join(QLatin1Char(' '));
        lines.detail(context, QStringLiteral("COMMENT Extracting specific fields: ") + fields);
    } else {
        lines.detail(context, QStringLiteral("COMMENT Extracting all fields"));
    }
    const QString output = aclOutputTableName(task);
    const QString filterText = task.filter.value_or(QString());
    if (!filterText.isEmpty()) {
        QString filter = stripExtractUiMarkers(filterText);
        QString first;
        // Captures the characters after "FIRSTX:" up to the next white space. Being static, the
        // pattern is compiled once for all calls.
        static const QRegularExpression firstx(QStringLiteral("FIRSTX:([^\\s]+)"));
        const QRegularExpressionMatch match = firstx.match(filter);
        if (match.hasMatch() && !match.captured(1).isEmpty()) {
            // The filter "AMT > 0 FIRSTX:10" leaves "AMT > 0" as the condition and " FIRST 10" as
            // the limit. The marker has to be cut out, or it would land inside the IF expression.
            first = QStringLiteral(" FIRST ") + match.captured(1);
            filter.remove(match.capturedStart(0), match.capturedLength(0));
            filter = filter.trimmed();
        }
        // A filter that held nothing but the marker is empty by now. An IF without a condition
        // would break the command, so the clause is left out and just the limit remains.
        if (!filter.isEmpty())
            lines.add(QStringLiteral("EXTRACT FIELDS ") + fields + QStringLiteral(" IF ") + filter +
                      QStringLiteral(" TO ") + output + first + QStringLiteral(" OPEN"));
        else
            lines.add(QStringLiteral("EXTRACT FIELDS ") + fields + QStringLiteral(" TO ") + output + first +
                      QStringLiteral(" OPEN"));
    } else {
        lines.add(QStringLiteral("EXTRACT FIELDS ") + fields + QStringLiteral(" TO ") + output +
                  QStringLiteral(" OPEN"));
    }
    lines.add(echo(context));
    return lines.text();
}

// Each comma entry is a field name, optionally followed by one space and a direction. The output
// table bears the task's own name.
QString generateSortDataCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Sort data"));
    if (task.inputData.isEmpty()) {
        lines.add(QStringLiteral("COMMENT No sort fields specified. Using default sort."));
        lines.add(QStringLiteral("SORT ON 1 TO ") + task.name + QStringLiteral(" OPEN"));
    } else {
        QStringList keys;
        lines.detail(context, QStringLiteral("COMMENT Sort fields:"));
        for (const QString &entry : task.inputData.split(QLatin1Char(','))) {
            // An entry without a second word counts as ascending; value(0) also copes with an
            // empty list.
            const QStringList words = entry.trimmed().split(QLatin1Char(' '));
            const QString field = words.value(0);
            const QString direction = words.size() > 1 ? words.at(1) : QStringLiteral("ASC");
            lines.detail(context,
                         QStringLiteral("COMMENT   ") + field + QStringLiteral(" (") + direction + QLatin1Char(')'));
            // Only the exact text "DESC" writes a D; all else leaves ACL's default ascending
            // order. "Name DESC,City" gives the keys "Name D" and "City", and the blank kept after
            // City does no harm in the command.
            keys.append(field + QLatin1Char(' ') +
                        (direction == QLatin1String("DESC") ? QStringLiteral("D") : QString()));
        }
        lines.add(QStringLiteral("SORT ON ") + keys.join(QLatin1Char(' ')) + QStringLiteral(" TO ") + task.name +
                  QStringLiteral(" OPEN"));
    }
    lines.add(echo(context));
    return lines.text();
}

// The input is a "|" list: primary keys, secondary keys, join type, primary task id, secondary
// task id, primary fields, secondary fields. Tables are resolved first, because without both of
// them no JOIN can be written.
QString generateJoinTableCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Join tables"));
    const QStringList parts = task.inputData.split(QLatin1Char('|'));
    const QString primaryKeys = aclSegment(parts, 1);
    const QString secondaryKeys = aclSegment(parts, 2);
    // parts.at counts from 0 while aclSegment counts from 1, so index 2 is the third segment,
    // right after the two key lists. A shorter input counts as INNER.
    const QString type = parts.size() >= 3 ? parts.at(2) : QStringLiteral("INNER");
    // Guards the at(3) and at(4) calls below, which need five segments. With fewer, both pointers
    // stay null, the table names stay empty and the step ends at the primary table check.
    const bool withIds = parts.size() >= 5;
    const GenTask *primary = withIds ? taskWithId(context.allTasks, parts.at(3)) : nullptr;
    const GenTask *secondary = withIds ? taskWithId(context.allTasks, parts.at(4)) : nullptr;
    const QString primaryTable = primary ? getAclTableNameForTask(*primary) : QString();
    const QString secondaryTable = secondary ? getAclTableNameForTask(*secondary) : QString();
    const QString primaryFields = aclSegment(parts, 6);
    const QString secondaryFields = aclSegment(parts, 7);
    if (task.inputData.isEmpty())
        lines.add(QStringLiteral("COMMENT DEBUG: No input data available"));
    // Both sides are closed first so that the join starts from the two tables opened here and not
    // from what earlier steps left open.
    lines.add(QStringLiteral("CLOSE PRIMARY SECONDARY"));
    // Either early return leaves out the JOIN and the status echo. When only the secondary is
    // unknown, the primary has already been opened by the script.
    if (primaryTable.isEmpty()) {
        lines.add(QStringLiteral("COMMENT Primary table not specified"));
        return lines.text();
    }
    lines.add(QStringLiteral("OPEN ") + primaryTable);
    if (secondaryTable.isEmpty()) {
        lines.add(QStringLiteral("COMMENT Secondary table not specified"));
        return lines.text();
    }
    lines.add(QStringLiteral("OPEN ") + secondaryTable + QStringLiteral(" SECONDARY"));
    // Names the side whose unmatched records are kept as well: LEFT gives PRIMARY, RIGHT gives
    // SECONDARY and OUTER gives both. INNER or any other text leaves it empty, and ACL then writes
    // matched records only.
    QString keyword;
    if (type == QLatin1String("OUTER"))
        keyword = QStringLiteral("PRIMARY SECONDARY");
    else if (type == QLatin1String("LEFT"))
        keyword = QStringLiteral("PRIMARY");
    else if (type == QLatin1String("RIGHT"))
        keyword = QStringLiteral("SECONDARY");
    if (!primaryKeys.isEmpty() && !secondaryKeys.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Join type: ") + type);
        // Keys "ID" and "CUST" with type LEFT and no field lists give "JOIN PKEY ID FIELDS ALL
        // SKEY CUST WITH ALL TO T PRIMARY PRESORT SECSORT OPEN" for a task T. PRESORT and SECSORT
        // make ACL sort both tables on their keys, so the inputs need not arrive sorted.
        lines.add(QStringLiteral("JOIN PKEY ") + spaced(primaryKeys) + QStringLiteral(" FIELDS ") +
                  (primaryFields.isEmpty() ? QStringLiteral("ALL") : spaced(primaryFields)) + QStringLiteral(" SKEY ") +
                  spaced(secondaryKeys) + QStringLiteral(" WITH ") +
                  (secondaryFields.isEmpty() ? QStringLiteral("ALL") : spaced(secondaryFields)) +
                  QStringLiteral(" TO ") + task.name + QLatin1Char(' ') + keyword +
                  QStringLiteral(" PRESORT SECSORT OPEN"));
    } else {
        lines.add(QStringLiteral("COMMENT Join operation requires key fields"));
        lines.add(QStringLiteral("COMMENT Please select primary and secondary key fields"));
        lines.add(QStringLiteral("JOIN PKEY keyfield FIELDS ALL SKEY keyfield WITH ALL TO ") + task.name +
                  QLatin1Char(' ') + keyword + QStringLiteral(" PRESORT SECSORT OPEN"));
    }
    // The secondary table was needed for the JOIN alone and must not stay open into the next step.
    lines.add(QStringLiteral("CLOSE SECONDARY"));
    lines.add(echo(context));
    return lines.text();
}

// Inputs come from two places, the stored configuration and the connections drawn to this task.
// resolveAppendInputs settles them into one list, which is then mapped to table names.
QString generateAppendCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Append tables"));
    // Connections are stored on the source task, so every task is searched for one that targets
    // this task. The contains test lists a source once even if it is connected twice.
    QStringList connected;
    for (const GenTask &candidate : context.allTasks)
        for (const generator::TaskConnection &connection : candidate.connections)
            if (connection.targetId == task.id && !connected.contains(candidate.id))
                connected.append(candidate.id);
    const AppendInputResolution inputs = resolveAppendInputs(task.inputData, connected);
    QStringList tables;
    for (const QString &id : inputs.inputTaskIds) {
        const GenTask *input = nullptr;
        // An input may be given by id or by name. The first task in list order that fits either
        // way wins, so an earlier task's name can match before a later task's id.
        for (const GenTask &candidate : context.allTasks)
            if (candidate.id == id || candidate.name == id) {
                input = &candidate;
                break;
            }
        // An input that matches no task is left out and the others are still appended.
        if (!input)
            continue;
        const QString table = getAclTableNameForTask(*input);
        if (!table.trimmed().isEmpty())
            tables.append(table);
    }
    if (!tables.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Appending tables: ") + tables.join(QStringLiteral(", ")));
        // Order follows the resolved inputs: tables A and B give "APPEND A B TO T OPEN".
        // SOURCETABLE goes in front of OPEN and adds a column that tells which table each record
        // came from.
        lines.add(QStringLiteral("APPEND ") + tables.join(QLatin1Char(' ')) + QStringLiteral(" TO ") + task.name +
                  (inputs.includeSourceTable ? QStringLiteral(" SOURCETABLE") : QString()) + QStringLiteral(" OPEN"));
    } else {
        lines.add(QStringLiteral("COMMENT No tables specified for append operation"));
    }
    lines.add(echo(context));
    return lines.text();
}

namespace {

// Checks each text of the definition that the caller must keep on one line: name, formula, static
// source field, and the condition and value of each case. A new text property that reaches the ACL
// command has to be added here too.
bool definitionHoldsLineBreak(const FieldDefinition &definition) {
    if (holdsLineBreak(definition.fieldName()) || holdsLineBreak(definition.formula()) ||
        holdsLineBreak(definition.staticSourceField().value_or(QString())))
        return true;
    for (const FieldCondition &condition : definition.conditions())
        if (holdsLineBreak(condition.condition) || holdsLineBreak(condition.value))
            return true;
    return false;
}

} // namespace

// Ends in one of three ways: a hint when the stored text does not parse, an error comment when a
// value holds a line break, or the command itself. The status echo follows in each case, so it
// does not show that a field was created.
QString generateDefineFieldCode(const AclTaskContext &context) {
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Define a calculated field"));
    const std::optional<FieldDefinition> definition = FieldDefinition::fromString(context.task.inputData);
    if (!definition) {
        lines.add(QStringLiteral("COMMENT Missing field name or formula"));
        lines.add(QStringLiteral("COMMENT Please configure the field name and formula in the task settings"));
    } else if (definitionHoldsLineBreak(*definition)) {
        // The command spans several lines of its own; a break inside a value would add a command.
        lines.add(QStringLiteral("COMMENT ERROR: The field definition holds a line break and was not written"));
    } else {
        lines.detail(context, QStringLiteral("COMMENT Creating calculated field: ") + definition->fieldName());
        if (definition->isConditional())
            lines.detail(context, QStringLiteral("COMMENT This is a conditional field with ") +
                                      QString::number(definition->conditions().size()) + QStringLiteral(" conditions"));
        // Added as a block because the command may run over several lines, whereas add is used for
        // single ones.
        lines.addBlock(definition->toAclCode());
    }
    lines.add(echo(context));
    return lines.text();
}

// The first segment lists the key fields and the second the extra fields to carry along. Without
// keys no DUPLICATES command is written.
QString generateDuplicatesCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Identify duplicates"));
    QStringList parts = task.inputData.split(QLatin1Char('|'));
    const qsizetype dr = parts.indexOf(QStringLiteral("DR"));
    // A DR entry in third place or later ends the list, so "ID|NAME|DR|x" keeps ID and NAME. In
    // the first two places the same text is a field list and must stay.
    if (dr >= 2)
        parts = parts.mid(0, dr);
    const QStringList keys = aclListOf(aclSegment(parts, 1));
    const QStringList others = aclListOf(aclSegment(parts, 2));
    if (!keys.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Checking for duplicates on: ") + keys.join(QStringLiteral(", ")));
        if (!others.isEmpty()) {
            lines.detail(context,
                         QStringLiteral("COMMENT Including additional fields: ") + others.join(QStringLiteral(", ")));
            // Keys ID and DAY with the extra field NAME give "DUPLICATES ON ID DAY OTHER NAME
            // PRESORT OPEN TO T.fil". PRESORT is needed because the command finds duplicates among
            // neighbouring records.
            lines.add(QStringLiteral("DUPLICATES ON ") + keys.join(QLatin1Char(' ')) + QStringLiteral(" OTHER ") +
                      others.join(QLatin1Char(' ')) + QStringLiteral(" PRESORT OPEN TO ") + task.name +
                      QStringLiteral(".fil"));
        } else {
            lines.add(QStringLiteral("DUPLICATES ON ") + keys.join(QLatin1Char(' ')) +
                      QStringLiteral(" PRESORT OPEN TO ") + task.name + QStringLiteral(".fil"));
        }
    } else {
        lines.add(QStringLiteral("COMMENT No fields specified for duplicate detection"));
        lines.add(QStringLiteral("COMMENT Please select at least one field to check for duplicates"));
        // Copies the whole table so that a table of the task's name still exists for later steps
        // to open.
        lines.add(QStringLiteral("EXTRACT FIELDS ALL TO ") + task.name + QStringLiteral(" OPEN"));
    }
    lines.add(echo(context));
    return lines.text();
}

namespace {

// Older stored forms of the Sample configuration, rewritten to the current modes.
QStringList _normalizeSampleConfigParts(QStringList parts) {
    const QString mode = parts.value(0).trimmed();
    // The old form keeps the interval at index 2 and the start at index 3; the new one wants start
    // before interval. "Fixed Interval|x|10|5" becomes Systematic Sample with start 5 and interval
    // 10, and a blank start becomes 1.
    if (mode == QLatin1String("Fixed Interval")) {
        const QString start = parts.value(3).trimmed();
        return {QStringLiteral("Systematic Sample"), start.isEmpty() ? QStringLiteral("1") : start,
                parts.value(2).trimmed(), QString()};
    }
    // Row count and seed sit at indexes 6 and 7 of this form. value() gives an empty string for a
    // short list, which the caller then reports as a missing row count.
    if (mode == QLatin1String("Random"))
        return {QStringLiteral("Random Rows"), parts.value(6).trimmed(), parts.value(7).trimmed()};
    // Renamed so that the caller answers with its notice about the removed mode. Index 0 exists,
    // since the mode was just read from it.
    if (mode == QLatin1String("Cell"))
        parts[0] = QStringLiteral("Random Percent");
    return parts;
}

} // namespace

// Normalizes the stored configuration first, so the mode branches below deal with current layouts
// only.
QString generateSampleCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Sample data"));
    const QString configured = task.inputData.trimmed();
    // A blank configuration samples 100 random rows without a seed: "SAMPLE ON RECORD NUMBER 100
    // RECORD TO T OPEN".
    const QStringList parts = _normalizeSampleConfigParts(
        (configured.isEmpty() ? QStringLiteral("Random Rows|100|") : configured).split(QLatin1Char('|')));
    const QString mode = parts.value(0).trimmed();
    // What these hold depends on the mode: count and seed for Random Rows, start and interval for
    // Systematic Sample, and amount field, size and seed for Monetary Unit Sample.
    const QString p2 = parts.value(1).trimmed(), p3 = parts.value(2).trimmed(), p4 = parts.value(3).trimmed();
    lines.detail(context, QStringLiteral("COMMENT Sample configuration:"));
    lines.detail(context, QStringLiteral("COMMENT   Mode: ") + mode);
    const QString target = QStringLiteral(" RECORD TO ") + task.name + QStringLiteral(" OPEN");
    // An empty value or "0" means no seed was chosen and writes no RANDOM clause; "7" gives "
    // RANDOM 7".
    auto seed = [](const QString &value) {
        return value.isEmpty() || value == QLatin1String("0") ? QString() : QStringLiteral(" RANDOM ") + value;
    };
    if (mode == QLatin1String("Random Rows")) {
        if (p2.isEmpty())
            lines.add(QStringLiteral("COMMENT Invalid Random Rows config: row_count is required"));
        else
            lines.add(QStringLiteral("SAMPLE ON RECORD NUMBER ") + p2 + seed(p3) + target);
    } else if (mode == QLatin1String("Systematic Sample")) {
        // The configuration lists start before interval, but the command takes the interval first.
        // Start 5 and interval 10 give "INTERVAL 10 FIXED 5".
        if (p2.isEmpty() || p3.isEmpty())
            lines.add(QStringLiteral("COMMENT Invalid Systematic Sample config: start_row and interval are required"));
        else
            lines.add(QStringLiteral("SAMPLE ON RECORD INTERVAL ") + p3 + QStringLiteral(" FIXED ") + p2 + target);
    } else if (mode == QLatin1String("Monetary Unit Sample")) {
        if (p2.isEmpty() || p3.isEmpty()) {
            lines.add(
                QStringLiteral("COMMENT Invalid Monetary Unit Sample config: amount_field and sample_n are required"));
        } else {
            lines.detail(context, QStringLiteral("COMMENT MUS population sourced from TOTAL1 on ") + p2);
            // TOTAL has to run directly before SAMPLE: it sets the ACL variable TOTAL1, which
            // POPULATION then reads. Another TOTAL between the two would replace that value.
            lines.add(QStringLiteral("TOTAL FIELDS ") + p2);
            lines.add(QStringLiteral("SAMPLE ON ") + p2 + QStringLiteral(" NUMBER ") + p3 +
                      QStringLiteral(" POPULATION TOTAL1") + seed(p4) + target);
        }
    } else if (mode == QLatin1String("Random Percent")) {
        // Writes a notice and no SAMPLE command, so this branch creates no output table.
        lines.add(QStringLiteral("COMMENT Random Percent sampling has been removed. Re-open this task and pick Random "
                                 "Rows or Systematic Sample."));
    } else {
        lines.add(QStringLiteral("COMMENT Unknown or unsupported sampling mode: ") + mode);
    }
    lines.add(echo(context));
    return lines.text();
}

// Writes an ACL loop that turns one record with a delimited field into one record per piece. The
// segments are the field, other fields, delimiter and string delimiter.
QString generateFlattenFileCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Flatten file"));
    const QStringList parts = task.inputData.isEmpty() ? QStringList() : task.inputData.split(QLatin1Char('|'));
    const QString field = aclSegment(parts, 1).trimmed();
    QStringList others;
    for (const QString &entry : aclSegment(parts, 2).split(QLatin1Char(',')))
        if (!entry.isEmpty())
            others.append(entry);
    // An empty segment means the default, a comma here and a double quote for the string
    // delimiter.
    const QString delimiter = aclSegment(parts, 3).isEmpty() ? QStringLiteral(",") : aclSegment(parts, 3);
    const QString qualifier = aclSegment(parts, 4).isEmpty() ? QStringLiteral("\"") : aclSegment(parts, 4);
    if (!field.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Flattening field: ") + field);
        lines.detail(context, QStringLiteral("COMMENT Including other fields: ") + others.join(QStringLiteral(", ")));
        lines.detail(context, QStringLiteral("COMMENT Delimiter: ") + delimiter);
        lines.detail(context, QStringLiteral("COMMENT String Delimiter: ") + qualifier);
        const QString quotedDelimiter = QLatin1Char('"') + delimiter + QLatin1Char('"');
        // ACL allows LOOP only inside a GROUP, which runs the lines below once for each record.
        // That is why v_count is set back to 0 at its top.
        lines.add(QStringLiteral("GROUP"));
        lines.add(QStringLiteral(" v_count = 0"));
        // There is one more piece than there are delimiters: "a,b,c" holds two commas, so v_end is
        // 3. A value without a delimiter gives 1 and is written once.
        lines.add(QStringLiteral(" v_end = occurs(") + field + QLatin1Char(',') + quotedDelimiter +
                  QStringLiteral(") + 1"));
        lines.add(QStringLiteral("   LOOP WHILE v_count < v_end"));
        // Raised before the EXTRACT because SPLIT numbers pieces from 1. With v_end 3 the passes
        // use 1, 2 and 3, and the loop then stops.
        lines.add(QStringLiteral("     v_count =  v_count + 1"));
        lines.add(QStringLiteral("     EXTRACT FIELDS ALL alltrim(SPLIT(") + field + QLatin1Char(',') +
                  quotedDelimiter + QStringLiteral(",v_count)) as \"") + field + QStringLiteral("_Flattened\"  TO ") +
                  task.name);
        lines.add(QStringLiteral("   END"));
        lines.add(QStringLiteral("END"));
        // Opened only after the GROUP has ended; an OPEN inside it would replace the table that is
        // still being read.
        lines.add(QStringLiteral("OPEN ") + task.name);
    } else {
        lines.add(QStringLiteral("COMMENT No field specified for flattening"));
        lines.add(QStringLiteral("COMMENT Please select a field to flatten in the task configuration"));
        lines.add(QStringLiteral("EXTRACT FIELDS ALL TO ") + task.name + QStringLiteral(" OPEN"));
    }
    lines.add(echo(context));
    return lines.text();
}

namespace {

// Holds the settings both export formats share. The raw segments are kept as well because the
// later ones differ: the fourth is the worksheet for Excel but the separator for delimited text.
struct ExportPayload {
    QString base;
    QString fields;
    bool withDateTime = false;
    QStringList parts;
};

// Fills in defaults while reading: an empty name becomes "export" and an empty field list ALL. A
// payload "Report|A,B|datetime" gives base Report, fields "A B" and a file name with date and
// time.
ExportPayload exportPayload(const QString &configuration) {
    ExportPayload payload;
    payload.parts = ExportDataConfig::payloadWithoutFormat(configuration).split(QLatin1Char('|'));
    payload.base = aclSegment(payload.parts, 1).isEmpty() ? QStringLiteral("export") : aclSegment(payload.parts, 1);
    payload.fields =
        aclSegment(payload.parts, 2).isEmpty() ? QStringLiteral("ALL") : spaced(aclSegment(payload.parts, 2));
    payload.withDateTime = aclSegment(payload.parts, 3) == QLatin1String("datetime");
    return payload;
}

// Sets the script variable v_FileName, which the EXPORT command reads as %v_FileName%, so these
// lines must come before that command.
void fileNameLines(AclLines &lines, const AclTaskContext &context, const ExportPayload &payload,
                   const QString &extension) {
    if (context.task.inputData.isEmpty())
        return;
    if (payload.withDateTime) {
        // include keeps only the digits, so a time such as 14:05:09 becomes 140509. Colons and
        // slashes are not allowed in Windows file names.
        lines.add(QStringLiteral("v_time = include(TIME(),\"1234567890\")"));
        lines.add(QStringLiteral("v_date = include(DATE(),\"1234567890\")"));
        // The %v_date% and %v_time% parts are filled in by ACL when the script runs, not here, so
        // each run gets its own file name.
        lines.add(QStringLiteral("v_FileName = ") +
                  _aclQuotedToken(payload.base + QStringLiteral(" on %v_date% at %v_time%") + extension));
    } else {
        lines.add(QStringLiteral("v_FileName = ") + _aclQuotedToken(payload.base + extension));
    }
}

// The worksheet named after the exported table: its last extension removed, anything but ASCII letters
// and digits as "_".
QString _getTableNameForTask(const AclTaskContext &context) {
    // The table is the source task's when there is a source, else that of the export task itself.
    QString table = getAclTableNameForTask(context.source ? *context.source : context.task);
    // Only the last extension goes: "Sales.Q1.fil" becomes "Sales.Q1", and the loop below turns
    // that into "Sales_Q1".
    const qsizetype dot = table.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        table = table.left(dot);
    // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test covers both. The
    // limit of 128 is needed because isDigit also accepts digits of other scripts.
    for (QChar &c : table)
        if (!(c.isDigit() && c.unicode() < 128) && !((c.unicode() | 0x20) >= 'a' && (c.unicode() | 0x20) <= 'z'))
            c = QLatin1Char('_');
    return table;
}

} // namespace

QString generateExportToExcelCode(const AclTaskContext &context) {
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Export Data (Excel)"));
    const ExportPayload payload = exportPayload(context.task.inputData);
    fileNameLines(lines, context, payload, QStringLiteral(".xlsx"));
    QString sheet = aclSegment(payload.parts, 4).trimmed();
    // Any casing of the default sheet name is written in one spelling, so "SHEET1" becomes
    // "Sheet1". A blank name falls through to the table's name.
    if (sheet.compare(QLatin1String("sheet1"), Qt::CaseInsensitive) == 0)
        sheet = QStringLiteral("Sheet1");
    if (sheet.isEmpty())
        sheet = _getTableNameForTask(context);
    lines.add(QStringLiteral("EXPORT FIELDS ") + payload.fields +
              QStringLiteral(" XLSX TO \"%v_FileName%\" WORKSHEET ") + sheet);
    lines.add(echo(context));
    return lines.text();
}

QString generateExportToDelimitedCode(const AclTaskContext &context) {
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Export Data (CSV)"));
    const ExportPayload payload = exportPayload(context.task.inputData);
    fileNameLines(lines, context, payload, QStringLiteral(".del"));
    const QString separator =
        aclSegment(payload.parts, 4).isEmpty() ? QStringLiteral(",") : aclSegment(payload.parts, 4);
    const QString qualifier =
        aclSegment(payload.parts, 5).isEmpty() ? QStringLiteral("\"") : aclSegment(payload.parts, 5);
    // The wrapping quote must differ from the qualifier, or the qualifier would end its own
    // string. A double quote is written as '"', while any other qualifier is wrapped in double
    // quotes.
    const QChar quote = qualifier == QLatin1String("\"") ? QLatin1Char('\'') : QLatin1Char('"');
    lines.add(QStringLiteral("EXPORT FIELDS ") + payload.fields + QStringLiteral(" DELIMITED TO ") + quote +
              QStringLiteral("%v_FileName%") + quote + QStringLiteral(" KEEPTITLE SEPARATOR  ") + quote + separator +
              quote + QStringLiteral(" QUALIFIER  ") + quote + qualifier + quote);
    lines.add(echo(context));
    return lines.text();
}

// Gives the one COMMENT line that stands in for a skipped step. The tail starts as the common
// text, and only cases with a different reason replace it.
QString aclSkipLine(TaskType type) {
    const QString korvelOnly = QStringLiteral(" is Korvel / SQL only in v1 \u2014 skipped for ACL.");
    QString name, tail = korvelOnly;
    switch (type) {
    case TaskType::doScript:
        name = QStringLiteral("Do SCRIPT");
        tail = QStringLiteral(" embedding in ACL flows is disabled for this release \u2014 skipped.");
        break;
    case TaskType::doFlow:
        name = QStringLiteral("Do Flow");
        tail = QStringLiteral(" is Korvel only \u2014 skipped for ACL.");
        break;
    case TaskType::cleanseFields: name = QStringLiteral("Cleanse Fields"); break;
    case TaskType::python: name = QStringLiteral("Python"); break;
    case TaskType::visualization: name = QStringLiteral("Visualization"); break;
    case TaskType::exportToPng: name = QStringLiteral("Export to PNG"); break;
    case TaskType::unpivot: name = QStringLiteral("Unpivot"); break;
    case TaskType::unique: name = QStringLiteral("Unique"); break;
    case TaskType::textToColumns: name = QStringLiteral("Text to Columns"); break;
    case TaskType::findAndReplace: name = QStringLiteral("Find and Replace"); break;
    case TaskType::externalScript: name = QStringLiteral("External Script"); break;
    case TaskType::macroInput:
        name = QStringLiteral("Macro Input");
        tail = QStringLiteral(" is Korvel MacroEdit only \u2014 skipped for ACL.");
        break;
    case TaskType::macroOutput:
        name = QStringLiteral("Macro Output");
        tail = QStringLiteral(" is Korvel MacroEdit only \u2014 skipped for ACL.");
        break;
    case TaskType::macro:
        name = QStringLiteral("Macro");
        tail = QStringLiteral(" is Korvel only \u2014 skipped for ACL.");
        break;
    // A type without a case here still gets a line, made from its member name and the common tail.
    default: name = taskTypeMemberName(type); break;
    }
    return QStringLiteral("COMMENT \"") + name + QLatin1Char('"') + tail;
}

} // namespace kto
