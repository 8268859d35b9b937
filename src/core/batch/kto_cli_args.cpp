#include "batch/kto_cli_args.h"

#include <algorithm>

namespace kto {

namespace {

bool nonBlank(const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); }

using ValueField = std::optional<QString> KtoCliArgs::*;

// The field an option word fills with the next argument; null for words that take no value.
ValueField valueOption(const QString &word) {
    if (word == QLatin1String("--run-script") || word == QLatin1String("/s"))
        return &KtoCliArgs::runScript;
    if (word == QLatin1String("--run-flow") || word == QLatin1String("/f"))
        return &KtoCliArgs::runFlow;
    if (word == QLatin1String("--script-id"))
        return &KtoCliArgs::scriptId;
    if (word == QLatin1String("--flow-id"))
        return &KtoCliArgs::flowId;
    if (word == QLatin1String("--log"))
        return &KtoCliArgs::logPath;
    return nullptr;
}

} // namespace

KtoCliArgs KtoCliArgs::parse(const QStringList &arguments) {
    KtoCliArgs args;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        const qsizetype equals = word.startsWith(QLatin1String("--")) ? word.indexOf(QLatin1Char('=')) : -1;
        if (word == QLatin1String("--batch")) {
            args.batch = true;
        } else if (auto joined = equals > 0 ? valueOption(word.left(equals)) : nullptr) {
            // "--run-script=Name" as "--run-script Name".
            if (equals + 1 < word.size())
                args.*joined = word.mid(equals + 1);
            else
                args.optionsWithoutValue.append(word.left(equals));
        } else if (auto field = valueOption(word)) {
            // A missing value or a following option leaves the option without one; the next word is read as usual.
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                args.*field = arguments.at(++i);
            else
                args.optionsWithoutValue.append(word);
        } else if (!word.startsWith(QLatin1Char('-'))) {
            if (!args.projectPath)
                args.projectPath = word;
        } else if (word != QLatin1String("--exit-on-complete") && word != QLatin1String("--help") &&
                   word != QLatin1String("-h")) {
            args.unknownOptions.append(word);
        }
    }
    return args;
}

bool KtoCliArgs::hasRunTarget() const {
    return nonBlank(runScript) || nonBlank(runFlow) || nonBlank(scriptId) || nonBlank(flowId);
}

bool KtoCliArgs::isBatchJob() const { return batch && hasRunTarget() && projectPath.has_value(); }

std::optional<QString> KtoCliArgs::validationError() const {
    if (!optionsWithoutValue.isEmpty())
        return QStringLiteral("The option %1 needs a value (%2 <value> or %2=<value>).")
            .arg(optionsWithoutValue.first(), optionsWithoutValue.first());
    if (!hasRunTarget())
        return std::nullopt;
    if (!nonBlank(projectPath))
        return QStringLiteral("A .kto project path is required when using --run-script or --run-flow.");
    if (!projectPath->toLower().endsWith(QLatin1String(".kto")))
        return QStringLiteral("Project path must be a .kto file: ") + *projectPath;
    const int targets =
        int(nonBlank(runScript)) + int(nonBlank(runFlow)) + int(nonBlank(scriptId)) + int(nonBlank(flowId));
    if (targets > 1)
        return QStringLiteral("Specify only one of --run-script, --run-flow, --script-id, or --flow-id.");
    if (!batch)
        return QStringLiteral(
            "Scheduled runs require --batch (e.g. --run-script \"Name\" --batch --exit-on-complete).");
    return std::nullopt;
}

QString KtoCliArgs::usageText() {
    return QStringLiteral(
        "Korvel Zivavador command-line usage:\n"
        "\n"
        "  korvel \"<project.kto>\" --run-script \"<name>\" --batch --exit-on-complete\n"
        "  korvel \"<project.kto>\" --run-flow \"<name>\" --batch --exit-on-complete\n"
        "\n"
        "Options:\n"
        "  --run-script, /s <name>   Run a saved SQL script by name\n"
        "  --run-flow, /f <name>     Run a saved visual flow by name\n"
        "  --script-id <id>          Run script by ID (optional, for stable automation)\n"
        "  --flow-id <id>            Run flow by ID (optional)\n"
        "  --batch                   Unattended mode (no GUI)\n"
        "  --exit-on-complete        Exit process when the run finishes (recommended for crontab entries)\n"
        "  --log <path>              Append batch output to a log file\n"
        "\n"
        "Examples:\n"
        "  korvel \"$HOME/ETL/Finance.kto\" --run-script \"08-LoadData\" --batch --exit-on-complete\n"
        "  korvel \"$HOME/ETL/Finance.kto\" --run-flow \"Nightly ETL\" --batch --exit-on-complete "
        "--log \"$HOME/Logs/etl.log\"\n");
}

namespace {

// The toolkit's own options, which it also takes with two dashes ("--style fusion"); the window reads them.
bool isWindowOption(const QString &word) {
    static const QStringList names = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                      QStringLiteral("qwindowtitle"),    QStringLiteral("reverse"),
                                      QStringLiteral("session"),         QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),      QStringLiteral("widgetcount"),
                                      QStringLiteral("display"),         QStringLiteral("geometry"),
                                      QStringLiteral("qmljsdebugger"),   QStringLiteral("nograb"),
                                      QStringLiteral("dograb"),          QStringLiteral("sync")};
    return names.contains(word.mid(2).section(QLatin1Char('='), 0, 0));
}

} // namespace

bool requestsBatchMode(const QStringList &arguments) {
    // A run target without "--batch" is an argument error that the batch runner reports; a window opened
    // for it would leave a scheduler waiting on a process that never ends.
    const KtoCliArgs args = KtoCliArgs::parse(arguments);
    return arguments.contains(QStringLiteral("--batch")) || args.hasRunTarget() ||
           !args.optionsWithoutValue.isEmpty() ||
           std::any_of(args.unknownOptions.cbegin(), args.unknownOptions.cend(), [](const QString &word) {
               return word.startsWith(QLatin1String("--")) && !isWindowOption(word);
           });
}

bool requestsUsage(const QStringList &arguments) {
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

} // namespace kto
