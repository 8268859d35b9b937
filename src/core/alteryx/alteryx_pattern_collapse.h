#pragma once

#include "alteryx/alteryx_yxmd_parser.h"

#include <QStringList>

namespace kto {

struct AlteryxCollapseRule {
    QString id = QStringLiteral("rest_api_http_json");
    QString description = QStringLiteral("HTTP download + JSON parse → Import Data (REST API)");
};

// A web download chain that becomes one REST API import.
struct AlteryxCollapsedGroup {
    AlteryxCollapseRule rule;
    QStringList toolIds; // chain order, the Download tool among them
    QString anchorToolId;
    std::optional<QString> suggestedUrl; // credentials in its query masked
};

class AlteryxPatternCollapser {
public:
    // The groups in the order of their Download tools. Every walk is bounded, so a large or cyclic
    // workflow cannot make the search run long.
    static QList<AlteryxCollapsedGroup> find(const QList<AlteryxConnection> &connections,
                                             const QList<AlteryxToolNode> &tools);
    // Query values of credential-like parameters replaced by "<SECRET>".
    static QString redactUrlSecrets(const QString &url);
};

} // namespace kto
