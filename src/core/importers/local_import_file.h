#pragma once

#include <QString>

namespace kto {

// The engine's file readers also take addresses (http://, s3://, ...) and glob patterns; an import
// names one file on this machine and nothing else.

// Throws std::runtime_error for an address, a blank path or a path that is no existing file. The
// messages name the file kind (`kind` as "CSV" or "Parquet") and the path.
void requireLocalImportFile(const QString &kind, const QString &path);
bool isUrlLikePath(const QString &path);

// The path as a pattern that matches exactly that file: the engine's glob characters "*", "?" and "["
// are bracketed, so "a[1].csv" never reads "a1.csv".
QString localFileReadPattern(const QString &path);

} // namespace kto
