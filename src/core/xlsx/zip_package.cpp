#include "xlsx/zip_package.h"

#include "interpreter/script_failure.h"
#include "xlsx/xml_byte_scanner.h"

#include <QBuffer>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <zlib.h>

namespace kto {

namespace {

ScriptFailure zipFailure(const QString &message) { return {ScriptFailure::Kind::state, message}; }

} // namespace

QList<ZipEntry> readZipPackage(const QByteArray &bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        throw zipFailure(QStringLiteral("The file is not a readable workbook (zip error %1)").arg(zip.getZipError()));
    const qint64 limit = xlsxPartInflationLimit(bytes.size());
    QList<ZipEntry> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        if (info.name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            throw zipFailure(QStringLiteral("The workbook part cannot be read: ") + info.name);
        QByteArray data = readXlsxPartBounded(file, info.name, limit, qint64(info.uncompressedSize));
        entries.push_back({info.name, std::move(data), info.method != 0});
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw zipFailure(QStringLiteral("The workbook part is damaged: ") + info.name);
    }
    return entries;
}

QByteArray writeZipPackage(const QList<ZipEntry> &entries) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            throw zipFailure(QStringLiteral("The workbook package cannot be created"));
        for (const ZipEntry &entry : entries) {
            QuaZipFile file(&zip);
            const int method = entry.compressed ? Z_DEFLATED : 0;
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name), nullptr, 0, method,
                           entry.compressed ? Z_DEFAULT_COMPRESSION : 0) ||
                file.write(entry.data) != entry.data.size())
                throw zipFailure(QStringLiteral("The workbook part cannot be written: ") + entry.name);
            file.close();
        }
        zip.close();
        if (zip.getZipError() != 0)
            throw zipFailure(QStringLiteral("The workbook package cannot be encoded"));
    }
    if (bytes.isEmpty())
        throw zipFailure(QStringLiteral("The workbook package cannot be encoded"));
    return bytes;
}

} // namespace kto
