/*
 * Reads and writes the values and names found in command lines. Quoting and unquoting are pairs:
 * what commandName writes, unquoteCommandName and splitCommandNames must read back unchanged, so a
 * change to one side needs the same change on the other.
 */
#include "interpreter/commands/command_text.h"

#include "interpreter/sql_statement_splitter.h"

#include <QRegularExpression>

namespace kto {

QStringList commandLines(const QString &text) {
    QStringList lines;
    for (const QString &raw : splitScriptLines(text)) {
        QString line = raw.trimmed();
        // Removes one semicolon per line, so "a = 1 ;" gives "a = 1" and a line holding just ";"
        // becomes empty and is dropped.
        if (line.endsWith(QLatin1Char(';')))
            line = line.chopped(1).trimmed();
        if (!line.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

QString unquoteSingleQuoted(const QString &value) {
    // The length check keeps a lone quote, which both starts and ends with a quote, from counting
    // as a quoted text.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('\'')) || !value.endsWith(QLatin1Char('\'')))
        return value;
    return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
}

QString doubleSingleQuotes(const QString &text) {
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}

bool disturbsCommandLine(const QString &name) {
    static const QRegularExpression disturbing(QStringLiteral("['\";]|--|/\\*|[\r\n]"));
    return disturbing.match(name).hasMatch();
}

QString commandName(const QString &name) {
    // The comma is tested here because it separates names in a list but does not disturb a line by
    // itself.
    if (name != name.trimmed() || name.contains(QLatin1Char(',')) || disturbsCommandLine(name))
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return name;
}

// Trimming happens outside the quotes, so blanks inside them survive.
QString unquoteCommandName(const QString &value) {
    QString trimmed = value.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('"')) || !trimmed.endsWith(QLatin1Char('"')))
        return trimmed;
    return trimmed.mid(1, trimmed.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

QStringList splitCommandNames(const QString &value) {
    QStringList names;
    QString current;
    bool quoted = false;
    auto take = [&] {
        // Blank items are skipped, so "a,,b" gives two names, but a quoted empty item still adds
        // an empty name.
        if (!current.trimmed().isEmpty())
            names.push_back(unquoteCommandName(current));
        current.clear();
    };
    // The quotes stay in the collected text for unquoteCommandName to remove: a, "b,c" gives a and
    // b,c.
    for (const QChar c : value) {
        if (c == QLatin1Char('"'))
            quoted = !quoted; // a doubled quote flips twice and stays inside
        if (c == QLatin1Char(',') && !quoted)
            take();
        else
            current += c;
    }
    // The last name has no comma after it to trigger the call.
    take();
    return names;
}

bool parseCommandBool(const QString &value) {
    const QString upper = value.trimmed().toUpper();
    return upper == QLatin1String("TRUE") || upper == QLatin1String("1") || upper == QLatin1String("YES") ||
           upper == QLatin1String("ON");
}

} // namespace kto
