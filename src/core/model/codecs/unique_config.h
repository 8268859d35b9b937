#pragma once

#include <QString>
#include <QStringList>

namespace kto {

enum class UniqueMode { all, uniqueOnly, duplicatesOnly };

// Unique: key fields (comma list) | mode word ("all", "unique" or "duplicates"), and "|input" when the rows
// keep their input order instead of coming by key (a converted workflow's Unique gives them as its tool does).
class UniqueConfig {
public:
    UniqueConfig() = default;
    UniqueConfig(QStringList keyFields, UniqueMode mode, bool inputOrder = false)
        : keyFields_(std::move(keyFields)), mode_(mode), inputOrder_(inputOrder) {}

    const QStringList &keyFields() const { return keyFields_; }
    UniqueMode mode() const { return mode_; }
    bool inputOrder() const { return inputOrder_; }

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
    bool inputOrder_ = false;
};

} // namespace kto
