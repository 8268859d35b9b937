#pragma once

#include <QString>
#include <stdexcept>

namespace kto {

// The one error of the database layer. Its text form, shown in notices and stored in the command log,
// is "DuckDbException: " followed by the engine's message.
class DuckDbException : public std::runtime_error {
public:
    explicit DuckDbException(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString &message() const { return message_; }
    QString toString() const { return QStringLiteral("DuckDbException: ") + message_; }

private:
    QString message_;
};

} // namespace kto
