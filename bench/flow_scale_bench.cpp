// Times what a large converted workflow costs at three sizes: its conversion, the creation of its flow as
// the window's import does it (checks, Text Input tables, field typing, layout, the save), and the script
// generated from the saved flow as an unattended run generates it. Beside each figure stands the ratio to the
// size before, so growth shows: about the ratio of the sizes when the cost is linear. Peak memory is the
// resident high-water mark of each phase, the mark reset before it.
//
// Usage: kto_flow_scale_bench [tools ...] [--rounds N]   (default: 500 2000 8000, 3 rounds)

#include "bench_report.h"
#include "large_workflow_shape.h"

#include "alteryx/alteryx_to_kto_workflow.h"
#include "builder/builder_controller.h"
#include "builder/builder_dialogs.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "runner/batch_workflow_loader.h"
#include "runner/flow_script.h"
#include "text/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

using namespace kto;

namespace {

class NoDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return std::nullopt; }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
};

// The process's resident high-water mark in MB; resetPeak starts it again from what is resident now.
double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct Phase {
    std::vector<double> seconds, peak;
};

template <typename Work>
auto measured(Phase &phase, Work work) {
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    auto result = work();
    phase.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    phase.peak.push_back(peakMb());
    return result;
}

struct SizeResult {
    int tools = 0;
    qsizetype tasks = 0;
    qsizetype steps = 0;
    Phase convert, create, generate;
};

std::optional<SizeResult> measure(int tools, int rounds) {
    SizeResult size;
    const int blocks = bench::LargeWorkflowShape::blocksForTools(tools);
    size.tools = blocks * bench::LargeWorkflowShape::kToolsPerBlock;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        const QString workflow = dir.filePath(QStringLiteral("Large.yxmd"));
        {
            QFile file(workflow);
            if (!file.open(QIODevice::WriteOnly) ||
                !file.write(bench::LargeWorkflowShape::yxmd(blocks, dir.filePath("totals.csv")).toUtf8()))
                return std::nullopt;
        }
        const QString project = dir.filePath(QStringLiteral("bench.kto"));
        DuckDbManager manager;
        {
            manager.openProject(project);
            QuindleSchemaInitializer::createQuindleSchema(manager);
            manager.closeProject();
        }
        const AlteryxToKtoResult converted =
            measured(size.convert, [&] { return AlteryxToKtoWorkflowConverter::convertFile(workflow); });

        NoDialogs dialogs;
        QString flowJson;
        {
            BuilderController page(AppMode::Quindle, manager, dialogs);
            if (!page.openProject(project)) {
                std::cerr << "could not open the bench project\n";
                return std::nullopt;
            }
            const bool created =
                measured(size.create, [&] { return page.importConvertedAlteryxWorkflow(converted, "Large"); });
            if (!created) {
                std::cerr << "the flow of " << size.tools << " tools was not created\n";
                return std::nullopt;
            }
            size.tasks = page.flow().tasks.size();
            const ResultRows rows = manager.query(QStringLiteral("SELECT flow_json FROM kto_meta.flows"));
            flowJson = rows.value(0).value(QStringLiteral("flow_json")).toString();
        }
        const FlowScript script = measured(size.generate, [&] {
            return generateFlowScript(BatchWorkflowLoader::scriptRequest(manager, project, parseJson(flowJson)));
        });
        size.steps = script.executionOrder.size();
        manager.closeProject();
    }
    return size;
}

QString figure(const bench::Spread &s, const char *format) {
    return QString::asprintf(format, s.median) + QStringLiteral(" [") + QString::asprintf(format, s.min) +
           QStringLiteral("..") + QString::asprintf(format, s.max) + QStringLiteral("]");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        if (argument == QLatin1String("--rounds") && i + 1 < argc)
            rounds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
        else if (const int tools = argument.toInt(&ok); ok && tools > 0)
            sizes.append(tools);
        else
            ok = false;
        if (!ok || rounds <= 0) {
            std::cerr << "usage: kto_flow_scale_bench [tools ...] [--rounds N]\n";
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes = {500, 2000, 8000};
    if (!resetPeak())
        std::cerr << "note: the resident high-water mark cannot be reset here; peaks hold the largest so far\n";

    const bench::BenchReport report(argc, argv, rounds);
    // The diagnostics the import prints, a line per task, go where no terminal slows them; the report
    // comes back to standard output.
    std::fflush(stdout);
    const int reportOut = ::dup(STDOUT_FILENO);
    if (const int sink = ::open("/dev/null", O_WRONLY); sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
    }
    QList<SizeResult> results;
    for (const int tools : sizes) {
        std::optional<SizeResult> result;
        try {
            result = measure(tools, rounds);
        } catch (const std::exception &error) {
            std::cerr << "the flow of " << tools << " tools failed: " << error.what() << "\n";
        }
        if (!result)
            return 1;
        results.append(*result);
    }
    std::fflush(stdout);
    ::dup2(reportOut, STDOUT_FILENO);
    ::close(reportOut);
    std::printf("\n%6s %6s %6s | %-8s | %-28s %-6s | %-28s %-6s\n", "tools", "tasks", "steps", "phase", "seconds",
                "ratio", "peak MB", "ratio");
    const std::pair<const char *, Phase SizeResult::*> phases[] = {
        {"convert", &SizeResult::convert}, {"create", &SizeResult::create}, {"generate", &SizeResult::generate}};
    for (qsizetype i = 0; i < results.size(); ++i) {
        const SizeResult &r = results[i];
        for (const auto &[name, member] : phases) {
            const bench::Spread time = bench::spreadOf((r.*member).seconds);
            const bench::Spread peak = bench::spreadOf((r.*member).peak);
            QString timeRatio = QStringLiteral("-"), peakRatio = QStringLiteral("-");
            if (i > 0) {
                const Phase &before = results[i - 1].*member;
                timeRatio =
                    QString::asprintf("%.2f", time.median / std::max(1e-9, bench::spreadOf(before.seconds).median));
                peakRatio =
                    QString::asprintf("%.2f", peak.median / std::max(1e-9, bench::spreadOf(before.peak).median));
            }
            std::printf("%6d %6lld %6lld | %-8s | %-28s %-6s | %-28s %-6s\n", r.tools, static_cast<long long>(r.tasks),
                        static_cast<long long>(r.steps), name, qPrintable(figure(time, "%.3f")), qPrintable(timeRatio),
                        qPrintable(figure(peak, "%.0f")), qPrintable(peakRatio));
        }
    }
    std::printf("(ratio: the median over the size before's median; the sizes' own ratio is what linear cost gives.\n"
                " peak MB: the process's resident high-water mark during the phase, reset before it)\n");
    return 0;
}
