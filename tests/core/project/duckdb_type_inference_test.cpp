#include "project/duckdb_type_inference.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

AclField field(const QString &name, const QString &type, qint64 length = 0, std::optional<int> decimals = {}) {
    return AclField(name, type, 1, length, decimals);
}

TaskScalarVariable variable(const QString &base, const QString &qualified, const QString &dataType) {
    TaskScalarVariable v;
    v.baseVariableName = base;
    v.qualifiedName = qualified;
    v.dataType = dataType;
    return v;
}

} // namespace

TEST(DuckDbTypeInferenceTest, TypeNamesMapThroughTheThreeTables) {
    struct Case {
        const char *duckType, *ddl, *category, *propagated;
    };
    const Case cases[] = {
        {"DECIMAL(18,2)", "DOUBLE", "Numeric", "Decimal"},
        {"UBIGINT", "HUGEINT", "Numeric", "Integer"},
        {" timestamp with time zone ", "TIMESTAMP", "Datetime", "DateTime"},
        {"INTERVAL", "VARCHAR", "Numeric", "Integer"},
        {"DATE", "DATE", "Datetime", "Date"},
        {"INTEGER", "BIGINT", "Numeric", "Integer"},
        {"BOOLEAN", "BOOLEAN", "Logical", "Logical"},
        {"TIME", "TIME", "Datetime", "DateTime"},
        {"VARCHAR", "VARCHAR", "Character", "Text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.duckType);
        EXPECT_EQ(DuckDbTypeInference::duckTypeToSqlDdl(c.duckType), c.ddl);
        EXPECT_EQ(DuckDbTypeInference::duckTypeToAclCategory(c.duckType), c.category);
        EXPECT_EQ(DuckDbTypeInference::duckTypeToPropagatedDataType(c.duckType), c.propagated);
    }
}

TEST(DuckDbTypeInferenceTest, FieldCastTypesFollowCategoryLengthAndDecimals) {
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Character", 0)), "VARCHAR");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Character", 12)), "VARCHAR(12)");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Numeric", 8, 2)), "DOUBLE");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Numeric", 8)), "BIGINT");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "decimal(10,2)", 8, 0)), "BIGINT");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Datetime")), "TIMESTAMP");
    EXPECT_EQ(DuckDbTypeInference::aclFieldToSqlCastType(field("a", "Logical")), "BOOLEAN");
}

TEST(DuckDbTypeInferenceTest, LiteralsAndSingleFieldFormulasGiveObviousTypes) {
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral(" 'x' "), "Text");
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral("-12"), "Integer");
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral("3.50"), "Decimal");
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral("TRUE"), "Logical");
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral("3."), std::nullopt);
    EXPECT_EQ(DuckDbTypeInference::guessPropagatedDataTypeFromLiteral("   "), std::nullopt);

    const QList<AclField> fields{field("Amount", "Numeric"), field("Day", "Date")};
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious("", fields), "Character");
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious("12.5", fields), "Numeric");
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious(" amount ", fields), "Numeric");
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious("day", fields), "Datetime");
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious("Other", fields), std::nullopt);
    EXPECT_EQ(DuckDbTypeInference::syncAclCategoryIfObvious("Amount + 1", fields), std::nullopt);
}

TEST(DuckDbTypeInferenceTest, BindingQuotesNamesThatAreNotSimpleLongestFirst) {
    const QList<AclField> fields{field("Amount", "Numeric"), field("Amount Total", "Numeric"),
                                 field("Unit Price", "Numeric"), field("Price", "Numeric")};
    const QList<TaskScalarVariable> variables{variable("vCount", "vCount.Task3", "Integer")};
    EXPECT_EQ(DuckDbTypeInference::bindExpressionForVirtualSchema("unit price * Price + Amount Total - Amount", fields,
                                                                  variables),
              "\"Unit Price\" * Price + \"Amount Total\" - Amount");
    EXPECT_EQ(DuckDbTypeInference::bindExpressionForVirtualSchema("{{vCount.Task3}} + GetVariable( 'vcount' )", fields,
                                                                  variables),
              "\"vCount.Task3\" + \"vCount\"");
    EXPECT_EQ(DuckDbTypeInference::bindExpressionForVirtualSchema("getvariable('it''s')", {}, {}), "\"it's\"");
    // A name the formula already quotes is not quoted a second time.
    EXPECT_EQ(DuckDbTypeInference::bindExpressionForVirtualSchema("\"Unit Price\" * 2", fields, {}),
              "\"Unit Price\" * 2");
}

TEST(DuckDbTypeInferenceTest, DescribeQueryBuildsTheVirtualRow) {
    const QList<AclField> fields{field("Price", "Numeric", 8, 2), field("price", "Character", 5),
                                 field("Unit Price", "Character")};
    const QList<TaskScalarVariable> variables{variable("vCount", "vCount.Task3", "Integer")};
    EXPECT_EQ(DuckDbTypeInference::buildDescribeInferenceQuery(fields, "rowid + Price", variables),
              "DESCRIBE SELECT (rowid + Price) AS __kto_expr FROM (SELECT\n"
              "    CAST(0 AS BIGINT) AS rowid,\n"
              "    CAST(NULL AS DOUBLE) AS Price,\n"
              "    CAST(NULL AS VARCHAR) AS \"Unit Price\",\n"
              "    CAST(100 AS BIGINT) AS \"vCount.Task3\",\n"
              "    CAST(100 AS BIGINT) AS vCount) AS __kto_ctx LIMIT 0");
    EXPECT_EQ(DuckDbTypeInference::buildVirtualSchemaSelect({}, false),
              "SELECT CAST(NULL AS VARCHAR) AS __kto_dummy WHERE false");
}

TEST(DuckDbTypeInferenceTest, DuckDbTypesTheExpression) {
    const QList<AclField> fields{field("Unit Price", "Numeric", 8, 2), field("Qty", "Numeric", 4),
                                 field("Name", "Character", 10)};
    const QList<TaskScalarVariable> variables{variable("vDay", "vDay.Task2", "Date")};
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "unit price * Qty", {}), "DOUBLE");
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "Qty + 1", {}), "BIGINT");
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "upper(Name)", {}), "VARCHAR");
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "{{vDay.Task2}} + 1", variables), "DATE");
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe({}, "1 = 1", {}), "BOOLEAN");
    EXPECT_EQ(DuckDbTypeInference::inferSqlDdlFromExpression(fields, "rowid", {}), "BIGINT");
    EXPECT_EQ(DuckDbTypeInference::inferPropagatedDataTypeForRhs("10.5"), "Decimal");
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "no_such_function(Qty)", {}), std::nullopt);
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(fields, "   ", {}), std::nullopt);
}

TEST(DuckDbTypeInferenceTest, AFormulaCannotRunAnythingOrReachFiles) {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.duckdb");
    const QString csv = dir.filePath("data.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a\n1\n");
    }
    // A second statement smuggled into the formula is refused as a whole.
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe(
                  {}, "1) AS x; ATTACH '" + victim + "' AS v; CREATE TABLE v.t(i INT); SELECT (1", {}),
              std::nullopt);
    EXPECT_FALSE(QFile::exists(victim));
    // Binding a file reader would read the file; external access is off.
    EXPECT_EQ(DuckDbTypeInference::inferTypeViaDescribe({}, "(SELECT a FROM read_csv('" + csv + "'))", {}),
              std::nullopt);
}

TEST(TextColumnInferenceTest, KindsNeedSeventyPercentOfTheSamples) {
    const QStringList sevenDates{"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05",
                                 "2024-01-06", "2024-01-07", "x",          "y",          "z"};
    EXPECT_EQ(inferTextColumnKind(sevenDates), InferredTextColumnKind::date);
    QStringList sixDates = sevenDates;
    sixDates[6] = "w";
    EXPECT_EQ(inferTextColumnKind(sixDates), InferredTextColumnKind::string);
    EXPECT_EQ(inferTextColumnKind({"45000", "45100", "45200", "45300"}), InferredTextColumnKind::date);
    EXPECT_EQ(inferTextColumnKind({"12", "300", "900", " "}), InferredTextColumnKind::numeric);
    EXPECT_EQ(inferTextColumnKind({"2024-01-01 10:00:00", "2024-01-02T11:30:00"}), InferredTextColumnKind::dateTime);
    EXPECT_EQ(inferTextColumnKind({"1/2/2024", "12-31-24"}), InferredTextColumnKind::date);
    EXPECT_EQ(inferTextColumnKind({}), InferredTextColumnKind::string);
    EXPECT_EQ(inferTextColumnKind({"", "  "}), InferredTextColumnKind::string);
}

TEST(TextColumnInferenceTest, NumbersTheImportWouldChangeKeepTheirText) {
    const struct {
        QStringList samples;
        InferredTextColumnKind kind;
    } cases[] = {
        {{"1,234.50", "12,345,678", "-7", "0.5", "0"}, InferredTextColumnKind::numeric}, // thousands grouped
        {{"1,5", "12,75", "3"}, InferredTextColumnKind::string},                         // decimal commas
        {{"1.234,56", "7"}, InferredTextColumnKind::string},
        {{"1,23,456", "7"}, InferredTextColumnKind::string},
        {{"01234", "10001", "00501"}, InferredTextColumnKind::string}, // codes padded with zeros
        {{"-012", "5"}, InferredTextColumnKind::string},
        {{"0.25", "-0.5", "10"}, InferredTextColumnKind::numeric},
        {{"2024/01/31", "2023/12/01"}, InferredTextColumnKind::date}, // the year first, with slashes
    };
    for (const auto &c : cases)
        EXPECT_EQ(inferTextColumnKind(c.samples), c.kind) << c.samples.join(' ').toStdString();
}

TEST(TextColumnInferenceTest, DecimalsCountSignificantDigitsAfterThePoint) {
    EXPECT_EQ(guessNumericDecimalsFromSamples({"1,234.50", "7", "0.125"}), 3);
    EXPECT_EQ(guessNumericDecimalsFromSamples({"10.00", "5"}), 0);
    EXPECT_EQ(guessNumericDecimalsFromSamples({"abc", ""}), 2);
    EXPECT_EQ(guessNumericDecimalsFromSamples({"0.123456789012"}), 8);
    // An exponent moves the point: 1.5E+20 is a whole number, 1.5E-3 has four decimals.
    EXPECT_EQ(guessNumericDecimalsFromSamples({"1.5E+20", "7"}), 0);
    EXPECT_EQ(guessNumericDecimalsFromSamples({"1.5E-3"}), 4);
    EXPECT_EQ(guessNumericDecimalsFromSamples({"1.25e1"}), 1);
}

TEST(TextColumnInferenceTest, DecimalsLeaveTheWidestWholePartRoomInTheColumnsDigits) {
    const QString wide36 = "123456789012345678901234567890123456.78";
    const QString whole38 = "12345678901234567890123456789012345678";
    struct Case {
        QStringList samples;
        std::optional<int> decimals;
    } cases[] = {
        {{"1.50", "0.125"}, 3},
        {{wide36, "0.0001"}, 2}, // 36 whole digits leave two of the 38 for decimals
        {{wide36, "7"}, 2},
        {{"-" + whole38, "1.5"}, 0},     // 38 whole digits: no decimal fits beside them
        {{whole38 + "9"}, std::nullopt}, // 39 whole digits: no decimal holds it
        {{"1.5E+20", "0.5"}, 1},
        {{"1E+39"}, std::nullopt},
        {{"abc"}, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(guessNumericDecimalsFittingDigits(c.samples, 38), c.decimals) << c.samples.join(' ').toStdString();
}
