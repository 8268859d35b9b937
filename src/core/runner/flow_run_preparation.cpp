#include "runner/flow_run_preparation.h"

#include "model/codecs/export_data_config.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace kto {

namespace {

// The folder a delimited or Parquet export writes into, when it is fixed before the run: a path that
// takes a variable is known only as it runs, and one without a folder of its own, or holding a character
// no file name may hold, fails its step.
std::optional<QString> copyExportFolder(const RaruzazizTask &task) {
    if (!ExportDataConfig::isExportDataFamily(task.type) ||
        ExportDataConfig::parseFormat(task.inputData) == ExportDataFormat::excel)
        return std::nullopt;
    const QString path = QDir::fromNativeSeparators(
        ExportDataConfig::payloadWithoutFormat(task.inputData).section(QLatin1Char('|'), 0, 0).trimmed());
    if (path.contains(QStringLiteral("{{")) || path.contains(QChar(u'\0')) || path.contains(QLatin1Char('\n')) ||
        path.contains(QLatin1Char('\r')) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return path.endsWith(QLatin1Char('/')) ? path : QFileInfo(path).path();
}

} // namespace

void createExportFolders(const FlowScript &script) {
    for (const RaruzazizTask &task : script.executionOrder) {
        const auto folder = copyExportFolder(task);
        if (folder && !QDir().mkpath(*folder))
            throw std::runtime_error(
                (QStringLiteral("Export Data ") + task.name + QStringLiteral(": cannot create the folder ") + *folder)
                    .toStdString());
    }
}

} // namespace kto
