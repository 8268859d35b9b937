#include "project_transfer/secret_references.h"

#include "project/duckdb_manager.h"
#include "project_transfer/attached_project.h"

namespace kto {

QStringList SecretReferences::attachedSecretNames(DuckDbManager &manager, const AttachedProject &source) {
    const ResultRows tables =
        manager.query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = ? AND schema_name = "
                                     "'kto_meta' AND table_name = 'secrets'"),
                      {source.alias()});
    if (tables.isEmpty())
        return {};
    QStringList names;
    for (const ResultRow &row :
         manager.query(QStringLiteral("SELECT secret_name FROM ") + source.metaTable(QStringLiteral("secrets"))))
        names.append(row.value(QStringLiteral("secret_name")).toString());
    return names;
}

QStringList SecretReferences::namesUsedBy(const QStringList &secretNames, const QStringList &texts) {
    QStringList used;
    for (const QString &name : secretNames) {
        if (name.isEmpty())
            continue;
        const QString forms[] = {
            QStringLiteral("SECRET.") + name + QLatin1Char('.'), QStringLiteral("SECRET.") + name + QLatin1Char('}'),
            QLatin1Char('"') + name + QLatin1Char('"'), QStringLiteral("\\\"") + name + QStringLiteral("\\\"")};
        const bool named = std::any_of(texts.begin(), texts.end(), [&](const QString &text) {
            return std::any_of(std::begin(forms), std::end(forms), [&](const QString &form) {
                return text.contains(form, form.startsWith(QLatin1String("SECRET.")) ? Qt::CaseInsensitive
                                                                                     : Qt::CaseSensitive);
            });
        });
        if (named)
            used.append(name);
    }
    return used;
}

} // namespace kto
