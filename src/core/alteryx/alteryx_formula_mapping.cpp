#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_field_sanitize.h"
#include "alteryx/alteryx_text_input.h"
#include "alteryx/alteryx_tool_kinds.h"
#include "alteryx/alteryx_tool_mappings.h"
#include "model/codecs/field_definition.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "text/sql_quoting.h"

#include <QRegularExpression>

namespace kto::alteryx_mappings {

namespace {

namespace cfg = alteryx_config;

// IF c1 THEN v1 [ELSEIF c2 THEN v2 ...] ELSE v ENDIF: one condition per IF or ELSEIF, v when none holds.
struct IfChain {
    QList<FieldCondition> conditions;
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

// The chain's top-level keywords split it; an IF inside a value (up to its ENDIF) stays in that value, and
// so does a translated function's CASE ... END.
std::optional<IfChain> parseIfChain(const QString &text) {
    static const QRegularExpression keyword(QStringLiteral("\\b(IF|THEN|ELSEIF|ELSE|ENDIF|CASE|END)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    struct Keyword {
        QString word;
        qsizetype start;
        qsizetype end;
    };
    QList<Keyword> top;
    int depth = 0;
    int caseDepth = 0;
    for (auto it = keyword.globalMatch(withLiteralsMasked(trimmed)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured(1).toUpper();
        if (word == QLatin1String("CASE") || word == QLatin1String("END")) {
            caseDepth += word == QLatin1String("CASE") ? 1 : -1;
            continue;
        }
        if (caseDepth > 0)
            continue;
        if (word == QLatin1String("IF") && depth++ > 0)
            continue;
        if (word == QLatin1String("ENDIF") && --depth > 0)
            continue;
        if (depth == 1 || word == QLatin1String("ENDIF"))
            top.append({word, match.capturedStart(), match.capturedEnd()});
    }
    // IF, then THEN/ELSEIF pairs, ELSE, and an optional ENDIF that ends the text.
    if (top.size() < 3 || top.first().word != QLatin1String("IF") || top.first().start != 0)
        return std::nullopt;
    if (top.last().word == QLatin1String("ENDIF")) {
        if (!trimmed.mid(top.last().end).trimmed().isEmpty())
            return std::nullopt;
    } else {
        top.append({QStringLiteral("ENDIF"), trimmed.size(), trimmed.size()});
    }
    const auto between = [&](qsizetype i) { return trimmed.mid(top[i].end, top[i + 1].start - top[i].end).trimmed(); };
    IfChain chain;
    qsizetype i = 0;
    for (; i + 2 < top.size() && (top[i].word == QLatin1String("IF") || top[i].word == QLatin1String("ELSEIF"));
         i += 2) {
        if (top[i + 1].word != QLatin1String("THEN"))
            return std::nullopt;
        chain.conditions.append(FieldCondition{between(i), between(i + 1)});
    }
    if (i + 1 != top.size() - 1 || top[i].word != QLatin1String("ELSE"))
        return std::nullopt;
    chain.elseValue = between(i);
    const bool complete = !chain.elseValue.isEmpty() &&
                          std::all_of(chain.conditions.begin(), chain.conditions.end(), [](const FieldCondition &c) {
                              return !c.condition.isEmpty() && !c.value.isEmpty();
                          });
    if (!complete || chain.conditions.isEmpty())
        return std::nullopt;
    return chain;
}

void checkExpression(const QString &sql, const QString &field, AttentionNotes &attention) {
    if (!AlteryxFieldSanitize::isOneSqlExpression(sql))
        attention.append(QStringLiteral("Formula for %1 did not translate into one SQL expression — rewrite it in "
                                        "KTO.")
                             .arg(field));
}

// The SQL type a formula field's declared Alteryx type gives its values; empty for text and for a type
// not known here, whose values keep the type the expression gives them.
QString declaredSqlType(const QString &type, const QString &size) {
    const QString t = type.trimmed().toLower();
    if (t == QLatin1String("double") || t == QLatin1String("float"))
        return QStringLiteral("DOUBLE");
    if (t == QLatin1String("int64"))
        return QStringLiteral("BIGINT");
    if (t == QLatin1String("byte") || t == QLatin1String("int16") || t == QLatin1String("int32"))
        return QStringLiteral("INTEGER");
    if (t == QLatin1String("bool"))
        return QStringLiteral("BOOLEAN");
    if (t == QLatin1String("date"))
        return QStringLiteral("DATE");
    if (t == QLatin1String("datetime"))
        return QStringLiteral("TIMESTAMP");
    if (t == QLatin1String("time"))
        return QStringLiteral("TIME");
    if (t == QLatin1String("fixeddecimal")) {
        // The size is written as precision.scale ("19.6").
        static const QRegularExpression digits(QStringLiteral("^(\\d{1,2})(?:\\.(\\d{1,2}))?$"));
        const QRegularExpressionMatch match = digits.match(size.trimmed());
        const int precision = match.hasMatch() ? match.captured(1).toInt() : 0;
        const int scale = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (precision < 1 || precision > 38 || scale > precision)
            return QStringLiteral("DOUBLE");
        return QStringLiteral("DECIMAL(%1, %2)").arg(precision).arg(scale);
    }
    return {};
}

// The value as the declared type, so that a number computed from text sorts and sums as a number. A value
// that does not read as that type ("1,234" for a Double) would be empty where the workflow gives a value:
// the step stops instead, saying how many there are and showing one. No "|" is written, which would end
// the definition's formula.
QString asDeclared(const QString &value, const QString &sqlType, const QString &field) {
    if (sqlType.isEmpty())
        return value;
    QString cast = QStringLiteral("TRY_CAST((") + value + QStringLiteral(") AS ") + sqlType + u')';
    // A value read from other rows (a window) cannot be counted by another window around it: the engine
    // nests none. Such values come from typed rows of the same field, so the cast alone serves.
    // Fetch becomes a window at run time.
    static const QRegularExpression window(QStringLiteral("\\b(OVER|Fetch)\\s*\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    if (window.match(value).hasMatch())
        return cast;
    // A blank text is an empty value, as the tool reads it, not one that fails to read.
    const QString lost = QStringLiteral("FILTER (WHERE (") + value + QStringLiteral(") IS NOT NULL AND trim(CAST((") +
                         value + QStringLiteral(") AS VARCHAR)) <> '' AND ") + cast +
                         QStringLiteral(" IS NULL) OVER ()");
    const QString message =
        QStringLiteral("concat('The formula for %1 declares it %2, but ', count(*) %3, ' value(s) do not read as %2 "
                       "(for example \"', min(CAST((%4) AS VARCHAR)) %3, '\") and would be empty: make them %2 "
                       "values before this step, or change the formula in KTO.')")
            .arg(field, sqlType, lost, value);
    return QStringLiteral("CASE WHEN count(*) ") + lost + QStringLiteral(" > 0 THEN error(") + message +
           QStringLiteral(") ELSE ") + cast + QStringLiteral(" END");
}

// The category an entry confirms for a declared type, so that its column has that type even where the fields
// before it are not known until the run (after a Cross Tab); none for text, which is what such a column gets.
std::optional<QString> confirmedCategory(const QString &sqlType) {
    if (sqlType.isEmpty() || sqlType == QLatin1String("TIME"))
        return std::nullopt;
    return normalizeAclFieldCategory(sqlType);
}

// A conditional entry with one condition per IF and ELSEIF, else a plain one; each SQL part checked. A text
// of a declared size is cut to it.
QString defineFieldEntry(const QString &name, const QString &formula, AttentionNotes &attention,
                         const QString &sqlType = {}, std::optional<int> textSize = std::nullopt) {
    const auto typed = [&](const QString &value) {
        const QString declared = asDeclared(value, sqlType, name);
        return textSize ? cutToSize(declared, *textSize) : declared;
    };
    if (auto chain = parseIfChain(formula)) {
        for (FieldCondition &condition : chain->conditions) {
            checkExpression(condition.condition, name, attention);
            checkExpression(condition.value, name, attention);
            condition.value = typed(condition.value);
        }
        checkExpression(chain->elseValue, name, attention);
        return FieldDefinition(name, typed(chain->elseValue), true, false, std::nullopt, true, chain->conditions,
                               confirmedCategory(sqlType))
            .toString();
    }
    checkExpression(formula, name, attention);
    return FieldDefinition(name, typed(formula), false, false, std::nullopt, true, {}, confirmedCategory(sqlType))
        .toString();
}

// The fields a multi-row expression reads at another row ([Row-1:Balance] gives Balance).
QStringList fieldsAtOtherRows(const QString &expression) {
    static const QRegularExpression reference(QStringLiteral("\\[Row([-+]\\d+):([^\\]]+)\\]"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList fields;
    for (auto it = reference.globalMatch(expression); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).toInt() != 0)
            fields.append(AlteryxFieldSanitize::fieldName(match.captured(2).trimmed()));
    }
    return fields;
}

// "[Row-1:Total] + [Qty]" in either order, also guarded by IF ISNULL([Row-1:Total]) THEN [Qty] ELSE ...
// ENDIF: the running sum of Qty, which the engine sums over the rows in their order (per group). A tool that
// updates Qty itself with "[Row-1:Qty] + [Qty]" reads the value it has just computed at the row before: the
// running sum of the input's Qty too.
std::optional<QString> runningSumOf(const QString &expression, const QString &name, const QStringList &groups,
                                    bool updatesName) {
    static const QRegularExpression guarded(
        QStringLiteral("^IF\\s+ISNULL\\(\\s*\\[Row-1:([^\\]]+)\\]\\s*\\)\\s+THEN\\s+\\[([^\\]]+)\\]\\s+ELSE\\s+(.+?)"
                       "\\s+ENDIF$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression sum(QStringLiteral("^\\[([^\\]]+)\\]\\s*\\+\\s*\\[([^\\]]+)\\]$"));
    QString body = expression.trimmed();
    QString guardField;
    if (const QRegularExpressionMatch match = guarded.match(body); match.hasMatch()) {
        if (AlteryxFieldSanitize::fieldName(match.captured(1).trimmed()) != name)
            return std::nullopt;
        guardField = AlteryxFieldSanitize::fieldName(match.captured(2).trimmed());
        body = match.captured(3).trimmed();
    }
    const QRegularExpressionMatch match = sum.match(body);
    if (!match.hasMatch()) {
        // "[Row-1:Count] + 1": the running sum of the number, a count of the rows up to this one.
        static const QRegularExpression constant(QStringLiteral("^\\[Row-1:([^\\]]+)\\]\\s*\\+\\s*(\\d+(?:\\.\\d+)?)$|^"
                                                                "(\\d+(?:\\.\\d+)?)\\s*\\+\\s*\\[Row-1:([^\\]]+)\\]$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch number = constant.match(body);
        if (!number.hasMatch() || !guardField.isEmpty())
            return std::nullopt;
        const QString field = number.captured(1).isEmpty() ? number.captured(4) : number.captured(1);
        if (AlteryxFieldSanitize::fieldName(field.trimmed()) != name || updatesName)
            return std::nullopt;
        const QString partition =
            groups.isEmpty() ? QString() : QStringLiteral("PARTITION BY ") + groups.join(QStringLiteral(", ")) + u' ';
        return QStringLiteral("SUM(") + (number.captured(2).isEmpty() ? number.captured(3) : number.captured(2)) +
               QStringLiteral(") OVER (") + partition +
               QStringLiteral("ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)");
    }
    const auto isPrevious = [&name](const QString &reference) {
        return reference.startsWith(QStringLiteral("Row-1:"), Qt::CaseInsensitive) &&
               AlteryxFieldSanitize::fieldName(reference.mid(6).trimmed()) == name;
    };
    const QString a = match.captured(1).trimmed();
    const QString b = match.captured(2).trimmed();
    QString added;
    if (isPrevious(a) && !b.contains(u':'))
        added = b;
    else if (isPrevious(b) && !a.contains(u':'))
        added = a;
    else
        return std::nullopt;
    added = AlteryxFieldSanitize::fieldName(added);
    if ((added == name && !updatesName) || (!guardField.isEmpty() && guardField != added))
        return std::nullopt;
    const QString partition =
        groups.isEmpty() ? QString() : QStringLiteral("PARTITION BY ") + groups.join(QStringLiteral(", ")) + u' ';
    return QStringLiteral("SUM(") + added + QStringLiteral(") OVER (") + partition +
           QStringLiteral("ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)");
}

// What a row reference gives where the row does not exist (before the first row, after the last).
enum class OtherRows { empty, zero, nearest };

std::optional<OtherRows> otherRowsOf(const QString &setting) {
    const QString word = setting.trimmed().toLower().remove(u' ');
    if (word.isEmpty() || word == QLatin1String("null"))
        return OtherRows::empty;
    if (word == QLatin1String("empty") || word == QLatin1String("0") || word == QLatin1String("zero") ||
        word == QLatin1String("0orempty"))
        return OtherRows::zero;
    if (word == QLatin1String("nearest") || word == QLatin1String("closest") || word == QLatin1String("edge") ||
        word == QLatin1String("closestvalidrow"))
        return OtherRows::nearest;
    return std::nullopt;
}

// The categories of the fields the tool's output lists, by sanitised name; a field it does not list has the
// type the nearest tool before it lists, in its MetaInfo or, for a Text Input, in its own field list.
QHash<QString, QString> listedCategories(const AlteryxToolNode &tool, const QList<const AlteryxToolNode *> &upstream) {
    QHash<QString, QString> categories;
    QList<const AlteryxToolNode *> tools{&tool};
    tools.append(upstream);
    for (const AlteryxToolNode *each : tools) {
        QList<cfg::MetaField> listed = cfg::outputMetaFields(each->configXml);
        if (alteryx_kinds::mappedKind(*each) == AlteryxToolKind::textInput) {
            const AlteryxTextInputTable table = parseAlteryxTextInput(*each);
            for (qsizetype i = 0; i < table.columns.size(); ++i)
                if (!table.types.value(i).isEmpty())
                    listed.append({table.columns.at(i), table.types.at(i)});
        }
        for (const AclField &field : cfg::aclFieldsFromMetaInfo(listed))
            if (!categories.contains(field.name()))
                categories.insert(field.name(), field.type());
    }
    return categories;
}

// Each Fetch(field, offset) of the translation as the setting has it: 0 for a number and an empty text for a
// text ("0 or empty"), or the value of the first (last) row of the group for a row before (after) it. A field
// whose type the setting needs but the workflow does not list is named in `unknown`.
QString withOtherRows(const QString &formula, OtherRows mode, const QHash<QString, QString> &categories,
                      const QStringList &partition, QString &unknown) {
    if (mode == OtherRows::empty)
        return formula;
    const QString by =
        partition.isEmpty() ? QString() : QStringLiteral("PARTITION BY ") + partition.join(QStringLiteral(", ")) + u' ';
    QString text = formula;
    for (qsizetype start = KoFetchRewrite::_findFetchStart(text, 0); start >= 0;
         start = KoFetchRewrite::_findFetchStart(text, start + 1)) {
        const qsizetype open = text.indexOf(u'(', start);
        const qsizetype close = KoFetchRewrite::_matchingCloseParen(text, open);
        if (close < 0)
            continue;
        const QStringList args = KoFetchRewrite::_splitArgs(text.mid(open + 1, close - open - 1));
        bool ok = false;
        const int offset = args.value(1).trimmed().toInt(&ok);
        if (args.size() != 2 || !ok || offset == 0)
            continue;
        const QString field = args.first().trimmed();
        QString sql;
        if (mode == OtherRows::zero) {
            const QString category = categories.value(field);
            if (category == QLatin1String("Numeric")) {
                sql = QStringLiteral("Fetch(%1, %2, 0)").arg(field).arg(offset);
            } else if (category == QLatin1String("Character")) {
                sql = QStringLiteral("Fetch(%1, %2, '')").arg(field).arg(offset);
            } else {
                unknown = field;
                return formula;
            }
        } else {
            const QString order = offset < 0 ? QStringLiteral("ORDER BY rowid") : QStringLiteral("ORDER BY rowid DESC");
            sql = QStringLiteral("(CASE WHEN ROW_NUMBER() OVER (%1%2) > %3 THEN LEAD(%4, %5) OVER (%1ORDER BY rowid) "
                                 "ELSE FIRST_VALUE(%4) OVER (%1%2) END)")
                      .arg(by, order)
                      .arg(std::abs(offset))
                      .arg(quoteFieldName(field))
                      .arg(offset);
        }
        text.replace(start, close - start + 1, sql);
    }
    return text;
}

// What a field of the declared type holds, where it is a text or a number.
std::optional<AlteryxFieldSanitize::ValueKind> kindOfType(const QString &type) {
    const QString t = type.trimmed().toLower();
    if (t.contains(QLatin1String("string")))
        return AlteryxFieldSanitize::ValueKind::text;
    for (const char *number : {"int", "double", "float", "fixeddecimal", "byte"})
        if (t.contains(QLatin1String(number)))
            return AlteryxFieldSanitize::ValueKind::number;
    return std::nullopt;
}

} // namespace

FieldKinds listedKinds(const AlteryxToolNode &tool, const QList<const AlteryxToolNode *> &upstream) {
    FieldKinds kinds;
    QSet<QString> told; // a field the nearest tool lists as neither text nor number stays unknown
    QList<const AlteryxToolNode *> tools = upstream;
    tools.append(&tool);
    for (const AlteryxToolNode *each : tools) {
        QList<cfg::MetaField> fields = cfg::outputMetaFields(each->configXml);
        // A Text Input types its fields in its own field list too.
        if (alteryx_kinds::mappedKind(*each) == AlteryxToolKind::textInput) {
            const AlteryxTextInputTable table = parseAlteryxTextInput(*each);
            for (qsizetype i = 0; i < table.columns.size(); ++i)
                if (!table.types.value(i).isEmpty())
                    fields.append({table.columns.at(i), table.types.at(i)});
        }
        for (const cfg::MetaField &field : fields) {
            const QString name = AlteryxFieldSanitize::fieldName(field.name);
            if (told.contains(name))
                continue;
            told.insert(name);
            if (const auto kind = kindOfType(field.type))
                kinds.insert(name, *kind);
        }
    }
    return kinds;
}

QList<FormulaField> parseFormulaFields(const std::optional<QString> &config) {
    QList<FormulaField> fields;
    const auto tree = cfg::treeOf(config);
    if (!tree)
        return fields;
    for (const cfg::Element *element : tree->elements(QStringLiteral("FormulaField"))) {
        const QString field = element->attribute(QStringLiteral("field")).value_or(QString()).trimmed();
        if (field.isEmpty())
            continue;
        const QString expression = element->attribute(QStringLiteral("expression")).value_or(QString());
        const auto attribute = [&](const char *name) {
            return element->attribute(QLatin1String(name)).value_or(QString()).trimmed();
        };
        fields.append({expression, field, attribute("type"), attribute("size")});
    }
    return fields;
}

QStringList formulaInputs(const AlteryxToolNode &tool, AttentionNotes &attention, const FieldKinds &listed,
                          QList<Addition> *untold) {
    const QList<FormulaField> fields = parseFormulaFields(tool.configXml);
    if (fields.isEmpty()) {
        const QString name = tool.annotation.trimmed().isEmpty()
                                 ? QStringLiteral("Formula_Field")
                                 : AlteryxFieldSanitize::fieldName(tool.annotation.section(u'=', 0, 0).trimmed());
        return {FieldDefinition(name, QStringLiteral("''")).toString()};
    }
    QStringList entries;
    FieldKinds kinds = listed;
    for (const FormulaField &field : fields) {
        const QString name = AlteryxFieldSanitize::fieldName(field.field);
        const QString formula = AlteryxFieldSanitize::expressionToDuckDb(field.expression, kinds);
        if (untold)
            *untold += AlteryxFieldSanitize::untoldAdditions(field.expression, kinds);
        // A later field reads this one as the type it declares.
        if (const auto kind = kindOfType(field.type))
            kinds.insert(name, *kind);
        else
            kinds.remove(name);
        entries.append(formula.isEmpty()
                           ? FieldDefinition(name, QStringLiteral("''")).toString()
                           : defineFieldEntry(name, formula, attention, declaredSqlType(field.type, field.size),
                                              textSizeOf(field.type, field.size)));
    }
    return entries;
}

QString multiRowFormulaInput(const AlteryxToolNode &tool, AttentionNotes &attention, std::optional<QString> &stop,
                             const QList<const AlteryxToolNode *> &upstream) {
    const bool update = cfg::attr(tool.configXml, QStringLiteral("UpdateField"), QStringLiteral("value"))
                            .value_or(QString())
                            .toLower() == QStringLiteral("true");
    const auto nameOf = [&](const QString &tag) {
        return cfg::attr(tool.configXml, tag, QStringLiteral("value"))
            .value_or(cfg::tagText(tool.configXml, tag).value_or(QString()))
            .trimmed();
    };
    QString name = nameOf(update ? QStringLiteral("UpdateField_Name") : QStringLiteral("CreateField_Name"));
    // The file holds the settings of the other mode too, which the tool does not use.
    for (const char *unused :
         update ? std::initializer_list<const char *>{"CreateField_Name", "CreateField_Type", "CreateField_Size"}
                : std::initializer_list<const char *>{"UpdateField_Name"})
        cfg::noteRead(QLatin1String(unused));
    if (name.isEmpty())
        name = tool.annotation.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("MultiRow_Field");
    name = AlteryxFieldSanitize::fieldName(name);
    const QString expression = cfg::tagText(tool.configXml, QStringLiteral("Expression")).value_or(QString());
    QStringList groups;
    if (const auto tree = cfg::treeOf(tool.configXml))
        if (const cfg::Element *block = tree->element(QStringLiteral("GroupByFields")))
            for (const cfg::Element *field : block->elements(QStringLiteral("Field")))
                if (const QString name = field->attribute(QStringLiteral("field")).value_or(QString()); !name.isEmpty())
                    groups.append(AlteryxFieldSanitize::fieldName(name));
    // A created field has the type the tool declares; an updated one keeps its own.
    const QString sqlType = update ? QString()
                                   : declaredSqlType(nameOf(QStringLiteral("CreateField_Type")),
                                                     nameOf(QStringLiteral("CreateField_Size")));
    const QString otherRowsSetting = nameOf(QStringLiteral("OtherRows"));
    const std::optional<OtherRows> otherRows = otherRowsOf(otherRowsSetting);
    const QString setting =
        QStringLiteral("its setting for rows that don't exist (OtherRows \"%1\")").arg(otherRowsSetting);
    if (!otherRows) {
        stop = setting + QStringLiteral(", which KTO does not know");
        return {};
    }
    // The categories of the fields, the one the tool creates of the type it declares.
    QHash<QString, QString> categories = listedCategories(tool, upstream);
    if (const QString created = nameOf(QStringLiteral("CreateField_Type")); !update && !created.isEmpty())
        categories.insert(name, cfg::metaToAclField(name, created, 0).type());
    if (const auto running = runningSumOf(expression, name, groups, update)) {
        // A "+" adds numbers; of a text it joins the texts, which the engine's sum does not do. The field's own
        // type tells which, else that of what it adds (a number written in the expression is one).
        QString category = categories.value(name);
        if (category.isEmpty()) {
            static const QRegularExpression field(QStringLiteral("\\[([^\\]:]+)\\]"));
            const QRegularExpressionMatch added = field.match(expression);
            category = added.hasMatch() ? categories.value(AlteryxFieldSanitize::fieldName(added.captured(1).trimmed()))
                                        : QStringLiteral("Numeric");
        }
        if (category != QLatin1String("Numeric")) {
            stop = QStringLiteral("its expression %1 for %2, %3")
                       .arg(expression.simplified(), name,
                            category == QLatin1String("Character")
                                ? QStringLiteral("a text, whose + joins the texts row by row")
                            : category.isEmpty()
                                ? QStringLiteral("whose type (a number or a text) the workflow does not list")
                                : QStringLiteral("a %1 field, which + does not sum").arg(category));
            return {};
        }
        // The engine's sum starts from nothing: the tool's does so before the first row where the setting
        // gives 0 there, or an empty value that the guard IF ISNULL(...) catches.
        const bool guarded = expression.trimmed().startsWith(QStringLiteral("IF"), Qt::CaseInsensitive);
        if (*otherRows == OtherRows::nearest ||
            (*otherRows == OtherRows::empty && !guarded && !otherRowsSetting.isEmpty())) {
            stop = setting + QStringLiteral(" for %1, which the tool computes row by row from its first row").arg(name);
            return {};
        }
        return FieldDefinition(name, asDeclared(*running, sqlType, name), false, false, std::nullopt, true, {},
                               confirmedCategory(sqlType))
            .toString();
    }
    QString formula = AlteryxFieldSanitize::expressionToDuckDb(expression);
    if (formula.isEmpty())
        return FieldDefinition(name, asDeclared(QStringLiteral("0"), sqlType, name), false, false, std::nullopt, true,
                               {}, confirmedCategory(sqlType))
            .toString();
    QStringList partition;
    for (const QString &group : groups)
        partition.append(quoteFieldName(group));
    QString unknown;
    formula = withOtherRows(formula, *otherRows, categories, partition, unknown);
    if (!unknown.isEmpty()) {
        stop = setting +
               QStringLiteral(" for %1, whose type (a number or a text) the workflow does not list").arg(unknown);
        return {};
    }
    // Row references keep to the rows of their group.
    if (!groups.isEmpty())
        formula = KoFetchRewrite::rewrite(formula, partition);
    // The tool computes row by row, so a reference to its own field at another row reads the value it has
    // just computed there; Fetch reads the field as it stood before the step (or finds no such field), and no
    // task of KTO's computes a field from its own values row by row.
    if (fieldsAtOtherRows(expression).contains(name)) {
        stop = QStringLiteral("its expression %1, which reads %2 of another row as the tool computes it row by row")
                   .arg(expression.simplified(), name);
        return {};
    }
    return defineFieldEntry(
        name, formula, attention, sqlType,
        update ? std::nullopt
               : textSizeOf(nameOf(QStringLiteral("CreateField_Type")), nameOf(QStringLiteral("CreateField_Size"))));
}

} // namespace kto::alteryx_mappings
