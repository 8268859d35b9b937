// Usage:
//   kto_alteryx_stops [--rows] <workflow file or folder>...
//     Converts every .yxmd file given or found below a folder and prints, for the settings the conversion
//     does not carry, one line per tool, element and attribute with how many tools and files stop at it, then
//     the other reasons converted steps stand in, by tool. With --rows it prints each stopping row too, with
//     --tasks every task and review row of each file.
#include "alteryx/alteryx_to_kto_workflow.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>

using namespace kto;

namespace {

struct Count {
    int tools = 0;
    QSet<QString> files;
};

void print(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); }

// "<Element a="1" b="2">" or "<Element>text</Element>": the element and each attribute (#text for the text).
QList<std::pair<QString, QString>> keysOf(const QString &setting) {
    static const QRegularExpression open(QStringLiteral("^<([A-Za-z_][\\w.:-]*)([^>]*)>(.*)$"));
    static const QRegularExpression attribute(QStringLiteral("([A-Za-z_][\\w.:-]*)=\"[^\"]*\""));
    QList<std::pair<QString, QString>> keys;
    const QRegularExpressionMatch match = open.match(setting);
    if (!match.hasMatch())
        return keys;
    const QString element = match.captured(1);
    for (auto it = attribute.globalMatch(match.captured(2)); it.hasNext();) {
        const QString name = it.next().captured(1);
        // The field or name beside an attribute only says which element it is.
        if ((name == QLatin1String("field") || name == QLatin1String("name")) && it.hasNext())
            continue;
        keys.append({element, name});
    }
    if (!match.captured(3).isEmpty())
        keys.append({element, QStringLiteral("#text")});
    return keys;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
    const bool tasks = args.removeAll(QStringLiteral("--tasks")) > 0;
    QStringList files;
    for (const QString &arg : args) {
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, {QStringLiteral("*.yxmd")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        } else {
            files.append(arg);
        }
    }
    files.sort();
    QMap<QString, Count> settings; // plugin \t element \t attribute
    QMap<QString, Count> others;   // plugin \t reason
    int converted = 0;
    static const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
    for (const QString &file : files) {
        AlteryxToKtoResult result;
        try {
            result = AlteryxToKtoWorkflowConverter::convertFile(file);
        } catch (const AlteryxFormatError &error) {
            print(QStringLiteral("not converted\t%1\t%2").arg(file, error.message()));
            continue;
        }
        ++converted;
        if (tasks) {
            for (const Json &task : result.flowJson["tasks"])
                print(QStringLiteral("task\t%1\t%2\t%3")
                          .arg(jsonString(task, "id"), jsonString(task, "type"),
                               jsonString(task, "inputData") + u'\t' + jsonString(task, "filter")));
            for (const AlteryxImportMappingRow &row : result.mappingRows)
                print(QStringLiteral("review\t%1\t%2\t%3").arg(row.toolId, row.placedAs, row.note));
        }
        QHash<QString, QString> plugins;
        for (const AlteryxToolNode &tool : AlteryxYxmdParser::parse([&] {
                                               QFile in(file);
                                               in.open(QIODevice::ReadOnly);
                                               return QString::fromUtf8(in.readAll());
                                           }())
                                               .tools)
            plugins.insert(tool.toolId, tool.shortPlugin());
        for (const AlteryxImportMappingRow &row : result.mappingRows) {
            const QString plugin = plugins.value(row.toolId, row.label);
            if (row.note.startsWith(QLatin1String("Not converted: "))) {
                if (rows)
                    print(QStringLiteral("row\t%1\t%2\t%3\t%4").arg(file, row.toolId, plugin, row.note));
                QSet<QString> seen;
                for (auto it = quoted.globalMatch(row.note.section(QStringLiteral(" — a run stops"), 0, 0));
                     it.hasNext();)
                    for (const auto &[element, attribute] : keysOf(it.next().captured(1))) {
                        const QString key = plugin + u'\t' + element + u'\t' + attribute;
                        if (seen.contains(key))
                            continue;
                        seen.insert(key);
                        ++settings[key].tools;
                        settings[key].files.insert(file);
                    }
            }
        }
        for (const Json &task : result.flowJson["tasks"]) {
            const QString text = jsonString(task, "inputData");
            // A stand-in that stops the run names its tool and why: "Plugin: ...", "Stops because: ...".
            static const QRegularExpression standsIn(
                QStringLiteral("\\nToolID: ([^\\n]*)\\nPlugin: ([^\\n]*)\\nStops because: (.*)$"),
                QRegularExpression::DotMatchesEverythingOption);
            const QRegularExpressionMatch match = standsIn.match(text);
            if (!match.hasMatch() || match.captured(3).contains(QLatin1String(" not converted")))
                continue;
            // Names and numbers of the workflow's own make each reason differ; its first words say which it is.
            const QString reason = match.captured(3).simplified().section(u' ', 0, 4);
            const QString plugin = match.captured(2).section(u'.', -1);
            if (rows)
                print(QStringLiteral("stop\t%1\t%2\t%3\t%4")
                          .arg(file, match.captured(1), plugin, match.captured(3).simplified()));
            const QString key = plugin + u'\t' + reason;
            ++others[key].tools;
            others[key].files.insert(file);
        }
    }
    print(QStringLiteral("files\t%1 converted of %2").arg(converted).arg(files.size()));
    int total = 0;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        print(QStringLiteral("setting\t%1\t%2/%3").arg(it.key()).arg(it->tools).arg(it->files.size()));
        total += it->tools;
    }
    print(QStringLiteral("settings\t%1 (tool, element, attribute) stops").arg(total));
    int otherTotal = 0;
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        print(QStringLiteral("other\t%1\t%2/%3").arg(it.key()).arg(it->tools).arg(it->files.size()));
        otherTotal += it->tools;
    }
    print(QStringLiteral("others\t%1 stand-ins for other reasons").arg(otherTotal));
    return 0;
}
