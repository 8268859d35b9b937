#pragma once

#include <QString>

namespace kto {

// Masks credentials in a batch output line before it is printed or logged: key=value pairs of
// connection strings, JSON members that hold secrets, and long Base64 runs after encrypted_secret.
// Stands in until the secrets subsystem's redactor exists; then this should call that one.
QString redactBatchLine(const QString &text);

} // namespace kto
