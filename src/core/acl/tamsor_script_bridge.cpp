#include "acl/tamsor_script_bridge.h"

#include "acl/acl_project_text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <iostream>
#include <optional>

namespace kto {

namespace {

void say(const QString &line) { std::cout << "[TamsorScriptBridge] " << line.toStdString() << std::endl; }

QStringList readProjectLines(const QString &projectPath) {
    const QString target = aclWriteTargetPath(projectPath);
    if (!QFileInfo::exists(target))
        throw AclStateError(QStringLiteral("ACL project file not found: ") + projectPath);
    const std::optional<QByteArray> bytes = readWholeFile(target);
    if (!bytes)
        throw std::runtime_error(("Cannot read the ACL project file " + target).toStdString());
    if (!isValidUtf8(*bytes))
        throw std::runtime_error(("The ACL project file is not valid UTF-8: " + target).toStdString());
    return QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
}

void writeProjectLines(const QString &projectPath, const QStringList &lines) {
    const QString target = aclWriteTargetPath(projectPath);
    if (!writeAclProjectFileWithRetry(target, lines.join(QLatin1Char('\n')).toUtf8()))
        throw std::runtime_error(
            ("Could not write the ACL project file " + target + " (is it open with unsaved changes in ACL?)")
                .toStdString());
}

// The name of a batch header line, or none for any other line.
std::optional<QString> batchName(const QString &line) {
    static const QRegularExpression header(QStringLiteral("^\\^BATCH\\s+(.+)$"));
    const QRegularExpressionMatch match = header.match(trimAclLine(line));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).trimmed();
}

bool isSectionStart(const QString &line) { return trimAclLine(line).startsWith(QLatin1Char('^')); }

qsizetype sectionEndAfter(const QStringList &lines, qsizetype header) {
    qsizetype end = header + 1;
    while (end < lines.size() && !isSectionStart(lines.at(end)))
        ++end;
    return end;
}

} // namespace

bool TamsorScriptBridge::isFlowScriptBatchName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^KTO_FlowScript\\d*$"));
    return pattern.match(name).hasMatch();
}

QString TamsorScriptBridge::stubBatchBody() {
    const QString rule = QStringLiteral("COMMENT ") + QString(61, QLatin1Char('*'));
    return QStringList{QStringLiteral("^BATCH    TamsorScript"),
                       QStringLiteral("[PARENT_FOLDER_ID] 0"),
                       rule,
                       QStringLiteral("COMMENT * Managed by Korvel Zivavador \u2014 do not edit this script."),
                       QStringLiteral("COMMENT * It always runs the external file KTO_FlowScript.txt in this"),
                       QStringLiteral("COMMENT * project folder. KTO rewrites this batch when you open the project."),
                       rule,
                       QStringLiteral("DO SCRIPT \"KTO_FlowScript.txt\""),
                       QString()}
        .join(QLatin1Char('\n'));
}

void TamsorScriptBridge::ensureStubInProject(const QString &projectPath) {
    const QStringList lines = readProjectLines(projectPath);
    const QStringList stub = stubBatchBody().split(QLatin1Char('\n'));
    QStringList result;
    bool placed = false;
    std::optional<qsizetype> firstBatch;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = batchName(lines.at(i));
        if (name && *name == kStubName) {
            // The first stub section is replaced; later copies are dropped, lines outside them all kept.
            if (!placed)
                result.append(stub);
            placed = true;
            i = sectionEndAfter(lines, i) - 1;
            continue;
        }
        if (name && !firstBatch)
            firstBatch = result.size();
        result.append(lines.at(i));
    }
    if (!placed) {
        if (firstBatch) {
            for (qsizetype k = 0; k < stub.size(); ++k)
                result.insert(*firstBatch + k, stub.at(k));
        } else {
            if (!result.isEmpty() && !trimAclLine(result.last()).isEmpty())
                result.append(QString());
            result.append(stub);
        }
    }
    writeProjectLines(projectPath, result);
    say(QStringLiteral("stub batch in place: ") + projectPath);
    removeEmbeddedFlowScriptsFromProject(projectPath);
}

int TamsorScriptBridge::removeEmbeddedFlowScriptsFromProject(const QString &projectPath) {
    const QStringList lines = readProjectLines(projectPath);
    QStringList kept;
    int removed = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = batchName(lines.at(i));
        if (name && isFlowScriptBatchName(*name)) {
            const qsizetype end = sectionEndAfter(lines, i);
            bool ours = false;
            for (qsizetype k = i + 1; k < end && !ours; ++k)
                ours = isGeneratedFlowScriptLine(lines.at(k));
            if (ours) {
                ++removed;
                i = end - 1;
                continue;
            }
        }
        kept.append(lines.at(i));
    }
    if (removed > 0) {
        writeProjectLines(projectPath, kept);
        say(QStringLiteral("removed %1 embedded flow-script batch(es) from ").arg(removed) + projectPath);
    }
    return removed;
}

void TamsorScriptBridge::prepareProjectForFlowRun(const QString &projectPath) {
    ensureStubInProject(projectPath);
    removeEmbeddedFlowScriptsFromProject(projectPath);
}

void TamsorScriptBridge::finalizeProjectAfterFlowRun(const QString &projectPath) {
    removeEmbeddedFlowScriptsFromProject(projectPath);
}

QString TamsorScriptBridge::flowScriptPath(const QString &projectPath) {
    return QDir(QFileInfo(projectPath).absolutePath()).filePath(kFlowScriptFileName);
}

QString TamsorScriptBridge::writeFlowScript(const QString &projectPath, const QString &script) {
    QString path = flowScriptPath(projectPath);
    QSaveFile file(path);
    QByteArray bytes = script.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    say(QStringLiteral("flow script written: ") + path);
    return path;
}

} // namespace kto
