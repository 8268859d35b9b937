#include "batch/kto_cli_args.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

struct ParseCase {
    const char *label;
    QStringList arguments;
    std::optional<QString> projectPath;
    std::optional<QString> runScript;
    std::optional<QString> runFlow;
    std::optional<QString> flowId;
    std::optional<QString> logPath;
    bool batch;
    bool batchJob;
};

const std::optional<QString> none;

std::optional<QString> t(const char *text) { return QString::fromUtf8(text); }

} // namespace

TEST(KtoCliArgs, ParsesArgumentForms) {
    const QList<ParseCase> cases = {
        {"full flow run",
         {"C:\\p\\Sales.kto", "--run-flow", "Nightly", "--batch", "--exit-on-complete"},
         t("C:\\p\\Sales.kto"),
         none,
         t("Nightly"),
         none,
         none,
         true,
         true},
        {"run-flow last", {"p.kto", "--batch", "--run-flow"}, t("p.kto"), none, none, none, none, true, false},
        {"run-flow before --batch",
         {"p.kto", "--run-flow", "--batch"},
         t("p.kto"),
         none,
         none,
         none,
         none,
         true,
         false},
        {"log before an option",
         {"p.kto", "--log", "-x", "/s", "S"},
         t("p.kto"),
         t("S"),
         none,
         none,
         none,
         false,
         false},
        {"upper-case /S is a path", {"/S", "x", "/f", "F", "--batch"}, t("/S"), none, t("F"), none, none, true, true},
        {"first path wins",
         {"a.kto", "b.kto", "--run-script", "S", "--batch"},
         t("a.kto"),
         t("S"),
         none,
         none,
         none,
         true,
         true},
        {"empty value is taken",
         {"p.kto", "--run-script", "", "--batch"},
         t("p.kto"),
         t(""),
         none,
         none,
         none,
         true,
         false},
        {"last value kept",
         {"--flow-id", "a", "--flow-id", "b", "--log", "l.txt", "p.kto"},
         t("p.kto"),
         none,
         none,
         t("b"),
         t("l.txt"),
         false,
         false},
        {"upper-case --BATCH ignored",
         {"p.kto", "--BATCH", "/f", "F"},
         t("p.kto"),
         none,
         t("F"),
         none,
         none,
         false,
         false},
        {"values untrimmed", {" p.kto ", "/f", " F "}, t(" p.kto "), none, t(" F "), none, none, false, false},
        {"batch without a path", {"--batch", "/f", "F"}, none, none, t("F"), none, none, true, false},
        {"blank path still a batch job", {"", "--batch", "/f", "F"}, t(""), none, t("F"), none, none, true, true},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.label);
        const KtoCliArgs args = KtoCliArgs::parse(c.arguments);
        EXPECT_EQ(args.projectPath, c.projectPath);
        EXPECT_EQ(args.runScript, c.runScript);
        EXPECT_EQ(args.runFlow, c.runFlow);
        EXPECT_EQ(args.flowId, c.flowId);
        EXPECT_EQ(args.logPath, c.logPath);
        EXPECT_EQ(args.batch, c.batch);
        EXPECT_EQ(args.isBatchJob(), c.batchJob);
    }
}

TEST(KtoCliArgs, ValidationErrorsInOrder) {
    const QString quoted =
        QStringLiteral("Scheduled runs require --batch (e.g. --run-script \"Name\" --batch --exit-on-complete).");
    const QList<std::pair<QStringList, std::optional<QString>>> cases = {
        {{"C:\\p\\Sales.kto", "--run-flow", "Nightly", "--batch", "--exit-on-complete"}, none},
        {{"x.txt", "--batch"}, none}, // no run target: nothing to check
        {{"--run-script", "S", "--batch"}, t("A .kto project path is required when using --run-script or --run-flow.")},
        {{"  ", "--run-script", "S", "--batch"},
         t("A .kto project path is required when using --run-script or --run-flow.")},
        {{"p.KTO", "--run-script", "S", "--batch"}, none},
        {{"p.kto ", "--run-script", "S", "--batch"}, t("Project path must be a .kto file: p.kto ")},
        {{"p.kto", "--run-flow", "F", "--flow-id", "f1", "--batch"},
         t("Specify only one of --run-script, --run-flow, --script-id, or --flow-id.")},
        {{"p.kto", "--run-flow", "F", "--script-id", "  "}, quoted},
        {{"p.csv", "--run-flow", "F", "--flow-id", "f1"}, t("Project path must be a .kto file: p.csv")},
    };
    for (const auto &[arguments, expected] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(KtoCliArgs::parse(arguments).validationError(), expected);
    }
}

TEST(KtoCliArgs, UsageTextLines) {
    const QStringList lines = KtoCliArgs::usageText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 18); // 17 lines, each ending with a line break
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(lines[0], QStringLiteral("Korvel Zivavador command-line usage:"));
    EXPECT_EQ(lines[2],
              QStringLiteral("  korvel \"<project.kto>\" --run-script \"<name>\" --batch --exit-on-complete"));
    // This system's program name and paths, as a shell takes them.
    EXPECT_EQ(lines[16], QStringLiteral("  korvel \"$HOME/ETL/Finance.kto\" --run-flow \"Nightly ETL\" "
                                        "--batch --exit-on-complete --log \"$HOME/Logs/etl.log\""));
    EXPECT_FALSE(KtoCliArgs::usageText().contains(QLatin1String(".exe")));
    EXPECT_FALSE(KtoCliArgs::usageText().contains(QLatin1Char('\\')));
    for (int i = 6; i <= 12; ++i) // descriptions start in column 29
        EXPECT_TRUE(lines[i].at(27) == QLatin1Char(' ') && lines[i].at(28) != QLatin1Char(' ')) << i;
    for (int i : {1, 4, 13})
        EXPECT_TRUE(lines[i].isEmpty()) << i;
}

// "--batch" or a run target leaves the window out: a run target without "--batch" is an argument error
// of the batch runner, not a window that a scheduler would wait on; so is an unknown option.
TEST(KtoCliArgs, BatchModeIsAskedByTheBatchWordOrARunTarget) {
    struct Case {
        QStringList arguments;
        bool batch;
        bool usage;
    } cases[] = {
        {{"--batch"}, true, false},
        {{"p.kto", "/f", "Nightly", "--batch"}, true, false},
        {{"p.kto", "--run-flow", "Nightly"}, true, false},
        {{"p.kto", "--script-id", "s1"}, true, false},
        {{"p.kto", "--run-flow", "  "}, false, false}, // a blank name is no target
        // An option no one knows, or one without its value, is the batch runner's usage error, not a window.
        {{"p.kto", "--BATCH"}, true, false},
        {{"--bogus"}, true, false},
        {{"p.kto", "--log"}, true, false},
        {{"p.kto", "--log="}, true, false},
        {{"p.kto", "--style", "fusion"}, false, false}, // the toolkit's own, for the window
        {{"p.kto", "-style", "fusion"}, false, false},
        {{"p.kto"}, false, false},
        {{}, false, false},
        {{"--help"}, false, true},
        {{"p.kto", "-h"}, false, true},
        {{"--HELP"}, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(requestsBatchMode(c.arguments), c.batch) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(requestsUsage(c.arguments), c.usage) << c.arguments.join(' ').toStdString();
    }
}
