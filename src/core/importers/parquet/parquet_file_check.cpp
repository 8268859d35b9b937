#include "importers/parquet/parquet_file_check.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "importers/local_import_file.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QFileInfo>

namespace kto {

std::optional<QString> parquetFileRefusal(const QString &path, DuckDbManager *manager) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(absolute).isFile())
        return std::nullopt; // the read that follows says why
    const QString pattern = localFileReadPattern(absolute);
    const QString footer =
        QStringLiteral("SELECT count(*) FROM parquet_metadata(") + duckDbSqlStringLiteral(pattern) + QLatin1Char(')');
    try {
        if (manager) {
            manager->query(footer);
            return std::nullopt;
        }
        Database database;
        Connection connection(database);
        connection.execute(QStringLiteral("SET threads = 1"));
        // Both spellings: the engine checks the pattern it is given as well as the file it finds.
        connection.execute(QStringLiteral("SET allowed_paths = [") + duckDbSqlStringLiteral(absolute) +
                           QStringLiteral(", ") + duckDbSqlStringLiteral(pattern) + QStringLiteral("]"));
        connection.execute(QStringLiteral("SET enable_external_access = false"));
        connection.prepare(footer).execute();
    } catch (const DuckDbException &error) {
        const QString refusal =
            QStringLiteral("The Parquet file \"") + path +
            QStringLiteral("\" cannot be read: its metadata (the footer at its end, which names its "
                           "columns) is damaged, or it is no Parquet file. Nothing was imported.");
        // The engine's own words say more only where they are not its decoder's ("don't know what type:").
        QString said = error.message().section(QLatin1Char('\n'), 0, 0).trimmed();
        if (said.contains(QLatin1String("don't know what type")) || said.contains(QLatin1String("TProtocolException")))
            return refusal;
        if (said.size() > 200)
            said = said.left(200) + QChar(0x2026);
        return refusal + QStringLiteral(" (") + said + QLatin1Char(')');
    }
    return std::nullopt;
}

} // namespace kto
