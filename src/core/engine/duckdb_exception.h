#pragma once

#include <QString>
#include <stdexcept>

namespace kto {

// The one error of the database layer. Its text form, shown in notices and stored in the command log,
// is "DuckDbException: " followed by the engine's message.
class DuckDbException : public std::runtime_error {
public:
    explicit DuckDbException(const QString &message, bool interrupted = false)
        : std::runtime_error(message.toStdString()), message_(message), interrupted_(interrupted) {}

    const QString &message() const { return message_; }
    // True when the engine stopped the statement because its connection was interrupted.
    bool wasInterrupted() const { return interrupted_; }
    QString toString() const { return QStringLiteral("DuckDbException: ") + message_; }

private:
    QString message_;
    bool interrupted_ = false;
};

// The text form of any error: a DuckDbException's toString(), otherwise what() as given.
inline QString errorText(const std::exception &error) {
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        return db->toString();
    return QString::fromUtf8(error.what());
}

} // namespace kto
