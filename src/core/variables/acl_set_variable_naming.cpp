/*
 * Adds, detects and strips the task suffix on variable names, and wraps names for insertion into
 * an editor. Inputs are trimmed first, so surrounding blanks never become part of a name.
 * Qualifying and stripping both ignore letter case when they compare the suffix.
 */
#include "variables/acl_set_variable_naming.h"

#include <QRegularExpression>

namespace kto {

bool AclSetVariableNaming::isAclQualifiedName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("_Task\\d+$"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name.trimmed()).hasMatch();
}

QString AclSetVariableNaming::qualify(const QString &taskKey, const QString &name) {
    QString trimmed = name.trimmed();
    const QString key = taskKey.trimmed();
    // Makes qualifying repeatable: COUNT1 with key Task007 becomes COUNT1_Task007 and stays so on
    // a second call. A name already carrying another task's suffix, such as COUNT1_Task003, is
    // kept too. The last test covers keys not of the Task-and-digits form.
    if (trimmed.isEmpty() || isAclQualifiedName(trimmed) || key.isEmpty() ||
        trimmed.endsWith(QLatin1Char('_') + key, Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QLatin1Char('_') + key;
}

QString AclSetVariableNaming::suffixForTask(const QString &taskKey) {
    const QString key = taskKey.trimmed();
    return key.isEmpty() ? QString() : QLatin1Char('_') + key;
}

QString AclSetVariableNaming::insertTextForVariable(bool aclMode, const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    return aclMode ? QLatin1Char('%') + trimmed + QLatin1Char('%')
                   : QStringLiteral("{{") + trimmed + QStringLiteral("}}");
}

QString AclSetVariableNaming::displaySuffix(const QString &taskKey, const QString &name) {
    QString trimmed = name.trimmed();
    const QString suffix = QLatin1Char('_') + taskKey.trimmed();
    if (!taskKey.trimmed().isEmpty() && trimmed.endsWith(suffix, Qt::CaseInsensitive))
        return trimmed.left(trimmed.size() - suffix.size());
    return trimmed;
}

} // namespace kto
