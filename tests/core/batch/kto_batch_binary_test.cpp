#include "batch/kto_cli_args.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

// The real binary, with no display at all.
TEST(KtoBatchBinary, ArgumentErrorAndMissingProject) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("batch.log"));
    const QList<std::pair<QStringList, int>> cases = {
        {{QStringLiteral("--batch"), QStringLiteral("/f"), QStringLiteral("F"), QStringLiteral("--log"), log}, 2},
        {{dir.filePath(QStringLiteral("none.kto")), QStringLiteral("--batch"), QStringLiteral("/f"),
          QStringLiteral("F")},
         4},
    };
    for (const auto &[arguments, code] : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KTO_TOOLS_DIR "/../src/korvel"), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), code);
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("] ERROR: A .kto project path is required")));
    EXPECT_TRUE(text.contains(QStringLiteral("] \n[")));
    EXPECT_TRUE(text.contains(QStringLiteral("] ") + KtoCliArgs::usageText()));
}
