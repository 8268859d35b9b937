#pragma once

// A flow proposed by a model, made safe to load: the document goes through the import sanitizer, and the
// tasks that reach outside the project (files, addresses, programs, other scripts and flows) are listed so
// that the builder asks the user before the flow's first run.

#include "model/join_config_access.h"
#include "text/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

struct AiFlowTaskConfirmation {
    QString taskId;
    QString taskName;
    QString taskType;
    QString reason; // what the task does outside the project, in a few words
};

struct AiFlowProposal {
    Json document = Json::object(); // the sanitized flow, ready for the JSON loader
    QStringList errors;             // the flow cannot be loaded unless this is empty
    QStringList warnings;
    QList<AiFlowTaskConfirmation> confirmations;

    bool isUsable() const { return errors.isEmpty(); }
    bool needsRunConfirmation() const { return !confirmations.isEmpty(); }
};

// Never throws; the model's document is not changed.
AiFlowProposal prepareAiFlowProposal(const Json &flow, const JoinConfigParser &parseJoin);

// Why a task of this type, with this configuration, must be confirmed; empty when it stays inside the
// project.
QString aiFlowTaskSideEffect(const QString &taskType, const QString &inputData);

// The question the builder asks before the first run of a proposed flow.
QString aiFlowRunConfirmationText(const AiFlowProposal &proposal);

} // namespace kto
