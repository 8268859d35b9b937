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
// Whether a name would end a command line's value or the statement early: it holds a quote, ";", a
// comment mark or a line break.
bool disturbsCommandLine(const QString &name);
// A field or table name as a command line holds it: bare, or in double quotes (inner ones doubled) when
// it holds what would end the line's value or the statement (a quote, ";", ",", a comment mark, a line
// break) or has blanks at either end.
QString commandName(const QString &name);
// Reads back what commandName wrote: a double-quoted name unquoted, anything else trimmed.
QString unquoteCommandName(const QString &value);
// A comma-separated list of command names; commas inside double quotes belong to the name.
QStringList splitCommandNames(const QString &value);
// True for "TRUE", "1", "YES" or "ON" in any case.
bool parseCommandBool(const QString &value);

} // namespace kto
