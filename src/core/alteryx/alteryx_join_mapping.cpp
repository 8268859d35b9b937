#include "alteryx/alteryx_join_mapping.h"

#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "model/codecs/join_table_config.h"
#include "propagation/output_field_names.h"

#include <QSet>

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

QString sanitized(const std::optional<QString> &text) {
    return AlteryxFieldSanitize::fieldName(text.value_or(QString()).trimmed());
}

QStringList joinInfoFields(const std::optional<QString> &config, const QString &side) {
    QStringList fields;
    const auto tree = cfg::treeOf(config);
    if (!tree)
        return fields;
    for (const cfg::Element *info : tree->elements(QStringLiteral("JoinInfo")))
        if (info->attribute(QStringLiteral("connection")).value_or(QString()).compare(side, Qt::CaseInsensitive) == 0) {
            for (const cfg::Element *field : info->elements(QStringLiteral("Field")))
                if (const auto name = field->attribute(QStringLiteral("field")); name && !name->isEmpty())
                    fields.append(AlteryxFieldSanitize::fieldName(*name));
            break;
        }
    return fields;
}

// One field of a Join's own Select: its side ("left" or "right"), its input's name for it, and what the
// tool does with it.
struct JoinSelectField {
    QString side;
    QString field;
    bool selected = true;
    QString rename;
};

struct JoinSelectList {
    QList<JoinSelectField> listed;
    std::optional<qsizetype> unlistedAt; // where the fields it does not list go; none when it drops them
    bool orderChanged = false;
};

// The files name a field of either side with its input's prefix (field="Right_Name" input="Right_").
JoinSelectList joinSelectList(const std::optional<QString> &config) {
    JoinSelectList list;
    list.orderChanged = cfg::flagTrue(config, QStringLiteral("OrderChanged"));
    bool unknownListed = false;
    for (const QHash<QString, QString> &attributes :
         cfg::elementAttributes(config, QStringLiteral("SelectField"),
                                {QStringLiteral("field"), QStringLiteral("selected"), QStringLiteral("rename"),
                                 QStringLiteral("input")})) {
        const QString field = attributes.value(QStringLiteral("field"));
        const bool selected =
            attributes.value(QStringLiteral("selected")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        if (field.isEmpty())
            continue;
        if (field == QLatin1String("*Unknown")) {
            unknownListed = true;
            if (selected)
                list.unlistedAt = list.listed.size();
            continue;
        }
        const QString input = attributes.value(QStringLiteral("input")).toLower();
        const bool right = input.startsWith(QLatin1String("right")) ||
                           (input.isEmpty() && field.startsWith(QLatin1String("Right_"), Qt::CaseInsensitive));
        const QString prefix = right ? QStringLiteral("Right_") : QStringLiteral("Left_");
        const QString name = field.startsWith(prefix, Qt::CaseInsensitive) ? field.mid(prefix.size()) : field;
        list.listed.append({right ? QStringLiteral("right") : QStringLiteral("left"),
                            AlteryxFieldSanitize::fieldName(name), selected,
                            AlteryxFieldSanitize::decodeXmlEntities(attributes.value(QStringLiteral("rename")))});
    }
    if (!unknownListed)
        list.unlistedAt = list.listed.size();
    return list;
}

// The task of the last connection into the tool at the anchor.
QString lastOriginAt(const QList<AlteryxConnection> &connections, const OriginTask &originTask, const QString &toolId,
                     const QString &anchor) {
    QString origin;
    for (const AlteryxConnection &connection : connections)
        if (connection.destinationToolId == toolId && connection.destinationPort.trimmed().toLower() == anchor)
            origin = originTask(connection);
    return origin;
}

// Positions of the last connections into the task from the two sources (-1 when missing).
std::pair<int, int> lastPositions(const Json &connections, const QString &target, const QString &first,
                                  const QString &second) {
    int a = -1;
    int b = -1;
    for (int i = 0; i < static_cast<int>(connections.size()); ++i) {
        if (jsonString(connections[i], "targetTaskId") != target)
            continue;
        const QString source = jsonString(connections[i], "sourceTaskId");
        if (source == first)
            a = i;
        if (source == second)
            b = i;
    }
    return {a, b};
}

// A Find Replace field, written as <FieldFind>Name</FieldFind> or, in other versions, under another
// element name with the field as its text or its field (value, name) attribute.
QString findReplaceField(const std::optional<QString> &config, const QStringList &tags) {
    for (const QString &tag : tags) {
        if (const auto text = cfg::tagText(config, tag); text && !text->trimmed().isEmpty())
            return sanitized(text);
        for (const QHash<QString, QString> &element : cfg::elementAttributes(
                 config, tag, {QStringLiteral("field"), QStringLiteral("value"), QStringLiteral("name")}))
            for (const char *attribute : {"field", "value", "name"})
                if (const QString field = element.value(QLatin1String(attribute)).trimmed(); !field.isEmpty())
                    return sanitized(field);
    }
    return sanitized(std::nullopt);
}

} // namespace

// The JoinInfo blocks' fields, else the pairs of JoinField elements, which name the left and the right field
// in one element.
std::pair<QStringList, QStringList> joinKeys(const std::optional<QString> &config) {
    std::pair<QStringList, QStringList> keys{joinInfoFields(config, QStringLiteral("Left")),
                                             joinInfoFields(config, QStringLiteral("Right"))};
    if (!keys.first.isEmpty() || !keys.second.isEmpty())
        return keys;
    for (const QHash<QString, QString> &pair : cfg::elementAttributes(
             config, QStringLiteral("JoinField"), {QStringLiteral("leftfield"), QStringLiteral("rightfield")})) {
        const QString left = pair.value(QStringLiteral("leftfield")).trimmed();
        const QString right = pair.value(QStringLiteral("rightfield")).trimmed();
        if (left.isEmpty() || right.isEmpty())
            continue;
        keys.first.append(AlteryxFieldSanitize::fieldName(left));
        keys.second.append(AlteryxFieldSanitize::fieldName(right));
    }
    return keys;
}

bool joinsByRecordPosition(const std::optional<QString> &config) {
    if (const auto tree = cfg::treeOf(config))
        for (const cfg::Element *element : tree->elements())
            if (const auto value = element->attribute(QStringLiteral("joinByRecordPos"));
                value &&
                (value->trimmed().toLower() == QLatin1String("true") || value->trimmed() == QLatin1String("1")))
                return true;
    return cfg::flagTrue(config, QStringLiteral("JoinByRecordPos"));
}

FindReplaceConfig findReplaceConfigFromXml(const std::optional<QString> &config, std::optional<QString> *stop) {
    QStringList append;
    // Written as <ReplaceAppendFields> or as <AppendFields>, each listing its fields.
    const auto tree = cfg::treeOf(config);
    for (const char *tag : {"ReplaceAppendFields", "AppendFields"})
        if (const cfg::Element *block = tree ? tree->element(QLatin1String(tag)) : nullptr)
            for (const QHash<QString, QString> &field :
                 cfg::elementAttributes(block, QStringLiteral("Field"), {QStringLiteral("field")}))
                if (const QString name =
                        AlteryxFieldSanitize::fieldName(field.value(QStringLiteral("field")).trimmed());
                    field.contains(QStringLiteral("field")) && !append.contains(name))
                    append.append(name);
    const QString replaceWith =
        findReplaceField(config, {QStringLiteral("ReplaceFoundField"), QStringLiteral("ReplaceField")});
    // A file that does not write its mode tells it by what it names: fields to append, or a field to replace
    // the found text with. Naming both, which it does cannot be told.
    const QString written = cfg::tagText(config, QStringLiteral("ReplaceMode")).value_or(QString()).trimmed();
    const bool replacing = cfg::tagText(config, QStringLiteral("ReplaceFoundField")).has_value() ||
                           cfg::tagText(config, QStringLiteral("ReplaceField")).has_value() ||
                           !cfg::elementAttributes(config, QStringLiteral("ReplaceFoundField")).isEmpty() ||
                           !cfg::elementAttributes(config, QStringLiteral("ReplaceField")).isEmpty();
    FindReplaceReplaceMode mode = fromAlteryxReplaceMode(written);
    if (written.isEmpty() && !append.isEmpty()) {
        if (replacing && stop)
            *stop = QStringLiteral("its mode, which it does not write while it names both a field to replace with "
                                   "(%1) and fields to append (%2): whether it replaces or appends cannot be told")
                        .arg(replaceWith, append.join(QStringLiteral(", ")));
        mode = FindReplaceReplaceMode::append;
    }
    // In Replace mode the fields to append belong to the other mode, which the file keeps.
    if (mode == FindReplaceReplaceMode::replaceText)
        append.clear();
    return FindReplaceConfig(
        {}, {}, findReplaceField(config, {QStringLiteral("FieldFind"), QStringLiteral("TargetField")}),
        findReplaceField(config, {QStringLiteral("FieldSearch"), QStringLiteral("FindField")}),
        fromAlteryxFindMode(cfg::tagText(config, QStringLiteral("FindMode")).value_or(QString())),
        cfg::flagTrue(config, QStringLiteral("NoCase")), cfg::flagTrue(config, QStringLiteral("MatchWholeWord")), mode,
        replaceWith, cfg::flagTrue(config, QStringLiteral("ReplaceMultipleFound")), append);
}

QString joinInputTask(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                      const AlteryxToolNode &join, const QString &anchor) {
    return lastOriginAt(connections, originTask, join.toolId, anchor);
}

UnmatchedSideJoin unmatchedSideJoin(const QString &sideTask, const QString &otherTask, const QStringList &sideKeys,
                                    const QStringList &otherKeys, const QStringList &sideFields) {
    const QString otherKey = otherKeys.value(0);
    return {JoinTableConfig(sideKeys.join(u','), otherKeys.join(u','), QStringLiteral("LEFT"), sideTask, otherTask,
                            sideFields.join(u','), otherKey)
                .serialize(),
            joinSecondaryOutputName(otherKey, sideFields)};
}

JoinOutput joinOutput(const std::optional<QString> &config, const QStringList &leftFields,
                      const QStringList &rightFields) {
    const JoinSelectList list = joinSelectList(config);
    const auto fieldsOf = [&](const QString &side) -> const QStringList & {
        return side == QLatin1String("left") ? leftFields : rightFields;
    };
    const auto listedAs = [&](const QString &side, const QString &field) -> const JoinSelectField * {
        for (const JoinSelectField &entry : list.listed)
            if (entry.side == side && entry.field.compare(field, Qt::CaseInsensitive) == 0)
                return &entry;
        return nullptr;
    };
    struct Kept {
        QString side;
        QString field;
        QString name; // the tool's
        bool listed;
    };
    QList<Kept> kept; // in the tool's default order: the left input's fields, then the right's
    for (const QString &side : {QStringLiteral("left"), QStringLiteral("right")})
        for (const QString &field : fieldsOf(side)) {
            const JoinSelectField *entry = listedAs(side, field);
            if (entry ? !entry->selected : !list.unlistedAt)
                continue;
            const QString rename = entry ? entry->rename.trimmed() : QString();
            kept.append({side, field, rename.isEmpty() ? QString() : AlteryxFieldSanitize::fieldName(rename),
                         entry != nullptr});
        }
    // A name both inputs have takes the Right_ prefix on the right; a left name a right field then has takes
    // Left_.
    QStringList rightNames;
    for (Kept &field : kept)
        if (field.side == QLatin1String("right")) {
            if (field.name.isEmpty())
                field.name = leftFields.contains(field.field, Qt::CaseInsensitive)
                                 ? QStringLiteral("Right_") + field.field
                                 : field.field;
            rightNames.append(field.name);
        }
    for (Kept &field : kept)
        if (field.side == QLatin1String("left") && field.name.isEmpty())
            field.name = rightNames.contains(field.field, Qt::CaseInsensitive) ? QStringLiteral("Left_") + field.field
                                                                               : field.field;

    JoinOutput output;
    for (const Kept &field : kept)
        (field.side == QLatin1String("left") ? output.left : output.right).append(field.field);
    // A side that keeps none is joined whole (an empty list joins every field) and its fields left out after.
    if (output.left.isEmpty())
        output.left = leftFields;
    if (output.right.isEmpty())
        output.right = rightFields;
    QStringList taken; // the names out of the join, as its task gives them
    QHash<QString, QString> joined;
    for (const QString &field : output.left) {
        taken.append(field);
        joined.insert(QStringLiteral("left\n") + field, field);
    }
    for (const QString &field : output.right) {
        const QString name = joinSecondaryOutputName(field, taken);
        taken.append(name);
        joined.insert(QStringLiteral("right\n") + field, name);
    }

    // Where the author moved fields, the list's order, the fields it does not list at its *Unknown.
    QList<Kept> ordered;
    if (list.orderChanged) {
        const auto addUnlisted = [&] {
            for (const Kept &field : kept)
                if (!field.listed)
                    ordered.append(field);
        };
        for (qsizetype i = 0; i < list.listed.size(); ++i) {
            if (list.unlistedAt == i)
                addUnlisted();
            for (const Kept &field : kept)
                if (field.listed && field.side == list.listed.at(i).side &&
                    field.field.compare(list.listed.at(i).field, Qt::CaseInsensitive) == 0)
                    ordered.append(field);
        }
        if (list.unlistedAt == list.listed.size())
            addUnlisted();
    } else {
        ordered = kept;
    }
    for (const Kept &field : ordered) {
        const QString name = joined.value(field.side + u'\n' + field.field);
        if (name != field.name)
            output.renames.append({name, field.name, {}, name});
        output.order.append(field.name);
    }
    return output;
}

QString buildJoinInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                           const AlteryxToolNode &join, const JoinOutput &output) {
    const QString primary = joinInputTask(connections, originTask, join, QStringLiteral("left"));
    const QString secondary = joinInputTask(connections, originTask, join, QStringLiteral("right"));
    // Joined by record position, the n-th row of one side meets the n-th of the other: their row numbers.
    const auto [leftKeys, rightKeys] =
        joinsByRecordPosition(join.configXml)
            ? std::pair{QStringList{QStringLiteral("rowid")}, QStringList{QStringLiteral("rowid")}}
            : joinKeys(join.configXml);
    return JoinTableConfig(leftKeys.join(u','), rightKeys.join(u','), QStringLiteral("INNER"), primary, secondary,
                           output.left.join(u','), output.right.join(u','))
        .serialize();
}

QString buildFindReplaceInputData(const QList<AlteryxConnection> &connections, const OriginTask &originTask,
                                  const AlteryxToolNode &findReplace) {
    QString findTask;
    QString replaceTask;
    for (const AlteryxConnection &connection : connections) {
        const QString origin = connection.destinationToolId == findReplace.toolId ? originTask(connection) : QString();
        if (origin.isEmpty())
            continue;
        const QString anchor = connection.destinationPort.trimmed().toLower();
        if (anchor == QStringLiteral("targets") || anchor == QStringLiteral("find") || anchor == QStringLiteral("f"))
            findTask = origin;
        else if (anchor == QStringLiteral("source") || anchor == QStringLiteral("replace") ||
                 anchor == QStringLiteral("r"))
            replaceTask = origin;
    }
    return findReplaceConfigFromXml(findReplace.configXml).copyWith(findTask, replaceTask).encode();
}

void orderJoinConnectionsLeftBeforeRight(const Json &tasks, Json &flowConnections) {
    for (const Json &task : tasks) {
        const QString id = jsonString(task, "id");
        if (jsonString(task, "type") != QStringLiteral("Join Table") || id.isEmpty())
            continue;
        const auto config = JoinTableConfig::parse(jsonString(task, "inputData"));
        if (!config || config->primaryTaskId().isEmpty() || config->secondaryTaskId().isEmpty())
            continue;
        const auto [primary, secondary] =
            lastPositions(flowConnections, id, config->primaryTaskId(), config->secondaryTaskId());
        if (primary < 0 || secondary < 0 || primary <= secondary)
            continue;
        const Json moved = flowConnections[primary];
        flowConnections.erase(flowConnections.begin() + primary);
        flowConnections.insert(flowConnections.begin() + secondary, moved);
    }
}

void orderFindReplaceConnectionsFBeforeR(const Json &tasks, Json &flowConnections) {
    for (const Json &task : tasks) {
        const QString id = jsonString(task, "id");
        if (jsonString(task, "type") != QStringLiteral("Find and Replace") || id.isEmpty())
            continue;
        const FindReplaceConfig config = FindReplaceConfig::parse(jsonString(task, "inputData"));
        if (config.findTaskId().isEmpty() || config.replaceTaskId().isEmpty())
            continue;
        const auto [find, replace] = lastPositions(flowConnections, id, config.findTaskId(), config.replaceTaskId());
        if (find < 0 || replace < 0 || find < replace)
            continue;
        const Json moved = flowConnections[find];
        flowConnections.erase(flowConnections.begin() + find);
        auto before = std::find_if(flowConnections.begin(), flowConnections.end(), [&](const Json &connection) {
            return jsonString(connection, "targetTaskId") == id &&
                   jsonString(connection, "sourceTaskId") == config.replaceTaskId();
        });
        flowConnections.insert(before == flowConnections.end() ? flowConnections.begin() : before, moved);
    }
}

} // namespace kto::alteryx_mappings
