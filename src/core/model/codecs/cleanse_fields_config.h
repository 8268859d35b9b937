#pragma once

#include "model/task/acl_field.h"
#include "text/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// One change applied to a field. Parameters keep their document order and any JSON value.
class CleanseFieldAction {
public:
    explicit CleanseFieldAction(QString actionType = {}, bool enabled = true, Json paramsWhenOn = Json::object());

    const QString &actionType() const { return actionType_; }
    bool enabled() const { return enabled_; }
    const Json &paramsWhenOn() const { return paramsWhenOn_; }

    // Throws std::invalid_argument when "actionType" or "enabled" has the wrong JSON type.
    static CleanseFieldAction fromJson(const Json &json);
    // Flat: "actionType", "enabled", then the parameters (a parameter of either name cannot be written).
    Json toJson() const;

    bool operator==(const CleanseFieldAction &other) const = default;

private:
    QString actionType_;
    bool enabled_;
    Json paramsWhenOn_;
};

// The settings of one input field, matched to it by sourceFieldName.
class CleanseFieldConfig {
public:
    explicit CleanseFieldConfig(QString sourceFieldName = {}, QString outputFieldName = {},
                                QString outputFieldType = QStringLiteral("VARCHAR"),
                                std::optional<int> decimalPrecision = std::nullopt,
                                std::optional<int> decimalScale = std::nullopt, QList<CleanseFieldAction> actions = {},
                                bool missingSource = false);

    const QString &sourceFieldName() const { return sourceFieldName_; }
    const QString &outputFieldName() const { return outputFieldName_; }
    const QString &outputFieldType() const { return outputFieldType_; }
    const std::optional<int> &decimalPrecision() const { return decimalPrecision_; }
    const std::optional<int> &decimalScale() const { return decimalScale_; }
    const QList<CleanseFieldAction> &actions() const { return actions_; }
    bool missingSource() const { return missingSource_; }

    // Throws std::invalid_argument when a key holds a value of the wrong JSON type.
    static CleanseFieldConfig fromJson(const Json &json);
    Json toJson() const;

    CleanseFieldConfig copyWith(const std::optional<QString> &outputFieldName = {},
                                const std::optional<QString> &outputFieldType = {},
                                std::optional<std::optional<int>> decimalPrecision = {},
                                std::optional<std::optional<int>> decimalScale = {},
                                const std::optional<QList<CleanseFieldAction>> &actions = {},
                                std::optional<bool> missingSource = {}) const;
    // Switches every action of the type on (replaced in place, keeping its parameters unless params are given)
    // or off (removed); appends one when switching on a type that has none.
    CleanseFieldConfig withAction(const QString &actionType, bool on, const std::optional<Json> &params = {}) const;

    bool hasAction(const QString &actionType) const;
    bool convertTypeEnabled() const;
    bool replaceNullEnabled() const;
    bool hasAlteryxStringAction() const;
    bool hasRename() const;
    bool isPassthrough() const;
    QString formattedOutputTypeSql() const;
    // The JSON form of the date parse of the first enabled conversion that has one; a null value means the
    // automatic parse.
    Json dateParseSpecJson() const;
    std::optional<QString> changeCaseMode() const;
    std::optional<QString> customReplacementValue() const;
    QStringList badgeLabels() const;

    bool operator==(const CleanseFieldConfig &other) const = default;

private:
    const CleanseFieldAction *firstEnabled(const QString &actionType) const;

    QString sourceFieldName_;
    QString outputFieldName_;
    QString outputFieldType_;
    std::optional<int> decimalPrecision_;
    std::optional<int> decimalScale_;
    QList<CleanseFieldAction> actions_;
    bool missingSource_;
};

// The configuration of a Cleanse Fields task, stored as one JSON document.
class CleanseFieldsConfig {
public:
    explicit CleanseFieldsConfig(int configurationVersion = 2, QList<CleanseFieldConfig> fields = {},
                                 bool removeNullRows = false, bool removeNullColumns = false);

    int configurationVersion() const { return configurationVersion_; }
    const QList<CleanseFieldConfig> &fields() const { return fields_; }
    bool removeNullRows() const { return removeNullRows_; }
    bool removeNullColumns() const { return removeNullColumns_; }

    // Never fails: anything unreadable gives the empty configuration.
    static CleanseFieldsConfig parse(const QString &text);
    // Writes only the fields that are not passthrough.
    QString serialize() const;
    QString summaryText() const;
    QList<AclField> calculateOutputFields(const QList<AclField> &inputFields) const;
    // One configuration per upstream field, in upstream order, then the vanished ones flagged missing.
    static CleanseFieldsConfig reconcileWithUpstream(const CleanseFieldsConfig &config,
                                                     const QList<AclField> &upstreamFields);

    bool operator==(const CleanseFieldsConfig &other) const = default;

private:
    int configurationVersion_;
    QList<CleanseFieldConfig> fields_;
    bool removeNullRows_;
    bool removeNullColumns_;
};

} // namespace kto
