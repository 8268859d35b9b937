#include "sqlgen/define_field_generator.h"
#include "editors/define_field_formula_check.h"
#include "interpreter/sql_statement_splitter.h"
#include "sqlgen/exact_quotient.h"
#include "sqlgen/flow_group_sql_emitter.h"
#include "sqlgen/sql_utils.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <QHash>

#include <functional>
#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::stepSql;

const FieldList kSalesFields{AclField("Price", "Numeric", 1, 8), AclField("Qty", "Numeric", 2, 8),
                             AclField("Region", "Character", 3, 10)};

QString entry(const QString &name, const QString &formula, bool conditional = false, bool isStatic = false,
              std::optional<QString> source = std::nullopt, QList<FieldCondition> conditions = {}) {
    return FieldDefinition(name, formula, conditional, isStatic, std::move(source), true, std::move(conditions))
        .toString();
}

void fillSales(test::ScriptHarness &h) {
    h.run("CREATE TABLE Sales AS SELECT * FROM (VALUES (2.5, 4, 'North'), (1.0, 3, ' '), (4.0, 1, 'South')) "
          "AS v(Price, Qty, Region)");
}

TEST(DefineFieldGenerator, AfterOpenTableWritesItsOwnCopyAndLeavesTheUserTableAlone) {
    const QList<GenTask> tasks{
        genTask(
            {.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"d"}, .fields = kSalesFields}),
        genTask({.id = "d",
                 .type = TaskType::defineField,
                 .inputData = entry("Total", "Price * Qty"),
                 .targets = {"s"},
                 .name = "Task002"}),
        genTask({.id = "s", .type = TaskType::sortData, .name = "Task003"}),
    };
    const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o", QStringLiteral("high"));
    EXPECT_EQ(sql, "-- Task: Task002 - Define a calculated field\n-- Creating calculated field: Total\n"
                   "CREATE OR REPLACE TABLE \"Task002\" AS\n"
                   "SELECT * EXCLUDE (__kto_rid) RENAME (__kto_new_value AS \"Total\")\nFROM (\n"
                   "  SELECT COLUMNS(lambda c: lower(c) NOT IN (lower('Total'), '__kto_define_value'))\n"
                   "  FROM (\nSELECT\n  rowid AS __kto_rid,\n  *,\n"
                   "  (\"Price\" * \"Qty\") AS __kto_new_value\nFROM \"Sales\"\n) AS src\n)\n"
                   "ORDER BY __kto_rid;\n");
    // The step after it reads the copy, not the untouched source.
    EXPECT_EQ(getTableNameForTask(tasks[2], &tasks[1], &tasks), "Task002");
    test::ScriptHarness h;
    fillSales(h);
    h.runScript(sql);
    EXPECT_EQ(h.columns("Sales"), (QStringList{"Price", "Qty", "Region"}));
    EXPECT_EQ(h.rows("SELECT Total FROM Task002 ORDER BY rowid"), (QStringList{"10.0", "3.0", "4.0"}));
}

TEST(DefineFieldGenerator, FlowTablesChangeInPlaceWithEachFormOfEntry) {
    const FieldCondition big{"Price > 2 and Qty > 1", "'big'"};
    const FieldCondition one{"Qty = 1", "'one'"};
    const QList<GenTask> tasks{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"c", "st", "f", "bad"},
                 .outputTableName = "Work",
                 .fields = kSalesFields}),
        genTask({.id = "c",
                 .type = TaskType::defineField,
                 .inputData = entry("Size", "'small'", true, false, std::nullopt, {big, one})}),
        genTask(
            {.id = "st", .type = TaskType::defineField, .inputData = entry("Area", "Region", false, true, "Region")}),
        genTask({.id = "f", .type = TaskType::defineField, .inputData = entry("Next", "Fetch(Qty, 1)")}),
        genTask({.id = "bad", .type = TaskType::defineField, .inputData = "no formula"}),
    };
    const QString conditional = stepSql(generateDefineFieldSql, tasks, "c", "x");
    EXPECT_EQ(conditional,
              "CREATE OR REPLACE TEMP TABLE \"__kto_define_in_place\" AS\nSELECT\n  rowid AS __kto_rid,\n  *,\n"
              "  CAST((CASE WHEN \"Price\" > 2 AND \"Qty\" > 1 THEN 'big' WHEN \"Qty\" = 1 THEN 'one' "
              "ELSE 'small' END) AS VARCHAR) AS __kto_new_value\nFROM \"Work\"\n"
              "WHERE coalesce((SELECT error('Define Field cannot rewrite table \"Work\" in place: it has keys, NOT "
              "NULL or CHECK constraints, defaults or indexes, which the rewrite would drop.')\n"
              "  WHERE EXISTS (SELECT 1 FROM duckdb_constraints() WHERE database_name = current_database() AND "
              "lower(table_name) = lower('Work'))\n"
              "     OR EXISTS (SELECT 1 FROM duckdb_indexes() WHERE database_name = current_database() AND "
              "lower(table_name) = lower('Work'))\n"
              "     OR EXISTS (SELECT 1 FROM duckdb_columns() WHERE database_name = current_database() AND "
              "lower(table_name) = lower('Work') AND column_default IS NOT NULL)), true);\n"
              "CREATE OR REPLACE TABLE \"Work\" AS\n"
              "SELECT * EXCLUDE (__kto_rid) RENAME (__kto_new_value AS \"Size\")\nFROM (\n"
              "  SELECT COLUMNS(lambda c: lower(c) NOT IN (lower('Size'), '__kto_define_value'))\n"
              "  FROM \"__kto_define_in_place\"\n)\n"
              "ORDER BY __kto_rid;\nDROP TABLE IF EXISTS \"__kto_define_in_place\";\n");
    const QString carried = stepSql(generateDefineFieldSql, tasks, "st", "x");
    EXPECT_TRUE(carried.contains("AS VARCHAR) AS __kto_new_value")) << carried.toStdString();
    EXPECT_TRUE(carried.contains("LAST_VALUE(\n    NULLIF(TRIM(\"Region\"), '') IGNORE NULLS\n) OVER ("))
        << carried.toStdString();
    const QString fetched = stepSql(generateDefineFieldSql, tasks, "f", "x");
    // A number keeps the type its value has when the step runs: the fetched integers stay integers.
    EXPECT_TRUE(fetched.contains("(LEAD(\"Qty\", 1) OVER (ORDER BY rowid)) AS __kto_new_value\nFROM \"Work\"\nWHERE"))
        << fetched.toStdString();
    EXPECT_EQ(
        stepSql(generateDefineFieldSql, tasks, "bad", "x"),
        "-- Missing field name or formula\n-- Please configure the field name and formula in the task settings\n");

    test::ScriptHarness h;
    fillSales(h);
    h.run("CREATE TABLE Work AS SELECT * FROM Sales");
    h.runScript(conditional + carried + fetched);
    EXPECT_EQ(h.rows("SELECT Size, Area, Next FROM Work ORDER BY rowid"),
              (QStringList{"big|North|3", "small|North|1", "one|South|NULL"}));
}

TEST(DefineFieldGenerator, TypesComeFromAnInMemoryProbeThenTheFallback) {
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "\"Price\" * 2"), "DOUBLE");
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "'a' || \"Region\""), "VARCHAR");
    // One prepared statement: a second statement makes the probe fail instead of running.
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "1); DROP TABLE x; SELECT (1"), std::nullopt);
    // Remembered types belong to the fields' types too, not to the formula's text alone.
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Character")}, "\"Price\" || 'x'"), "VARCHAR");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Numeric")}, "\"Price\" * 2"), "DOUBLE");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Date")}, "\"Price\" + 1"), "DATE");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Numeric")}, "\"Price\" + 1"), "DOUBLE");
    const QList<GenTask> tasks{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"d"},
                 .outputTableName = "Work",
                 .fields = {AclField("Amount", "Numeric", 1, 8)}}),
        genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Plus", "Amount + {{vTotal}}")}),
    };
    // Typed as a double by the probe, the number is kept in the type its value has when the step runs.
    EXPECT_TRUE(
        stepSql(generateDefineFieldSql, tasks, "d", "x").contains("(\"Amount\" + {{vTotal}}) AS __kto_new_value"));
}

// The types the field a Define Field with this formula adds to a copy of Sales holds, as the engine reads them.
QStringList typesOfDefinedField(const QString &formula) {
    const QList<GenTask> tasks{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"d"},
                 .outputTableName = "Work",
                 .fields = kSalesFields}),
        genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Made", formula)}),
    };
    test::ScriptHarness h;
    fillSales(h);
    h.run("CREATE TABLE Work AS SELECT * FROM Sales");
    h.runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
    return h.rows("SELECT DISTINCT typeof(Made) FROM Work");
}

// Where the fields before the step are not known until it runs (after a Cross Tab), the probe cannot type the
// formula: an entry that confirms a number keeps the type its value has, one that confirms none is text.
TEST(DefineFieldGenerator, WhereTheInputsFieldsAreNotKnownAConfirmedTypeIsTheValuesOwn) {
    const struct {
        const char *formula;
        std::optional<QString> confirmed;
        const char *type;
    } cases[]{
        {"TRY_CAST(Price * Qty AS DOUBLE)", "Numeric", "DOUBLE"},
        {"TRY_CAST(Qty AS BIGINT)", "Numeric", "BIGINT"},
        {"Qty > 2", "Logical", "BOOLEAN"},
        {"TRY_CAST(Qty AS BIGINT)", std::nullopt, "VARCHAR"},
        {"TRY_CAST(Qty AS BIGINT)", "Character", "VARCHAR"},
    };
    test::ScriptHarness h;
    fillSales(h);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        const QList<GenTask> tasks{
            genTask({.id = "x", .type = TaskType::extractData, .targets = {"d"}, .outputTableName = "Work"}),
            genTask({.id = "d",
                     .type = TaskType::defineField,
                     .inputData = FieldDefinition::withConfirmedAclType(entry("Made", c.formula), c.confirmed)}),
        };
        h.run("CREATE OR REPLACE TABLE Work AS SELECT * FROM Sales");
        h.runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
        EXPECT_EQ(h.rows("SELECT DISTINCT typeof(Made) FROM Work"), QStringList{c.type});
    }
}

TEST(DefineFieldGenerator, AFetchFormulaIsTypedByTheFieldItReads) {
    const struct {
        const char *formula;
        const char *type;
    } cases[]{{"Fetch(Price, 1)", "DECIMAL(2,1)"},
              {"Fetch(Qty, -1, 0) * 2", "INTEGER"},
              {"Fetch(Region, 1, 'none')", "VARCHAR"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(typesOfDefinedField(c.formula), QStringList{c.type});
    }
}

// Exact decimal arithmetic on digit strings, for the expectations below: a scaled whole number and its scale.
struct Decimal {
    QString digits; // without sign or point
    bool negative = false;
    int scale = 0;
};

Decimal decimalOf(const QString &text) {
    Decimal d;
    d.negative = text.startsWith('-');
    const QString plain = d.negative ? text.mid(1) : text;
    const qsizetype point = plain.indexOf('.');
    d.scale = point < 0 ? 0 : int(plain.size() - point - 1);
    d.digits = QString(plain).remove('.');
    return d;
}

QString textOf(Decimal d) {
    while (d.digits.size() > d.scale + 1 && d.digits.startsWith('0'))
        d.digits.remove(0, 1);
    d.digits = d.digits.rightJustified(d.scale + 1, '0');
    QString text = d.scale ? d.digits.left(d.digits.size() - d.scale) + '.' + d.digits.right(d.scale) : d.digits;
    return d.negative && d.digits.count('0') != d.digits.size() ? '-' + text : text;
}

// Magnitudes: compare, add, subtract (a >= b), multiply, schoolbook on digits.
int compareDigits(QString a, QString b) {
    const qsizetype n = std::max(a.size(), b.size());
    a = a.rightJustified(n, '0');
    b = b.rightJustified(n, '0');
    return a < b ? -1 : a > b ? 1 : 0;
}
QString addDigits(QString a, QString b) {
    const qsizetype n = std::max(a.size(), b.size()) + 1;
    a = a.rightJustified(n, '0');
    b = b.rightJustified(n, '0');
    QString out(n, '0');
    int carry = 0;
    for (qsizetype i = n - 1; i >= 0; --i) {
        const int v = a[i].digitValue() + b[i].digitValue() + carry;
        out[i] = QChar('0' + v % 10);
        carry = v / 10;
    }
    return out;
}
QString subtractDigits(QString a, QString b) {
    b = b.rightJustified(a.size(), '0');
    QString out(a.size(), '0');
    int borrow = 0;
    for (qsizetype i = a.size() - 1; i >= 0; --i) {
        int v = a[i].digitValue() - b[i].digitValue() - borrow;
        borrow = v < 0;
        out[i] = QChar('0' + (v + 10) % 10);
    }
    return out;
}
QString multiplyDigits(const QString &a, const QString &b) {
    QList<int> sums(a.size() + b.size(), 0);
    for (qsizetype i = 0; i < a.size(); ++i)
        for (qsizetype j = 0; j < b.size(); ++j)
            sums[i + j + 1] += a[i].digitValue() * b[j].digitValue();
    for (qsizetype k = sums.size() - 1; k > 0; --k) {
        sums[k - 1] += sums[k] / 10;
        sums[k] %= 10;
    }
    QString out;
    for (int v : sums)
        out.append(QChar('0' + v));
    return out;
}

Decimal aligned(Decimal d, int scale) {
    d.digits += QString(scale - d.scale, '0');
    d.scale = scale;
    return d;
}

Decimal sum(Decimal a, Decimal b) {
    const int scale = std::max(a.scale, b.scale);
    a = aligned(a, scale);
    b = aligned(b, scale);
    if (a.negative == b.negative)
        return {addDigits(a.digits, b.digits), a.negative, scale};
    if (compareDigits(a.digits, b.digits) < 0)
        std::swap(a, b);
    return {subtractDigits(a.digits, b.digits), a.negative, scale};
}

Decimal negated(Decimal d) {
    d.negative = !d.negative;
    return d;
}

Decimal product(const Decimal &a, const Decimal &b) {
    return {multiplyDigits(a.digits, b.digits), a.negative != b.negative, a.scale + b.scale};
}

// The quotient at `places` decimals, rounded half away from zero: long division of the digit strings.
Decimal quotient(const Decimal &a, const Decimal &b, int places) {
    // a / b = (A / 10^sa) / (B / 10^sb): the digits of A * 10^(places - sa + sb + 1) / B, one spare to round.
    const int shift = places - a.scale + b.scale + 1;
    QString dividend = a.digits + QString(std::max(shift, 0), '0');
    if (shift < 0)
        dividend.chop(-shift);
    QString digits;
    QString remainder = "0";
    for (const QChar digit : dividend) {
        remainder = remainder + digit;
        int times = 0;
        while (compareDigits(remainder, b.digits) >= 0) {
            remainder = subtractDigits(remainder, b.digits);
            ++times;
        }
        digits.append(QChar('0' + times));
    }
    const bool up = digits.back().digitValue() >= 5;
    digits.chop(1);
    if (up)
        digits = addDigits(digits, "1");
    return {digits.isEmpty() ? "0" : digits, a.negative != b.negative, places};
}

// Sums, differences, products and quotients of amounts of 15 to 30 digits keep every digit, and the check says
// how a quotient is worked out before the run.
TEST(DefineFieldGenerator, NumbersOfDecimalAmountsAreExactOrTheCheckSaysTheyAreNot) {
    const QStringList a = {"123456789012.34", "-9876543210987654321.09", "123456789012345678901234567.89"};
    const QStringList b = {"987654321098.76", "1234567890123.45", "-987654321098765432109876543.21"};
    const FieldList fields{AclField("A", "Numeric", 1, 38, 2), AclField("B", "Numeric", 2, 38, 2),
                           AclField("N", "Numeric", 3, 10)};
    struct Case {
        const char *formula;
        std::function<Decimal(const Decimal &, const Decimal &)> exact; // null: a quotient
    };
    const Case cases[] = {
        {"A + B", [](const Decimal &x, const Decimal &y) { return sum(x, y); }},
        {"A - B", [](const Decimal &x, const Decimal &y) { return sum(x, negated(y)); }},
        {"A * 3", [](const Decimal &x, const Decimal &) { return product(x, decimalOf("3")); }},
        {"(A + B) * 1.5", [](const Decimal &x, const Decimal &y) { return product(sum(x, y), decimalOf("1.5")); }},
        {"A / N", [](const Decimal &x, const Decimal &) { return quotient(x, decimalOf("7"), 8); }},
        {"ROUND(A / N, 2)", [](const Decimal &x, const Decimal &) { return quotient(x, decimalOf("7"), 2); }},
        {"A / B", [](const Decimal &x, const Decimal &y) { return quotient(x, y, 8); }},
        {"A / CAST(N AS DOUBLE)", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        const QList<GenTask> tasks{
            genTask({.id = "x",
                     .type = TaskType::extractData,
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = fields}),
            genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("R", c.formula)}),
        };
        test::ScriptHarness h;
        h.run("CREATE TABLE Work (A DECIMAL(38, 2), B DECIMAL(38, 2), N BIGINT)");
        for (int i = 0; i < a.size(); ++i)
            h.run(QString("INSERT INTO Work VALUES (%1, %2, 7)").arg(a[i], b[i]));
        h.runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
        const QStringList stored = h.rows("SELECT CAST(R AS VARCHAR) FROM Work ORDER BY rowid");
        const QStringList types = h.rows("SELECT DISTINCT typeof(R) FROM Work");
        const DefineFieldFormulaCheckResult check =
            checkDefineFieldFormula({.formula = c.formula, .inputFields = fields}, {}, nullptr);
        if (c.exact) {
            QStringList expected;
            for (int i = 0; i < a.size(); ++i)
                expected.append(textOf(c.exact(decimalOf(a[i]), decimalOf(b[i]))));
            EXPECT_EQ(stored.join(' ').toStdString(), expected.join(' ').toStdString());
            EXPECT_TRUE(types.first().startsWith("DECIMAL")) << types.join(' ').toStdString();
            if (QString(c.formula).contains('/'))
                EXPECT_TRUE(check.message.contains("worked out exactly")) << check.message.toStdString();
            else
                EXPECT_FALSE(check.message.contains("double precision")) << check.message.toStdString();
        } else {
            EXPECT_EQ(types, QStringList{"DOUBLE"});
            EXPECT_TRUE(check.message.endsWith(doublePrecisionDivisionNote())) << check.message.toStdString();
        }
    }
}

// Quotients of amounts of 16 to 38 digits by whole numbers and by decimals, negative ones among them, keep every
// digit at the dividend's places and six more, rounded half away from zero; a zero divisor or a missing operand
// gives no value, and a quotient past the 38 digits fails the step with a message saying so.
TEST(DefineFieldGenerator, QuotientsOfExactNumbersAreWorkedOutExactly) {
    // Digits of each length, cut from one long run so that every place is tried.
    const QString run = "73829104658371920465738291046583719204657382910465";
    const auto amount = [&](int digits, bool negative) {
        const QString whole = run.mid(digits % 7, digits - 2);
        return QString(negative ? "-" : "") + whole + "." + run.mid(digits % 5, 2);
    };
    QStringList amounts;
    for (const int digits : {16, 17, 20, 24, 29, 32, 33, 36, 38})
        amounts.append(amount(digits, digits % 2 == 1));
    const QStringList whole = {"7", "-3", "1", "9999999", "64"};
    const QStringList decimals = {"98765432.1234", "-12345678.9876", "31415926.5358", "-99999999.9999"};
    const FieldList fields{AclField("A", "Numeric", 1, 38, 2), AclField("N", "Numeric", 2, 20),
                           AclField("B", "Numeric", 3, 38, 4)};
    const auto defined = [&](const QString &formula, const QStringList &rows) {
        const QList<GenTask> tasks{
            genTask({.id = "x",
                     .type = TaskType::extractData,
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = fields}),
            genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("R", formula)}),
        };
        auto h = std::make_unique<test::ScriptHarness>();
        h->run("CREATE TABLE Work (A DECIMAL(38, 2), N BIGINT, B DECIMAL(38, 4))");
        for (const QString &row : rows)
            h->run("INSERT INTO Work VALUES (" + row + ")");
        h->runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
        return h;
    };
    struct Case {
        const char *formula;
        const QStringList &divisors;
        int divisorColumn; // 1: N, 2: B
        int longestAmount; // the quotient's whole digits stay within the 30 the decimal keeps
    };
    for (const Case &c : {Case{"A / N", whole, 1, 32}, Case{"A / B", decimals, 2, 38}}) {
        SCOPED_TRACE(c.formula);
        QStringList rows;
        QStringList expected;
        int i = 0;
        for (const QString &a : amounts) {
            if (QString(a).remove('-').size() - 1 > c.longestAmount)
                continue;
            const QString divisor = c.divisors.at(i++ % c.divisors.size());
            rows.append(c.divisorColumn == 1 ? a + ", " + divisor + ", 1" : a + ", 1, " + divisor);
            expected.append(textOf(quotient(decimalOf(a), decimalOf(divisor), 8)));
        }
        rows.append(c.divisorColumn == 1 ? "5.00, 0, 1" : "5.00, 1, 0");
        rows.append("NULL, 2, 2");
        expected << "NULL"
                 << "NULL";
        const auto h = defined(c.formula, rows);
        EXPECT_EQ(h->rows("SELECT CAST(R AS VARCHAR) FROM Work ORDER BY rowid").join('\n').toStdString(),
                  expected.join('\n').toStdString());
        EXPECT_EQ(h->rows("SELECT DISTINCT typeof(R) FROM Work"), QStringList{"DECIMAL(38,8)"});
    }
    try {
        defined("A / N", {amount(38, false) + ", 1, 1"});
        ADD_FAILURE() << "a quotient of 36 whole digits was kept at 8 places";
    } catch (const std::exception &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(exactQuotientOverflowMessage())) << error.what();
    }
}

// The probed type is written into the new column's cast, so a formula whose value is a list, a struct or a
// time with its zone must be typed as the engine spells that type, or the task cannot run.
TEST(DefineFieldGenerator, AFormulaOfAnyTypeIsCastToTheTypeItsValueHas) {
    const struct {
        const char *formula;
        const char *type;
    } cases[]{
        {"string_split(Region, 'o')", "VARCHAR[]"},
        {"[Price, Qty]", "DOUBLE[]"},
        {"struct_pack(p := Price, r := Region)", "STRUCT(p DOUBLE, r VARCHAR)"},
        {"map([Region], [Qty])", "MAP(VARCHAR, DOUBLE)"},
        {"TIMETZ '12:00:00+02'", "TIME WITH TIME ZONE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(typesOfDefinedField(c.formula), QStringList{c.type});
    }
}

// A Define Field named after its Open Table source changes the user's table itself, so a formula that
// reads the field it redefines must see the old values, never the NULLs of the re-added column.
TEST(DefineFieldGenerator, RedefiningAFieldFromItselfReadsItsOldValues) {
    const FieldCondition many{"Qty > 2", "Qty * 10"};
    struct Case {
        const char *label;
        QString entry;
        QString field;
        QStringList values;
    };
    const QList<Case> cases{
        {"plain formula", entry("Price", "Price * 2"), "Price", {"5.0", "2.0", "8.0"}},
        {"condition and value read it",
         entry("Qty", "Qty", true, false, std::nullopt, {many}),
         "Qty",
         {"40", "30", "1"}},
        {"static field carrying itself down",
         entry("Region", "Region", false, true, "Region"),
         "Region",
         {"North", "North", "South"}},
        {"Fetch of itself", entry("Price", "Fetch(Price, 1, 0)"), "Price", {"1.0", "4.0", "0.0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QList<GenTask> tasks{
            genTask({.id = "o",
                     .type = TaskType::openTable,
                     .inputData = "Sales",
                     .targets = {"d"},
                     .fields = kSalesFields}),
            genTask({.id = "d",
                     .type = TaskType::defineField,
                     .inputData = c.entry,
                     .outputTableName = "Sales",
                     .name = "Task002"}),
        };
        const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o");
        EXPECT_TRUE(sql.contains("CREATE OR REPLACE TABLE \"Sales\" AS")) << sql.toStdString();
        EXPECT_FALSE(sql.contains("Task002")) << sql.toStdString();
        test::ScriptHarness h;
        fillSales(h);
        h.runScript(sql);
        EXPECT_EQ(h.rows("SELECT CAST(\"" + c.field + "\" AS VARCHAR) FROM Sales ORDER BY rowid"), c.values);
        QStringList columns{"Price", "Qty", "Region"};
        columns.removeOne(c.field);
        EXPECT_EQ(h.columns("Sales"), columns + QStringList{c.field});
    }
}

// A formula that fails on the rows (here text multiplied, as a Text Input's columns arrive) ends the step
// before any table changes: the table it would alter and the copy an earlier run made stay as they were.
TEST(DefineFieldGenerator, AFailingFormulaLeavesEveryTableAsItWas) {
    const FieldList textFields{AclField("Price", "Numeric", 1, 8), AclField("Qty", "Numeric", 2, 8)};
    struct Case {
        const char *label;
        TaskType sourceType;
        const char *table;
    };
    for (const Case &c : {Case{"in place on a flow table", TaskType::extractData, "Work"},
                          Case{"copy of an opened table", TaskType::openTable, "Task002"}}) {
        SCOPED_TRACE(c.label);
        const QList<GenTask> tasks{
            genTask({.id = "o",
                     .type = c.sourceType,
                     .inputData = c.sourceType == TaskType::openTable ? "Work" : "",
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = textFields}),
            genTask({.id = "d",
                     .type = TaskType::defineField,
                     .inputData = entry("Price", "Price * Qty"),
                     .name = "Task002"}),
        };
        const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o");
        test::ScriptHarness h;
        h.run("CREATE TABLE Work AS SELECT * FROM (VALUES ('2.5', '4'), ('1.0', '3')) AS v(Price, Qty)");
        h.run("CREATE TABLE Task002 AS SELECT 'earlier' AS Price");
        EXPECT_ANY_THROW(h.runScript(sql)) << sql.toStdString();
        EXPECT_EQ(h.columns("Work"), (QStringList{"Price", "Qty"}));
        EXPECT_EQ(h.rows("SELECT Price, Qty FROM Work ORDER BY rowid"), (QStringList{"2.5|4", "1.0|3"}));
        EXPECT_EQ(h.rows("SELECT * FROM Task002"), QStringList{"earlier"});
    }
}

// What a user sees of a table: its columns with their types in order, and its rows in their order.
QStringList tableState(test::ScriptHarness &h, const QString &table) {
    QStringList state = h.rows("SELECT column_name || ' ' || data_type FROM duckdb_columns() WHERE table_name = '" +
                               table + "' AND NOT internal ORDER BY column_index");
    if (!state.isEmpty())
        state += h.rows("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    return state;
}

// A stop, a cancel or a failure can end a step between any two of its statements. Whatever was run by
// then, each table the step touches is wholly as it was before the step or wholly as the step leaves
// it: never with a staging column, a half-filled column or a column missing.
TEST(DefineFieldGenerator, AStopBetweenAnyTwoStatementsLeavesEachTableWhollyBeforeOrAfter) {
    struct Case {
        const char *label;
        TaskType sourceType;
        QString entry;
        QString table;         // the table the step changes
        QStringList columns;   // its columns after the step
        bool leftover = false; // the table holds the staging column an older version's stopped run left
    };
    const QList<Case> cases{
        {"new field in place",
         TaskType::extractData,
         entry("Total", "Price * Qty"),
         "Work",
         {"Price", "Qty", "Region", "Day", "Total"}},
        {"field redefined in place from itself",
         TaskType::extractData,
         entry("qty", "Qty * 10"),
         "Work",
         {"Price", "Region", "Day", "qty"}},
        {"static field in place",
         TaskType::extractData,
         entry("Area", "Region", false, true, "Region"),
         "Work",
         {"Price", "Qty", "Region", "Day", "Area"}},
        {"copy of an opened table",
         TaskType::openTable,
         entry("Total", "Price * Qty"),
         "Task002",
         {"Price", "Qty", "Region", "Day", "Total"}},
        {"staging column of an older run",
         TaskType::extractData,
         entry("Total", "Price * Qty"),
         "Work",
         {"Price", "Qty", "Region", "Day", "Total"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QList<GenTask> tasks{
            genTask({.id = "o",
                     .type = c.sourceType,
                     .inputData = c.sourceType == TaskType::openTable ? "Work" : "",
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = kSalesFields}),
            genTask({.id = "d", .type = TaskType::defineField, .inputData = c.entry, .name = "Task002"}),
        };
        const QStringList statements =
            SqlStatementSplitter::splitStatements(stepSql(generateDefineFieldSql, tasks, "d", "o"));
        const auto fill = [&c](test::ScriptHarness &h) {
            h.run("CREATE TABLE Work AS SELECT Price::DECIMAL(9,2) AS Price, Qty::INTEGER AS Qty, Region, "
                  "DATE '2024-01-01' + Qty AS Day FROM (VALUES (2.5, 4, 'North'), (1.0, 3, ' '), (4.0, 1, 'South')) "
                  "AS v(Price, Qty, Region)");
            if (c.leftover)
                h.run("ALTER TABLE Work ADD COLUMN __kto_define_value DOUBLE");
            h.run("CREATE TABLE Task002 AS SELECT 'earlier' AS Total");
        };
        const QStringList touched{c.table, "Work"};
        test::ScriptHarness whole;
        fill(whole);
        QHash<QString, QStringList> before, after;
        for (const QString &table : touched)
            before[table] = tableState(whole, table);
        for (const QString &statement : statements)
            whole.run(statement);
        for (const QString &table : touched)
            after[table] = tableState(whole, table);
        EXPECT_EQ(whole.columns(c.table), c.columns);
        EXPECT_NE(before[c.table], after[c.table]);
        for (qsizetype ran = 1; ran < statements.size(); ++ran) {
            SCOPED_TRACE("stopped after statement " + std::to_string(ran));
            test::ScriptHarness h;
            fill(h);
            for (qsizetype i = 0; i < ran; ++i)
                h.run(statements.at(i));
            for (const QString &table : touched) {
                const QStringList state = tableState(h, table);
                EXPECT_TRUE(state == before[table] || state == after[table]) << table.toStdString() << ":\n"
                                                                             << state.join('\n').toStdString();
            }
        }
    }
}

// Rewriting a table drops its keys, constraints, defaults and indexes, which adding a column in place
// must not do unseen: such a table is refused with the reason, before any of it changes.
TEST(DefineFieldGenerator, ATableWithKeysConstraintsDefaultsOrIndexesIsRefusedUnchanged) {
    const struct {
        const char *label;
        const char *create;
    } cases[]{
        {"primary key", "CREATE TABLE Sales (Id INTEGER PRIMARY KEY, Price DOUBLE)"},
        {"primary key, no rows", "CREATE TABLE Sales (Id INTEGER PRIMARY KEY, Price DOUBLE)"},
        {"unique", "CREATE TABLE Sales (Id INTEGER UNIQUE, Price DOUBLE)"},
        {"not null", "CREATE TABLE Sales (Id INTEGER NOT NULL, Price DOUBLE)"},
        {"check", "CREATE TABLE Sales (Id INTEGER CHECK (Id > 0), Price DOUBLE)"},
        {"default", "CREATE TABLE Sales (Id INTEGER DEFAULT 7, Price DOUBLE)"},
        {"index", "CREATE TABLE Sales (Id INTEGER, Price DOUBLE); CREATE INDEX sales_id ON Sales (Id)"},
    };
    const QList<GenTask> tasks{
        genTask({.id = "o",
                 .type = TaskType::openTable,
                 .inputData = "Sales",
                 .targets = {"d"},
                 .fields = {AclField("Id", "Numeric", 1, 8), AclField("Price", "Numeric", 2, 8)}}),
        genTask({.id = "d",
                 .type = TaskType::defineField,
                 .inputData = entry("Price", "Price * 2"),
                 .outputTableName = "Sales",
                 .name = "Task002"}),
    };
    const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        test::ScriptHarness h;
        h.runScript(c.create);
        if (!QString(c.label).contains("no rows"))
            h.run("INSERT INTO Sales VALUES (1, 2.5), (2, 4.0)");
        const QStringList schema = h.rows("SELECT sql FROM duckdb_tables() UNION ALL SELECT sql FROM duckdb_indexes()");
        const QStringList before = tableState(h, "Sales");
        try {
            h.runScript(sql);
            ADD_FAILURE() << "the step ran";
        } catch (const std::exception &error) {
            EXPECT_TRUE(
                QString::fromUtf8(error.what()).contains("Define Field cannot rewrite table \"Sales\" in place"))
                << error.what();
        }
        EXPECT_EQ(h.rows("SELECT sql FROM duckdb_tables() UNION ALL SELECT sql FROM duckdb_indexes()"), schema);
        EXPECT_EQ(tableState(h, "Sales"), before);
    }
    test::ScriptHarness plain;
    plain.run("CREATE TABLE Sales (Id INTEGER, Price DOUBLE)");
    plain.run("INSERT INTO Sales VALUES (1, 2.5), (2, 4.0)");
    plain.runScript(sql);
    EXPECT_EQ(plain.rows("SELECT Id, Price FROM Sales ORDER BY rowid"), (QStringList{"1|5.0", "2|8.0"}));
}

// A session-scoped table changed in place stays session-scoped: a lasting table of its name would stand
// behind it, and the steps after it would read the old one without the field.
TEST(DefineFieldGenerator, ASessionScopedTableIsReplacedByASessionScopedOne) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"x"}}),
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"d"},
                 .outputTableName = "Big",
                 .filter = "Qty > 1 EXTRACT_TEMP_VIEW",
                 .fields = kSalesFields}),
        genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Total", "Price * Qty")}),
    };
    test::ScriptHarness h;
    fillSales(h);
    h.run("CREATE TEMP TABLE Big AS SELECT * FROM Sales WHERE Qty > 1");
    h.runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
    EXPECT_EQ(h.rows("SELECT Total FROM Big ORDER BY rowid"), (QStringList{"10.0", "3.0"}));
    EXPECT_EQ(h.tables(), (QStringList{"Sales"}));

    // In a group loop the driver table's name becomes the slice's, which is session-scoped too.
    const QList<GenTask> inLoop{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"d"},
                 .outputTableName = "Big",
                 .fields = kSalesFields}),
        genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Total", "Price * Qty")}),
    };
    const FlowGroupConfig group{.id = "g",
                                .name = "Each region",
                                .memberTaskIds = {"d"},
                                .loopMode = MacroLoopMode::distinctRow,
                                .driverTable = "Big",
                                .sourceColumn = "Region"};
    const QString block =
        FlowGroupSqlEmitter::emitLoopingGroup(group, {stepSql(generateDefineFieldSql, inLoop, "d", "x")});
    test::ScriptHarness loop;
    fillSales(loop);
    loop.run("CREATE TABLE Big AS SELECT * FROM Sales");
    loop.run("SET VARIABLE vGroupField = 'North'");
    for (const QString &statement : SqlStatementSplitter::splitStatements(block)) {
        const QString body = splitLeadingComments(statement).body;
        if (body.startsWith("CREATE") || body.startsWith("DROP"))
            loop.run(body);
    }
    EXPECT_EQ(loop.rows("SELECT Region, Total FROM __kto_loop_slice"), QStringList{"North|10.0"});
    EXPECT_EQ(loop.tables(), (QStringList{"Big", "Sales"}));
}

} // namespace
} // namespace kto
