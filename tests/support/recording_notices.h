#pragma once

#include "runner/flow_runner.h"

#include <QStringList>

namespace kto::test {

// The notices a flow run shows, each text in the order shown.
class RecordingNotices : public FlowRunNotices {
public:
    QStringList texts;
    void showNotice(Kind, const QString &text) override { texts.append(text); }
};

// The notices a run of the flow shows, in the order shown.
inline QStringList noticesOfRun(DuckDbManager &manager, const FlowRunRequest &request) {
    RecordingNotices notices;
    FlowRunHooks hooks;
    hooks.notices = &notices;
    runFlow(manager, request, hooks);
    return notices.texts;
}

} // namespace kto::test
