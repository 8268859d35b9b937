#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kto {

// A map from text keys that keeps the order in which keys were first inserted. Macro mappings and
// bindings are written, scanned and turned into column lists in that order, which QMap would sort away.
template <typename V>
class OrderedTextMap {
public:
    using Entry = QPair<QString, V>;

    void insert(const QString &key, const V &value) {
        for (Entry &entry : entries_)
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        entries_.append({key, value});
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    // The value under the key, or `fallback` when there is none.
    V value(const QString &key, const V &fallback = V()) const {
        const V *found = find(key);
        return found ? *found : fallback;
    }
    const V *find(const QString &key) const {
        for (const Entry &entry : entries_)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    QStringList keys() const {
        QStringList keys;
        for (const Entry &entry : entries_)
            keys.append(entry.first);
        return keys;
    }
    QList<V> values() const {
        QList<V> values;
        for (const Entry &entry : entries_)
            values.append(entry.second);
        return values;
    }
    bool isEmpty() const { return entries_.isEmpty(); }
    qsizetype size() const { return entries_.size(); }
    typename QList<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename QList<Entry>::const_iterator end() const { return entries_.end(); }

    bool operator==(const OrderedTextMap &other) const = default;

private:
    QList<Entry> entries_;
};

using TextMap = OrderedTextMap<QString>;

} // namespace kto
