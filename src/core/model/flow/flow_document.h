#pragma once

// The flow JSON document: the one stored and exchanged form of a flow (project flows, ACL project flow
// sections, flow files, converted and generated flows).

#include "model/flow/live_data_view_settings.h"
#include "model/task/raruzaziz_task.h"
#include "text/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kto {

inline const QString kFlowDocumentVersion = QStringLiteral("1.4.0");
inline const QString kUntitledWorkflow = QStringLiteral("Untitled Workflow");

// The two saves differ: the ACL mode writes no groups and keeps "Ignore" fields; the Korvel mode
// writes groups when there are any and leaves "Ignore" fields out.
enum class FlowSaveMode { quindle, acl };

struct FlowDocumentContent {
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;
    qint64 taskCounter = 1;
    LiveDataViewSettings liveDataView;
    Json groups = Json::array(); // the page's groups in their stored form; written only when non-empty
};

class FlowDocument {
public:
    // The document a save writes, keys in their fixed order; createdDate is the save's local time.
    static Json build(const FlowDocumentContent &content, FlowSaveMode mode,
                      const QDateTime &createdAt = QDateTime::currentDateTime());
    // The document of a new empty flow: version, createdDate, empty tasks and connections, taskCounter 1.
    static Json emptyFlow(const QDateTime &createdAt = QDateTime::currentDateTime());
    static Json taskEntry(const RaruzazizTask &task, FlowSaveMode mode);

    // Local time in ISO 8601 with milliseconds and no zone: 2024-03-05T14:07:09.120.
    static QString timestamp(const QDateTime &time);

    // One more than the greatest N of the first "Task" + digits (any letter case) in each name; 1 when no
    // name has one.
    static qint64 suggestedTaskCounter(const QStringList &taskNames);

    // The first present, non-null value among keys: nothing when none. Throws std::runtime_error when that
    // value is not a text.
    static std::optional<QString> connectionEnd(const Json &entry, std::initializer_list<const char *> keys);
};

// The tasks of a document's entries, built in full before anything reaches the page.
struct FlowTasks {
    QList<RaruzazizTask> tasks;
    int migratedExportTasks = 0; // entries of an older export task type
};
// Throws on the first unreadable entry.
FlowTasks flowTasksFromEntries(const QList<Json> &entries);

} // namespace kto
