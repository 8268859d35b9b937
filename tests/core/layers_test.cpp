// The core library's folders are layered: a file includes headers of its own folder and of folders lower
// in src/core/LAYERS, never of a higher one.

#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString coreDir() { return QDir(kto::test::fixturesDir()).absoluteFilePath(QStringLiteral("../../src/core")); }

// The folder names of the layer list, lowest first; blank lines and "#" comments are skipped.
QStringList readLayers() {
    QFile file(coreDir() + QStringLiteral("/LAYERS"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList layers;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')))
            layers.append(name);
    }
    return layers;
}

QStringList coreFolders() {
    QStringList folders = QDir(coreDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.sort();
    return folders;
}

struct Include {
    QString file;     // relative to src/core
    QString included; // as the include writes it
};

// Every quoted include of a core file that names a header in a higher folder than the file's own.
QList<Include> upwardIncludes(const QStringList &layers) {
    QHash<QString, int> rank;
    for (int i = 0; i < layers.size(); ++i)
        rank.insert(layers[i], i);
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"(([^"/]+)/[^"]+)")re"));
    QList<Include> found;
    const QDir root(coreDir());
    QDirIterator it(coreDir(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        if (!rank.contains(folder) || !file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = include.match(line);
            if (match.hasMatch() && rank.value(match.captured(2), -1) > rank.value(folder))
                found.append({relative, match.captured(1)});
        }
    }
    return found;
}

TEST(CoreLayers, EveryFolderHasOnePlaceInTheLayerList) {
    const QStringList layers = readLayers();
    ASSERT_FALSE(layers.isEmpty()) << "no layer list at " << coreDir().toStdString() << "/LAYERS";
    QStringList sorted = layers;
    sorted.sort();
    EXPECT_EQ(sorted.join(u' ').toStdString(), coreFolders().join(u' ').toStdString())
        << "each folder of src/core appears once in LAYERS, and LAYERS names no other";
}

TEST(CoreLayers, NoIncludeRunsUpTheLayers) {
    const QStringList layers = readLayers();
    ASSERT_FALSE(layers.isEmpty());
    for (const Include &include : upwardIncludes(layers))
        ADD_FAILURE() << include.file.toStdString() << " includes \"" << include.included.toStdString()
                      << "\" from a higher layer: give it a seam instead";
    // The same scan over the order turned round finds the includes that run down, so it reads them at all.
    const QStringList reversed(layers.rbegin(), layers.rend());
    EXPECT_FALSE(upwardIncludes(reversed).isEmpty());
}

} // namespace
