#pragma once

#include "text/json.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kto {

// Settings of a Python task: a JSON object, or any other text taken whole as the plug-in key.
class PythonTaskConfig {
public:
    PythonTaskConfig() = default;
    PythonTaskConfig(QString pluginKey, Json parameters, QMap<QString, QStringList> fieldMappings,
                     QStringList requiredInputs);

    const QString &pluginKey() const { return pluginKey_; }
    // Always a JSON object.
    const Json &parameters() const { return parameters_; }
    const QMap<QString, QStringList> &fieldMappings() const { return fieldMappings_; }
    const QStringList &requiredInputs() const { return requiredInputs_; }

    // Never fails.
    static PythonTaskConfig fromInputData(const QString &text);
    // Every required input has at least one mapped field.
    bool mappingsComplete() const;

private:
    QString pluginKey_;
    Json parameters_ = Json::object();
    QMap<QString, QStringList> fieldMappings_;
    QStringList requiredInputs_;
};

} // namespace kto
