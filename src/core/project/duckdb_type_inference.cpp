#include "project/duckdb_type_inference.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "engine/probe_database.h"
#include "project/duckdb_manager.h"
#include "project/iso_date_time.h"
#include "project/objects/project_object_ui.h"
#include "text/number_text.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

QString upperTrimmed(const QString &text) { return text.trimmed().toUpper(); }

bool containsAny(const QString &text, std::initializer_list<const char *> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char *part) { return text.contains(QLatin1String(part)); });
}

bool equalsAny(const QString &text, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *word) { return text == QLatin1String(word); });
}

bool isNumericTypeName(const QString &upper) {
    return equalsAny(upper, {"NUMERIC", "ACL", "PRINT", "DOUBLE", "FLOAT", "REAL", "NUMBER"}) ||
           upper.contains(QLatin1String("INT")) || upper.startsWith(QLatin1String("DECIMAL"));
}

QString categoryOfTypeName(const QString &type) {
    const QString upper = upperTrimmed(type);
    if (isNumericTypeName(upper))
        return QStringLiteral("Numeric");
    if (equalsAny(upper, {"LOGICAL", "BOOLEAN", "BOOL"}))
        return QStringLiteral("Logical");
    if (equalsAny(upper, {"DATE", "DATETIME", "TIMESTAMP"}))
        return QStringLiteral("Datetime");
    return QStringLiteral("Character");
}

QString nameInSql(const QString &name) {
    return DuckDbTypeInference::isSimpleIdentifier(name) ? name : sqlQuoteIdentifier(name);
}

QString replaceAllLiteral(QString text, const QString &from, const QString &to) {
    return text.replace(from, to, Qt::CaseSensitive);
}

template <typename T, typename Key>
QList<T> byDecreasingLength(QList<T> items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a).size() > key(b).size(); });
    return items;
}

QString bindPlaceholders(QString expression, const QList<TaskScalarVariable> &variables) {
    const auto sorted =
        byDecreasingLength(variables, [](const TaskScalarVariable &v) -> const QString & { return v.qualifiedName; });
    for (const TaskScalarVariable &variable : sorted) {
        expression = replaceAllLiteral(expression, "{{" + variable.qualifiedName + "}}",
                                       sqlQuoteIdentifier(variable.qualifiedName));
        if (variable.baseVariableName != variable.qualifiedName)
            expression = replaceAllLiteral(expression, "{{" + variable.baseVariableName + "}}",
                                           sqlQuoteIdentifier(variable.baseVariableName));
    }
    return expression;
}

QString columnForSessionVariable(const QString &name, const QList<TaskScalarVariable> &variables) {
    for (const TaskScalarVariable &variable : variables) {
        const bool isBase = name.compare(variable.baseVariableName, Qt::CaseInsensitive) == 0;
        if (!isBase && name.compare(variable.qualifiedName, Qt::CaseInsensitive) != 0)
            continue;
        const bool useBase = isBase && variable.baseVariableName != variable.qualifiedName;
        return sqlQuoteIdentifier(useBase ? variable.baseVariableName : variable.qualifiedName);
    }
    return sqlQuoteIdentifier(name);
}

QString bindSessionVariables(const QString &expression, const QList<TaskScalarVariable> &variables) {
    static const QRegularExpression call(QStringLiteral("getvariable\\s*\\(\\s*'((?:[^']|'')*)'\\s*\\)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    for (auto it = call.globalMatch(expression); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += expression.mid(last, m.capturedStart() - last);
        result += columnForSessionVariable(m.captured(1).replace(QLatin1String("''"), QLatin1String("'")), variables);
        last = m.capturedEnd();
    }
    return result + expression.mid(last);
}

QString bindFieldNames(QString expression, const QList<AclField> &fields) {
    const auto sorted = byDecreasingLength(fields, [](const AclField &f) -> const QString & { return f.name(); });
    for (const AclField &field : sorted) {
        if (field.name().isEmpty() || DuckDbTypeInference::isSimpleIdentifier(field.name()))
            continue;
        // A name the formula already quotes is left as written.
        const QRegularExpression occurrence("(?<![A-Za-z0-9_\"])" + QRegularExpression::escape(field.name()) +
                                                "(?![A-Za-z0-9_\"])",
                                            QRegularExpression::CaseInsensitiveOption);
        expression.replace(occurrence, sqlQuoteIdentifier(field.name()));
    }
    return expression;
}

QString rowValue(const ResultRow &row, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        for (int i = 0; i < row.size(); ++i)
            if (row.names().at(i).compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return row.values().at(i).toString();
    return {};
}

std::optional<QString> typeFromDescribeRows(const ResultRows &rows) {
    for (const ResultRow &row : rows) {
        if (rowValue(row, {"column_name", "Field", "name"}).compare(QLatin1String("__kto_expr"), Qt::CaseInsensitive))
            continue;
        const QString type = rowValue(row, {"column_type", "type"}).trimmed();
        return type.isEmpty() ? std::nullopt : std::optional<QString>(type);
    }
    if (rows.size() == 1) {
        const QString type = rowValue(rows.first(), {"column_type", "type"}).trimmed();
        if (!type.isEmpty())
            return type;
    }
    return std::nullopt;
}

} // namespace

bool DuckDbTypeInference::isSimpleIdentifier(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString DuckDbTypeInference::duckTypeToSqlDdl(const QString &duckType) {
    const QString t = upperTrimmed(duckType);
    if (t.contains(QLatin1String("HUGEINT")) || t == QLatin1String("UBIGINT"))
        return QStringLiteral("HUGEINT");
    if (t.contains(QLatin1String("BIGINT")) || equalsAny(t, {"INTEGER", "INT"}) ||
        containsAny(t, {"SMALLINT", "TINYINT", "UINT"}))
        return QStringLiteral("BIGINT");
    if (t.contains(QLatin1String("DOUBLE")) || equalsAny(t, {"FLOAT", "REAL", "NUMERIC"}) ||
        t.contains(QLatin1String("DECIMAL")))
        return QStringLiteral("DOUBLE");
    if (t.contains(QLatin1String("BOOL")))
        return QStringLiteral("BOOLEAN");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    if (t.contains(QLatin1String("TIMESTAMP")))
        return QStringLiteral("TIMESTAMP");
    if (t == QLatin1String("TIME"))
        return QStringLiteral("TIME");
    return QStringLiteral("VARCHAR");
}

QString DuckDbTypeInference::duckTypeToAclCategory(const QString &duckType) {
    const QString t = upperTrimmed(duckType);
    if (t.contains(QLatin1String("BOOL")))
        return QStringLiteral("Logical");
    if (containsAny(t, {"INT", "DOUBLE", "FLOAT", "DECIMAL", "HUGE"}) || equalsAny(t, {"REAL", "NUMERIC"}))
        return QStringLiteral("Numeric");
    if (containsAny(t, {"DATE", "TIME"}))
        return QStringLiteral("Datetime");
    return QStringLiteral("Character");
}

QString DuckDbTypeInference::duckTypeToPropagatedDataType(const QString &duckType) {
    const QString t = upperTrimmed(duckType);
    if (t.contains(QLatin1String("BOOL")))
        return QStringLiteral("Logical");
    if (t.contains(QLatin1String("INT")))
        return QStringLiteral("Integer");
    if (containsAny(t, {"DOUBLE", "FLOAT", "DECIMAL"}) || equalsAny(t, {"REAL", "NUMERIC"}))
        return QStringLiteral("Decimal");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("Date");
    if (t.contains(QLatin1String("TIMESTAMP")) || t == QLatin1String("TIME"))
        return QStringLiteral("DateTime");
    return QStringLiteral("Text");
}

QString DuckDbTypeInference::aclFieldToSqlCastType(const AclField &field, Decimals decimals) {
    const QString t = upperTrimmed(field.type());
    if (equalsAny(t, {"LOGICAL", "BOOLEAN", "BOOL"}))
        return QStringLiteral("BOOLEAN");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    if (equalsAny(t, {"DATETIME", "TIMESTAMP"}))
        return QStringLiteral("TIMESTAMP");
    if (isNumericTypeName(t))
        return field.decimals().value_or(0) < 1 ? QStringLiteral("BIGINT")
               : decimals == Decimals::asDouble ? QStringLiteral("DOUBLE")
                                                : QStringLiteral("DECIMAL(38,%1)").arg(std::min(*field.decimals(), 30));
    return field.length() < 1 ? QStringLiteral("VARCHAR") : QStringLiteral("VARCHAR(%1)").arg(field.length());
}

QString DuckDbTypeInference::variableTypedConstant(const QString &dataType) {
    if (dataType == QLatin1String("Integer"))
        return QStringLiteral("CAST(100 AS BIGINT)");
    if (dataType == QLatin1String("Decimal"))
        return QStringLiteral("CAST(100.5 AS DOUBLE)");
    if (dataType == QLatin1String("Logical"))
        return QStringLiteral("CAST(true AS BOOLEAN)");
    if (dataType == QLatin1String("Date"))
        return QStringLiteral("CAST(DATE '2020-01-01' AS DATE)");
    if (dataType == QLatin1String("DateTime"))
        return QStringLiteral("CAST(TIMESTAMP '2020-01-01 12:00:00' AS TIMESTAMP)");
    return QStringLiteral("CAST('default' AS VARCHAR)");
}

std::optional<QString> DuckDbTypeInference::guessPropagatedDataTypeFromLiteral(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const auto wrappedIn = [&](QChar quote) { return t.size() >= 2 && t.startsWith(quote) && t.endsWith(quote); };
    if (wrappedIn('\'') || wrappedIn('"'))
        return QStringLiteral("Text");
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
    if (integer.match(t).hasMatch())
        return QStringLiteral("Integer");
    if (decimal.match(t).hasMatch())
        return QStringLiteral("Decimal");
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Logical");
    return std::nullopt;
}

std::optional<QString> DuckDbTypeInference::syncAclCategoryIfObvious(const QString &formula,
                                                                     const QList<AclField> &fields) {
    const QString t = formula.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Character");
    if (const auto literal = guessPropagatedDataTypeFromLiteral(t)) {
        if (*literal == QLatin1String("Integer") || *literal == QLatin1String("Decimal"))
            return QStringLiteral("Numeric");
        return *literal == QLatin1String("Logical") ? QStringLiteral("Logical") : QStringLiteral("Character");
    }
    if (!isSimpleIdentifier(t))
        return std::nullopt;
    for (const AclField &field : fields)
        if (field.name().compare(t, Qt::CaseInsensitive) == 0)
            return categoryOfTypeName(field.type());
    return std::nullopt;
}

QString DuckDbTypeInference::bindExpressionForVirtualSchema(const QString &expression, const QList<AclField> &fields,
                                                            const QList<TaskScalarVariable> &variables) {
    return bindFieldNames(bindSessionVariables(bindPlaceholders(expression, variables), variables), fields);
}

QString DuckDbTypeInference::buildVirtualSchemaSelect(const QList<AclField> &fields, bool usesRowid,
                                                      const QList<TaskScalarVariable> &variables, Decimals decimals) {
    QStringList columns;
    QStringList names;
    const auto add = [&](const QString &value, const QString &name) {
        if (names.contains(name, Qt::CaseInsensitive))
            return;
        names.push_back(name);
        columns.push_back(value + " AS " + nameInSql(name));
    };
    if (usesRowid)
        add(QStringLiteral("CAST(0 AS BIGINT)"), QStringLiteral("rowid"));
    for (const AclField &field : fields)
        add("CAST(NULL AS " + aclFieldToSqlCastType(field, decimals) + ")", field.name());
    for (const TaskScalarVariable &variable : variables) {
        const QString constant = variableTypedConstant(variable.dataType);
        add(constant, variable.qualifiedName);
        add(constant, variable.baseVariableName);
    }
    if (columns.isEmpty())
        return QStringLiteral("SELECT CAST(NULL AS VARCHAR) AS __kto_dummy WHERE false");
    return "SELECT\n    " + columns.join(",\n    ");
}

QString DuckDbTypeInference::buildDescribeInferenceQuery(const QList<AclField> &fields, const QString &expression,
                                                         const QList<TaskScalarVariable> &variables,
                                                         Decimals decimals) {
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString bound = bindExpressionForVirtualSchema(expression, fields, variables);
    const bool usesRowid = rowid.match(bound).hasMatch();
    return "DESCRIBE SELECT (" + bound + ") AS __kto_expr FROM (" +
           buildVirtualSchemaSelect(fields, usesRowid, variables, decimals) + ") AS __kto_ctx LIMIT 0";
}

std::optional<QString> DuckDbTypeInference::inferTypeViaDescribe(const QList<AclField> &fields,
                                                                 const QString &expression,
                                                                 const QList<TaskScalarVariable> &variables) {
    return describeExpression(fields, expression, variables);
}

namespace {

// The probe in the project when one is given, else in the private in-memory database; none when the
// engine refuses it.
std::optional<QString> describeProbe(const QString &probe, DuckDbManager *project) {
    try {
        if (project)
            return typeFromDescribeRows(project->readerSelect(probe));
        std::optional<QString> type;
        ProbeDatabase::use([&](Connection &connection) {
            type = typeFromDescribeRows(rowsFromResult(connection.prepare(probe).execute()));
        });
        return type;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> DuckDbTypeInference::describeExpression(const QList<AclField> &fields, const QString &expression,
                                                               const QList<TaskScalarVariable> &variables,
                                                               DuckDbManager *project, Decimals decimals) {
    if (expression.trimmed().isEmpty())
        return std::nullopt;
    const QString probe = buildDescribeInferenceQuery(fields, expression.trimmed(), variables, decimals);
    if (project && project->isOpen())
        if (std::optional<QString> type = describeProbe(probe, project))
            return type;
    // What the project cannot type (one of its macros may stand in a built-in's way) the empty database may.
    return describeProbe(probe, nullptr);
}

std::optional<QString> DuckDbTypeInference::inferSqlDdlFromExpression(const QList<AclField> &fields,
                                                                      const QString &expression,
                                                                      const QList<TaskScalarVariable> &variables) {
    const auto type = inferTypeViaDescribe(fields, expression, variables);
    return type ? std::optional<QString>(duckTypeToSqlDdl(*type)) : std::nullopt;
}

std::optional<QString> DuckDbTypeInference::inferPropagatedDataTypeForRhs(const QString &expression) {
    const auto type = inferTypeViaDescribe({}, expression, {});
    return type ? std::optional<QString>(duckTypeToPropagatedDataType(*type)) : std::nullopt;
}

std::optional<QString> DuckDbTypeInference::readSessionVariableDuckType(DuckDbManager &manager,
                                                                        const QString &projectPath,
                                                                        const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    ProjectOpenScope scope(manager, projectPath);
    try {
        const ResultRows rows = manager.query(QStringLiteral("SELECT typeof(getvariable(?)) AS __t"), {trimmed});
        const QString type =
            rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("__t")).toString().trimmed();
        return type.isEmpty() ? std::nullopt : std::optional<QString>(type);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

namespace {

// Day, month and year in the orders of the offered formats: "31/01/2024", "1-31-24", and the year first with
// slashes ("2024/01/31"), as a spreadsheet's text export writes a date without a locale of its own.
bool looksLikeShortDate(const QString &sample) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:\\d{1,2}[/-]\\d{1,2}[/-]\\d{2,4}|\\d{4}/\\d{1,2}/\\d{1,2})$"));
    return pattern.match(sample).hasMatch();
}

std::optional<double> numberOfSample(const QString &sample) {
    return parseDecimalNumber(QString(sample.trimmed()).remove(','));
}

// A number whose commas do not group thousands ("1,5", "1.234,56": a decimal comma) or whose whole part is
// padded with zeros ("01234", a code): the import's cast would drop the commas or the zeros, so the column
// would load 15 for 1,5 and 1234 for 01234. Such a column stays text.
bool numberChangesOnImport(const QString &sample) {
    static const QRegularExpression padded(QStringLiteral("^[+-]?0\\d"));
    const QString text = sample.trimmed();
    if (!numberOfSample(text))
        return false;
    return !numberTextWithoutThousandsSeparators(text) || padded.match(text).hasMatch();
}

} // namespace

InferredTextColumnKind inferTextColumnKind(const QStringList &samples) {
    int count = 0, numeric = 0, dates = 0, dateTimes = 0, isoForms = 0;
    bool numbersChange = false;
    QStringList nonBlank;
    for (const QString &raw : samples) {
        const QString sample = raw.trimmed();
        if (sample.isEmpty())
            continue;
        ++count;
        nonBlank.push_back(sample);
        if (numberOfSample(sample))
            ++numeric;
        numbersChange = numbersChange || numberChangesOnImport(sample);
        if (parseIsoDateTime(sample))
            ++isoForms;
        if (sampleLooksLikeDateTime(sample))
            ++dateTimes;
        else if (parseIsoDateTime(sample) || looksLikeShortDate(sample))
            ++dates;
    }
    if (count == 0)
        return InferredTextColumnKind::string;
    const int threshold = (count * 7 + 9) / 10; // 70 % rounded up, in integers so 7 of 10 is enough
    if (dateTimes >= threshold && dateTimes >= dates && dateTimes >= numeric)
        return InferredTextColumnKind::dateTime;
    // A date column some of whose values carry a time of day would lose those times as a date: where every
    // one of them is in the ISO form, which a timestamp reads whether or not it holds a time, it keeps them.
    if (dateTimes > 0 && dates + dateTimes >= threshold && dates + dateTimes >= numeric &&
        isoForms == dates + dateTimes)
        return InferredTextColumnKind::dateTime;
    if (dates >= threshold && dates >= numeric)
        return InferredTextColumnKind::date;
    if (numeric >= threshold && !numbersChange)
        return columnLooksLikeRecentExcelSerialDates(nonBlank) ? InferredTextColumnKind::date
                                                               : InferredTextColumnKind::numeric;
    return InferredTextColumnKind::string;
}

namespace {

// The whole digits and the decimals a number text shows, its exponent applied: "1.5E+20" has 21 whole digits and
// no decimals, "0.0015" and "1.5E-3" no whole digit and 4 decimals; trailing zeros of the fraction do not count.
struct ShownDigits {
    int whole = 0;
    int decimals = 0;
};

std::optional<ShownDigits> shownDigits(const QString &raw) {
    const std::optional<QString> grouped = numberTextWithoutThousandsSeparators(raw.trimmed());
    if (!grouped || grouped->isEmpty() || !numberOfSample(*grouped))
        return std::nullopt;
    QString mantissa = *grouped;
    qint64 exponent = 0;
    if (const qsizetype e = mantissa.indexOf(QRegularExpression(QStringLiteral("[eE]"))); e >= 0) {
        exponent = std::clamp<qint64>(mantissa.mid(e + 1).toLongLong(), -1000, 1000);
        mantissa.truncate(e);
    }
    if (mantissa.startsWith('-') || mantissa.startsWith('+'))
        mantissa.remove(0, 1);
    const qsizetype point = mantissa.indexOf('.');
    QString whole = point >= 0 ? mantissa.left(point) : mantissa;
    QString fraction = point >= 0 ? mantissa.mid(point + 1) : QString();
    while (fraction.endsWith('0'))
        fraction.chop(1);
    while (whole.startsWith('0'))
        whole.remove(0, 1);
    // Move the point by the exponent: whole digits gain what the fraction gives up, and the other way round.
    const qint64 wholeDigits = whole.isEmpty() && exponent < 0 ? 0 : qint64(whole.size()) + exponent;
    const qint64 decimals = qint64(fraction.size()) - exponent;
    ShownDigits shown;
    shown.whole = int(std::clamp<qint64>(wholeDigits, 0, 1000));
    shown.decimals = int(std::clamp<qint64>(decimals, 0, 1000));
    if (whole.isEmpty() && fraction.isEmpty())
        shown = {}; // zero
    return shown;
}

} // namespace

int guessNumericDecimalsFromSamples(const QStringList &samples) {
    std::optional<int> best;
    for (const QString &raw : samples)
        if (const std::optional<ShownDigits> shown = shownDigits(raw))
            best = std::max(best.value_or(0), shown->decimals);
    return best ? std::clamp(*best, 0, 8) : 2;
}

std::optional<int> guessNumericDecimalsFittingDigits(const QStringList &samples, int digits) {
    int whole = 0;
    for (const QString &raw : samples)
        if (const std::optional<ShownDigits> shown = shownDigits(raw))
            whole = std::max(whole, shown->whole);
    if (whole > digits)
        return std::nullopt;
    return std::min(guessNumericDecimalsFromSamples(samples), digits - whole);
}

} // namespace kto
