#include "project_transfer/import_from_arbutus_helper.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project_transfer/acl_table_loader.h"

#include <QDir>
#include <QFileInfo>

namespace kto {

namespace {

void skip(ProjectImportResult &result, const QString &name, const QString &why) {
    const QString line = QStringLiteral("Arbutus→KTO: skip ") + name + QStringLiteral(" (") + why + QLatin1Char(')');
    printLine(line);
    result.problems.append(name + QStringLiteral(": ") + why);
}

} // namespace

std::optional<QString> ImportFromArbutusHelper::recordLengthProblem(const QString &tableName, qint64 fileSize,
                                                                    qint64 recordLength) {
    if (recordLength < 1)
        return tableName + QStringLiteral(".FMT gives no record length");
    if (fileSize % recordLength != 0)
        return tableName + QStringLiteral(".FIL holds %1 bytes, which is not a whole number of %2-byte records")
                               .arg(fileSize)
                               .arg(recordLength);
    return std::nullopt;
}

ProjectImportResult ImportFromArbutusHelper::importFromArbutusToKto(DuckDbManager &manager,
                                                                    ArbutusImportRequest &request) {
    ProjectImportResult result;
    const AclImportCancelToken *token = request.cancelToken;
    try {
        manager.ensureOpen(request.targetPath);
        reportImportProgress(token, request.onProgress, {});
        for (const ArbutusTableDescriptor &descriptor : request.tables) {
            throwIfImportCancelled(token);
            const std::optional<AclTable> table = ArbutusProjectParser::parseTableFromFmt(
                descriptor.fmtPath, QFileInfo(descriptor.filPath).completeBaseName());
            if (!table) {
                skip(result, descriptor.name, QStringLiteral("could not parse .FMT"));
                continue;
            }
            const QFileInfo data(descriptor.filPath);
            if (!data.isFile()) {
                skip(result, descriptor.name, QStringLiteral("missing .FIL"));
                continue;
            }
            if (const std::optional<QString> problem =
                    recordLengthProblem(descriptor.name, data.size(), table->recordLength)) {
                skip(result, descriptor.name, *problem);
                continue;
            }
            const QString target = request.resolveName(descriptor.name, request.presentTables);
            reportImportProgress(token, request.onProgress, {AclToKtoImportPhase::parsingFil, target, 0, 0, 0});
            AclParseOptions options;
            options.suppressPerRecordLogging = true;
            options.cancelToken = token;
            options.fieldDefinitionsOverride = table->fields;
            options.recordLengthOverride = table->recordLength;
            options.onParseProgress = [&](qint64 done, qint64 total) {
                reportImportProgress(token, request.onProgress,
                                     {AclToKtoImportPhase::parsingFil, target, total, 0, done});
            };
            const std::optional<AclDataFile> records =
                AclDataParser::parseDataFile(descriptor.filPath, descriptor.fmtPath, descriptor.name, options);
            if (!records || records->recordCount() == 0) {
                skip(result, descriptor.name, QStringLiteral("no records"));
                continue;
            }
            if (records->layoutMismatch) {
                skip(result, descriptor.name, *records->layoutMismatch);
                continue;
            }
            reportImportProgress(token, request.onProgress,
                                 {AclToKtoImportPhase::insertingRows, target, records->recordCount(), 0, 0});
            try {
                const qint64 rows =
                    AclTableLoader::createAndFill(manager, token, table->fields, *records, target, request.onProgress);
                ++result.tables;
                request.presentTables.append(target);
                noteDataFileLosses(result, target, *records);
                if (SqlLogger *logger = manager.sqlLogger())
                    logger->logAclTableImport(QDir::cleanPath(request.folderPath), target, rows,
                                              QStringLiteral("arbutus_import"), descriptor.name);
            } catch (const AclImportCanceledException &) {
                throw;
            } catch (const std::exception &error) {
                if (token && token->isCancelled())
                    throw AclImportCanceledException();
                const QString line = QStringLiteral("Arbutus→KTO: failed ") + descriptor.name + QStringLiteral(": ") +
                                     QString::fromUtf8(error.what());
                printLine(line);
                result.problems.append(line);
            }
        }
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("ImportFromArbutusHelper.importFromArbutusToKto error: ") +
                  QString::fromUtf8(error.what()));
        throw;
    }
    return result;
}

} // namespace kto
