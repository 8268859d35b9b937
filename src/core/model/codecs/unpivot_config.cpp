#include "model/codecs/unpivot_config.h"

#include "model/codecs/config_text.h"

#include <QSet>

namespace kto {

QString unpivotTypeCategory(const QString &type) {
    const QString t = type.trimmed().toLower();
    const auto has = [&t](const char *part) { return t.contains(QLatin1String(part)); };
    const auto is = [&t](std::initializer_list<const char *> words) { return isOneOf(t, words); };
    if (t.isEmpty())
        return QStringLiteral("Unknown");
    if ((has("date") && has("time")) || t == QLatin1String("timestamp"))
        return QStringLiteral("Datetime");
    if (has("date"))
        return QStringLiteral("Date");
    if (has("logic") || is({"boolean", "bool"}))
        return QStringLiteral("Logical");
    if (has("num") || is({"print", "money", "real", "number"}) || has("int") || has("double") || has("float") ||
        has("decimal") || has("dec"))
        return QStringLiteral("Numeric");
    if (has("char") || has("string") || has("text") || t == QLatin1String("ascii"))
        return QStringLiteral("Character");
    return type.trimmed();
}

UnpivotConfig::UnpivotConfig(QStringList detailFields, QStringList unpivotFields, QString attributeColumn,
                             QString valueColumn, bool skipNulls, bool presort)
    : detailFields_(std::move(detailFields)), unpivotFields_(std::move(unpivotFields)),
      attributeColumn_(std::move(attributeColumn)), valueColumn_(std::move(valueColumn)), skipNulls_(skipNulls),
      presort_(presort) {}

UnpivotConfig UnpivotConfig::parse(const QString &text) {
    if (text.isEmpty())
        return {};
    const QStringList s = text.split(QLatin1Char('|'));
    return UnpivotConfig(splitCommaList(s.value(0)), splitCommaList(s.value(1)), s.value(2).trimmed(),
                         s.value(3).trimmed(), s.size() <= 4 || flagOnUnlessOff(s[4]),
                         s.size() <= 5 || flagOnUnlessOff(s[5]));
}

QString UnpivotConfig::encode() const {
    return QStringList{detailFields_.join(QLatin1Char(',')),
                       unpivotFields_.join(QLatin1Char(',')),
                       attributeColumn_.trimmed(),
                       valueColumn_.trimmed(),
                       flagText(skipNulls_),
                       flagText(presort_)}
        .join(QLatin1Char('|'));
}

bool UnpivotConfig::isComplete() const {
    const QString attribute = attributeColumn_.trimmed();
    const QString value = valueColumn_.trimmed();
    return !detailFields_.isEmpty() && !unpivotFields_.isEmpty() && !attribute.isEmpty() && !value.isEmpty() &&
           attribute != value;
}

AclField UnpivotConfig::resolveValueField(const QList<AclField> &inputFields) const {
    const QString trimmed = valueColumn_.trimmed();
    const QString name = trimmed.isEmpty() ? QStringLiteral("Value") : trimmed;
    QList<const AclField *> found;
    QSet<QString> categories;
    for (const QString &unpivotName : unpivotFields_)
        for (const AclField &field : inputFields)
            if (field.name() == unpivotName) {
                found.append(&field);
                categories.insert(unpivotTypeCategory(field.type()));
                break;
            }
    categories.remove(QStringLiteral("Unknown"));
    if (found.isEmpty() || categories.size() >= 2)
        return AclField(name, QStringLiteral("Character"), 0, 50);
    const AclField &first = *found.first();
    return AclField(name, first.type().isEmpty() ? QStringLiteral("Character") : first.type(), 0,
                    first.length() < 1 ? 50 : first.length(), first.decimals());
}

QString UnpivotConfig::storageProblem() const {
    const QString lists = separatorProblem(detailFields_ + unpivotFields_, QStringLiteral("|,"));
    return lists.isEmpty() ? separatorProblem({attributeColumn_, valueColumn_}, QStringLiteral("|")) : lists;
}

} // namespace kto
