#pragma once

#include "model/task/acl_field.h"

#include <QList>
#include <QString>

namespace kto {

class DuckDbManager;

struct VisualizationFieldTypes {
    // Trimmed, lower-cased and cut before the first "(": DECIMAL(18,2) becomes decimal.
    static QString normalize(const QString &typeName);
    // For field categories ("Numeric") and engine type names alike.
    static bool isNumeric(const QString &typeName);
};

struct VisualizationTableSchema {
    // The table's columns in table order. Opens the project file when it is not open and then closes it
    // again, also when DESCRIBE fails (the error then reaches the caller).
    static QList<AclField> describeFields(DuckDbManager &manager, const QString &databasePath,
                                          const QString &tableName);
};

} // namespace kto
