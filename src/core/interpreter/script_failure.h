#pragma once

#include <QString>
#include <stdexcept>

namespace kto {

// The failure kinds whose text forms statement failures embed: "Exception: ", "FormatException: "
// and "Bad state: " followed by the message (DuckDbException words its own).
class ScriptFailure : public std::runtime_error {
public:
    enum class Kind { plain, format, state };
    ScriptFailure(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }
    QString toString() const;

private:
    Kind kind_;
    QString message_;
};

inline ScriptFailure plainFailure(const QString &message) { return {ScriptFailure::Kind::plain, message}; }
inline ScriptFailure formatFailure(const QString &message) { return {ScriptFailure::Kind::format, message}; }

// The text form of any failure; an exception of another kind reads as a plain failure.
QString failureText(const std::exception &error);
// The words of any failure without the name of its kind, for a message that leads with words of its own.
QString failureMessage(const std::exception &error);

} // namespace kto
