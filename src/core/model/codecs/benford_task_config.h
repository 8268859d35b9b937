#pragma once

#include <optional>

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// A Benford Analysis task's settings; text form "field|count".
struct BenfordTaskConfig {
    QString benfordField;
    int benfordLeadingDigitCount = 1; // 1 to 3

    bool operator==(const BenfordTaskConfig &other) const = default;
};

// A count that is not a number or lies outside 1 to 3 reads as 1.
BenfordTaskConfig parseBenfordInputData(const QString &text);
// The stored count as written when it is there but is no count of 1 to 3, which a step must not take for 1.
std::optional<QString> unreadableBenfordDigitCount(const QString &text);
// The count is clamped to 1 to 3 (so 5 is written as 3, while a stored 5 reads as 1).
QString encodeBenfordInputData(const QString &field, int count);

int benfordLeadingDigitMin(int count);
int benfordLeadingDigitMax(int count);

// Process-wide: set by the builder page when it starts, true in the ACL mode. Selects the output list.
bool benfordWorkflowIsAclMode();
void setBenfordWorkflowIsAclMode(bool aclMode);

QList<AclField> benfordAnalysisOutputFields();
QList<AclField> benfordAclOutputFields();
QList<AclField> benfordWorkflowOutputFields();

// "High" at the first "High" flag, else "Medium" when any flag is "Medium", else "Low" (exact words).
QString benfordOverallRiskRating(const QStringList &flags);
QString suggestedBenfordAdhocTableName(const QString &tableName, const QString &fieldName);

} // namespace kto
