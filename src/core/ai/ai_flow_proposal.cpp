/*
 * Turns a flow document written by a model into a proposal the user can be asked about, and works
 * out which of its tasks bar the first run. prepareAiFlowProposal sanitizes the JSON, reads tasks
 * and connections from the result and, given a project path, hands them to checkAiFlow. That check
 * joins two sources: what a task's configuration names (aiFlowTaskSideEffects, judged by
 * aiFlowRefusals) and what its generated SQL reads (aiFlowSqlReads). Both yield
 * AiFlowTaskConfirmation entries, and the verb in an entry decides how its place is judged, so
 * builders and judges must spell the verbs alike. The text functions only format the finished
 * lists.
 */
#include "ai/ai_flow_proposal.h"

#include "ai/model_file_access.h"
#include "model/task/do_flow_config.h"
#include "model/codecs/export_data_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/google_sheets/google_sheets_url.h"
#include "importers/import_data_source_files.h"
#include "importers/local_import_file.h"
#include "importers/rest_api/rest_api_import_config.h"
#include "model/flow/workflow_import_validator.h"
#include "model/flow/workflow_json_loader.h"
#include "model/task/generator_task.h"
#include "platform/credential_redaction.h"
#include "runner/flow_script.h"
#include "sqlgen/sql_generator.h"
#include "visualization/export_png_options.h"

#include <QDir>
#include <QFileInfo>

namespace kto {

namespace {

QString quotedName(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// A place as a question or a refusal shows it: a token in an address's query, a password of a
// connection text, is masked.
QString quotedPlace(const QString &place) { return quotedName(redactSecrets(place)); }

// aiFlowRefusals compares placeVerb with this constant to recognise network reads. An entry built
// with another spelling would have its address judged as a file path.
const QString kReadsFrom = QStringLiteral("reads from");

// The file an export task writes, as its run names it (relative to the project's folder when relative).
QString exportPath(const QString &taskType, const QString &inputData) {
    // The PNG export keeps its path in its own field configuration; the other exports keep it in
    // text split by '|', so the two are read differently.
    if (taskType == QLatin1String("Export to PNG")) {
        const QString path = ExportPngOptions::fromFieldConfig(inputData).path;
        const QString extension = QStringLiteral(".png");
        // An empty path stays empty instead of becoming ".png", which lets the caller see that no
        // file is named.
        return path.isEmpty() ? path : ExportDataConfig::exportFileStem(path, extension) + extension;
    }
    // With the format removed, the path is what stands before the first '|': a payload of
    // "out/sales|x" gives "out/sales".
    QString path = ExportDataConfig::payloadWithoutFormat(inputData).section(QLatin1Char('|'), 0, 0).trimmed();
    // The format is looked for in the first field of the whole input. When that field is no known
    // format, the path is returned as written, with no extension added.
    const std::optional<ExportDataFormat> format =
        ExportDataConfig::formatFromToken(inputData.section(QLatin1Char('|'), 0, 0).trimmed());
    if (path.isEmpty() || !format)
        return path;
    const QString extension = exportDataFormatExtension(*format);
    return ExportDataConfig::exportFileStem(path, extension) + extension;
}

// A task whose reading of a file or an address is what it is for.
bool isImport(const RaruzazizTask &task) {
    return task.type == QLatin1String("Import Data") || task.printReportJson || task.excelImportJson ||
           task.restApiImportJson || task.jsonImportJson || task.googleSheetsImportJson;
}

// A read from the network: `what` the task does there, then the address; no address when its
// configuration names none.
AiFlowTaskConfirmation addressRead(const QString &taskId, const QString &taskName, const QString &taskType,
                                   const QString &what, const QString &address) {
    // The address goes into the entry unmasked, because later checks need the real place; only the
    // sentence in `reason` masks it. Code that shows `place` must mask it itself.
    AiFlowTaskConfirmation read{taskId, taskName, taskType, {}, address, kReadsFrom};
    read.reason = address.isEmpty() ? what + QStringLiteral(" an address its configuration does not name")
                                    : what + QStringLiteral(" the address ") + quotedPlace(address);
    return read;
}

// Turns a configuration that cannot be parsed into an empty optional. webServiceRead then leaves
// the address empty and still reports the read, so a broken configuration does not hide the task
// from the question.
template <typename Config>
std::optional<Config> readableConfig(const QString &json) {
    try {
        return Config::fromJsonString(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The web service a task's import asks before the script runs, by the address the request goes to; a
// configuration that names none still asks a service, whose address the question cannot show.
std::optional<AiFlowTaskConfirmation> webServiceRead(const RaruzazizTask &task) {
    // The pair holds the kind of import and its configuration as JSON.
    const std::optional<std::pair<QString, QString>> import = applicationSideImportOf(task);
    if (!import)
        return std::nullopt;
    QString what;
    QString address;
    if (import->first == QLatin1String("REST_API")) {
        what = QStringLiteral("reads the REST API at");
        if (const auto config = readableConfig<RestApiImportConfig>(import->second))
            address = config->url.trimmed();
    } else if (import->first == QLatin1String("GOOGLE_SHEETS")) {
        what = QStringLiteral("downloads the Google Sheets spreadsheet at");
        // The spreadsheet is fetched by its id; the link the configuration also keeps is not asked.
        if (const auto config = readableConfig<GoogleSheetsImportConfig>(import->second);
            config && !config->spreadsheetId.trimmed().isEmpty())
            address = buildGoogleSheetEditUrl(config->spreadsheetId.trimmed());
    } else {
        // Another kind of import is not named here; aiFlowTaskSideEffects then falls back on the
        // task's type or on its general import entry.
        return std::nullopt;
    }
    return addressRead(task.id, task.name, task.type, what, address);
}

} // namespace

// The choice rests on the exact type string. A type without a branch here ends in the last one and
// counts as staying inside the project, so a new task type that reaches outside needs its own
// branch.
std::optional<AiFlowTaskConfirmation> aiFlowTaskSideEffect(const QString &taskId, const QString &taskName,
                                                           const QString &taskType, const QString &inputData) {
    // The three empty fields are the reason, the place and its verb. Branches that set only the
    // reason, such as Python or Macro, get their task named in the question, but aiFlowRefusals
    // finds no place to judge in them.
    AiFlowTaskConfirmation task{taskId, taskName, taskType, {}, {}, {}};
    const QString value = inputData.trimmed();
    if (taskType == QLatin1String("External Script")) {
        task.place = value;
        task.placeVerb = QStringLiteral("runs");
        task.reason = value.isEmpty() ? QStringLiteral("runs a program on this computer")
                                      : QStringLiteral("runs the program ") + quotedName(value) +
                                            QStringLiteral(" on this computer");
    } else if (taskType == QLatin1String("Python")) {
        task.reason = QStringLiteral("runs Python code on this computer");
    } else if (ExportDataConfig::isExportDataFamily(taskType) || taskType == QLatin1String("Export to PNG")) {
        // The untrimmed input is passed on because exportPath splits it into fields first and
        // trims the path itself.
        const QString path = exportPath(taskType, inputData);
        task.place = path;
        task.placeVerb = QStringLiteral("writes to");
        task.reason =
            path.isEmpty() ? QStringLiteral("writes a file") : QStringLiteral("writes the file ") + quotedName(path);
    } else if (taskType == QLatin1String("Do SCRIPT")) {
        task.reason = value.isEmpty() ? QStringLiteral("runs a saved SQL script")
                                      : QStringLiteral("runs the saved SQL script ") + quotedName(value);
    } else if (taskType == QLatin1String("Do Flow")) {
        const QString flow = DoFlowConfig::parse(inputData).flowName.trimmed();
        task.reason = flow.isEmpty() ? QStringLiteral("runs another saved flow")
                                     : QStringLiteral("runs the saved flow ") + quotedName(flow);
    } else if (taskType == QLatin1String("Macro")) {
        task.reason = QStringLiteral("runs a saved macro");
    } else if (taskType == QLatin1String("Import Data")) {
        // An address has to become a network read, with the verb "reads from", since
        // aiFlowRefusals treats that verb apart from places on disk.
        if (isUrlLikePath(value))
            return addressRead(taskId, taskName, taskType, QStringLiteral("imports from"), value);
        task.reason = value.isEmpty() ? QStringLiteral("imports a file or a web service")
                                      : QStringLiteral("imports ") + redactSecrets(value);
    } else {
        return std::nullopt;
    }
    return task;
}

// Goes from the most exact source to the least: files and addresses of the import, then the web
// service, then the type with its input text, and last a general sentence for an import that named
// nothing. A later step is reached only if the earlier ones found nothing, except that a web
// service is added to the files.
QList<AiFlowTaskConfirmation> aiFlowTaskSideEffects(const RaruzazizTask &task) {
    if (task.isDisabled)
        return {};
    QList<AiFlowTaskConfirmation> effects;
    // Each source gets an entry of its own, so a task importing two files and one address yields
    // three, and each can be refused separately.
    for (const QString &file : importDataSourceFiles(task)) {
        if (isUrlLikePath(file))
            effects.append(addressRead(task.id, task.name, task.type, QStringLiteral("imports from"), file));
        else
            effects.append({task.id, task.name, task.type, QStringLiteral("imports the file ") + quotedPlace(file),
                            file, QStringLiteral("reads")});
    }
    if (std::optional<AiFlowTaskConfirmation> service = webServiceRead(task))
        effects.append(*service);
    // Stopping here keeps an import from being named a second time, in vaguer words, by the check
    // on its type below.
    if (!effects.isEmpty())
        return effects;
    if (std::optional<AiFlowTaskConfirmation> effect =
            aiFlowTaskSideEffect(task.id, task.name, task.type, task.inputData))
        return {*effect};
    // An embedded import configuration always names a file or an address.
    if (isImport(task))
        return {{task.id, task.name, task.type, QStringLiteral("imports a file or a web service"), {}, {}}};
    return {};
}

AiFlowProposal prepareAiFlowProposal(const Json &flow, const JoinConfigParser &parseJoin,
                                     const std::optional<QString> &projectPath) {
    const WorkflowImportValidationResult checked = WorkflowImportValidator::validateAndSanitize(flow, parseJoin);
    AiFlowProposal proposal;
    // From here on the sanitized document is used, not the model's own, so what is checked is also
    // what gets loaded.
    proposal.document = checked.sanitizedWorkflow;
    proposal.errors = checked.errors;
    proposal.warnings = checked.warnings;
    // A proposal with errors returns with no confirmations and no refusals. Those empty lists do
    // not mean that nothing was found, so callers must look at isUsable() before
    // needsRunConfirmation().
    if (!proposal.errors.isEmpty())
        return proposal;
    WorkflowJsonLoader::TasksAndConnections read;
    try {
        // The reader can throw even on a document that passed validation; the exception becomes an
        // error entry, which makes the proposal unusable.
        read = WorkflowJsonLoader::readTasksAndConnections(proposal.document);
    } catch (const std::exception &error) {
        proposal.errors << QStringLiteral("The flow cannot be read: ") + QString::fromUtf8(error.what());
        return proposal;
    }
    // Without a project there is no folder to judge places against, so refusals stay empty and the
    // files read by generated SQL are not named.
    if (!projectPath) {
        for (const RaruzazizTask &task : read.tasks)
            proposal.confirmations << aiFlowTaskSideEffects(task);
        return proposal;
    }
    // Nothing has been changed by the user yet, so all ids count as the answer's and no task is
    // exempt from refusal.
    QSet<QString> everyTask;
    for (const RaruzazizTask &task : read.tasks)
        everyTask.insert(task.id);
    AiFlowCheck check = checkAiFlow(read.tasks, read.connections, everyTask, *projectPath);
    proposal.confirmations = std::move(check.named);
    proposal.refusals = std::move(check.refusals);
    return proposal;
}

namespace {

// Each line begins with its own line break, as in "\n• Save (Export to PNG): writes the file
// "a.png"". The callers' headings also end in one, which leaves a blank line before the list.
QString taskLines(const QList<AiFlowTaskConfirmation> &tasks) {
    QString text;
    for (const AiFlowTaskConfirmation &task : tasks)
        text += QStringLiteral("\n\u2022 ") + task.taskName + QStringLiteral(" (") + task.taskType +
                QStringLiteral("): ") + task.reason;
    return text;
}

} // namespace

QString aiFlowLoadConfirmationText(const AiFlowProposal &proposal) {
    QString text = QStringLiteral("This flow was proposed by the AI assistant. Check these tasks, which act outside "
                                  "the project or read files:\n") +
                   taskLines(proposal.confirmations);
    if (!proposal.refusals.isEmpty())
        text += QStringLiteral("\n\nIts first run will be refused until you change or remove these tasks:\n- ") +
                proposal.refusals.join(QStringLiteral("\n- "));
    return text + QStringLiteral("\n\nLoad the flow? Before its first run you are asked again.");
}

// `ranOnlyIn` must bring its own full stop, as the default words do, because the next sentence
// follows it directly. `modelPart` is a predicate that continues "This flow".
QString aiFlowRunConfirmationText(const QList<AiFlowTaskConfirmation> &tasks, const QString &ranOnlyIn,
                                  const QString &modelPart) {
    return QStringLiteral("This flow ") + modelPart + QStringLiteral(" and ") +
           (ranOnlyIn.isEmpty() ? QStringLiteral("has not run yet.") : ranOnlyIn) +
           QStringLiteral(" These tasks act outside the project or read files:\n") + taskLines(tasks) +
           QStringLiteral("\n\nRun the flow?");
}

QStringList aiFlowRefusals(const QList<AiFlowTaskConfirmation> &tasks, const QSet<QString> &answerTaskIds,
                           const QString &projectFolder) {
    QStringList refusals;
    for (const AiFlowTaskConfirmation &task : tasks) {
        // A task the user has configured since is theirs.
        if (!answerTaskIds.contains(task.taskId))
            continue;
        // The label ends in a space, so the verb that follows completes the sentence.
        const QString label = task.taskName + QStringLiteral(" (") + task.taskType + QStringLiteral(") ");
        // Nothing read from the network lies in the project, this computer's own services included.
        if (task.placeVerb == kReadsFrom) {
            // This test has to come before the one for an empty place: a web service whose address
            // is unknown is refused too, and would otherwise be skipped as having nothing to
            // judge.
            refusals << label + (task.place.isEmpty()
                                     ? QStringLiteral("reads from a web service at an address its "
                                                      "configuration does not name.")
                                     : QStringLiteral("reads from the address ") + quotedPlace(task.place) +
                                           QStringLiteral(", outside the project."));
            continue;
        }
        if (task.place.isEmpty())
            continue;
        // The returned problem is the end of the sentence and is appended without a space. Only a
        // place that passes this test is checked for being a project file, so a place gets at most
        // one refusal.
        if (const std::optional<QString> problem = modelPlaceProblem(task.placeVerb, task.place, projectFolder))
            refusals << label + task.placeVerb + QLatin1Char(' ') + quotedPlace(task.place) + *problem;
        else if (task.placeVerb == QLatin1String("writes to") && isProjectFile(task.place))
            refusals << label + QStringLiteral("writes over the project file ") + quotedPlace(task.place) +
                            QStringLiteral(", which it would destroy.");
    }
    return refusals;
}

namespace {

// What a read of the file or pattern `path` reads, as the question names it: a pattern by the files it matches
// now, which are the ones a run reads and which are judged again at every run after.
QString readText(const QString &path, const QString &projectFolder) {
    if (!isFileNamePattern(path))
        return QStringLiteral("reads the file ") + quotedName(path);
    constexpr int shown = 10;
    // The result may be longer than the limit, and that is how more matches are noticed: 11
    // entries give ten names followed by "and more".
    const QStringList matches = fileNamePatternMatches(path, projectFolder, shown);
    if (matches.isEmpty())
        return QStringLiteral("reads the files that the pattern ") + quotedName(path) +
               QStringLiteral(" matches, none now");
    QStringList names;
    // Matches are shown in the form of the pattern: as returned for an absolute one, relative to
    // the project's folder for a relative one.
    for (const QString &match : matches.mid(0, shown))
        names << quotedName(QDir::isAbsolutePath(path) ? match : QDir(projectFolder).relativeFilePath(match));
    return QStringLiteral("reads the files ") + names.join(QStringLiteral(", ")) +
           (matches.size() > shown ? QStringLiteral(" and more") : QString()) + QStringLiteral(", which the pattern ") +
           quotedName(path) + QStringLiteral(" matches now");
}

} // namespace

AiFlowReads aiFlowSqlReads(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                           const QSet<QString> &answerTaskIds, const QString &projectPath) {
    const QList<RaruzazizTask> runnable = runnableTasks(tasks, connections);
    QSet<QString> runnableIds;
    for (const RaruzazizTask &task : runnable)
        runnableIds.insert(task.id);
    // All tasks are converted before any SQL is written, because each generation receives the
    // whole list. Entry i here belongs to entry i of `runnable`; filtering only one of the lists
    // would pair a task with another task's statements.
    QList<generator::RaruzazizTask> generated;
    for (const RaruzazizTask &task : runnable)
        generated.append(generator::buildGeneratorTask(task, connections, runnableIds));
    const QString projectFolder = QFileInfo(projectPath).absolutePath();
    AiFlowReads reads;
    for (qsizetype i = 0; i < runnable.size(); ++i) {
        const RaruzazizTask &task = runnable[i];
        // Tasks are skipped only now, not when `generated` is filled, so that they remain
        // available to the SQL of the others.
        if (!answerTaskIds.contains(task.id) || isImport(task))
            continue;
        QString sql;
        try {
            sql = SqlGenerator::generateFlowTaskSql(generated[i], generated, projectPath);
        } catch (const std::exception &) {
            continue; // the run cannot write this task's statements either, and stops there
        }
        const QString label = task.name + QStringLiteral(" (") + task.type + QStringLiteral(") ");
        // A pattern is judged by the files it matches, as the first run records them and every run after
        // judges them again.
        for (const ModelFileRead &read : modelFileReads(sql, projectFolder, PatternReads::judgedByMatches)) {
            // A read is either refused or listed, not both; a refused file therefore appears in
            // the refusals alone.
            if (read.refusal)
                reads.refusals << label + *read.refusal;
            else
                reads.inside.append({task.id, task.name, task.type, readText(read.path, projectFolder), read.path,
                                     QStringLiteral("reads")});
        }
    }
    return reads;
}

AiFlowCheck checkAiFlow(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                        const QSet<QString> &answerTaskIds, const QString &projectPath) {
    AiFlowCheck check;
    for (const RaruzazizTask &task : tasks)
        check.named << aiFlowTaskSideEffects(task);
    // Refusals are worked out before the SQL reads join `named`. Those reads were already judged
    // while being collected, and adding them first would judge them again here.
    check.refusals = aiFlowRefusals(check.named, answerTaskIds, QFileInfo(projectPath).absolutePath());
    const AiFlowReads reads = aiFlowSqlReads(tasks, connections, answerTaskIds, projectPath);
    check.named << reads.inside;
    check.refusals << reads.refusals;
    return check;
}

} // namespace kto
