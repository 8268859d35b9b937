#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <optional>

namespace kto {

// The category of any type name: a DuckDB column type, an ACL physical type, a one-letter code or a
// category in any letter case becomes "Character", "Numeric", "Date", "Datetime" or "Logical" ("ACL" is
// kept); anything else comes back trimmed.
QString normalizeAclFieldCategory(const QString &type);

// The one field record of the application: the field lists along connections, imported columns, ACL
// table layouts and macro contracts.
class AclField {
public:
    AclField(const QString &name, const QString &type, qint64 startPosition, qint64 length,
             std::optional<int> decimals = std::nullopt, std::optional<QString> aclFieldType = std::nullopt,
             std::optional<QString> computedFormula = std::nullopt);

    const QString &name() const { return name_; }
    const QString &type() const { return type_; }
    qint64 startPosition() const { return startPosition_; }
    qint64 length() const { return length_; }
    const std::optional<int> &decimals() const { return decimals_; }
    const std::optional<QString> &aclFieldType() const { return aclFieldType_; }
    const std::optional<QString> &computedFormula() const { return computedFormula_; }
    // The date format an ACL layout names for a date or date-time field (its PICTURE, as "DD/MM/YYYY");
    // read from the layout, not kept in the field's JSON.
    const std::optional<QString> &dateFormat() const { return dateFormat_; }
    void setDateFormat(std::optional<QString> format) { dateFormat_ = std::move(format); }

    Json toJson() const;
    // Throws std::invalid_argument when name, startPosition or length is missing or of another kind.
    static AclField fromJson(const Json &json);
    QString toString() const;

    // The date format is the layout's reading aid, not part of what the field is.
    bool operator==(const AclField &other) const {
        return name_ == other.name_ && type_ == other.type_ && startPosition_ == other.startPosition_ &&
               length_ == other.length_ && decimals_ == other.decimals_ && aclFieldType_ == other.aclFieldType_ &&
               computedFormula_ == other.computedFormula_;
    }

private:
    QString name_;
    QString type_;
    qint64 startPosition_;
    qint64 length_;
    std::optional<int> decimals_;
    std::optional<QString> aclFieldType_;
    std::optional<QString> computedFormula_;
    std::optional<QString> dateFormat_;
};

} // namespace kto
