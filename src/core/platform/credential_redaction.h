#pragma once

#include <QString>

namespace kto {

// Masks credentials in a text before it is printed, logged, stored or shown: every secret value resolved
// in this process, key=value pairs of connection strings (plain, quoted or brace-quoted values), JSON
// members with credential keys, Authorization headers and bearer tokens, and long Base64 runs after
// encrypted_secret. Never fails; an empty text is returned unchanged.
QString redactSecrets(const QString &text);

// Prints redactSecrets(text) as one line to standard output.
void logSecretSafe(const QString &text);

// The clear values of secrets resolved during runs. A value registered here is masked in every text that
// passes through redactSecrets and in every line printed to standard output while its project stays open:
// texts that mention it (failure messages, notices, logs) may be written after the run has ended. Values
// shorter than a credential ("2024", "yes") are not masked: they would rewrite unrelated text everywhere.
class SecretValueRegistry {
public:
    static constexpr qsizetype kMinimumMaskedLength = 5;
    static void registerValue(const QString &value);
    // Only the registered values, without the patterns (cheap when nothing is registered).
    static QString mask(const QString &text);
    static bool isEmpty();
    // Forgets every value; done when another project is opened.
    static void clear();
    // Clears the values when `projectPath` is not the project they were registered under.
    static void projectOpened(const QString &projectPath);
};

} // namespace kto
