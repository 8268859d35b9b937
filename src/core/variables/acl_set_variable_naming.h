#pragma once

#include <QString>

namespace kto {

// ACL variables carry the producing task's name as a suffix (COUNT1_Task007), since ACL's own result
// variables are overwritten by the next command of the same kind.
struct AclSetVariableNaming {
    // "_" and the trimmed task name; empty for a blank name.
    static QString suffixForTask(const QString &taskKey);
    // True when the trimmed name ends in "_Task" and digits, letter case ignored.
    static bool isAclQualifiedName(const QString &name);
    static QString qualify(const QString &taskKey, const QString &name);
    // The trimmed name without a trailing "_" + key (letter case ignored).
    static QString displaySuffix(const QString &taskKey, const QString &name);
    // What an editor inserts for a variable: "%name%" (ACLScript's substitution) in the ACL mode,
    // "{{name}}" otherwise; empty for a blank name.
    static QString insertTextForVariable(bool aclMode, const QString &name);
};

struct AclCountNaming {
    static QString qualifyForTask(const QString &taskKey) {
        return AclSetVariableNaming::qualify(taskKey, QStringLiteral("COUNT1"));
    }
};

struct AclTotalNaming {
    static QString qualifiedBase(const QString &field) { return QStringLiteral("TOTAL1_") + field.trimmed(); }
    static QString qualifyForTask(const QString &taskKey, const QString &field) {
        return AclSetVariableNaming::qualify(taskKey, qualifiedBase(field));
    }
};

} // namespace kto
