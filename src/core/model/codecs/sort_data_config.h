#pragma once

#include <QList>
#include <QString>

namespace kto {

struct SortDataEntry {
    QString fieldName;
    QString direction; // "ASC" or "DESC" when set by the editor; a stored word is kept as read
    // Dictionary order ("<field> <direction> DICTIONARY"): case ignored, a lower-case letter before its
    // upper-case form, a run of digits by its number. Otherwise the order of the characters' codes.
    bool dictionary = false;
    // An empty value (NULL, or an empty text) as the lowest of every type: first in an ascending order, last
    // in a descending one ("... EMPTYLOW"). Otherwise the engine's NULL order, which differs by type.
    bool emptyLowest = false;

    bool operator==(const SortDataEntry &other) const = default;
};

// The Sort Data configuration: entries "<field> <direction>" joined by "," («Amount DESC,Vendor ASC»).
class SortDataConfig {
public:
    SortDataConfig() = default;
    explicit SortDataConfig(QList<SortDataEntry> entries) : entries_(std::move(entries)) {}

    const QList<SortDataEntry> &entries() const { return entries_; }

    static SortDataConfig parse(const QString &text);
    QString encode() const;
    // For the editor: a message when a field name or direction holds "," or a blank, which the format
    // cannot keep.
    QString storageProblem() const;

    bool operator==(const SortDataConfig &other) const = default;

private:
    QList<SortDataEntry> entries_;
};

} // namespace kto
