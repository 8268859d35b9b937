#include "interpreter/commands/command_text.h"

#include "interpreter/sql_statement_splitter.h"

namespace kto {

QStringList commandLines(const QString &text) {
    QStringList lines;
    for (const QString &raw : splitScriptLines(text)) {
        QString line = raw.trimmed();
        if (line.endsWith(QLatin1Char(';')))
            line = line.chopped(1).trimmed();
        if (!line.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

QString unquoteSingleQuoted(const QString &value) {
    if (value.size() < 2 || !value.startsWith(QLatin1Char('\'')) || !value.endsWith(QLatin1Char('\'')))
        return value;
    return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
}

QString doubleSingleQuotes(const QString &text) {
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}

bool parseCommandBool(const QString &value) {
    const QString upper = value.trimmed().toUpper();
    return upper == QLatin1String("TRUE") || upper == QLatin1String("1") || upper == QLatin1String("YES") ||
           upper == QLatin1String("ON");
}

} // namespace kto
