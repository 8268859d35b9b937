#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// Loads the shipped DuckDB excel extension into the open project's connection, once per open project.
// No asset ships for this platform, so ensureLoaded reports every attempt failed and callers take their
// own workbook path. A file is LOADed only when its SHA-256 digest is one this build recorded.
namespace DuckDbExcelExtensionLoader {

struct Locations {
    QString assetRoot;     // the folder holding "assets/duckdb_extensions/..."
    QString supportFolder; // the per-user application-support folder
};
Locations defaultLocations();

void ensureLoaded(DuckDbManager &manager, const Locations &locations = defaultLocations());

std::optional<QString> probeRuntimeVersion(DuckDbManager &manager);
QStringList candidateVersions(const std::optional<QString> &version);
QString gzAssetPath(const QString &version);
// The unpacked file of a version, unpacking the asset when the file is missing or empty.
QString resolveExtensionFile(const QString &version, const Locations &locations);
bool isRecordedDigest(const QByteArray &sha256Hex);

// RFC 1952 decompression; throws DuckDbException on a damaged stream.
QByteArray gunzip(const QByteArray &compressed);

} // namespace DuckDbExcelExtensionLoader

} // namespace kto
