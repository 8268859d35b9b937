#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "model/codecs/summarize_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

QStringList sanitizedNonEmpty(const QStringList &names) {
    QStringList result;
    for (const QString &name : names)
        if (const QString safe = AlteryxFieldSanitize::fieldName(name.trimmed()); !safe.isEmpty())
            result.append(safe);
    return result;
}

QString firstTagText(const AlteryxToolNode &tool, const QStringList &tags) {
    for (const QString &tag : tags)
        if (QString text = cfg::tagText(tool.configXml, tag).value_or(QString()).trimmed(); !text.isEmpty())
            return text;
    return {};
}

UniqueMode uniqueModeFromOutgoingPorts(const QString &toolId, const QList<AlteryxConnection> &connections) {
    bool unique = false;
    bool duplicates = false;
    for (const AlteryxConnection &connection : connections) {
        if (connection.originToolId != toolId)
            continue;
        const QString port = connection.originPort.trimmed().toLower();
        unique = unique || port == QStringLiteral("unique") || port == QStringLiteral("u");
        duplicates = duplicates || port == QStringLiteral("duplicates") || port == QStringLiteral("duplicate") ||
                     port == QStringLiteral("d");
    }
    if (unique != duplicates)
        return unique ? UniqueMode::uniqueOnly : UniqueMode::duplicatesOnly;
    return UniqueMode::all;
}

QString delimiterToLiteral(QString delimiter) {
    delimiter.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    delimiter.replace(QStringLiteral("\\s"), QStringLiteral(" "));
    delimiter.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return delimiter;
}

QString sanitizeOutputRoot(const QString &root) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression leading(QStringLiteral("^_+"));
    QString result = root.trimmed();
    result.replace(unsafe, QStringLiteral("_"));
    result.replace(underscores, QStringLiteral("_"));
    result.remove(leading);
    return result;
}

} // namespace

QString filterExpression(const AlteryxToolNode &tool) {
    const auto expression = cfg::tagText(tool.configXml, QStringLiteral("Expression"));
    return AlteryxFieldSanitize::expressionToDuckDb(expression.value_or(tool.annotation));
}

QString sortInput(const AlteryxToolNode &tool) {
    QStringList items;
    // Written as <SortInfo><Field field= order=/> or as <SortFields><SortField field= order=/>. A plain Field
    // counts only with an order, since the field list of the tool's MetaInfo uses that name too.
    QList<QHash<QString, QString>> fields = cfg::elementAttributes(tool.configXml, QStringLiteral("SortField"));
    for (const QHash<QString, QString> &field : cfg::elementAttributes(tool.configXml, QStringLiteral("Field")))
        if (field.contains(QStringLiteral("order")))
            fields.append(field);
    for (const QHash<QString, QString> &field : fields) {
        const QString name = field.value(QStringLiteral("field")).trimmed();
        if (name.isEmpty())
            continue;
        const bool descending = field.value(QStringLiteral("order")).toLower().startsWith(QStringLiteral("desc"));
        items.append(AlteryxFieldSanitize::fieldName(name) +
                     (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    }
    // The annotation is a label ("Sort", "by date"), not a field list: taken for keys it fails the run.
    if (!items.isEmpty())
        return items.join(u',');
    return QStringLiteral("Imported from Alteryx Sort — configure fields in KTO.");
}

QString uniqueInput(const AlteryxToolNode &tool, const QList<AlteryxConnection> &connections) {
    const QStringList keys =
        sanitizedNonEmpty(cfg::firstGroups(tool.configXml, QStringLiteral("<Field\\s+field=\"([^\"]+)\"")));
    return UniqueConfig(keys, uniqueModeFromOutgoingPorts(tool.toolId, connections)).encode();
}

namespace {

// The Alteryx actions Summarize computes alike, with the method word its configuration stores. Count (of
// every record), First and Last (of an order Summarize does not keep) and the rest have no equal.
std::optional<QString> summarizeMethodWord(const QString &action) {
    const QString lower = action.toLower();
    if (lower == QLatin1String("sum"))
        return QString(); // a bare field name is a sum
    if (lower == QLatin1String("avg"))
        return QStringLiteral("avg");
    if (lower == QLatin1String("min") || lower == QLatin1String("max"))
        return lower;
    if (lower == QLatin1String("countnonnull"))
        return QStringLiteral("count");
    return std::nullopt;
}

// The type of the column an aggregate gives; empty where it is the input field's own (Min, Max).
QString summarizeColumnType(const CrosstabAggSpec &spec) {
    switch (spec.method()) {
    case CrosstabAggMethod::count: return QStringLiteral("BIGINT");
    case CrosstabAggMethod::sum:
    case CrosstabAggMethod::avg: return QStringLiteral("DOUBLE");
    case CrosstabAggMethod::concat: return QStringLiteral("VARCHAR");
    default: return {};
    }
}

} // namespace

SummarizeMapping summarizeMapping(const AlteryxToolNode &tool, AttentionNotes &attention) {
    QStringList groups;
    QList<CrosstabAggSpec> values;
    QStringList valueTokens;
    QList<FieldRename> groupRenames;
    QList<std::pair<qsizetype, QString>> valueRenames; // value position, the workflow's name
    QStringList lost;
    for (const QHash<QString, QString> &entry :
         cfg::elementAttributes(tool.configXml, QStringLiteral("SummarizeField"))) {
        const QString field = entry.value(QStringLiteral("field")).trimmed();
        if (field.isEmpty())
            continue;
        const QString name = AlteryxFieldSanitize::fieldName(field);
        const QString action = entry.value(QStringLiteral("action")).trimmed();
        const QString rename = entry.value(QStringLiteral("rename")).trimmed();
        // Without a rename the workflow's own default name is unknown here, so the column keeps Summarize's.
        const QString outputName = rename.isEmpty() ? QString() : AlteryxFieldSanitize::fieldName(rename);
        const std::optional<QString> method = summarizeMethodWord(action);
        if (action.compare(QStringLiteral("GroupBy"), Qt::CaseInsensitive) == 0) {
            groups.append(name);
            if (!outputName.isEmpty() && outputName != name)
                groupRenames.append({name, outputName, {}, name});
        } else if (method) {
            valueTokens.append(method->isEmpty() ? name : name + u':' + *method);
            values.append(CrosstabAggSpec::parseToken(valueTokens.last()));
            if (!outputName.isEmpty())
                valueRenames.append({values.size() - 1, outputName});
        } else {
            lost.append(QStringLiteral("%1 (%2)").arg(field, action));
        }
    }
    if (!lost.isEmpty())
        attention.append(QStringLiteral("Not mapped: ") + lost.join(QStringLiteral(", ")) +
                         QStringLiteral(" — add them in KTO."));
    // Summarize without a group field passes its rows through rather than totalling them.
    if (groups.isEmpty() && !values.isEmpty())
        attention.append(QStringLiteral("The workflow totals the whole input without a Group By field, which "
                                        "Summarize does not compute (it passes the rows through) — add a group field "
                                        "or compute the totals in KTO."));
    // Summarize names its value columns after their fields (or field and method when a field is taken
    // twice); the workflow's names are given back by a rename after it.
    SummarizeMapping mapping;
    mapping.renames = groupRenames;
    const QStringList columns = SummarizeConfig(groups, values, {}, false).valueOutputNames();
    for (const auto &[at, outputName] : valueRenames)
        if (columns.value(at) != outputName)
            mapping.renames.append(
                {columns.value(at), outputName, summarizeColumnType(values.at(at)), values.at(at).fieldName()});
    mapping.inputData = groups.join(u',') + u'|' + valueTokens.join(u',') + QStringLiteral("||0");
    return mapping;
}

QString unionInput(const AlteryxToolNode &tool) {
    const QString mode =
        cfg::tagText(tool.configXml, QStringLiteral("AutoResetMode")).value_or(QStringLiteral("ByName"));
    if (!tool.annotation.isEmpty())
        return QStringLiteral("Alteryx Union (%1): %2").arg(mode, tool.annotation);
    return QStringLiteral("Imported from Alteryx Union (%1) — review inputs in KTO.").arg(mode);
}

QString textToColumnsInput(const AlteryxToolNode &tool) {
    QString source = cfg::tagText(tool.configXml, QStringLiteral("Field")).value_or(QString()).trimmed();
    if (source.isEmpty())
        source = cfg::attr(tool.configXml, QStringLiteral("Field"), QStringLiteral("field")).value_or(QString());
    source = AlteryxFieldSanitize::fieldName(source);

    QString delimiter = firstTagText(tool, {QStringLiteral("Delimiters"), QStringLiteral("Delimiter")});
    delimiter = delimiterToLiteral(delimiter.isEmpty() ? QStringLiteral(",") : delimiter);
    const TextToColumnsDelimiterPreset preset = TextToColumnsConfig::presetForDelimiter(delimiter);
    const QString custom = preset == TextToColumnsDelimiterPreset::custom ? delimiter : QString();

    bool ok = false;
    int count =
        firstTagText(tool, {QStringLiteral("NumFields"), QStringLiteral("NumCols"), QStringLiteral("NumberOfColumns")})
            .toInt(&ok);
    count = ok ? std::clamp(count, 1, 20) : 3;

    const QString root = sanitizeOutputRoot(
        firstTagText(tool, {QStringLiteral("Root"), QStringLiteral("RootName"), QStringLiteral("OutputRoot")}));
    QString nameRoot;
    QString suffix;
    const bool rootIsSource = root.isEmpty() || root == source;
    if (!rootIsSource && !source.isEmpty() && root.startsWith(source))
        suffix = root.mid(source.size());
    else if (!rootIsSource)
        nameRoot = root;
    return TextToColumnsConfig(source, suffix, preset, custom, QString::number(count), nameRoot).encode();
}

bool textToColumnsSplitToRows(const AlteryxToolNode &tool) {
    if (cfg::firstGroup(tool.configXml, QStringLiteral("<SplitToRows[^>]*\\bvalue\\s*=\\s*\"(True|true|1)\"")))
        return true;
    const QString text =
        cfg::tagText(tool.configXml, QStringLiteral("SplitToRows")).value_or(QString()).trimmed().toLower();
    return text == QStringLiteral("true") || text == QStringLiteral("1");
}

} // namespace kto::alteryx_mappings
