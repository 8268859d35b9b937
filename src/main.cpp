#include "batch/batch_stop_signals.h"
#include "batch/kto_batch_runner.h"
#include "platform/console.h"
#include "platform/font_use.h"
#include "project/duckdb_manager.h"
#include "propagation/engine_seams.h"
#include "platform/app_support_migration.h"
#include "platform/user_folders.h"
#include "shell/main_window.h"
#include "shell/startup_logger.h"
#include "shell/startup_sequence.h"
#include "shell/termination_signal_watch.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <clocale>
#include <exception>

namespace {

QStringList argumentsOf(int argc, char *argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

} // namespace

int main(int argc, char *argv[]) {
    using namespace kto;
    const QStringList arguments = argumentsOf(argc, argv);
    // Field propagation types Define Field formulas with DuckDB in every path of the process; the builder
    // page sets the Benford list of its mode when it starts.
    installFieldPropagationSeams(false);

    if (requestsUsage(arguments)) {
        printLine(KtoCliArgs::usageText().chopped(1));
        return 0;
    }

    // Batch mode branches off before any QApplication exists: it needs no display (cron, ssh). Any
    // "--batch" or run target stays here, so an unusable batch command line ends with the usage text,
    // never a window.
    // Its GUI application runs on the offscreen platform, only so EXPORT TO PNG can draw text.
    if (requestsBatchMode(arguments)) {
        watchBatchStopSignals([] { DuckDbManager::instance().cancelActiveOperation(); }); // before any thread starts
        qputenv("QT_QPA_PLATFORM", "offscreen");
        UserFolders::provideRuntimeFolder();
        // Torn down only where text was drawn: the teardown closes the font configuration, and would start it
        // first, some milliseconds of every run, where no step drew any. Held by a static, so it stays reachable
        // to leak checks, with the argument count it refers to.
        static int batchArgc = argc;
        static QGuiApplication *core = new QGuiApplication(batchArgc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Korvel Zivavador"));
        StartupLogger &logger = StartupLogger::instance();
        logger.initialize();
        DuckDbManager::instance().setOpenLog(&logger);
        logger.log(QStringLiteral("Batch mode: unattended run requested"));
        const int code = KtoBatchRunner::run(KtoCliArgs::parse(arguments), logger, DuckDbManager::instance());
        logger.log(QStringLiteral("Batch mode: exiting with code ") + QString::number(code));
        DuckDbManager::instance().setOpenLog(nullptr);
        if (fontsUsed()) {
            delete core;
            core = nullptr;
        }
        return code;
    }

    QApplication app(argc, argv);
    // The tour's video player (libmpv) refuses to start unless numbers are formatted the C way; Qt set
    // the locale from the environment above.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Korvel Zivavador"));
    MaterialIcons::ensureLoaded();

    try {
        AppSupportMigration::migrateIfNeeded();
    } catch (const std::exception &e) {
        printLine(QStringLiteral("AppSupportMigration failed: ") + QString::fromUtf8(e.what()) +
                  QStringLiteral("\n(no stack trace)"));
    }
    StartupLogger &logger = StartupLogger::instance();
    logger.initialize();
    DuckDbManager::instance().setOpenLog(&logger);
    logger.log(QStringLiteral("=== APPLICATION STARTUP ==="));
    logger.log(QStringLiteral("Step 1: ✓ Qt widgets initialized"));
    logger.log(QStringLiteral("Step 2: Initializing window manager..."));
    logger.log(QStringLiteral("Step 2: ✓ Window manager initialized"));
    const std::optional<QString> projectPath = StartupSequence::projectPath(arguments);
    const StartupOptions options = StartupOptions::forPath(projectPath);
    logger.log(QStringLiteral("Step 3: Setting window properties..."));
    MainWindow window(options);
    const TerminationSignalWatch termination(&window); // a stop signal closes the project as File > Exit does
    logger.log(QStringLiteral("Step 3: ✓ Window properties set"));
    StartupSequence::checkDuckDbDependencies(logger, QCoreApplication::applicationFilePath(),
                                             {StartupSequence::loadedDuckDbLibrary()});
    StartupSequence::logCommandLine(logger, arguments, projectPath);
    logger.log(QStringLiteral("Step 6: Starting the application window..."));
    window.show();
    logger.log(QStringLiteral("Step 6: ✓ Application window started"));
    logger.log(QStringLiteral("=== STARTUP COMPLETE ==="));
    StartupSequence::logLogFileLocation(logger);
    return QApplication::exec();
}
