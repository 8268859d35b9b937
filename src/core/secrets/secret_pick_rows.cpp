/*
 * Builds the list a user picks a variable or secret placeholder from, searches it, and keeps the
 * project open while such work runs. load takes the session variables first and the stored secrets
 * second, then sorts both into one list that filter narrows without querying again. Secrets are
 * offered from their stored fields alone, so no value is decrypted. ProjectDatabaseScope counts
 * its overlapping users per manager under one mutex.
 */
#include "secrets/secret_pick_rows.h"

#include "project/duckdb_manager.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_resolver.h"
#include "secrets/secrets_repository.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <mutex>

namespace kto {

namespace {

// Gives the first listed column that holds more than blanks, so an empty "name" falls through to
// "variable_name". The text is returned untrimmed.
std::optional<QString> firstFilled(const ResultRow &row, std::initializer_list<const char *> columns) {
    for (const char *column : columns) {
        const QString name = QLatin1String(column);
        if (row.contains(name)) {
            const QString text = row.value(name).toString();
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> SecretPickRows::variableNameFromRow(const ResultRow &row) {
    if (auto name = firstFilled(row, {"name", "variable_name", "varname", "column0"}))
        return name;
    // With none of the known column names filled, the first value of the row is taken as the name.
    if (!row.isEmpty()) {
        const QString first = row.values().first().toString();
        if (!first.trimmed().isEmpty())
            return first;
    }
    return std::nullopt;
}

std::optional<QString> SecretPickRows::variableTypeFromRow(const ResultRow &row) {
    return firstFilled(row, {"type", "variable_type", "typeof", "column1"});
}

QList<SecretPickRow> SecretPickRows::load(DuckDbManager &manager) {
    QList<SecretPickRow> rows;
    // Leaves out names ending in a task suffix: "total.Task3" and "total.task3_Task4" match, while
    // "Task3" without the dot stays.
    static const QRegularExpression taskQualified(QStringLiteral("\\.Task\\d+(?:_Task\\d+)*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    try {
        QSet<QString> seen;
        for (const ResultRow &row : manager.query(QStringLiteral("SELECT * FROM duckdb_variables()"))) {
            const std::optional<QString> raw = variableNameFromRow(row);
            if (!raw || raw->trimmed().isEmpty())
                continue;
            const QString name = raw->trimmed();
            if (taskQualified.match(name).hasMatch() || seen.contains(name.toLower()))
                continue;
            // Names are compared in lower case, so of "Total" and "TOTAL" the one read first is
            // kept.
            seen.insert(name.toLower());
            rows.push_back({QStringLiteral("{{") + name + QStringLiteral("}}"), name,
                            variableTypeFromRow(row).value_or(QStringLiteral("variable")),
                            QStringLiteral("Variables")});
        }
    } catch (const std::exception &) {
        // Without variables the secrets are still worth offering.
    }
    for (const KtoSecret &secret : SecretsRepository(DpapiSecretEncryption::instance()).listSecrets(manager)) {
        // A secret with neither a user name nor a value gives no row. One named db1 with a user
        // name gives the label "SECRET.db1.Username" and the same text in double braces to insert.
        for (const QString &field : SecretPlaceholderFields::pickerFieldsFor(secret)) {
            const QString label = QStringLiteral("SECRET.") + secret.secretName + QLatin1Char('.') + field;
            rows.push_back({QStringLiteral("{{") + label + QStringLiteral("}}"), label,
                            secret.secretType.storageValue() +
                                (secret.requiresReentry ? QStringLiteral(" · requires re-entry") : QString()),
                            QStringLiteral("Secrets")});
        }
    }
    // The group test comes first because plain alphabetical order would put "Secrets" before
    // "Variables". The stable sort keeps labels that differ only in case in the order they were
    // added.
    std::stable_sort(rows.begin(), rows.end(), [](const SecretPickRow &a, const SecretPickRow &b) {
        const bool aVars = a.group == QLatin1String("Variables");
        const bool bVars = b.group == QLatin1String("Variables");
        if (aVars != bVars)
            return aVars;
        if (a.group != b.group)
            return a.group < b.group;
        return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

QList<SecretPickRow> SecretPickRows::filter(const QList<SecretPickRow> &rows, const QString &search) {
    const QString needle = search.trimmed().toLower();
    // A blank search shows the whole list.
    if (needle.isEmpty())
        return rows;
    QList<SecretPickRow> shown;
    for (const SecretPickRow &row : rows)
        if (row.label.toLower().contains(needle) || row.detail.toLower().contains(needle) ||
            row.insert.toLower().contains(needle) || row.group.toLower().contains(needle))
            shown.push_back(row);
    return shown;
}

namespace {

// Scopes that overlap on one manager (two pickers loading on two threads) share the project one of them
// opened: the last of them to end closes it, never the first while another still reads.
std::mutex scopesMutex;
// Counts the live scopes that must see the project closed, by manager address. No entry means that
// no scope opened it.
std::map<const DuckDbManager *, int> openScopes;

} // namespace

ProjectDatabaseScope::ProjectDatabaseScope(DuckDbManager &manager, const QString &projectPath) : manager_(manager) {
    // Held across ensureOpen and the count, so another scope cannot close the project between the
    // two.
    const std::lock_guard lock(scopesMutex);
    const bool opened = manager.ensureOpen(projectPath);
    const auto shared = openScopes.find(&manager);
    // If A opens the project the count is 1; B finds it open, joins and makes it 2. A project that
    // was open before either scope has no count, so neither closes it.
    opened_ = opened || (shared != openScopes.end() && shared->second > 0);
    if (opened_)
        ++openScopes[&manager];
}

ProjectDatabaseScope::~ProjectDatabaseScope() {
    if (!opened_)
        return;
    const std::lock_guard lock(scopesMutex);
    if (--openScopes[&manager_] == 0) {
        // The entry goes with the last scope, and the close happens under the lock, so a new scope
        // waits and then opens the project afresh.
        openScopes.erase(&manager_);
        manager_.closeProject();
    }
}

} // namespace kto
