#pragma once

#include "project/result_row.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// The kind of a stored secret; the order is the stored index.
class KtoSecretType {
public:
    enum Value { password, apiToken, connectionString, other };

    constexpr KtoSecretType(Value value = password) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The text stored in secret_type and shown to the user: "Password", "API Token", ...
    QString storageValue() const;
    QString memberName() const;
    // The first member whose stored text or member name equals the text exactly; anything else is other.
    static KtoSecretType fromStorage(const std::optional<QString> &text);
    static QList<KtoSecretType> all() { return {password, apiToken, connectionString, other}; }

private:
    Value value_;
};

// One stored secret as the rest of the system sees it; the value stays encrypted.
struct KtoSecret {
    QString secretName;
    KtoSecretType secretType = KtoSecretType::other;
    std::optional<QString> username;
    QString encryptedSecret;
    std::optional<QString> description;
    bool requiresReentry = false;

    // Throws std::invalid_argument when a text column holds a value of another kind.
    static KtoSecret fromRow(const ResultRow &row);
};

} // namespace kto
