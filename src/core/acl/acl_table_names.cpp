#include "acl/acl_table_names.h"

#include "acl/acl_project_parser.h"

namespace kto {

QString aclTableName(const QString &name) {
    return name.trimmed().isEmpty() ? QString() : AclProjectParser::sanitizeFieldName(name);
}

std::optional<QString> aclTableNameProblem(const QString &name) {
    const QString typed = name.trimmed();
    const QString usable = aclTableName(typed);
    if (typed.isEmpty() || usable == typed)
        return std::nullopt;
    return QStringLiteral("ACL cannot take the table name \"%1\": use letters, digits and underscores only, "
                          "beginning with a letter, for example \"%2\".")
        .arg(typed, usable);
}

} // namespace kto
