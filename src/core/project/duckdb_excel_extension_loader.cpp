#include "project/duckdb_excel_extension_loader.h"

#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <zlib.h>

namespace kto {

namespace {

const QString kPlatform = QStringLiteral("windows_amd64");
const QStringList kFallbackVersions = {QStringLiteral("v1.4.0")};

// SHA-256 digests (lower-case hex) of the extension builds shipped with the application. None ships
// for this platform, so nothing is ever loaded.
const QList<QByteArray> kRecordedDigests = {};

} // namespace

DuckDbExcelExtensionLoader::Locations DuckDbExcelExtensionLoader::defaultLocations() {
    return {QCoreApplication::applicationDirPath(), UserFolders::appSupport()};
}

QByteArray DuckDbExcelExtensionLoader::gunzip(const QByteArray &compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw DuckDbException(QStringLiteral("Cannot start gzip decompression"));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    QByteArray out;
    char buffer[64 * 1024];
    int state = Z_OK;
    while (state == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        state = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        if (state == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            state = Z_DATA_ERROR; // input ended before the stream did
    }
    inflateEnd(&stream);
    if (state != Z_STREAM_END)
        throw DuckDbException(QStringLiteral("Damaged gzip data"));
    return out;
}

QString DuckDbExcelExtensionLoader::gzAssetPath(const QString &version) {
    return QStringLiteral("assets/duckdb_extensions/%1/%2/excel.duckdb_extension.gz").arg(version, kPlatform);
}

std::optional<QString> DuckDbExcelExtensionLoader::probeRuntimeVersion(DuckDbManager &manager) {
    try {
        const ResultRows rows = manager.query(QStringLiteral("SELECT version() AS v"));
        if (rows.isEmpty() || rows.first().isEmpty() || rows.first().values().first().isNull())
            return std::nullopt;
        const QString version = rows.first().values().first().toString().trimmed();
        return version.isEmpty() ? std::nullopt : std::optional(version);
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("[excel_ext] failed to probe DuckDB version: ") + errorText(error));
        return std::nullopt;
    }
}

QStringList DuckDbExcelExtensionLoader::candidateVersions(const std::optional<QString> &version) {
    QStringList versions;
    if (version)
        versions.push_back(*version);
    for (const QString &fallback : kFallbackVersions)
        if (!versions.contains(fallback))
            versions.push_back(fallback);
    return versions;
}

QString DuckDbExcelExtensionLoader::resolveExtensionFile(const QString &version, const Locations &locations) {
    const QString folder =
        QDir(locations.supportFolder).filePath(QStringLiteral("duckdb_extensions/%1/%2").arg(version, kPlatform));
    if (!QDir().mkpath(folder))
        throw DuckDbException(QStringLiteral("Cannot create ") + folder);
    // The asset is read first, so a missing asset fails even where an unpacked copy exists.
    QFile asset(QDir(locations.assetRoot).filePath(gzAssetPath(version)));
    if (!asset.open(QIODevice::ReadOnly))
        throw DuckDbException(QStringLiteral("Cannot read ") + asset.fileName() + QStringLiteral(": ") +
                              asset.errorString());
    const QByteArray compressed = asset.readAll();
    QString file = QDir(folder).filePath(QStringLiteral("excel.duckdb_extension"));
    if (QFileInfo(file).size() > 0)
        return file;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(gunzip(compressed)) < 0 || !out.commit())
        throw DuckDbException(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + out.errorString());
    return file;
}

bool DuckDbExcelExtensionLoader::isRecordedDigest(const QByteArray &sha256Hex) {
    return kRecordedDigests.contains(sha256Hex.toLower());
}

void DuckDbExcelExtensionLoader::ensureLoaded(DuckDbManager &manager, const Locations &locations) {
    if (manager.excelExtensionLoaded())
        return;
    if (!manager.isOpen())
        throw DuckDbException(QStringLiteral("Cannot load excel extension: no Korvel project is open."));
    const std::optional<QString> runtime = probeRuntimeVersion(manager);
    QStringList attempts;
    QString lastError;
    for (const QString &version : candidateVersions(runtime)) {
        QString file;
        try {
            file = resolveExtensionFile(version, locations);
        } catch (const std::exception &error) {
            lastError = errorText(error);
            attempts.push_back(gzAssetPath(version) + QStringLiteral(" (asset not found / extract failed: ") +
                               lastError + ")");
            continue;
        }
        try {
            QFile unpacked(file);
            if (!unpacked.open(QIODevice::ReadOnly))
                throw DuckDbException(QStringLiteral("Cannot read ") + file);
            const QByteArray digest = QCryptographicHash::hash(unpacked.readAll(), QCryptographicHash::Sha256).toHex();
            if (!isRecordedDigest(digest))
                throw DuckDbException(QStringLiteral("SHA-256 %1 of %2 is not a digest this build recorded")
                                          .arg(QString::fromLatin1(digest), file));
            QString loadPath = file;
            loadPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
            manager.execute(QStringLiteral("LOAD ") + duckDbSqlStringLiteral(loadPath) + QStringLiteral(";"));
            printProjectLine(
                QStringLiteral("[excel_ext] loaded DuckDB excel extension (version=%1, runtime=%2, path=%3)")
                    .arg(version, runtime.value_or(QStringLiteral("unknown")), file));
            manager.markExcelExtensionLoaded();
            return;
        } catch (const std::exception &error) {
            lastError = errorText(error);
            attempts.push_back(gzAssetPath(version) + QStringLiteral(" (LOAD failed: ") + lastError + ")");
        }
    }
    const QString runtimeText = runtime.value_or(QStringLiteral("unknown"));
    throw DuckDbException(
        QStringLiteral("Could not load the bundled DuckDB excel extension.\nDuckDB runtime version: ") + runtimeText +
        QStringLiteral("\nPlatform: ") + kPlatform + QStringLiteral("\nAttempts:\n  - ") + attempts.join("\n  - ") +
        QStringLiteral(
            "\nFetch excel.duckdb_extension.gz for DuckDB %1 (%2) from DuckDB's public extension repository, "
            "place it under assets/duckdb_extensions/%1/%2/ and list that folder among the application's "
            "assets.\nLast error: ")
            .arg(runtimeText, kPlatform) +
        lastError);
}

} // namespace kto
