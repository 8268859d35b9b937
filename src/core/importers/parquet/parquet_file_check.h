#pragma once

#include <QString>
#include <optional>

namespace kto {

// Why the engine cannot read the Parquet file's metadata, the footer at its end that names its columns and where
// its data lies, in words: it is damaged or no Parquet file at all, where the engine says "don't know what type"
// or "TProtocolException: Invalid data". None when it reads. Reads the footer only, on an engine of its own.
std::optional<QString> parquetFileRefusal(const QString &path);

} // namespace kto
