#include "project/duckdb_excel_extension_loader.h"
#include "project_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class ExcelExtensionLoaderTest : public ProjectFixture {
protected:
    DuckDbExcelExtensionLoader::Locations locations() {
        return {dir.filePath("app"), dir.filePath("support's")}; // a quote in the support folder
    }
    QString failureOf(const DuckDbExcelExtensionLoader::Locations &where) {
        try {
            DuckDbExcelExtensionLoader::ensureLoaded(manager, where);
        } catch (const DuckDbException &error) {
            return error.message();
        }
        return {};
    }
    // Ships a gzip asset for a version, as the build would.
    void shipAsset(const QString &version, const QByteArray &content) {
        const QString asset = QDir(locations().assetRoot).filePath(DuckDbExcelExtensionLoader::gzAssetPath(version));
        QDir().mkpath(QFileInfo(asset).path());
        QProcess gzip;
        gzip.start("gzip", {"-c"});
        gzip.write(content);
        gzip.closeWriteChannel();
        ASSERT_TRUE(gzip.waitForFinished());
        QFile out(asset);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(gzip.readAllStandardOutput());
    }
};

TEST_F(ExcelExtensionLoaderTest, WithoutAShippedAssetEveryAttemptFailsAndNothingIsLoaded) {
    const QString message = failureOf(locations());
    EXPECT_TRUE(
        message.startsWith("Could not load the bundled DuckDB excel extension.\nDuckDB runtime version: v1.4.5\n"
                           "Platform: windows_amd64\nAttempts:\n  - assets/duckdb_extensions/v1.4.5/windows_amd64/"
                           "excel.duckdb_extension.gz (asset not found / extract failed: "))
        << message.toStdString();
    EXPECT_TRUE(message.contains(
        "\n  - assets/duckdb_extensions/v1.4.0/windows_amd64/excel.duckdb_extension.gz (asset not found"));
    EXPECT_TRUE(message.contains("Last error: "));
    EXPECT_FALSE(manager.excelExtensionLoaded());
    EXPECT_FALSE(manager.query("SELECT 1 FROM duckdb_extensions() WHERE extension_name = 'excel' AND loaded").size());
}

TEST_F(ExcelExtensionLoaderTest, AnUnpackedFileWhoseDigestWasNotRecordedIsNeverLoaded) {
    shipAsset("v1.4.5", "not really an extension");
    const QString message = failureOf(locations());
    const QString unpacked =
        QDir(locations().supportFolder).filePath("duckdb_extensions/v1.4.5/windows_amd64/excel.duckdb_extension");
    QFile file(unpacked);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)); // unpacked from the gzip asset
    EXPECT_EQ(file.readAll(), "not really an extension");
    EXPECT_TRUE(
        message.contains("v1.4.5/windows_amd64/excel.duckdb_extension.gz (LOAD failed: DuckDbException: SHA-256 "))
        << message.toStdString();
    EXPECT_TRUE(message.contains("is not a digest this build recorded"));
    EXPECT_FALSE(manager.excelExtensionLoaded());
}

TEST_F(ExcelExtensionLoaderTest, AMissingAssetFailsEvenWithAnUnpackedCopyPresent) {
    const QString folder = QDir(locations().supportFolder).filePath("duckdb_extensions/v1.4.0/windows_amd64");
    QDir().mkpath(folder);
    QFile copy(QDir(folder).filePath("excel.duckdb_extension"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("stale");
    copy.close();
    EXPECT_THROW(DuckDbExcelExtensionLoader::resolveExtensionFile("v1.4.0", locations()), DuckDbException);
}

TEST_F(ExcelExtensionLoaderTest, ReportsAClosedProjectFirstAndSkipsWorkOnceLoaded) {
    manager.markExcelExtensionLoaded();
    EXPECT_NO_THROW(DuckDbExcelExtensionLoader::ensureLoaded(manager, locations()));
    manager.closeProject();
    EXPECT_EQ(failureOf(locations()), "Cannot load excel extension: no Korvel project is open.");
}

TEST(ExcelExtensionLoaderVersions, CandidatesEndWithTheFallbackOnce) {
    EXPECT_EQ(DuckDbExcelExtensionLoader::candidateVersions(QString("v1.4.4")), QStringList({"v1.4.4", "v1.4.0"}));
    EXPECT_EQ(DuckDbExcelExtensionLoader::candidateVersions(QString("v1.4.0")), QStringList({"v1.4.0"}));
    EXPECT_EQ(DuckDbExcelExtensionLoader::candidateVersions(std::nullopt), QStringList({"v1.4.0"}));
    EXPECT_THROW(DuckDbExcelExtensionLoader::gunzip("plainly not gzip"), DuckDbException);
}

} // namespace
