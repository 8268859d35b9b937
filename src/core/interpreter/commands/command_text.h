#pragma once

// Readers shared by the application commands' key = value lines.

#include <QString>
#include <QStringList>

namespace kto {

// The statement's lines, each trimmed, empty ones dropped, one trailing ";" removed.
QStringList commandLines(const QString &text);
// "'a''b'" gives "a'b"; a text that is not wholly single-quoted comes back unchanged.
QString unquoteSingleQuoted(const QString &value);
// Every single quote doubled.
QString doubleSingleQuotes(const QString &text);
// True for "TRUE", "1", "YES" or "ON" in any case.
bool parseCommandBool(const QString &value);

} // namespace kto
