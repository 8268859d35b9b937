#include "alteryx/alteryx_mapped_tool.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_join_mapping.h"
#include "alteryx/alteryx_text_input.h"
#include "model/codecs/comments_stand_in.h"
#include "model/codecs/crosstab_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace kto::alteryx_mapped {

namespace {

namespace cfg = alteryx_config;
namespace maps = alteryx_mappings;
using Kind = AlteryxToolKind;

// The rows a Filter's False output gives: those for which the condition is not true, an empty (NULL) one too.
QString falseBranch(const QString &condition) {
    return condition.isEmpty() ? condition : QStringLiteral("(") + condition + QStringLiteral(") IS NOT TRUE");
}

// Summarize names its columns after their fields: a rename after it gives them the workflow's names.
Follower namesFollower(const QString &taskId, QPointF position, const QList<maps::FieldRename> &renames) {
    AlteryxTask names{taskId + QStringLiteral("_Names"), QStringLiteral("Cleanse Fields"),
                      maps::renameFieldsInput(renames)};
    names.position = position + QPointF(0, kFollowerOffset);
    QStringList pairs;
    for (const maps::FieldRename &rename : renames)
        pairs.append(rename.from + QStringLiteral(" as ") + rename.to);
    return {names, QStringLiteral("The workflow's output names are given by %1 (%2).")
                       .arg(names.id, pairs.join(QStringLiteral(", ")))};
}

// The tool leaves what follows the last column's delimiter in the last column, where the task's split
// gives only the part up to the next one: a definition after it gives that column the rest.
std::optional<Follower> restInLastColumn(const QString &taskId, QPointF position, const TextToColumnsConfig &config) {
    if (!config.isComplete() || config.numColumnsIsVariable())
        return std::nullopt;
    const int count = config.numColumns();
    const QString last = config.effectiveNameRoot() + config.suffix() + QString::number(count);
    const QString delimiter = duckDbSqlStringLiteral(config.delimiter());
    const QString formula = QStringLiteral("NULLIF(TRIM(array_to_string(string_split(CAST(%1 AS VARCHAR), %2)[%3:], "
                                           "%2)), '')")
                                .arg(quoteFieldName(config.sourceField().trimmed()), delimiter)
                                .arg(count);
    AlteryxTask rest{taskId + QStringLiteral("_Rest"), QStringLiteral("Define Field"),
                     FieldDefinition(last, formula).toString()};
    rest.position = position + QPointF(0, kFollowerOffset);
    return Follower{rest, QStringLiteral("%1 gives the last column %2 the rest of each value from its part on, as "
                                         "the tool does.")
                              .arg(rest.id, last)};
}

// The tools whose rows reach the tool, nearest first; of two tools of one id the first stands for it.
QList<const AlteryxToolNode *> upstreamTools(const QList<AlteryxConnection> &connections,
                                             const QList<AlteryxToolNode> &tools, const QString &toolId) {
    if (const UpstreamToolIndexScope *index = UpstreamToolIndexScope::of(connections, tools)) {
        QList<const AlteryxToolNode *> found;
        QStringList frontier{toolId};
        QSet<QString> seen{toolId};
        for (qsizetype next = 0; next < frontier.size(); ++next)
            for (const QString &origin : index->originsOf(frontier.at(next))) {
                if (seen.contains(origin))
                    continue;
                seen.insert(origin);
                frontier.append(origin);
                if (const AlteryxToolNode *tool = index->tool(origin))
                    found.append(tool);
            }
        return found;
    }
    const auto toolById = [&](const QString &id) -> const AlteryxToolNode * {
        const auto found =
            std::find_if(tools.begin(), tools.end(), [&](const AlteryxToolNode &t) { return t.toolId == id; });
        return found == tools.end() ? nullptr : &*found;
    };
    QList<const AlteryxToolNode *> found;
    QStringList frontier{toolId};
    QSet<QString> seen{toolId};
    while (!frontier.isEmpty()) {
        const QString id = frontier.takeFirst();
        for (const AlteryxConnection &connection : connections) {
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

// The value as a field name, as AlteryxFieldSanitize::fieldName makes it: runs of other characters than ASCII
// letters, digits and "_" become one "_", none at the ends, "Field" for none left, "f_" before a digit.
QString fieldNameSql(const QString &value) {
    const QString runs = QStringLiteral("trim(regexp_replace(regexp_replace(trim(CAST((%1) AS VARCHAR)), "
                                        "'[^A-Za-z0-9_]+', '_', 'g'), '_+', '_', 'g'), '_')")
                             .arg(value);
    return QStringLiteral("CASE WHEN (%1) IS NULL THEN NULL WHEN %2 = '' THEN 'Field' WHEN regexp_matches(%2, "
                          "'^[0-9]') THEN concat('f_', %2) ELSE %2 END")
        .arg(value, runs);
}

// The types of the fields the tools before a tool list (`upstream` nearest first), by sanitised name: in the
// file or, for a Text Input, in its own field list.
QHash<QString, QString> listedTypes(const QList<const AlteryxToolNode *> &upstream) {
    QHash<QString, QString> types;
    for (const AlteryxToolNode *tool : upstream) {
        QList<cfg::MetaField> listed = cfg::outputMetaFields(tool->configXml);
        if (alteryx_kinds::mappedKind(*tool) == AlteryxToolKind::textInput) {
            const AlteryxTextInputTable table = parseAlteryxTextInput(*tool);
            for (qsizetype i = 0; i < table.columns.size(); ++i)
                if (!table.types.value(i).isEmpty())
                    listed.append({table.columns.at(i), table.types.at(i)});
        }
        // A Formula's fields have the types it declares.
        if (alteryx_kinds::mappedKind(*tool) == AlteryxToolKind::formula)
            for (const maps::FormulaField &field : maps::parseFormulaFields(tool->configXml))
                if (!field.type.isEmpty())
                    listed.append({field.field, field.type});
        for (const cfg::MetaField &field : listed)
            if (const QString name = AlteryxFieldSanitize::fieldName(field.name); !types.contains(name))
                types.insert(name, field.type);
    }
    return types;
}

// The fields the tools before a tool list, in the file or, for a Text Input, in its own field list.
QStringList listedFieldNames(const QList<const AlteryxToolNode *> &upstream) {
    QStringList names;
    for (const AlteryxToolNode *tool : upstream) {
        QStringList listed;
        for (const cfg::MetaField &field : cfg::outputMetaFields(tool->configXml))
            listed.append(AlteryxFieldSanitize::fieldName(field.name));
        if (alteryx_kinds::mappedKind(*tool) == AlteryxToolKind::textInput)
            listed += parseAlteryxTextInput(*tool).columns;
        for (const QString &name : listed)
            if (!names.contains(name, Qt::CaseInsensitive))
                names.append(name);
    }
    return names;
}

// The arguments of the first call of the function in the expression, as written; none when it has no call.
std::optional<QStringList> callArguments(const QString &expression, const QString &function) {
    static const QRegularExpression open(QStringLiteral("\\b(\\w+)\\s*\\("));
    for (auto it = open.globalMatch(expression); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).compare(function, Qt::CaseInsensitive) != 0)
            continue;
        QStringList arguments{QString()};
        int depth = 0;
        QChar quote;
        for (qsizetype i = match.capturedEnd(); i < expression.size(); ++i) {
            const QChar c = expression.at(i);
            if (!quote.isNull()) {
                quote = c == quote ? QChar() : quote;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'(' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u']') && depth > 0) {
                --depth;
            } else if (c == u')') {
                return arguments;
            } else if (c == u',' && depth == 0) {
                arguments.append(QString());
                continue;
            }
            arguments.last() += c;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Why a function the translation knows is not translated in this expression: an argument that must be written
// as a literal is not (DateTimeAdd's unit from a field). Empty when that is not the reason.
QString literalArgumentMissing(const QStringList &expressions, const QString &function) {
    static const QHash<QString, std::pair<int, QString>> literal{
        {QStringLiteral("datetimeadd"), {2, QStringLiteral("unit")}},
        {QStringLiteral("datetimediff"), {2, QStringLiteral("unit")}},
        {QStringLiteral("datetimeformat"), {1, QStringLiteral("format")}},
        {QStringLiteral("datetimeparse"), {1, QStringLiteral("format")}}};
    const auto wanted = literal.constFind(function.toLower());
    if (wanted == literal.cend())
        return {};
    for (const QString &expression : expressions) {
        const auto arguments = callArguments(expression, function);
        if (!arguments || arguments->size() <= wanted->first)
            continue;
        const QString argument = arguments->at(wanted->first).trimmed();
        if (!argument.startsWith(u'"') && !argument.startsWith(u'\''))
            return QStringLiteral("its function %1, whose %2 %3 is not written as a literal: which %2 it means "
                                  "KTO cannot tell before the run")
                .arg(function, wanted->second, argument);
    }
    return {};
}

// The tool's task becomes a stand-in that stops the run saying why, and its row says so.
void stopMapped(const AlteryxToolNode &tool, Mapped &mapped, const QString &reason) {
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

// A function whose meaning the translation cannot give would compute other values than the tool's: the
// step stops, naming it.
void stopAtUntranslatedFunctions(const AlteryxToolNode &tool, Mapped &mapped, const QString &filterWritten) {
    if (mapped.task.type == QLatin1String("Comments"))
        return;
    QStringList expressions;
    if (mapped.kind == Kind::formula) {
        for (const maps::FormulaField &field : maps::parseFormulaFields(tool.configXml))
            expressions.append(field.expression);
    } else if (mapped.kind == Kind::filter) {
        expressions.append(filterWritten);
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
    QStringList reasons;
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (const QString reason = literalArgumentMissing(expressions, names.at(i)); !reason.isEmpty()) {
            reasons.prepend(reason);
            names.removeAt(i);
        }
    if (!names.isEmpty())
        reasons.prepend((names.size() == 1 ? QStringLiteral("its function ") : QStringLiteral("its functions ")) +
                        names.join(QStringLiteral(", ")) +
                        QStringLiteral(", which KTO does not translate with the workflow's meaning"));
    stopMapped(tool, mapped, reasons.join(QStringLiteral("; ")));
}

// A "+" whose operands are a text and a number, or whose operands' types the workflow does not tell, cannot be
// given as the tool computes it (the engine would stop at it, or add where the tool joins): the step stops,
// naming the expression.
void stopAtUntoldAdditions(const AlteryxToolNode &tool, Mapped &mapped, const QList<maps::Addition> &untold) {
    if (mapped.task.type == QLatin1String("Comments") || untold.isEmpty())
        return;
    const maps::Addition &first = untold.first();
    stopMapped(tool, mapped,
               first.textAndNumber
                   ? QStringLiteral("its expression `%1`, which joins a text and a number with +, as the tool does not")
                         .arg(first.expression.simplified())
                   : QStringLiteral("its expression `%1`, whose operands the workflow does not give as texts or "
                                    "numbers, so whether + joins or adds them cannot be told")
                         .arg(first.expression.simplified()));
}

} // namespace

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

// The text of a stand-in for a part of a tool's work that no task does; the run stops at it, saying why.
QString stoppingStandInText(const AlteryxToolNode &tool, const QString &reason) {
    return kStandInHeader + QStringLiteral("\nToolID: ") + tool.toolId + QStringLiteral("\nPlugin: ") + tool.plugin +
           u'\n' + kStandInReasonKey + u' ' + reason;
}


Mapped buildMapped(const AlteryxToolNode &tool, Kind kind, const QString &taskId, QPointF position,
                   const QList<AlteryxConnection> &connections, const QList<AlteryxToolNode> &tools) {
    Mapped mapped{AlteryxTask{taskId}, kind, {}};
    AlteryxTask &task = mapped.task;
    task.position = position;
    QList<maps::Addition> untold;
    QString filterWritten;
    const auto kinds = [&] { return maps::listedKinds(tool, upstreamTools(connections, tools, tool.toolId)); };
    switch (kind) {
    case Kind::filter: {
        task.type = QStringLiteral("Extract Data");
        const maps::FieldKinds listed = kinds();
        const maps::FilterCondition condition = maps::filterCondition(tool, listed);
        task.filter = condition.sql;
        filterWritten = condition.written;
        untold = AlteryxFieldSanitize::untoldAdditions(condition.written, listed);
        if (condition.stop) {
            stopMapped(tool, mapped, *condition.stop);
            break;
        }
        if (task.filter.isEmpty()) {
            // Without a condition the rows of neither output can be told: the run stops here.
            task.type = QStringLiteral("Comments");
            task.filter.clear();
            task.inputData = stoppingStandInText(tool, QStringLiteral("it names no condition"));
            mapped.attention.append(
                QStringLiteral("Filter condition missing — a run stops at %1 until the condition is set in KTO.")
                    .arg(taskId));
            break;
        }
        if (!AlteryxFieldSanitize::isOneSqlExpression(task.filter))
            mapped.attention.append(QStringLiteral("Filter condition did not translate into one SQL expression — "
                                                   "rewrite it in KTO."));
        if (!anchorUsed(connections, tool.toolId, QStringLiteral("false")))
            break;
        if (!anchorUsed(connections, tool.toolId, QStringLiteral("true"))) {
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
        task.inputData = maps::uniqueInput(tool, connections);
        mapped.toolColumns = QStringList();
        if (anchorUsed(connections, tool.toolId, QStringLiteral("unique")) &&
            anchorUsed(connections, tool.toolId, QStringLiteral("duplicates"))) {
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
        if (auto rest = restInLastColumn(taskId, position, TextToColumnsConfig::parse(task.inputData))) {
            mapped.followers.append(*rest);
            // The rest of a value past the last column's delimiter goes into the last column.
            cfg::noteCarried(QStringLiteral("ErrorHandling"), cfg::kText, {QStringLiteral("Last")});
        }
        break;
    case Kind::sort:
        task.type = QStringLiteral("Sort Data");
        task.inputData = maps::sortInput(tool);
        break;
    case Kind::join:
        task.type = QStringLiteral("Join Table");
        mapped.anchor = QStringLiteral("join");
        // The tool's names for the fields the join keeps, and their order; configured with the join.
        for (const auto &[suffix, type] :
             {std::pair{"_Names", "Cleanse Fields"}, std::pair{"_Fields", "Extract Data"}}) {
            AlteryxTask follower{taskId + QLatin1String(suffix), QLatin1String(type)};
            follower.position = position + QPointF(0, kFollowerOffset * double(mapped.followers.size() + 1));
            mapped.followers.append({follower, QString()});
        }
        // An unjoined output is a join of its side to the other that keeps the rows without a match, and
        // an Extract of those; both are configured once the inputs' tasks are known.
        for (const QString &side : {QStringLiteral("left"), QStringLiteral("right")}) {
            if (!anchorUsed(connections, tool.toolId, side))
                continue;
            const QString suffix = side == QLatin1String("left") ? QStringLiteral("_Left") : QStringLiteral("_Right");
            AlteryxTask match{taskId + suffix + QStringLiteral("_Match"), QStringLiteral("Join Table")};
            match.position = position + QPointF(0, kFollowerOffset * (side == QLatin1String("left") ? 1 : 3));
            AlteryxTask rows{taskId + suffix, QStringLiteral("Extract Data")};
            rows.position = match.position + QPointF(0, kFollowerOffset);
            mapped.anchors.append({match, QString()});
            mapped.anchors.append({rows, side});
        }
        break;
    case Kind::findReplace: {
        task.type = QStringLiteral("Find and Replace");
        std::optional<QString> stop;
        task.inputData = maps::findReplaceConfigFromXml(tool.configXml, &stop).encode();
        if (stop)
            stopMapped(tool, mapped, *stop);
        break;
    }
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
        // How many rows the expressions may reach is what their own references give.
        cfg::noteRead(QStringLiteral("NumRows"));
        task.type = QStringLiteral("Define Field");
        std::optional<QString> stop;
        task.inputData =
            maps::multiRowFormulaInput(tool, mapped.attention, stop, upstreamTools(connections, tools, tool.toolId));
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
        const QStringList entries = maps::formulaInputs(tool, mapped.attention, kinds(), &untold);
        task.inputData = entries.first();
        for (qsizetype i = 1; i < entries.size(); ++i) {
            AlteryxTask next{taskId + u'_' + QString::number(i + 1), task.type, entries.at(i)};
            next.position = position + QPointF(0, kFollowerOffset * double(i));
            mapped.followers.append({next, QString()});
        }
        // A Define Field puts the field it computes last, where the tool keeps a field it overwrites in its
        // place: an Extract after them gives the tool's order.
        QStringList existing = listedFieldNames(upstreamTools(connections, tools, tool.toolId));
        QStringList added;
        bool overwrites = false;
        for (const maps::FormulaField &field : maps::parseFormulaFields(tool.configXml)) {
            const QString name = AlteryxFieldSanitize::fieldName(field.field);
            const bool there = existing.contains(name, Qt::CaseInsensitive);
            overwrites = overwrites || there;
            if (!there) {
                existing.append(name);
                added.append(name);
            }
        }
        if (overwrites) {
            AlteryxTask order{taskId + QStringLiteral("_Order"), QStringLiteral("Extract Data")};
            order.position = position + QPointF(0, kFollowerOffset * double(entries.size()));
            mapped.followers.append({order, QString()});
            mapped.addedFields = added;
        }
        break;
    }
    case Kind::cleanseMacro: {
        task.type = QStringLiteral("Cleanse Fields");
        std::optional<QString> stop;
        task.inputData =
            maps::cleanseMacroInput(tool, listedTypes(upstreamTools(connections, tools, tool.toolId)), &stop);
        if (stop)
            stopMapped(tool, mapped, *stop);
        break;
    }
    case Kind::select: {
        task.type = QStringLiteral("Cleanse Fields");
        task.inputData = maps::selectInput(tool);
        mapped.selection = maps::selectOrder(tool.configXml);
        // A text the tool stores at a size is cut to it, field by field, before the order is given.
        for (const auto &[field, size] : maps::selectCuts(tool.configXml)) {
            AlteryxTask cut{taskId + QStringLiteral("_Size_") + field, QStringLiteral("Define Field"),
                            maps::cutFieldEntry(field, size)};
            cut.position = position + QPointF(0, kFollowerOffset * double(mapped.followers.size() + 1));
            mapped.followers.append(
                {cut, QStringLiteral("%1 cuts %2 to its size of %3 characters.").arg(cut.id, field).arg(size)});
        }
        // The fields the tool gives, in its order, without those it drops; listed once the input is known.
        AlteryxTask fields{taskId + QStringLiteral("_Fields"), QStringLiteral("Extract Data")};
        fields.position = position + QPointF(0, kFollowerOffset * double(mapped.followers.size() + 1));
        mapped.followers.append({fields, QString()});
        break;
    }
    case Kind::crossTab: {
        task.type = QStringLiteral("Crosstab");
        task.inputData = maps::crossTabInput(tool);
        // The size of a field the tool makes is that of a Concat method's text alone; a number's is its type's.
        if (const QList<CrosstabAggSpec> specs = CrosstabConfig::parse(task.inputData).valueSpecs();
            specs.isEmpty() || specs.first().method() != CrosstabAggMethod::concat)
            cfg::noteRead(QStringLiteral("FieldSize"));
        task.outputFields = cfg::aclFieldsFromMetaInfo(cfg::metaInfoFields(tool.configXml));
        // The tool names each column after its header value as a field is named ("Q 1" gives Q_1): the header
        // values are made so on a copy of the input, which leaves the input as it is for other steps.
        const QStringList headers = CrosstabConfig::parse(task.inputData).columnFields();
        if (headers.size() != 1 || headers.first().trimmed().isEmpty())
            break;
        const QString header = headers.first().trimmed();
        AlteryxTask copy{taskId + QStringLiteral("_Input"), QStringLiteral("Extract Data")};
        copy.position = position - QPointF(0, 2 * kFollowerOffset);
        // Two values that give one name would be summed into one column: the step stops, naming them.
        const QString value = quoteFieldName(header);
        const QString name = fieldNameSql(value);
        const QString same = QStringLiteral(" OVER (PARTITION BY ") + name + u')';
        const QString formula =
            QStringLiteral("CASE WHEN count(DISTINCT %1)%2 > 1 THEN error(concat('The values \"', min(%1)%2, "
                           "'\" and \"', max(%1)%2, '\" of %3 both name the column ', %4, ' of the Cross Tab, "
                           "whose columns would then be one: make them differ before this step.')) ELSE %4 END")
                .arg(value, same, header, name);
        AlteryxTask names{taskId + QStringLiteral("_Headers"), QStringLiteral("Define Field"),
                          FieldDefinition(header, formula).toString()};
        names.position = position - QPointF(0, kFollowerOffset);
        mapped.preceders = {{copy, QString()},
                            {names, QStringLiteral("%1 names the columns after the values of %2 as the tool does, "
                                                   "on %3, a copy of the input.")
                                        .arg(names.id, header, copy.id)}};
        break;
    }
    case Kind::textInput: return {maps::textInputTask(tool, taskId, position), kind, {}};
    case Kind::fileOutput: return {maps::outputDataTask(tool, taskId, position), kind, {}};
    }
    stopAtUntranslatedFunctions(tool, mapped, filterWritten);
    stopAtUntoldAdditions(tool, mapped, untold);
    return mapped;
}

namespace {

thread_local UpstreamToolIndexScope *innermostUpstreamScope = nullptr;

} // namespace

UpstreamToolIndexScope::UpstreamToolIndexScope(const QList<AlteryxConnection> &connections,
                                               const QList<AlteryxToolNode> &tools)
    : connectionData_(connections.constData()), connectionCount_(connections.size()), toolData_(tools.constData()),
      toolCount_(tools.size()), outer_(innermostUpstreamScope) {
    for (const AlteryxConnection &connection : connections)
        origins_[connection.destinationToolId].append(connection.originToolId);
    for (const AlteryxToolNode &tool : tools)
        if (!tools_.contains(tool.toolId))
            tools_.insert(tool.toolId, &tool);
    innermostUpstreamScope = this;
}

UpstreamToolIndexScope::~UpstreamToolIndexScope() { innermostUpstreamScope = outer_; }

const UpstreamToolIndexScope *UpstreamToolIndexScope::of(const QList<AlteryxConnection> &connections,
                                                         const QList<AlteryxToolNode> &tools) {
    for (const UpstreamToolIndexScope *scope = innermostUpstreamScope; scope; scope = scope->outer_)
        if (scope->connectionData_ == connections.constData() && scope->connectionCount_ == connections.size() &&
            scope->toolData_ == tools.constData() && scope->toolCount_ == tools.size())
            return scope;
    return nullptr;
}

} // namespace kto::alteryx_mapped
