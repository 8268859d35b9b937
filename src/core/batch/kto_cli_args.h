#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// The process's command line: an optional project path and, for an unattended run, one saved script or
// flow to run. Values are kept untrimmed, exactly as given.
struct KtoCliArgs {
    std::optional<QString> projectPath;
    std::optional<QString> runScript;
    std::optional<QString> runFlow;
    std::optional<QString> scriptId;
    std::optional<QString> flowId;
    bool batch = false;
    std::optional<QString> logPath;
    // Words that begin with "-" and are no option of this command line, in the order given.
    QStringList unknownOptions;
    // Options that take a value given none ("--log" last, or followed by another option), as written.
    QStringList optionsWithoutValue;

    // The arguments without the executable name; never fails.
    static KtoCliArgs parse(const QStringList &arguments);

    bool hasRunTarget() const;
    bool isBatchJob() const;
    // The first argument error; none when the arguments are usable.
    std::optional<QString> validationError() const;

    // Printed after an argument error; every line ends with a line break.
    static QString usageText();
};

// Whether the command line asks for batch mode at all: any "--batch" or run target, usable or not, and any
// "--" option the window does not know either or an option without its value, which the batch runner refuses
// with the usage text instead of a window opening as if they were not there.
bool requestsBatchMode(const QStringList &arguments);
// "--help" or "-h": the usage text, and nothing else happens.
bool requestsUsage(const QStringList &arguments);

} // namespace kto
