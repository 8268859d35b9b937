/*
 * Stores a run as one JSON file per project and tells later whether its process still lives. A
 * process is known by its id together with its start time from /proc, since an id alone can be
 * given out again. load, save and remove reach the file through the same hashed path, while
 * runningOnStatusLog walks the folder and passes each project it finds to load, so that one set of
 * checks decides what counts as a record.
 */
#include "acl/acl_run_record.h"

#include "platform/user_folders.h"
#include "text/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kto {

namespace {

QString recordFolder() { return QDir(UserFolders::appSupport()).filePath(QStringLiteral("acl-runs")); }

// One record per project file, named after its absolute path.
QString recordPath(const QString &projectPath) {
    // The path is made absolute but links are not resolved, so a project opened through a link has
    // a record of its own. The hash turns a path of any length into 40 hex digits, which fit a
    // file name.
    const QByteArray key = QFileInfo(projectPath).absoluteFilePath().toUtf8();
    return QDir(recordFolder())
        .filePath(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
                  QStringLiteral(".json"));
}

// A missing field, or one of another type, gives an empty string instead of an exception.
QString text(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

std::optional<QString> processStartOf(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are counted
    // from its closing parenthesis; the state is the first, the start time (in ticks since boot) the 20th.
    const QByteArray line = stat.readAll();
    // The last parenthesis is taken because in "4242 (a) b) S 1" the first one would make "b)" the
    // state and shift every field after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    return QString::fromLatin1(fields.at(19));
}

std::optional<AclRunRecord> AclRunRecord::load(const QString &projectPath) {
    QFile file(recordPath(projectPath));
    if (projectPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions turned off, a broken file parses to a value that is no object, which the
    // next test rejects.
    const Json object = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!object.is_object() || !object.contains("pid") || !object["pid"].is_number_integer())
        return std::nullopt;
    AclRunRecord record;
    record.pid = object["pid"].get<qint64>();
    record.processStart = text(object, "processStart");
    record.projectPath = text(object, "project");
    record.statusLog = text(object, "statusLog");
    record.flowName = text(object, "flow");
    record.outputBase = text(object, "output");
    // Without an owner in the file ownerPid stays 0, for which ownerRunning is false.
    if (const auto owner = object.find("ownerPid"); owner != object.end() && owner->is_number_integer())
        record.ownerPid = owner->get<qint64>();
    record.ownerStart = text(object, "ownerStart");
    if (const auto tasks = object.find("tasks"); tasks != object.end() && tasks->is_array())
        for (const Json &task : *tasks)
            if (task.is_object())
                record.order.append({text(task, "id"), text(task, "name")});
    // A hash shared by two paths must not lend one project's run to another.
    if (QFileInfo(record.projectPath).absoluteFilePath() != QFileInfo(projectPath).absoluteFilePath())
        return std::nullopt;
    return record;
}

std::optional<AclRunRecord> AclRunRecord::runningOnStatusLog(const QString &statusLog) {
    const QDir folder(recordFolder());
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile text(file.filePath());
        if (!text.open(QIODevice::ReadOnly))
            continue;
        const Json object = Json::parse(text.readAll().toStdString(), nullptr, false);
        if (!object.is_object())
            continue;
        // The helper is named in full because the local file variable hides it. Since load finds
        // the file by project path, a copy under another name only leads back to the project's own
        // record.
        std::optional<AclRunRecord> record = load(::kto::text(object, "project"));
        if (record && QFileInfo(record->statusLog) == QFileInfo(statusLog) && record->processRunning())
            return record;
    }
    return std::nullopt;
}

bool AclRunRecord::save() const {
    if (!QDir().mkpath(recordFolder()))
        return false;
    Json tasks = Json::array();
    for (const AclRunTask &task : order)
        tasks.push_back({{"id", task.id.toStdString()}, {"name", task.name.toStdString()}});
    // The keys must match those load reads. The project is stored as an absolute path because load
    // compares it so, perhaps from another working directory.
    const Json object = {{"pid", pid},
                         {"processStart", processStart.toStdString()},
                         {"project", QFileInfo(projectPath).absoluteFilePath().toStdString()},
                         {"statusLog", statusLog.toStdString()},
                         {"flow", flowName.toStdString()},
                         {"tasks", tasks},
                         {"output", outputBase.toStdString()},
                         {"ownerPid", ownerPid},
                         {"ownerStart", ownerStart.toStdString()}};
    // QSaveFile writes to a temporary file that replaces the record only at commit, so a failed
    // save keeps the old record and a reader never meets half of one. commit also reports an error
    // of the write before it.
    QSaveFile file(recordPath(projectPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString(object.dump(2)));
    return file.commit();
}

// The pid protects a newer run: if the record now holds 5000, a late call for 4242 leaves it in
// place.
void AclRunRecord::remove(const QString &projectPath, qint64 pid) {
    if (const std::optional<AclRunRecord> record = load(projectPath); record && record->pid == pid)
        QFile::remove(recordPath(projectPath));
}

// If the id now belongs to another process, its start differs, say 98000 against a recorded 51200,
// and the recorded run counts as ended.
bool AclRunRecord::processRunning() const {
    const std::optional<QString> start = processStartOf(pid);
    return start && *start == processStart;
}

bool AclRunRecord::ownerRunning() const {
    const std::optional<QString> start = processStartOf(ownerPid);
    return ownerPid > 0 && start && *start == ownerStart;
}

AclRunNote AclRunRecord::note() const { return {QFileInfo(projectPath).fileName(), flowName, order}; }

} // namespace kto
