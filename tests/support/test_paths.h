#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QString>

namespace kto::test {

// Where the tests find their fixtures, the helper tools and the program itself. The build writes these
// paths into test_paths.txt beside the test binaries, so no compile flag holds a path of this checkout
// and a clone in any other folder reuses the compiler cache.
inline QString testPath(const QString &key) {
    static const QHash<QString, QString> paths = [] {
        QHash<QString, QString> read;
        QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/test_paths.txt"));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                const int eq = line.indexOf('=');
                if (eq > 0)
                    read.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
            }
        }
        return read;
    }();
    return paths.value(key, QStringLiteral("<no %1 path in test_paths.txt>").arg(key));
}

inline QString fixturesDir() { return testPath(QStringLiteral("fixtures")); }
inline QString toolsDir() { return testPath(QStringLiteral("tools")); }
inline QString korvelBinary() { return testPath(QStringLiteral("korvel")); }

} // namespace kto::test
