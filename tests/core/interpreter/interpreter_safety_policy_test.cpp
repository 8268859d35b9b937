#include "interpreter/sql_executor.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

const char *kOnlyDrop = "Access denied: only DROP TABLE / DROP VIEW are allowed through SQL execution.";
const char *kUnreadable = "Access denied: could not determine DROP target table/view name.";
const char *kInMeta = "Access denied: cannot DROP objects in kto_meta.";
const char *kSwitch = "Access denied: switching session schema/search_path to kto_meta is not allowed.";
const char *kReadOnly = "Access denied: kto_meta metadata is read-only for SQL execution.";
const char *kLoad = "Access denied: LOAD and INSTALL of extensions are not allowed through SQL execution.";
const char *kSetting = "Access denied: extension settings cannot be changed through SQL execution.";
const char *kSeveral = "Access denied: the text holds more than one statement; run one statement at a time.";

struct PolicyCase {
    const char *sql;
    std::optional<QString> denial;
};

TEST(InterpreterSafetyPolicyTest, RefusesWhatWouldHarmTheMetadataOrTheProcess) {
    const PolicyCase cases[] = {
        // DROP
        {"DROP TABLE IF EXISTS main.customers CASCADE", std::nullopt},
        {"DROP TABLE kto_meta.flows", kInMeta},
        {"DROP TABLE \"kto_meta\".\"flows\"", kInMeta},
        {"DROP TABLE flows", "Access denied: cannot DROP protected table/view \"flows\"."},
        {"DROP VIEW main.\"Secrets\"", "Access denied: cannot DROP protected table/view \"secrets\"."},
        {"DROP SCHEMA kto_meta", kOnlyDrop},
        {"DROP SEQUENCE s", kOnlyDrop},
        {"DROP TABLE ;", kUnreadable},
        {"drop\n  TABLE\n\tFLOWS", "Access denied: cannot DROP protected table/view \"flows\"."},
        {"/* hidden */ DROP TABLE flows", "Access denied: cannot DROP protected table/view \"flows\"."},
        // CREATE TABLE from itself
        {"CREATE OR REPLACE TABLE sales AS SELECT * FROM main.sales",
         "Access denied: cannot CREATE OR REPLACE TABLE from the same table (\"sales\"). That would overwrite existing "
         "data. Write results to a new table name instead."},
        {"CREATE OR REPLACE TABLE sales AS SELECT * FROM sales_2024", std::nullopt},
        {"CREATE TABLE t AS SELECT * FROM a JOIN \"T\" ON true",
         "Access denied: cannot CREATE OR REPLACE TABLE from the same table (\"t\"). That would overwrite existing "
         "data. Write results to a new table name instead."},
        // a name followed by "(" is a table function, not a source table
        {"CREATE TABLE range AS SELECT range AS n FROM range(100)", std::nullopt},
        {"CREATE OR REPLACE TABLE \"range\" AS SELECT * FROM main.range (3) JOIN \"range\"(2) ON true", std::nullopt},
        {"CREATE TABLE range AS SELECT * FROM range",
         "Access denied: cannot CREATE OR REPLACE TABLE from the same table (\"range\"). That would overwrite existing "
         "data. Write results to a new table name instead."},
        {"CREATE TABLE t AS SELECT * FROM generate_series(1, 3) g JOIN t ON true",
         "Access denied: cannot CREATE OR REPLACE TABLE from the same table (\"t\"). That would overwrite existing "
         "data. Write results to a new table name instead."},
        {"```sql\nDROP TABLE flows\n```", "Access denied: cannot DROP protected table/view \"flows\"."},
        // the metadata schema
        {"SELECT * FROM kto_meta.flows", std::nullopt},
        {"DESCRIBE kto_meta.flows", std::nullopt},
        {"WITH f AS (SELECT * FROM kto_meta.flows) SELECT count(*) FROM f", std::nullopt},
        {"UPDATE kto_meta.flows SET name = 'x'", kReadOnly},
        {"INSERT INTO kto_meta.command_log VALUES (1)", kReadOnly},
        {"USE kto_meta", kSwitch},
        {"USE kto_meta_backup", kSwitch},
        {"SET SCHEMA = \"kto_meta\"", kSwitch},
        {"SET schema kto_meta", kSwitch},
        {"SET SCHEMA 'kto_meta'", kReadOnly},
        {"SET search_path = \"main,kto_meta\"", kSwitch},
        {"SET search_path = 'main,kto_meta'", kReadOnly},
        {"CREATE TABLE x AS SELECT * FROM kto_meta_backup", std::nullopt},
        // writes that begin like reads: the engine's parser decides
        {"EXPLAIN ANALYZE DELETE FROM kto_meta.secrets", kReadOnly},
        {"WITH x AS (SELECT 1) DELETE FROM kto_meta.secrets", kReadOnly},
        {"EXPLAIN SELECT * FROM kto_meta.flows", std::nullopt},
        {"SELECT E'\\''; DELETE FROM kto_meta.secrets; --'", kReadOnly},
        {"SELECT E'\\''; DROP TABLE flows; --'", kSeveral},
        // extensions
        {"LOAD httpfs", kLoad},
        {"INSTALL httpfs", kLoad},
        {"FORCE INSTALL httpfs", kLoad},
        {"SET allow_unsigned_extensions = true", kSetting},
        {"SET GLOBAL extension_directory = '/tmp/x'", kSetting},
        {"PRAGMA autoinstall_known_extensions = true", kSetting},
        {"RESET autoload_known_extensions", kSetting},
        {"SET VARIABLE vGroupField = 'autoload_known_extensions'", std::nullopt},
        {"SET threads = 2", std::nullopt},
        // one PIVOT is one statement, though the engine expands it into several
        {"PIVOT Cities ON Country USING sum(Population) GROUP BY Year", std::nullopt},
        {"CREATE TABLE p AS PIVOT Cities ON Country USING sum(Population);", std::nullopt},
        {"SELECT * FROM (PIVOT (SELECT 1 AS a, 'x' AS b, 'y' AS c) ON b, c USING sum(a)) -- two columns", std::nullopt},
        {"PIVOT Cities ON Country USING sum(Population); LOAD httpfs", kSeveral},
        {"PIVOT Cities ON Country USING sum(Population); DROP TABLE t", kSeveral},
        {"PIVOT Cities ON Country USING sum(Population) GROUP BY E'\\''; INSTALL httpfs; --'", kSeveral},
        {"PIVOT Cities ON Country USING sum(Population) GROUP BY E'\\''; DROP TABLE flows; --'", kSeveral},
        {"SELECT 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const PolicyCase &c : cases)
        EXPECT_EQ(SqlExecutor::interpreterCommandPolicyError(c.sql), c.denial) << c.sql;
}

} // namespace
