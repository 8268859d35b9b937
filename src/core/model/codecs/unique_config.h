#pragma once

#include <QString>
#include <QStringList>

namespace kto {

enum class UniqueMode { all, uniqueOnly, duplicatesOnly };

// Unique: key fields (comma list) | mode word ("all", "unique" or "duplicates").
class UniqueConfig {
public:
    UniqueConfig() = default;
    UniqueConfig(QStringList keyFields, UniqueMode mode) : keyFields_(std::move(keyFields)), mode_(mode) {}

    const QStringList &keyFields() const { return keyFields_; }
    UniqueMode mode() const { return mode_; }

    static UniqueConfig parse(const QString &text);
    static UniqueMode parseMode(const QString &word);
    static QString modeWord(UniqueMode mode);
    QString encode() const;
    bool isComplete() const { return !keyFields_.isEmpty(); }
    // For the editor: a message when a key field name holds "|" or ",".
    QString storageProblem() const;

    bool operator==(const UniqueConfig &other) const = default;

private:
    QStringList keyFields_;
    UniqueMode mode_ = UniqueMode::all;
};

} // namespace kto
