#include "interpreter/script_failure.h"

#include "engine/duckdb_exception.h"

namespace kto {

QString ScriptFailure::toString() const {
    switch (kind_) {
    case Kind::format: return QStringLiteral("FormatException: ") + message_;
    case Kind::state: return QStringLiteral("Bad state: ") + message_;
    case Kind::plain: break;
    }
    return QStringLiteral("Exception: ") + message_;
}

QString failureText(const std::exception &error) {
    if (auto *failure = dynamic_cast<const ScriptFailure *>(&error))
        return failure->toString();
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        return db->toString();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString failureMessage(const std::exception &error) {
    if (auto *failure = dynamic_cast<const ScriptFailure *>(&error))
        return failure->message();
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        return db->message();
    return QString::fromUtf8(error.what());
}

} // namespace kto
