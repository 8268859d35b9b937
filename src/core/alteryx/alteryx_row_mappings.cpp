#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_functions.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "model/codecs/sort_data_config.h"
#include "model/codecs/summarize_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "text/sql_text.h"

#include <QRegularExpression>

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

// The first of the elements' settings, written as their text or as their value attribute.
QString settingText(const AlteryxToolNode &tool, const QStringList &tags) {
    if (QString text = firstTagText(tool, tags); !text.isEmpty())
        return text;
    for (const QString &tag : tags)
        if (QString value = cfg::attr(tool.configXml, tag, QStringLiteral("value")).value_or(QString());
            !value.isEmpty())
            return AlteryxFieldSanitize::decodeXmlEntities(value);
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

namespace {

// A Filter's simple mode: a field, an operator and, for a comparison, a value; as the tool reads them, an
// empty value differs from every value ("!=" keeps it) and compares neither less nor greater.
FilterCondition simpleCondition(const AlteryxToolNode &tool) {
    // The operands' date settings (a period, a range) belong to the operators of dates, which stop below.
    for (const char *dates : {"DateType", "PeriodDate", "PeriodType", "PeriodCount", "StartDate", "EndDate"})
        cfg::noteRead(QLatin1String(dates));
    // What the custom mode held, which this mode does not use.
    cfg::noteRead(QStringLiteral("Expression"));
    const QString op = cfg::tagText(tool.configXml, QStringLiteral("Operator")).value_or(QString()).trimmed();
    const QString name = cfg::tagText(tool.configXml, QStringLiteral("Field")).value_or(QString()).trimmed();
    const QString operand = cfg::tagText(tool.configXml, QStringLiteral("Operand")).value_or(QString());
    FilterCondition condition;
    if (name.isEmpty()) {
        condition.stop = QStringLiteral("its simple condition, which names no field");
        return condition;
    }
    const QString field = AlteryxFieldSanitize::expressionToDuckDb(u'[' + name + u']');
    const QString value = duckDbSqlStringLiteral(operand);
    const QString word = op.toLower();
    static const QSet<QString> comparisons{QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="),
                                           QStringLiteral(">"), QStringLiteral(">=")};
    const QString comparison = word == QLatin1String("==") ? QStringLiteral("=")
                               : word == QLatin1String("!=") || word == QLatin1String("<>")
                                   ? QStringLiteral("IS DISTINCT FROM")
                               : comparisons.contains(word) ? op
                                                            : QString();
    if (!comparison.isEmpty()) {
        condition.sql = field + u' ' + comparison + u' ' + value;
        // Ignoring the time of a date-time compares its date with the value's. Where the workflow does not list
        // the field's type, a value that reads as a date-time is taken for one.
        const QString ignoreTime = cfg::tagText(tool.configXml, QStringLiteral("IgnoreTimeInDateTime"))
                                       .value_or(QString())
                                       .trimmed()
                                       .toLower();
        if (ignoreTime == QLatin1String("true") || ignoreTime == QLatin1String("1")) {
            const auto dateOf = [](const QString &sql) {
                return QStringLiteral("CAST(TRY_CAST(CAST((%1) AS VARCHAR) AS TIMESTAMP) AS DATE)").arg(sql);
            };
            const QString onDates = dateOf(field) + u' ' + comparison + u' ' + dateOf(value);
            std::optional<QString> type;
            for (const cfg::MetaField &listed : cfg::outputMetaFields(tool.configXml))
                if (AlteryxFieldSanitize::fieldName(listed.name) == AlteryxFieldSanitize::fieldName(name))
                    type = listed.type.toLower();
            if (!type)
                condition.sql = QStringLiteral("CASE WHEN %1 IS NOT NULL THEN %2 ELSE %3 END")
                                    .arg(dateOf(field), onDates, condition.sql);
            else if (type->contains(QLatin1String("datetime")))
                condition.sql = onDates;
        }
    } else if (word == QLatin1String("contains"))
        condition.sql = AlteryxFunctions::toSql(QStringLiteral("Contains"), {field, value}).value_or(QString());
    else if (word == QLatin1String("isnull"))
        condition.sql = QStringLiteral("(%1) IS NULL").arg(field);
    else if (word == QLatin1String("isnotnull"))
        condition.sql = QStringLiteral("(%1) IS NOT NULL").arg(field);
    else if (word == QLatin1String("isempty"))
        condition.sql = QStringLiteral("((%1) IS NULL OR CAST((%1) AS VARCHAR) = '')").arg(field);
    else if (word == QLatin1String("isnotempty"))
        condition.sql = QStringLiteral("((%1) IS NOT NULL AND CAST((%1) AS VARCHAR) != '')").arg(field);
    else if (word == QLatin1String("istrue"))
        condition.sql = QStringLiteral("TRY_CAST((%1) AS BOOLEAN)").arg(field);
    else if (word == QLatin1String("isfalse"))
        condition.sql = QStringLiteral("NOT TRY_CAST((%1) AS BOOLEAN)").arg(field);
    if (condition.sql.isEmpty())
        condition.stop = QStringLiteral("its simple condition's operator %1, which KTO does not give").arg(op);
    // Only a comparison has a time to ignore.
    if (comparison.isEmpty())
        cfg::noteRead(QStringLiteral("IgnoreTimeInDateTime"));
    return condition;
}

} // namespace

FilterCondition filterCondition(const AlteryxToolNode &tool, const FieldKinds &kinds) {
    const QString mode = cfg::tagText(tool.configXml, QStringLiteral("Mode")).value_or(QString()).trimmed();
    if (mode.compare(QLatin1String("Simple"), Qt::CaseInsensitive) == 0)
        return simpleCondition(tool);
    const auto expression = cfg::tagText(tool.configXml, QStringLiteral("Expression"));
    // The custom mode's expression is the condition; the simple mode's parts, kept from before, are not used.
    if (expression) {
        cfg::noteRead(QStringLiteral("Mode"));
        cfg::noteRead(QStringLiteral("Simple"));
    } else if (mode.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
        // A custom condition left empty is none; the annotation, a label, is none either.
        return {};
    } else {
        cfg::unnoteRead(QStringLiteral("Mode"), cfg::kText);
    }
    const QString written = expression.value_or(tool.annotation);
    return {AlteryxFieldSanitize::expressionToDuckDb(written, kinds), written, std::nullopt};
}

QString sortInput(const AlteryxToolNode &tool) {
    // Written as <SortInfo><Field field= order=/> or as <SortFields><SortField field= order=/>. A plain Field
    // counts only with an order, since the field list of the tool's MetaInfo uses that name too.
    const QStringList read{QStringLiteral("field"), QStringLiteral("order")};
    QList<QHash<QString, QString>> fields = cfg::elementAttributes(tool.configXml, QStringLiteral("SortField"), read);
    for (const QHash<QString, QString> &field : cfg::elementAttributes(tool.configXml, QStringLiteral("Field"), read))
        if (field.contains(QStringLiteral("order")))
            fields.append(field);
    // 1033 is the dictionary order of US English, 0 the order of the characters' codes; another locale's
    // dictionary order is not given.
    cfg::noteCarried(QStringLiteral("SortInfo"), QStringLiteral("locale"),
                     {QStringLiteral("0"), QStringLiteral("1033")});
    const QList<QHash<QString, QString>> infos = cfg::elementAttributes(tool.configXml, QStringLiteral("SortInfo"));
    const bool dictionary = std::any_of(infos.begin(), infos.end(), [](const QHash<QString, QString> &info) {
        return info.value(QStringLiteral("locale")).trimmed() == QLatin1String("1033");
    });
    QList<SortDataEntry> entries;
    for (const QHash<QString, QString> &field : fields) {
        const QString name = field.value(QStringLiteral("field")).trimmed();
        if (name.isEmpty())
            continue;
        const bool descending = field.value(QStringLiteral("order")).toLower().startsWith(QStringLiteral("desc"));
        // The tool ranks an empty value below every other, of any type.
        entries.append({AlteryxFieldSanitize::fieldName(name),
                        descending ? QStringLiteral("DESC") : QStringLiteral("ASC"), dictionary, true});
    }
    // The annotation is a label ("Sort", "by date"), not a field list: taken for keys it fails the run.
    if (!entries.isEmpty())
        return SortDataConfig(entries).encode();
    return QStringLiteral("Imported from Alteryx Sort — configure fields in KTO.");
}

QString uniqueInput(const AlteryxToolNode &tool, const QList<AlteryxConnection> &connections) {
    QStringList keys;
    for (const QHash<QString, QString> &field :
         cfg::elementAttributes(tool.configXml, QStringLiteral("Field"), {QStringLiteral("field")}))
        keys.append(field.value(QStringLiteral("field")));
    keys = sanitizedNonEmpty(keys);
    // The tool gives each output's records in the order they came in.
    return UniqueConfig(keys, uniqueModeFromOutgoingPorts(tool.toolId, connections), true).encode();
}

namespace {

// The text of a setting written inside one summarized field, as an element's value attribute or its text,
// untrimmed (a separator may be a blank); none when the field has no such setting.
std::optional<QString> fieldSetting(const cfg::Element *field, const QString &tag) {
    const cfg::Element *setting = field->element(tag);
    if (!setting)
        return std::nullopt;
    if (auto value = setting->attribute(QStringLiteral("value")))
        return value;
    return setting->untrimmedText();
}

// The Summarize value of an Alteryx action on a field; none, with the reason, where Summarize has no equal.
std::optional<CrosstabAggSpec> summarizeSpec(const QString &name, const QString &action, const cfg::Element *content,
                                             QString &reason) {
    using M = CrosstabAggMethod;
    static const QHash<QString, M> plain{
        {QStringLiteral("sum"), M::sum},
        {QStringLiteral("avg"), M::avg},
        {QStringLiteral("min"), M::min},
        {QStringLiteral("max"), M::max},
        {QStringLiteral("count"), M::countAll},
        {QStringLiteral("countnonnull"), M::count},
        {QStringLiteral("countdistinct"), M::countDistinct},
        {QStringLiteral("countdistinctnonnull"), M::countDistinctNonNull},
        {QStringLiteral("countnull"), M::countNull},
        {QStringLiteral("countblank"), M::countBlank},
        {QStringLiteral("countnonblank"), M::countNonBlank},
        {QStringLiteral("first"), M::first},
        {QStringLiteral("last"), M::last},
        {QStringLiteral("median"), M::median},
        {QStringLiteral("mode"), M::mode},
        {QStringLiteral("longest"), M::longest},
        {QStringLiteral("shortest"), M::shortest},
        {QStringLiteral("stddev"), M::stdDev},
        {QStringLiteral("variance"), M::variance},
    };
    const QString lower = action.toLower();
    if (plain.contains(lower))
        return CrosstabAggSpec(name, plain.value(lower));
    if (lower == QLatin1String("concat") || lower == QLatin1String("concatenate")) {
        for (const QString &edge : {QStringLiteral("Concat_Start"), QStringLiteral("Concat_End")})
            if (!fieldSetting(content, edge).value_or(QString()).isEmpty()) {
                reason = QStringLiteral("with a text before or after the values");
                return std::nullopt;
            }
        return CrosstabAggSpec(name, M::concat, fieldSetting(content, QStringLiteral("Separator")).value_or(","));
    }
    if (lower == QLatin1String("percentile")) {
        bool ok = false;
        const double percent =
            fieldSetting(content, QStringLiteral("Percentile")).value_or(QString()).trimmed().toDouble(&ok);
        if (ok && percent >= 0 && percent <= 100)
            return CrosstabAggSpec(name, M::percentile, QStringLiteral(","), percent);
        reason = QStringLiteral("without a percentage between 0 and 100");
        return std::nullopt;
    }
    reason = QStringLiteral("which KTO does not compute");
    return std::nullopt;
}

// The type of the column an aggregate gives; empty where it is the input field's own (Min, Max, First ...).
QString summarizeColumnType(const CrosstabAggSpec &spec) {
    using M = CrosstabAggMethod;
    switch (spec.method()) {
    case M::count:
    case M::countAll:
    case M::countDistinct:
    case M::countDistinctNonNull:
    case M::countNull:
    case M::countBlank:
    case M::countNonBlank: return QStringLiteral("BIGINT");
    case M::sum:
    case M::avg:
    case M::median:
    case M::percentile:
    case M::stdDev:
    case M::variance: return QStringLiteral("DOUBLE");
    case M::concat: return QStringLiteral("VARCHAR");
    default: return {};
    }
}

// Each summarized field's attributes and its element, which holds the settings written inside it.
QList<std::pair<QHash<QString, QString>, const cfg::Element *>> summarizeFieldElements(const cfg::Element *tree) {
    QList<std::pair<QHash<QString, QString>, const cfg::Element *>> elements;
    if (!tree)
        return elements;
    for (const cfg::Element *element : tree->elements(QStringLiteral("SummarizeField"))) {
        QHash<QString, QString> attributes;
        for (const char *read : {"field", "action", "rename"})
            if (const auto value = element->attribute(QLatin1String(read)))
                attributes.insert(QLatin1String(read), *value);
        elements.append({attributes, element});
    }
    return elements;
}

} // namespace

SummarizeMapping summarizeMapping(const AlteryxToolNode &tool) {
    QStringList groups;
    QList<CrosstabAggSpec> values;
    QList<FieldRename> groupRenames;
    QList<std::pair<qsizetype, QString>> valueRenames; // value position, the workflow's name
    QList<std::pair<qsizetype, QString>> order;        // value position (-1 for a group) and name, as listed
    SummarizeMapping mapping;
    const auto tree = cfg::treeOf(tool.configXml);
    for (const auto &[entry, content] : summarizeFieldElements(tree.get())) {
        const QString field = entry.value(QStringLiteral("field")).trimmed();
        if (field.isEmpty())
            continue;
        const QString name = AlteryxFieldSanitize::fieldName(field);
        const QString action = entry.value(QStringLiteral("action")).trimmed();
        const QString rename = entry.value(QStringLiteral("rename")).trimmed();
        // Without a rename the workflow's own default name is unknown here, so the column keeps Summarize's.
        const QString outputName = rename.isEmpty() ? QString() : AlteryxFieldSanitize::fieldName(rename);
        if (action.compare(QStringLiteral("GroupBy"), Qt::CaseInsensitive) == 0) {
            groups.append(name);
            order.append({-1, outputName.isEmpty() ? name : outputName});
            if (!outputName.isEmpty() && outputName != name)
                groupRenames.append({name, outputName, {}, name});
            continue;
        }
        QString reason;
        if (const auto spec = summarizeSpec(name, action, content, reason)) {
            values.append(*spec);
            order.append({values.size() - 1, outputName});
            if (!outputName.isEmpty())
                valueRenames.append({values.size() - 1, outputName});
        } else {
            mapping.notComputed.append(QStringLiteral("%1 of %2 %3").arg(action, field, reason));
        }
    }
    // Summarize names its value columns after their fields (or field and method when a field is taken
    // twice); the workflow's names are given back by a rename after it.
    mapping.renames = groupRenames;
    const QStringList columns = SummarizeConfig(groups, values, {}, false).valueOutputNames();
    for (const auto &[at, outputName] : valueRenames)
        if (columns.value(at) != outputName)
            mapping.renames.append(
                {columns.value(at), outputName, summarizeColumnType(values.at(at)), values.at(at).fieldName()});
    mapping.groups = groups;
    for (const auto &[at, outputName] : order)
        mapping.columns.append(at < 0 || !outputName.isEmpty() ? outputName : columns.value(at));
    // The plain form (bare names for sums) where every value reads in it; tokens with a separator or a
    // percentage are kept apart by ";".
    QStringList tokens;
    bool plainForm = true;
    for (const CrosstabAggSpec &spec : values) {
        tokens.append(spec.method() == CrosstabAggMethod::sum ? spec.fieldName() : spec.encode());
        plainForm = plainForm && tokens.last().count(u':') < 2;
    }
    // The tool gives its groups sorted by the group fields, not in the order they first appear.
    mapping.inputData = groups.join(u',') + u'|' + tokens.join(plainForm ? u',' : u';') +
                        (groups.isEmpty() ? QStringLiteral("||0") : QStringLiteral("||1"));
    return mapping;
}

QString unionInput(const AlteryxToolNode &tool) {
    // Append lines its inputs up by name, as the tool's ByName mode does; another mode is not carried. What
    // the tool does when the inputs' fields differ only decides whether it warns.
    const QString lineUp = cfg::tagText(tool.configXml, QStringLiteral("Mode")).value_or(QStringLiteral("ByName"));
    if (lineUp.trimmed().compare(QLatin1String("ByName"), Qt::CaseInsensitive) != 0)
        cfg::unnoteRead(QStringLiteral("Mode"));
    cfg::noteRead(QStringLiteral("ByName_ErrorMode"));
    cfg::noteRead(QStringLiteral("ByPos_ErrorMode"));
    // Append gives every field of its inputs, as the ByName mode's output of all fields does.
    cfg::noteCarried(QStringLiteral("ByName_OutputMode"), cfg::kText, {QStringLiteral("All")});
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

    // The tool's own files spell it Delimeters and give it as a value; each of its characters splits.
    QString delimiter =
        settingText(tool, {QStringLiteral("Delimeters"), QStringLiteral("Delimiters"), QStringLiteral("Delimiter")});
    delimiter = delimiterToLiteral(delimiter.isEmpty() ? QStringLiteral(",") : delimiter);
    if (delimiter.size() > 1)
        for (const char *tag : {"Delimeters", "Delimiters", "Delimiter"})
            cfg::unnoteRead(QLatin1String(tag)); // one task splits at one delimiter, not at any of several
    const TextToColumnsDelimiterPreset preset = TextToColumnsConfig::presetForDelimiter(delimiter);
    const QString custom = preset == TextToColumnsDelimiterPreset::custom ? delimiter : QString();

    bool ok = false;
    int count =
        settingText(tool, {QStringLiteral("NumFields"), QStringLiteral("NumCols"), QStringLiteral("NumberOfColumns")})
            .toInt(&ok);
    // A task gives at most 20 columns; the tool's own count beyond that is not carried.
    if (ok && count > 20)
        for (const char *tag : {"NumFields", "NumCols", "NumberOfColumns"})
            cfg::unnoteRead(QLatin1String(tag));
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

} // namespace kto::alteryx_mappings
