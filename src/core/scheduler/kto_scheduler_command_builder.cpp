#include "scheduler/kto_scheduler_command_builder.h"

#include <QDir>

namespace kto {

QStringList KtoSchedulerCommandBuilder::buildArgumentList(const QString &itemName, KtoScheduleItemType itemType,
                                                          const QString &projectPath) {
    return {QDir::toNativeSeparators(projectPath),
            itemType == KtoScheduleItemType::script ? QStringLiteral("--run-script") : QStringLiteral("--run-flow"),
            itemName.trimmed(), QStringLiteral("--batch"), QStringLiteral("--exit-on-complete")};
}

QString KtoSchedulerCommandBuilder::buildArgumentString(const QString &itemName, KtoScheduleItemType itemType,
                                                        const QString &projectPath) {
    QStringList quoted;
    for (const QString &argument : buildArgumentList(itemName, itemType, projectPath))
        quoted << quoteForWindows(argument);
    return quoted.join(QLatin1Char(' '));
}

QString KtoSchedulerCommandBuilder::quoteForWindows(const QString &argument) {
    if (argument.isEmpty())
        return QStringLiteral("\"\"");
    if (!argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')) &&
        !argument.contains(QLatin1Char('"')))
        return argument;
    QString inner = argument;
    inner.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QStringList KtoSchedulerCommandBuilder::tokenizeWindowsCommandLine(const QString &text) {
    QStringList tokens;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('"')) {
            if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (ch == QLatin1Char(' ') && !inQuotes) {
            if (!current.isEmpty())
                tokens << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

ScheduledRunArguments KtoSchedulerCommandBuilder::parseArgumentString(const std::optional<QString> &text) {
    ScheduledRunArguments parsed;
    if (!text || text->trimmed().isEmpty())
        return parsed;
    const QStringList tokens = tokenizeWindowsCommandLine(*text);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        const bool script = token == QLatin1String("--run-script") || token == QLatin1String("/s");
        const bool flow = token == QLatin1String("--run-flow") || token == QLatin1String("/f");
        if (script || flow) {
            parsed.itemType = script ? KtoScheduleItemType::script : KtoScheduleItemType::flow;
            if (i + 1 < tokens.size())
                parsed.itemName = tokens.at(++i);
        } else if (token == QLatin1String("--log")) {
            if (i + 1 < tokens.size())
                parsed.logPath = tokens.at(++i);
        } else if (!token.startsWith(QLatin1Char('-')) && !parsed.projectPath &&
                   token.toLower().endsWith(QLatin1String(".kto"))) {
            parsed.projectPath = token;
        }
    }
    return parsed;
}

} // namespace kto
