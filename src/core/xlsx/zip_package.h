#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kto {

// One file of a zip package, uncompressed, with whether it was stored compressed.
struct ZipEntry {
    QString name;
    QByteArray data;
    bool compressed = true;
};

// The package's file entries in their order; folder entries are dropped. Throws a state ScriptFailure
// for bytes that are not a readable zip archive.
QList<ZipEntry> readZipPackage(const QByteArray &bytes);
// A new archive of the entries, in their order. Throws a state ScriptFailure when encoding fails.
QByteArray writeZipPackage(const QList<ZipEntry> &entries);

} // namespace kto
