/*
 * Turns one function call of a workflow formula into an SQL expression. toSql looks up the
 * lower-cased name in a table built on first use, checks the argument count against that row's
 * limits and runs the row's translator on arguments that are already SQL text. A translator pastes
 * them into a template, often under a cast, or gives none when an option it must know at
 * translation time is not a literal it accepts. Nothing is executed here, and no state is kept
 * beyond the constant table and patterns.
 */
#include "alteryx/alteryx_functions.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>

namespace kto {

namespace {

using Args = QStringList;
using Translate = std::function<std::optional<QString>(const Args &)>;

// Both limits are inclusive. A translator relies on toSql having checked them, so it may index up
// to minArgs - 1 without a test but must check the size for anything beyond.
struct Function {
    int minArgs;
    int maxArgs;
    Translate translate;
};

// The content of a single-quoted SQL literal; none for any other expression.
std::optional<QString> literalText(const QString &sql) {
    // Between the outer quotes a quote may only stand doubled, so 'it''s' is read as it's, while
    // 'a' || 'b' is refused although it starts and ends with a quote. The literal '' gives an
    // empty text, not none.
    static const QRegularExpression literal(QStringLiteral("^'((?:[^']|'')*)'$"));
    const QRegularExpressionMatch match = literal.match(sql.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
}

// The reverse of literalText: inner quotes are doubled, so a text changed here can go back into
// SQL without ending its literal early.
QString quoted(const QString &text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// An optional yes/no argument, written as 1/0 or true/false; none when it is not such a literal.
std::optional<bool> flag(const Args &a, qsizetype i, bool absent) {
    // A left-out argument takes the caller's default; one that is present but not recognised, such
    // as a column or a quoted '1', gives none so that the caller can refuse the call.
    if (i >= a.size())
        return absent;
    const QString word = a.at(i).trimmed().toLower();
    if (word == QLatin1String("1") || word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("0") || word == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The inner parentheses keep an argument such as a || b together under the cast, and NULL stays
// NULL.
QString text(const QString &sql) { return QStringLiteral("CAST((%1) AS VARCHAR)").arg(sql); }
QString stamp(const QString &sql) { return QStringLiteral("CAST((%1) AS TIMESTAMP)").arg(sql); }

// Passes the arguments on unchanged under the engine's name, so the table's log of x becomes
// ln(x). The lambda keeps only the pointer, so name must be a string literal or otherwise outlive
// the table.
Translate same(const char *name) {
    return [name](const Args &a) { return QString::fromLatin1(name) + u'(' + a.join(QStringLiteral(", ")) + u')'; };
}

// Contains, StartsWith and EndsWith ignore case unless told not to; an empty value contains nothing.
Translate textTest(const char *function) {
    return [function](const Args &a) -> std::optional<QString> {
        const std::optional<bool> ignoreCase = flag(a, 2, true);
        if (!ignoreCase)
            return std::nullopt;
        const auto side = [&](const QString &sql) {
            return *ignoreCase ? QStringLiteral("lower(") + text(sql) + u')' : text(sql);
        };
        // The engine's test gives NULL when either side is NULL; coalesce makes that false, so a
        // NOT around the call gives true and not NULL.
        return QStringLiteral("coalesce(%1(%2, %3), false)").arg(QLatin1String(function), side(a[0]), side(a[1]));
    };
}

// The time units DateTimeAdd and DateTimeDiff name, as the engine's date parts.
std::optional<QString> datePart(const QString &sql) {
    // Singular and plural both lead to the singular part, so 'Days' gives day. DateTimeAdd puts
    // the result into the SQL as a bare keyword, which is why it is taken from this list and not
    // from the argument.
    static const QHash<QString, QString> parts{
        {QStringLiteral("year"), QStringLiteral("year")},     {QStringLiteral("years"), QStringLiteral("year")},
        {QStringLiteral("month"), QStringLiteral("month")},   {QStringLiteral("months"), QStringLiteral("month")},
        {QStringLiteral("week"), QStringLiteral("week")},     {QStringLiteral("weeks"), QStringLiteral("week")},
        {QStringLiteral("day"), QStringLiteral("day")},       {QStringLiteral("days"), QStringLiteral("day")},
        {QStringLiteral("hour"), QStringLiteral("hour")},     {QStringLiteral("hours"), QStringLiteral("hour")},
        {QStringLiteral("minute"), QStringLiteral("minute")}, {QStringLiteral("minutes"), QStringLiteral("minute")},
        {QStringLiteral("second"), QStringLiteral("second")}, {QStringLiteral("seconds"), QStringLiteral("second")},
    };
    const std::optional<QString> unit = literalText(sql);
    if (!unit || !parts.contains(unit->trimmed().toLower()))
        return std::nullopt;
    return parts.value(unit->trimmed().toLower());
}

// A date format whose every specifier means the same to the engine's strftime and strptime.
std::optional<QString> dateFormat(const QString &sql) {
    // Takes the percent sign together with the character after it, so in %%Y the pair %% is
    // consumed first and Y is plain text.
    static const QRegularExpression specifier(QStringLiteral("%(.)"));
    const std::optional<QString> format = literalText(sql);
    if (!format)
        return std::nullopt;
    // One specifier outside the list refuses the whole format: %Y-%m-%d passes, %Y-%U does not.
    for (auto it = specifier.globalMatch(*format); it.hasNext();)
        if (!QStringLiteral("aAbBdHIjmMpSyY%").contains(it.next().captured(1)))
            return std::nullopt;
    return quoted(*format);
}

// ToString's decimals: a whole number written as a literal.
std::optional<int> decimals(const QString &sql) {
    bool ok = false;
    const int places = sql.trimmed().toInt(&ok);
    // A column, a quoted number or 2.5 fails in toInt; the count is written into a format string
    // here, so it cannot be left to the engine.
    if (!ok || places < 0 || places > 20)
        return std::nullopt;
    return places;
}

// The leading number of a text, as the tool reads it: "12.5 kg" gives 12.5, a text without one 0.
QString leadingNumber(const QString &sql) {
    // An exponent is read too, so 1e3 m gives 1000. Where nothing matches, the extract is an empty
    // text and TRY_CAST makes it NULL; the 0 comes from the coalesce in tonumber.
    return QStringLiteral("TRY_CAST(regexp_extract(trim(%1), '^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?') "
                          "AS DOUBLE)")
        .arg(text(sql));
}

// Keys must be lower case because toSql lowers the name before the lookup. Most templates take
// their arguments in one arg call: Qt does not search the inserted texts for further markers then,
// so a %2 inside an argument stays as it is.
const QHash<QString, Function> &functions() {
    static const QHash<QString, Function> table{
        // Text
        {QStringLiteral("contains"), {2, 3, textTest("contains")}},
        {QStringLiteral("startswith"), {2, 3, textTest("starts_with")}},
        {QStringLiteral("endswith"), {2, 3, textTest("ends_with")}},
        // From 0, -1 when not found; case counts.
        {QStringLiteral("findstring"),
         {2, 2, [](const Args &a) { return QStringLiteral("(strpos(%1, %2) - 1)").arg(text(a[0]), text(a[1])); }}},
        {QStringLiteral("left"),
         {2, 2, [](const Args &a) { return QStringLiteral("left(%1, greatest((%2), 0))").arg(text(a[0]), a[1]); }}},
        {QStringLiteral("right"),
         {2, 2, [](const Args &a) { return QStringLiteral("right(%1, greatest((%2), 0))").arg(text(a[0]), a[1]); }}},
        {QStringLiteral("length"), {1, 1, [](const Args &a) { return QStringLiteral("length(%1)").arg(text(a[0])); }}},
        {QStringLiteral("lowercase"),
         {1, 1, [](const Args &a) { return QStringLiteral("lower(%1)").arg(text(a[0])); }}},
        {QStringLiteral("uppercase"),
         {1, 1, [](const Args &a) { return QStringLiteral("upper(%1)").arg(text(a[0])); }}},
        {QStringLiteral("reversestring"),
         {1, 1, [](const Args &a) { return QStringLiteral("reverse(%1)").arg(text(a[0])); }}},
        // The second argument is the set of characters to take off, blanks when none is given.
        {QStringLiteral("trim"), {1, 2, same("trim")}},
        {QStringLiteral("trimleft"), {1, 2, same("ltrim")}},
        {QStringLiteral("trimright"), {1, 2, same("rtrim")}},
        // From 0; a start before the text is its start, a length below 0 gives nothing, the rest when none.
        {QStringLiteral("substring"),
         {2, 3,
          [](const Args &a) {
              // The engine counts from 1, so a start of 2 becomes 3. Raising a negative start to 0
              // first makes -3 become 1; otherwise it would give -2, which the engine counts from
              // the end.
              const QString start = QStringLiteral("greatest((%1), 0) + 1").arg(a[1]);
              if (a.size() == 2)
                  return QStringLiteral("substring(%1, %2)").arg(text(a[0]), start);
              return QStringLiteral("substring(%1, %2, greatest((%3), 0))").arg(text(a[0]), start, a[2]);
          }}},
        {QStringLiteral("replace"),
         {3, 3,
          [](const Args &a) { return QStringLiteral("replace(%1, %2, %3)").arg(text(a[0]), text(a[1]), text(a[2])); }}},
        {QStringLiteral("replacefirst"),
         {3, 3,
          [](const Args &a) {
              // Without the g option only the first match changes. regexp_escape makes the
              // searched text plain, so a.b does not find axb, and doubling each backslash keeps
              // \1 in the replacement from being read as a group.
              return QStringLiteral("regexp_replace(%1, regexp_escape(%2), replace(%3, '\\', '\\\\'))")
                  .arg(text(a[0]), text(a[1]), text(a[2]));
          }}},
        // The tool pads up to the length and never cuts a longer text.
        {QStringLiteral("padleft"),
         {3, 3,
          [](const Args &a) {
              // lpad alone would cut a longer text, hence the CASE: for length 3, abcd comes back
              // whole and 7 padded with 0 becomes 007.
              return QStringLiteral("CASE WHEN length(%1) >= (%2) THEN %1 ELSE lpad(%1, %2, %3) END")
                  .arg(text(a[0]), a[1], text(a[2]));
          }}},
        {QStringLiteral("padright"),
         {3, 3,
          [](const Args &a) {
              // rpad cuts in the same way, so it needs the same test; here 7 becomes 700.
              return QStringLiteral("CASE WHEN length(%1) >= (%2) THEN %1 ELSE rpad(%1, %2, %3) END")
                  .arg(text(a[0]), a[1], text(a[2]));
          }}},
        // The whole text must match; case is ignored unless told otherwise.
        {QStringLiteral("regex_match"),
         {2, 3,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<bool> ignoreCase = flag(a, 2, true);
              if (!ignoreCase)
                  return std::nullopt;
              // The pattern is passed on as SQL, while the case option is fixed now: i ignores
              // case, c respects it.
              return QStringLiteral("regexp_full_match(%1, %2, '%3')")
                  .arg(text(a[0]), a[1], *ignoreCase ? QStringLiteral("i") : QStringLiteral("c"));
          }}},
        // Every match replaced; $1 in the replacement is the engine's \1.
        {QStringLiteral("regex_replace"),
         {3, 4,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<bool> ignoreCase = flag(a, 3, true);
              std::optional<QString> replacement = literalText(a[2]);
              // The replacement must be a literal because its group marks are rewritten here,
              // before the engine sees them.
              if (!ignoreCase || !replacement)
                  return std::nullopt;
              static const QRegularExpression group(QStringLiteral("\\$(\\d)"));
              // One character replaces one, so positions stay valid, and the search resumes two
              // further on, behind the mark and its digit: $2-$1 becomes \2-\1.
              for (QRegularExpressionMatch m = group.match(*replacement); m.hasMatch();
                   m = group.match(*replacement, m.capturedStart() + 2))
                  replacement->replace(m.capturedStart(), 1, u'\\');
              return QStringLiteral("regexp_replace(%1, %2, %3, '%4')")
                  .arg(text(a[0]), a[1], quoted(*replacement),
                       *ignoreCase ? QStringLiteral("gi") : QStringLiteral("g"));
          }}},
        {QStringLiteral("regex_countmatches"),
         {2, 3,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<bool> ignoreCase = flag(a, 2, true);
              if (!ignoreCase)
                  return std::nullopt;
              // Group 0 is the whole match, so the list has one entry per match whatever groups
              // the pattern contains, and its length is the count.
              return QStringLiteral("len(regexp_extract_all(%1, %2, 0, '%3'))")
                  .arg(text(a[0]), a[1], *ignoreCase ? QStringLiteral("i") : QStringLiteral("c"));
          }}},
        // Conversion. ToNumber reads the leading number, 0 where there is none; an empty value gives 0 too
        // unless the third argument keeps it empty. Only "." separates decimals here.
        {QStringLiteral("tonumber"),
         {1, 4,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<bool> keepNulls = flag(a, 2, false);
              // An empty optional differs from any text, so a separator that is not a literal is
              // refused like one other than a point. The size test must come first, as a[3] exists
              // only with four arguments.
              if (!keepNulls || (a.size() == 4 && literalText(a[3]) != QStringLiteral(".")))
                  return std::nullopt;
              // NULL is tested on the argument itself, because leadingNumber also gives NULL for a
              // text such as abc, which must still become 0.
              if (*keepNulls)
                  return QStringLiteral("CASE WHEN (%1) IS NULL THEN NULL ELSE coalesce(%2, 0) END")
                      .arg(a[0], leadingNumber(a[0]));
              return QStringLiteral("coalesce(%1, 0)").arg(leadingNumber(a[0]));
          }}},
        // A whole number keeps no ".0"; with decimals, that many, rounded, and thousands grouped by ",".
        {QStringLiteral("tostring"),
         {1, 4,
          [](const Args &a) -> std::optional<QString> {
              // Only a closing .0 is taken off: 5.0 gives 5, while 5.25 and 10.05 stay.
              if (a.size() == 1)
                  return QStringLiteral("regexp_replace(%1, '\\.0$', '')").arg(text(a[0]));
              const std::optional<int> places = decimals(a[1]);
              const std::optional<bool> thousands = flag(a, 2, false);
              if (!places || !thousands || (a.size() == 4 && literalText(a[3]) != QStringLiteral(".")))
                  return std::nullopt;
              // Two decimals with grouping make {:,.2f}, so 1234.5 becomes 1,234.50. These arg
              // calls are chained, so the argument's SQL must go in last; put in earlier, a marker
              // inside it would be filled by a later call.
              return QStringLiteral("format('{:%1.%2f}', CAST((%3) AS DOUBLE))")
                  .arg(*thousands ? QStringLiteral(",") : QString())
                  .arg(*places)
                  .arg(a[0]);
          }}},
        {QStringLiteral("todate"),
         {1, 1, [](const Args &a) { return QStringLiteral("TRY_CAST((%1) AS DATE)").arg(a[0]); }}},
        {QStringLiteral("todatetime"),
         {1, 1, [](const Args &a) { return QStringLiteral("TRY_CAST((%1) AS TIMESTAMP)").arg(a[0]); }}},
        // Numbers. Log is the natural logarithm; Round rounds to a multiple; Mod divides whole numbers.
        {QStringLiteral("abs"), {1, 1, same("abs")}},
        {QStringLiteral("ceil"), {1, 1, same("ceil")}},
        {QStringLiteral("floor"), {1, 1, same("floor")}},
        {QStringLiteral("sqrt"), {1, 1, same("sqrt")}},
        {QStringLiteral("exp"), {1, 1, same("exp")}},
        {QStringLiteral("pow"), {2, 2, same("pow")}},
        {QStringLiteral("log"), {1, 1, same("ln")}},
        {QStringLiteral("log10"), {1, 1, same("log10")}},
        {QStringLiteral("sin"), {1, 1, same("sin")}},
        {QStringLiteral("cos"), {1, 1, same("cos")}},
        {QStringLiteral("tan"), {1, 1, same("tan")}},
        {QStringLiteral("asin"), {1, 1, same("asin")}},
        {QStringLiteral("acos"), {1, 1, same("acos")}},
        {QStringLiteral("atan"), {1, 1, same("atan")}},
        {QStringLiteral("atan2"), {2, 2, same("atan2")}},
        {QStringLiteral("pi"), {0, 0, same("pi")}},
        {QStringLiteral("rand"), {0, 0, same("random")}},
        {QStringLiteral("randint"),
         {1, 1,
          [](const Args &a) { return QStringLiteral("CAST(floor(random() * ((%1) + 1)) AS BIGINT)").arg(a[0]); }}},
        {QStringLiteral("round"),
         {2, 2, [](const Args &a) { return QStringLiteral("(round((%1) / (%2)) * (%2))").arg(a[0], a[1]); }}},
        {QStringLiteral("mod"),
         {2, 2,
          [](const Args &a) {
              // A cast to BIGINT rounds, so trunc comes first: 7.9 and 3 give 7 % 3 = 1, where the
              // cast alone would give 8 % 3 = 2. The % before a blank is no marker for arg and
              // stays as the operator.
              return QStringLiteral("(CAST(trunc(%1) AS BIGINT) % CAST(trunc(%2) AS BIGINT))").arg(a[0], a[1]);
          }}},
        // The smallest and largest of the values, an empty one left out (the engine's min and max add up rows).
        {QStringLiteral("min"), {1, 64, same("least")}},
        {QStringLiteral("max"), {1, 64, same("greatest")}},
        // Dates and times: the tool's are local; differences count whole units, the second from the first.
        {QStringLiteral("datetimenow"),
         {0, 0, [](const Args &) { return QStringLiteral("CAST(current_localtimestamp() AS TIMESTAMP)"); }}},
        {QStringLiteral("datetimetoday"),
         {0, 0, [](const Args &) { return QStringLiteral("CAST(current_localtimestamp() AS DATE)"); }}},
        {QStringLiteral("datetimeadd"),
         {3, 3,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<QString> part = datePart(a[2]);
              if (!part)
                  return std::nullopt;
              // The amount may be any expression and is cut toward zero, so 2.9 days adds 2 and
              // -2.9 takes 2 off; the unit must be known now because it is a keyword.
              return QStringLiteral("(%1 + INTERVAL (CAST(trunc(%2) AS BIGINT)) %3)")
                  .arg(stamp(a[0]), a[1], part->toUpper());
          }}},
        {QStringLiteral("datetimediff"),
         {3, 3,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<QString> part = datePart(a[2]);
              if (!part)
                  return std::nullopt;
              // date_sub counts complete units from its second argument to its third, so the two
              // dates are swapped to get the first minus the second. From 10:59 to 11:01 is 0
              // hours, as no full hour has passed.
              return QStringLiteral("date_sub('%1', %2, %3)").arg(*part, stamp(a[1]), stamp(a[0]));
          }}},
        {QStringLiteral("datetimeyear"),
         {1, 1, [](const Args &a) { return QStringLiteral("year(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimemonth"),
         {1, 1, [](const Args &a) { return QStringLiteral("month(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimeday"),
         {1, 1, [](const Args &a) { return QStringLiteral("day(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimehour"),
         {1, 1, [](const Args &a) { return QStringLiteral("hour(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimeminutes"),
         {1, 1, [](const Args &a) { return QStringLiteral("minute(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimeseconds"),
         {1, 1, [](const Args &a) { return QStringLiteral("second(%1)").arg(stamp(a[0])); }}},
        {QStringLiteral("datetimeformat"),
         {2, 2,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<QString> format = dateFormat(a[1]);
              if (!format)
                  return std::nullopt;
              return QStringLiteral("strftime(%1, %2)").arg(stamp(a[0]), *format);
          }}},
        {QStringLiteral("datetimeparse"),
         {2, 2,
          [](const Args &a) -> std::optional<QString> {
              const std::optional<QString> format = dateFormat(a[1]);
              if (!format)
                  return std::nullopt;
              // A text that does not fit the format gives NULL and does not stop the query.
              return QStringLiteral("try_strptime(%1, %2)").arg(text(a[0]), *format);
          }}},
        // Conditions.
        {QStringLiteral("iif"),
         {3, 3,
          [](const Args &a) { return QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END").arg(a[0], a[1], a[2]); }}},
        {QStringLiteral("switch"),
         {2, 64,
          [](const Args &a) -> std::optional<QString> {
              // The value and the default come first and the rest are pairs, so an odd count means
              // a case without its result.
              if (a.size() % 2 != 0)
                  return std::nullopt;
              QString cases;
              for (qsizetype i = 2; i + 1 < a.size(); i += 2)
                  cases += QStringLiteral(" WHEN %1 THEN %2").arg(a[i], a[i + 1]);
              // CASE needs at least one WHEN, so with no pairs the default is the whole result.
              if (cases.isEmpty())
                  return a[1];
              // The default moves from second place to the end: x, 'o', 1, 'a' gives CASE x WHEN 1
              // THEN 'a' ELSE 'o' END.
              return QStringLiteral("CASE %1%2 ELSE %3 END").arg(a[0], cases, a[1]);
          }}},
        {QStringLiteral("null"), {0, 0, [](const Args &) { return QStringLiteral("NULL"); }}},
        {QStringLiteral("coalesce"), {1, 64, same("coalesce")}},
    };
    return table;
}

} // namespace

std::optional<QString> AlteryxFunctions::toSql(const QString &name, const QStringList &arguments) {
    const auto it = functions().constFind(name.toLower());
    // The count is checked before translate runs, because the translators index their arguments
    // without a test of their own.
    if (it == functions().cend() || arguments.size() < it->minArgs || arguments.size() > it->maxArgs)
        return std::nullopt;
    // This can still be none, when the count fits but an option does not.
    return it->translate(arguments);
}

} // namespace kto
