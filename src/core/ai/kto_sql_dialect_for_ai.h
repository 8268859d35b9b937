#pragma once

#include <QString>

namespace kto {

// What is valid in the application's SQL scripts beyond plain DuckDB SQL, told to the model so that the
// assists do not "fix" the application's own commands away. One constant text, sent by both assists.
QString buildKtoSqlDialectForAi();

} // namespace kto
