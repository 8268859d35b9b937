#pragma once

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// The category word of a type text for the mixed-type test of Unpivot ("Unknown" for an empty text; an
// unrecognised text comes back trimmed).
QString unpivotTypeCategory(const QString &type);

// Unpivot: detail fields | unpivot fields | attribute column | value column | skip nulls | presort.
class UnpivotConfig {
public:
    UnpivotConfig() = default;
    UnpivotConfig(QStringList detailFields, QStringList unpivotFields, QString attributeColumn, QString valueColumn,
                  bool skipNulls = true, bool presort = true);

    const QStringList &detailFields() const { return detailFields_; }
    const QStringList &unpivotFields() const { return unpivotFields_; }
    const QString &attributeColumn() const { return attributeColumn_; }
    const QString &valueColumn() const { return valueColumn_; }
    bool skipNulls() const { return skipNulls_; }
    bool presort() const { return presort_; }

    static UnpivotConfig parse(const QString &text);
    QString encode() const;
    bool isComplete() const;
    // The value column's field: the unpivot fields' common type, or Character of length 50 when they mix.
    AclField resolveValueField(const QList<AclField> &inputFields) const;
    // For the editor: a message when a name holds a separator of the format.
    QString storageProblem() const;

    bool operator==(const UnpivotConfig &other) const = default;

private:
    QStringList detailFields_;
    QStringList unpivotFields_;
    QString attributeColumn_;
    QString valueColumn_;
    bool skipNulls_ = true;
    bool presort_ = true;
};

} // namespace kto
