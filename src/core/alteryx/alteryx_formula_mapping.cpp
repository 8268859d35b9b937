#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "model/codecs/field_definition.h"

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

struct IfThenElse {
    QString condition;
    QString thenValue;
    QString elseValue;
};

// The text with the content of every single-quoted literal blanked, so that keywords inside a literal
// cannot split the expression; positions stay those of the text.
QString withLiteralsMasked(const QString &text) {
    QString masked = text;
    bool inLiteral = false;
    for (QChar &c : masked) {
        if (c == u'\'')
            inLiteral = !inLiteral;
        else if (inLiteral)
            c = u'_';
    }
    return masked;
}

std::optional<IfThenElse> parseIfThenElse(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^IF\\s+(.+?)\\s+THEN\\s+(.+?)\\s+ELSE\\s+(.+?)(?:\\s+ENDIF)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = pattern.match(withLiteralsMasked(trimmed));
    if (!match.hasMatch())
        return std::nullopt;
    const auto group = [&](int n) { return trimmed.mid(match.capturedStart(n), match.capturedLength(n)).trimmed(); };
    IfThenElse split{group(1), group(2), group(3)};
    if (split.condition.isEmpty() || split.thenValue.isEmpty() || split.elseValue.isEmpty())
        return std::nullopt;
    return split;
}

void checkExpression(const QString &sql, const QString &field, AttentionNotes &attention) {
    if (!AlteryxFieldSanitize::isOneSqlExpression(sql))
        attention.append(QStringLiteral("Formula for %1 did not translate into one SQL expression — rewrite it in "
                                        "KTO.")
                             .arg(field));
}

// A conditional entry for a single IF ... THEN ... ELSE, else a plain one; each SQL part checked.
QString defineFieldEntry(const QString &name, const QString &formula, AttentionNotes &attention) {
    if (const auto split = parseIfThenElse(formula)) {
        for (const QString &part : {split->condition, split->thenValue, split->elseValue})
            checkExpression(part, name, attention);
        return FieldDefinition(name, split->elseValue, true, false, std::nullopt, true,
                               {FieldCondition{split->condition, split->thenValue}})
            .toString();
    }
    checkExpression(formula, name, attention);
    return FieldDefinition(name, formula).toString();
}

} // namespace

QList<FormulaField> parseFormulaFields(const std::optional<QString> &config) {
    QList<FormulaField> fields;
    for (const QRegularExpressionMatch &match : cfg::matchesOf(config, QStringLiteral("<FormulaField\\b([^>]*)/?>"))) {
        const QString attributes = match.captured(1);
        const QString field =
            cfg::firstGroup(attributes, QStringLiteral("\\bfield=\"([^\"]*)\"")).value_or(QString()).trimmed();
        if (field.isEmpty())
            continue;
        const QString expression =
            cfg::firstGroup(attributes, QStringLiteral("\\bexpression=\"([^\"]*)\"")).value_or(QString());
        fields.append({AlteryxFieldSanitize::decodeXmlEntities(expression), field});
    }
    return fields;
}

QString formulaInput(const AlteryxToolNode &tool, AttentionNotes &attention) {
    const QList<FormulaField> fields = parseFormulaFields(tool.configXml);
    if (fields.isEmpty()) {
        const QString name = tool.annotation.trimmed().isEmpty()
                                 ? QStringLiteral("Formula_Field")
                                 : AlteryxFieldSanitize::fieldName(tool.annotation.section(u'=', 0, 0).trimmed());
        return FieldDefinition(name, QStringLiteral("''")).toString();
    }
    const QString name = AlteryxFieldSanitize::fieldName(fields.first().field);
    const QString formula = AlteryxFieldSanitize::expressionToDuckDb(fields.first().expression);
    if (formula.isEmpty())
        return FieldDefinition(name, QStringLiteral("''")).toString();
    return defineFieldEntry(name, formula, attention);
}

QString multiRowFormulaInput(const AlteryxToolNode &tool, AttentionNotes &attention) {
    const bool update = cfg::attr(tool.configXml, QStringLiteral("UpdateField"), QStringLiteral("value"))
                            .value_or(QString())
                            .toLower() == QStringLiteral("true");
    const auto nameOf = [&](const QString &tag) {
        return cfg::attr(tool.configXml, tag, QStringLiteral("value"))
            .value_or(cfg::tagText(tool.configXml, tag).value_or(QString()))
            .trimmed();
    };
    QString name = nameOf(update ? QStringLiteral("UpdateField_Name") : QStringLiteral("CreateField_Name"));
    if (name.isEmpty())
        name = tool.annotation.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("MultiRow_Field");
    name = AlteryxFieldSanitize::fieldName(name);
    const QString formula = AlteryxFieldSanitize::expressionToDuckDb(
        cfg::tagText(tool.configXml, QStringLiteral("Expression")).value_or(QString()));
    if (formula.isEmpty())
        return FieldDefinition(name, QStringLiteral("0")).toString();
    return defineFieldEntry(name, formula, attention);
}

} // namespace kto::alteryx_mappings
