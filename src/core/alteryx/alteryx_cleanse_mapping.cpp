#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "model/codecs/cleanse_field_type.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/flexible_date_parse.h"
#include "text/sql_quoting.h"

#include <QRegularExpression>
#include <QHash>

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

bool isOneOf(const QString &value, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *word) { return value == QLatin1String(word); });
}

QString alteryxTypeToAcl(const QString &type) {
    const QString t = type.trimmed().toLower();
    if (t.contains(QStringLiteral("int")))
        return QStringLiteral("INTEGER");
    if (t.contains(QStringLiteral("double")) || t.contains(QStringLiteral("float")) ||
        t == QStringLiteral("fixeddecimal"))
        return QStringLiteral("DOUBLE");
    if (t.contains(QStringLiteral("bool")))
        return QStringLiteral("LOGICAL");
    if (t == QStringLiteral("date"))
        return QStringLiteral("DATE");
    if (t.contains(QStringLiteral("date")) || t.contains(QStringLiteral("time")))
        return QStringLiteral("DATETIME");
    return QStringLiteral("ASCII");
}

QString selectTypeToCleanse(const QString &type) {
    const QString t = type.trimmed().toLower();
    if (isOneOf(t, {"string", "v_string", "v_wstring", "wstring", "varchar"}))
        return QStringLiteral("VARCHAR");
    if (isOneOf(t, {"bool", "boolean"}))
        return QStringLiteral("BOOLEAN");
    if (t == QStringLiteral("int64"))
        return QStringLiteral("BIGINT");
    if (isOneOf(t, {"byte", "int16", "int32", "int"}))
        return QStringLiteral("INTEGER");
    if (isOneOf(t, {"float", "double"}))
        return QStringLiteral("DOUBLE");
    if (isOneOf(t, {"fixeddecimal", "decimal", "numeric"}))
        return QStringLiteral("DECIMAL");
    if (t == QStringLiteral("date"))
        return QStringLiteral("DATE");
    if (isOneOf(t, {"datetime", "time"}))
        return QStringLiteral("TIMESTAMP");
    return normalizeAclTypeToCleanseType(alteryxTypeToAcl(type));
}

CleanseFieldAction convertAction(const QString &base) {
    const bool dated = base == QStringLiteral("DATE") || base == QStringLiteral("TIMESTAMP");
    Json params = Json::object();
    params["conversionMode"] = dated ? "flexibleDate" : "tryCast";
    params["targetType"] = Json{{"type", toStd(base)}};
    if (dated)
        params["dateParse"] = FlexibleDateParseSpec().toJson();
    return CleanseFieldAction(QStringLiteral("convertType"), true, params);
}

QStringList cleanseListBoxFields(const std::optional<QString> &value) {
    if (!value || value->trimmed().isEmpty())
        return {};
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList names;
    auto it = quoted.globalMatch(*value);
    while (it.hasNext())
        names.append(AlteryxFieldSanitize::fieldName(it.next().captured(1)));
    if (names.isEmpty())
        for (const QString &part : value->split(u','))
            names.append(AlteryxFieldSanitize::fieldName(part.trimmed()));
    names.removeAll(QString());
    return names;
}

QString caseMode(const std::optional<QString> &value) {
    const QString mode = value.value_or(QStringLiteral("upper")).toLower().trimmed();
    return isOneOf(mode, {"upper", "lower", "title"}) ? mode : QStringLiteral("upper");
}

} // namespace

SelectFields parseSelectFields(const std::optional<QString> &config) {
    SelectFields fields;
    const auto tree = cfg::treeOf(config);
    if (!tree)
        return fields;
    // A field's description is shown beside it in the tool's window: look-only.
    cfg::noteRead(QStringLiteral("SelectField"), QStringLiteral("description"));
    for (const cfg::Element *element : tree->elements(QStringLiteral("SelectField"))) {
        const auto field = element->attribute(QStringLiteral("field"));
        if (!field || *field == QStringLiteral("*Unknown"))
            continue;
        if (element->attribute(QStringLiteral("selected"))
                .value_or(QString())
                .compare(QLatin1String("True"), Qt::CaseInsensitive) != 0) {
            fields.deselected.append(*field);
            element->markRead(); // what it would do with a field it drops is no setting
            continue;
        }
        SelectEntry entry{*field, element->attribute(QStringLiteral("rename")), std::nullopt,
                          element->attribute(QStringLiteral("type"))};
        bool ok = false;
        const int size = element->attribute(QStringLiteral("size")).value_or(QString()).toInt(&ok);
        if (ok)
            entry.size = size;
        fields.selected.append(entry);
    }
    return fields;
}

std::optional<int> textSizeOf(const QString &type, const QString &size) {
    if (!isOneOf(type.trimmed().toLower(), {"string", "v_string", "v_wstring", "wstring"}))
        return std::nullopt;
    bool ok = false;
    const int characters = size.trimmed().toInt(&ok);
    return ok && characters > 0 ? std::optional(characters) : std::nullopt;
}

QString cutToSize(const QString &value, int size) {
    return QStringLiteral("LEFT(CAST((%1) AS VARCHAR), %2)").arg(value).arg(size);
}

QString cutFieldEntry(const QString &field, int size) {
    return FieldDefinition(field, cutToSize(quoteFieldName(field), size)).toString();
}

QList<std::pair<QString, int>> selectCuts(const std::optional<QString> &config) {
    QList<std::pair<QString, int>> cuts;
    for (const SelectEntry &entry : parseSelectFields(config).selected)
        if (const auto size =
                textSizeOf(entry.type.value_or(QString()), entry.size ? QString::number(*entry.size) : QString()))
            cuts.append({AlteryxFieldSanitize::fieldName(
                             entry.rename && !entry.rename->trimmed().isEmpty() ? *entry.rename : entry.field),
                         *size});
    return cuts;
}

SelectOrder selectOrder(const std::optional<QString> &config) {
    // The list is the tool's output order whether or not its author moved a field.
    cfg::noteRead(QStringLiteral("OrderChanged"));
    SelectOrder order;
    bool unknownListed = false;
    const auto tree = cfg::treeOf(config);
    for (const cfg::Element *element :
         tree ? tree->elements(QStringLiteral("SelectField")) : QList<const cfg::Element *>()) {
        const auto field = element->attribute(QStringLiteral("field"));
        if (!field)
            continue;
        const bool selected = element->attribute(QStringLiteral("selected"))
                                  .value_or(QString())
                                  .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        if (*field == QStringLiteral("*Unknown")) {
            unknownListed = true;
            if (selected)
                order.unlistedAt = order.names.size();
            continue;
        }
        const QString source = AlteryxFieldSanitize::fieldName(*field);
        order.listed.append(source);
        if (!selected) {
            order.dropped.append(source);
            element->markRead();
            continue;
        }
        const auto rename = element->attribute(QStringLiteral("rename"));
        order.names.append(rename && !rename->trimmed().isEmpty() ? AlteryxFieldSanitize::fieldName(*rename) : source);
    }
    // Without its own entry the fields it does not list come after those it does, as the tool adds them.
    if (!unknownListed)
        order.unlistedAt = order.names.size();
    return order;
}

QString selectInput(const AlteryxToolNode &tool) {
    QList<CleanseFieldConfig> listed;
    for (const SelectEntry &entry : parseSelectFields(tool.configXml).selected) {
        const QString source = AlteryxFieldSanitize::fieldName(entry.field);
        const QString output = entry.rename && !entry.rename->trimmed().isEmpty()
                                   ? AlteryxFieldSanitize::fieldName(*entry.rename)
                                   : source;
        const QString type = entry.type.value_or(QString()).trimmed();
        if (type.isEmpty()) {
            if (output != source)
                listed.append(CleanseFieldConfig(source, output));
            continue;
        }
        const QString target = selectTypeToCleanse(type);
        const QString base = CleanseFieldType::baseType(target);
        const bool decimal = base == QStringLiteral("DECIMAL");
        listed.append(CleanseFieldConfig(source, output, target,
                                         decimal ? std::optional<int>(entry.size.value_or(18)) : std::nullopt,
                                         decimal ? std::optional<int>(2) : std::nullopt, {convertAction(base)}));
    }
    return CleanseFieldsConfig(2, listed).serialize();
}

QString renameFieldsInput(const QList<FieldRename> &renames) {
    QList<CleanseFieldConfig> listed;
    for (const FieldRename &rename : renames)
        listed.append(rename.type.isEmpty() ? CleanseFieldConfig(rename.from, rename.to)
                                            : CleanseFieldConfig(rename.from, rename.to, rename.type));
    return CleanseFieldsConfig(2, listed).serialize();
}

QString selectNote(const AlteryxToolNode &tool) {
    const SelectFields fields = parseSelectFields(tool.configXml);
    QStringList parts{QStringLiteral("Select → Cleanse Fields.")};
    QStringList casts;
    for (const SelectEntry &entry : fields.selected)
        if (entry.type && !entry.type->trimmed().isEmpty())
            casts.append(entry.field + QStringLiteral("→") + *entry.type);
    if (!casts.isEmpty())
        parts.append(QStringLiteral("Casts: ") + casts.join(QStringLiteral(", ")) + u'.');
    return parts.join(u' ');
}

QString cleanseMacroInput(const AlteryxToolNode &tool, const QHash<QString, QString> &typesBefore,
                          std::optional<QString> *stop) {
    const auto on = [&](const char *box) { return cfg::valueIsTrue(tool.configXml, QLatin1String(box)); };
    // The macro keeps its fields' types: those it lists, else those the tools before it give.
    QHash<QString, QString> types = typesBefore;
    for (const cfg::MetaField &field : cfg::metaInfoFields(tool.configXml))
        types.insert(AlteryxFieldSanitize::fieldName(field.name), field.type);
    const QString mode = caseMode(cfg::valueNamed(tool.configXml, QStringLiteral("Drop Down (81)")));
    const bool textNulls = on("Check Box (117)");
    const bool numericNulls = on("Check Box (58)");

    QList<CleanseFieldConfig> fields;
    for (const QString &name : cleanseListBoxFields(cfg::valueNamed(tool.configXml, QStringLiteral("List Box (11)")))) {
        const bool typed = types.contains(name);
        // Whether an empty value becomes 0 or stays empty is the field's type's to say.
        if (!typed && numericNulls && stop && !stop->has_value())
            *stop = QStringLiteral("its numeric nulls to 0 for %1, whose type (a number or a text) the workflow does "
                                   "not list")
                        .arg(name);
        // An Int64 keeps its range: as INTEGER a larger value would not read and become 0.
        const QString t = !typed ? QStringLiteral("VARCHAR")
                          : types.value(name).trimmed().compare(u"int64", Qt::CaseInsensitive) == 0
                              ? QStringLiteral("BIGINT")
                              : normalizeAclTypeToCleanseType(alteryxTypeToAcl(types.value(name)));
        const QString base = CleanseFieldType::baseType(t);
        const bool numeric = isOneOf(base, {"INTEGER", "BIGINT", "DECIMAL", "DOUBLE"});
        const bool text = base == QStringLiteral("VARCHAR");
        QList<CleanseFieldAction> actions;
        // A number that arrives as text (a blank cell among them) is read as the number the tool holds first,
        // so that the empty ones become 0 instead of failing on the text.
        if (numericNulls && numeric)
            actions.append(convertAction(base));
        if ((textNulls && text) || (numericNulls && numeric) || (!typed && (textNulls || numericNulls)))
            actions.append(
                CleanseFieldAction(QStringLiteral("replaceNull"), true, Json{{"replacementMode", "defaultForType"}}));
        const std::pair<const char *, const char *> simple[] = {{"Check Box (84)", "trim"},
                                                                {"Check Box (15)", "normalizeWhitespace"},
                                                                {"Check Box (70)", "removeAllWhitespace"},
                                                                {"Check Box (109)", "removeLetters"},
                                                                {"Check Box (122)", "removeNumbers"},
                                                                {"Check Box (53)", "removePunctuation"}};
        for (const auto &[box, action] : simple)
            if (on(box))
                actions.append(CleanseFieldAction(QLatin1String(action)));
        if (on("Check Box (77)"))
            actions.append(CleanseFieldAction(QStringLiteral("changeCase"), true, Json{{"caseMode", toStd(mode)}}));
        fields.append(CleanseFieldConfig(name, name, t, std::nullopt, std::nullopt, actions));
    }
    return CleanseFieldsConfig(2, fields, on("Check Box (128)"), on("Check Box (129)")).serialize();
}

} // namespace kto::alteryx_mappings
