#pragma once

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// Why the engine cannot read the Parquet file's metadata, the footer at its end that names its columns and where
// its data lies, in words: it is damaged or no Parquet file at all, where the engine says "don't know what type"
// or "TProtocolException: Invalid data". None when it reads. Reads the footer only, on an engine of its own; on the
// project's connection when one is given, where the import's load reads the file next (an engine of its own takes
// as long to start as a small file takes to load).
std::optional<QString> parquetFileRefusal(const QString &path, DuckDbManager *manager = nullptr);

} // namespace kto
