#pragma once

// What the manager's files share: the messages of a statement that finds no file open or is stopped,
// and the one way a statement goes to a connection.

#include "engine/database.h"
#include "engine/duckdb_exception.h"

#include <QString>
#include <QVariantList>

namespace kto::duckdb_manager_detail {

inline const QString kNoConnectionForExecute =
    QStringLiteral("No database open or connection is invalid. Call openProject() first.");
inline const QString kNoConnection = QStringLiteral("No database open. Call openProject() first.");
inline const QString kCancelled = QStringLiteral("Query cancelled by user.");

inline Result runOn(Connection &connection, const QString &sql, const QVariantList &params,
                    bool alwaysPrepare = false) {
    if (params.isEmpty() && !alwaysPrepare)
        return connection.query(sql);
    return connection.prepare(sql).bindAll(params).execute();
}

// An error's text without the "DuckDbException: " of its text form, for a message that wraps it.
inline QString messageOf(const std::exception &error) {
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        return db->message();
    return QString::fromUtf8(error.what());
}

} // namespace kto::duckdb_manager_detail
