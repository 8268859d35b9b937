#pragma once

#include <QString>
#include <QStringList>

namespace kto {

class AttachedProject;
class DuckDbManager;

// Which stored secrets copied scripts and flows depend on.
struct SecretReferences {
    // The secret names of the attached project; empty when it keeps none.
    static QStringList attachedSecretNames(DuckDbManager &manager, const AttachedProject &source);
    // The names that one of the texts uses: as a {{SECRET.name...}} placeholder or as a whole JSON string
    // value (a configuration's "secretName", also inside an escaped configuration text).
    static QStringList namesUsedBy(const QStringList &secretNames, const QStringList &texts);
};

} // namespace kto
