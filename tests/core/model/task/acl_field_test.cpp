#include "model/task/acl_field.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(NormalizeAclFieldCategory, MapsTypeNamesToCategories) {
    const std::pair<const char *, const char *> cases[] = {
        {"decimal(10,2)", "Numeric"},
        {"  varchar  ", "Character"},
        {"VARCHAR (50)", "Character"},
        {"timestamp", "Datetime"},
        {"date", "Date"},
        {"l", "Logical"},
        {"c", "Character"},
        {"t", "Datetime"},
        {"BOOLEAN", "Logical"},
        {"UBIGINT", "Numeric"},
        {"numeric", "Numeric"},
        {"Numeric", "Numeric"},
        {"COMPUTED", "Character"},
        {"ACL", "ACL"},
        {"acl", "ACL"},
        {" Ignore ", "Ignore"},
        {"N", "N"},
        {"D", "D"},
        {"PACKED", "PACKED"},
        {"time", "time"},
        {"UUID", "UUID"},
        {"(weird)", "(weird)"},
        {"", ""},
        {"   ", ""},
        {"TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE"},
        {"DOUBLE PRECISION", "DOUBLE PRECISION"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(normalizeAclFieldCategory(in), out) << '"' << in << '"';
    for (const char *category : {"Character", "Numeric", "Date", "Datetime", "Logical", "ACL"})
        EXPECT_EQ(normalizeAclFieldCategory(normalizeAclFieldCategory(category)), category);
}

TEST(AclField, ConstructorNormalisesTheType) {
    const AclField f("Amount", "DECIMAL(18,2)", 1, 20, 2);
    EXPECT_EQ(f.type(), "Numeric");
    EXPECT_EQ(f.toString(), "Amount (Numeric)");
}

TEST(AclField, JsonFormWritesAllSevenKeysInOrder) {
    const AclField f("Name", "C", 5, 30, std::nullopt, QString("ASCII"));
    EXPECT_EQ(f.toJson().dump(), R"({"name":"Name","type":"Character","startPosition":5,"length":30,)"
                                 R"("decimals":null,"aclFieldType":"ASCII","computedFormula":null})");
    EXPECT_EQ(AclField::fromJson(f.toJson()), f);
    const AclField computed("Net", "Numeric", 0, 12, 2, QString("COMPUTED"), QString("Gross - Tax"));
    EXPECT_EQ(AclField::fromJson(computed.toJson()), computed);
}

TEST(AclField, FromJsonDefaultsAndFailures) {
    const AclField noType = AclField::fromJson(Json::parse(R"({"name":"x","startPosition":1,"length":4})"));
    EXPECT_EQ(noType.type(), "Character");
    EXPECT_FALSE(noType.decimals().has_value());
    const AclField nullType =
        AclField::fromJson(Json::parse(R"({"name":"x","type":null,"startPosition":1,"length":4,"decimals":null})"));
    EXPECT_EQ(nullType.type(), "Character");
    EXPECT_TRUE(nullType.toJson()["decimals"].is_null());

    for (const char *bad :
         {R"({"type":"C","startPosition":1,"length":4})", R"({"name":"x","length":4})",
          R"({"name":"x","startPosition":"1","length":4})", R"({"name":1,"startPosition":1,"length":4})", R"([1,2])"})
        EXPECT_THROW(AclField::fromJson(Json::parse(bad)), std::invalid_argument) << bad;
}

} // namespace
