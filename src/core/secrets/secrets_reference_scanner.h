#pragma once

#include <QString>
#include <QStringList>

namespace kto {

class DuckDbManager;

struct SecretsReferenceScanner {
    // "Flow: name" for every flow and "SQL Script: name" for every script whose text holds the secret's
    // name (double quotes removed; a plain case-sensitive substring test). A failing query adds nothing.
    static QStringList findReferencersForSecret(DuckDbManager &manager, const QString &secretName);
};

} // namespace kto
