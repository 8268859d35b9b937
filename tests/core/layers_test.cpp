// The core library's folders are layered: a file includes headers of its own folder and of folders lower
// in src/core/LAYERS, never of a higher one. The includes that still run up wait for their seam; each is
// listed below, so a new one fails here and a mended one must leave the list.

#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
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
    bool operator==(const Include &other) const = default;
};

size_t qHash(const Include &include, size_t seed = 0) { return ::qHash(include.file + u'|' + include.included, seed); }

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

// Includes that run up today, each waiting for an interface below or its record moved down.
const QList<Include> kAwaitingSeam = {
    {"interpreter/commands/export_excel_options.cpp", "sqlgen/sql_utils.h"},
    {"interpreter/stack_interpreter.cpp", "sqlgen/sql_generator.h"},
    {"macros/macro_do_payload.cpp", "sqlgen/sql_utils.h"},
    {"macros/macro_sql_expander.cpp", "sqlgen/small_step_generators.h"},
    {"macros/macro_sql_expander.cpp", "sqlgen/sql_utils.h"},
    {"macros/macro_sql_expander.cpp", "sqlgen/task_sql_context.h"},
};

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
    const QList<Include> found = upwardIncludes(layers);
    const QSet<Include> awaiting(kAwaitingSeam.begin(), kAwaitingSeam.end());
    for (const Include &include : found)
        EXPECT_TRUE(awaiting.contains(include))
            << include.file.toStdString() << " includes \"" << include.included.toStdString()
            << "\" from a higher layer: give it a seam instead";
    const QSet<Include> present(found.begin(), found.end());
    for (const Include &include : kAwaitingSeam)
        EXPECT_TRUE(present.contains(include)) << include.file.toStdString() << " no longer includes \""
                                               << include.included.toStdString() << "\" upward: take it off the list";
}

} // namespace
