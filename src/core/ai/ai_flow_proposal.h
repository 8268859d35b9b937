#pragma once

// A flow proposed by a model, made safe to load: the document goes through the import sanitizer, and the
// tasks that reach outside the project (files, addresses, programs, other scripts and flows) are listed,
// each by what it names, so that the builder asks the user before the flow loads and again before its
// first run, and refuses that run for a program or a file outside the project's folder and for a read
// from a web address.

#include "model/codecs/join_config_access.h"
#include "model/task/raruzaziz_task.h"
#include "text/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct AiFlowTaskConfirmation {
    QString taskId;
    QString taskName;
    QString taskType;
    QString reason; // what the task does outside the project, in a few words, naming its program, file or script
    // The program it runs, the file it writes or reads or the address it reads from, as its configuration
    // names it (secrets in it are masked where it is shown); empty for other tasks and for a web service
    // whose configuration names no address.
    QString place;
    QString placeVerb; // "runs", "writes to", "reads" or, for an address or a web service, "reads from"
};

struct AiFlowProposal {
    Json document = Json::object(); // the sanitized flow, ready for the JSON loader
    QStringList errors;             // the flow cannot be loaded unless this is empty
    QStringList warnings;
    QList<AiFlowTaskConfirmation> confirmations;
    QStringList refusals; // why its first run will be refused, as that run will say it

    bool isUsable() const { return errors.isEmpty(); }
    bool needsRunConfirmation() const { return !confirmations.isEmpty() || !refusals.isEmpty(); }
};

// Never throws; the model's document is not changed. With the path of the project file the flow goes
// into, the tasks are checked as its first run checks them (`checkAiFlow`), every task as the answer's;
// without one only what each task does outside the project is named.
AiFlowProposal prepareAiFlowProposal(const Json &flow, const JoinConfigParser &parseJoin,
                                     const std::optional<QString> &projectPath = std::nullopt);

// What a task of this type, with this configuration, does outside the project; none when it stays inside.
std::optional<AiFlowTaskConfirmation> aiFlowTaskSideEffect(const QString &taskId, const QString &taskName,
                                                           const QString &taskType, const QString &inputData);
// The same for a task as the canvas holds it: an import names each file it reads (placeVerb "reads") and
// each address it reads from (placeVerb "reads from"): an address given as its file, the REST API it asks,
// the Google Sheets spreadsheet it downloads. None for a disabled task.
QList<AiFlowTaskConfirmation> aiFlowTaskSideEffects(const RaruzazizTask &task);

// The question asked before a proposed flow is loaded: its tasks that act outside the project.
QString aiFlowLoadConfirmationText(const AiFlowProposal &proposal);
// The question asked before the first run of a proposed flow, over the tasks as they now stand.
// `ranOnlyIn`: the words that say the flow ran in another project file only (a copy of the project), or ran here
// before its approval was taken back, told in place of "has not run yet".
// `modelPart`: what of the flow the model made (AiFlowReviewStore::modelPartText).
QString aiFlowRunConfirmationText(const QList<AiFlowTaskConfirmation> &tasks, const QString &ranOnlyIn = {},
                                  const QString &modelPart = QStringLiteral("was proposed by the AI assistant"));

// Why the first run of a proposed flow is refused: one line per task still configured as the answer
// proposed it (`answerTaskIds`) whose program, written file or imported file lies outside the project's
// folder or in the settings and key folder, and per such task that reads from a web address or service.
// Empty when none is.
QStringList aiFlowRefusals(const QList<AiFlowTaskConfirmation> &tasks, const QSet<QString> &answerTaskIds,
                           const QString &projectFolder);

// What the statements a flow's run writes for its tasks read, for the tasks still configured as the
// answer proposed them: their filters, formulas and every other text that ends up in SQL are checked as
// the SQL of an answer is. Each file read inside the project's folder is named (placeVerb "reads"); a
// read outside it, of the settings and key folder, or from a place the text does not say is refused.
// An import is left out: its source files are its side effects.
struct AiFlowReads {
    QList<AiFlowTaskConfirmation> inside;
    QStringList refusals;
};
AiFlowReads aiFlowSqlReads(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                           const QSet<QString> &answerTaskIds, const QString &projectPath);

// The one check of a proposed flow, for its load question and its first run: what its tasks do outside
// the project and every file their statements read (`named`), and the refusals of both for the tasks
// still as the answer proposed them.
struct AiFlowCheck {
    QList<AiFlowTaskConfirmation> named;
    QStringList refusals;
};
AiFlowCheck checkAiFlow(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                        const QSet<QString> &answerTaskIds, const QString &projectPath);

} // namespace kto
