#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <optional>

class QLabel;

namespace kto {

// The wizard's inline errors: one message per key, each shown by the label registered for its key
// directly under the control it concerns.
class OdbcFieldErrors {
public:
    // A hidden error-coloured line that shows the message of `key` whenever the messages are shown.
    QLabel *label(const QString &key);
    // Sets or removes one message and shows them all.
    void set(const QString &key, const std::optional<QString> &message);
    // Sets one message without showing it yet (a check that fills several keys shows them at its end).
    void insert(const QString &key, const QString &message) { messages_.insert(key, message); }
    void clear() { messages_.clear(); }
    void show();
    QString value(const QString &key) const { return messages_.value(key); }
    bool isEmpty() const { return messages_.isEmpty(); }

private:
    QMap<QString, QString> messages_;
    QHash<QString, QLabel *> labels_;
};

} // namespace kto
