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

} // namespace kto::test
