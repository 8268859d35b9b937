#include "interpreter/stack_interpreter.h"

#include "interpreter/do_commands.h"
#include "interpreter/do_script_task_namespace.h"
#include "interpreter/group_loop_kto_command.h"
#include "interpreter/script_failure.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_statement_splitter.h"
#include "macros/macro_do_payload.h"
#include "macros/macro_sql_expander.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/saved_script_body.h"
#include "project/sql_logger.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace kto {

namespace {

constexpr int kMaxFrames = 10;

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// How a failure names its frame: a flow's frame (a called flow's, or a batch run's own) by the flow's name.
QString frameTitle(const QString &frameName) {
    static const QString flowPrefix = QStringLiteral("flow:");
    if (frameName.startsWith(flowPrefix))
        return QStringLiteral("Flow ") + quoted(frameName.mid(flowPrefix.size()));
    return QStringLiteral("Script ") + quoted(frameName);
}

struct SqlStackFrame {
    QString name;
    QStringList statements;
    int nextIndex = 0;
    int resumeIndex = -1;
    std::optional<QString> callerName;
    std::optional<int> callerStatementIndex;
    std::optional<QString> taskNamespace;
    std::optional<QString> flowId;
    std::optional<CreationFrame> made; // the saved script or flow the frame runs, whose tables its statements make
};

// Ends the run with its message; thrown inside the run only and turned into the error result.
struct RunError {
    QString message;
    bool cancelled = false;
    bool awaitsReview = false;
};

struct RunStopped {};

void emitGroupLoopProgressFromComments(const QString &text,
                                       const std::function<void(const QString &, int, int)> &callback) {
    if (!callback)
        return;
    static const QRegularExpression progress(QStringLiteral("^--\\s*Loop\\s+\"([^\"]+)\"\\s+(\\d+)\\s*/\\s*(\\d+)"),
                                             QRegularExpression::MultilineOption);
    for (auto it = progress.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int count = match.captured(3).toInt();
        if (count > 0)
            callback(match.captured(1), match.captured(2).toInt(), count);
    }
}

void emitGroupLoopCompleteIfNeeded(const QString &frameName, const std::function<void(const QString &)> &callback) {
    if (!callback || !frameName.startsWith(QLatin1String("GROUP:")))
        return;
    const QString name = frameName.mid(6).trimmed();
    if (!name.isEmpty())
        callback(name);
}

// A loop value as text: the column by its exact name, else the first column of that name in any case.
QString loopValue(const ResultRow &row, const QString &column) {
    QVariant value;
    if (row.contains(column)) {
        value = row.value(column);
    } else {
        for (const QString &name : row.names())
            if (name.compare(column, Qt::CaseInsensitive) == 0) {
                value = row.value(name);
                break;
            }
    }
    return value.isNull() ? QString() : value.toString();
}

// Comment lines end at a line break, so a value written into one must not hold any.
QString oneLine(const QString &text) {
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|\\r|\\n"));
    return QString(text).replace(lineBreaks, QStringLiteral(" "));
}

class Run {
public:
    Run(DuckDbManager &manager, const ScriptRunRequest &request, const InterpreterServices &services)
        : manager_(manager), request_(request), services_(services),
          variables_(services.variables ? *services.variables : defaultVariables_), stepId_(request.stepId) {
        globalNumber_ = std::max(0, request.statementsBefore);
    }

    ScriptRunResult execute() {
        stack_.push_back({request_.rootName, SqlStatementSplitter::splitStatements(request_.script)});
        stack_.back().made = rootCreationFrame();
        try {
            refuseNul(request_.rootName, request_.script, stack_.back().statements);
            while (step()) {}
        } catch (const RunStopped &) {
            for (const SqlStackFrame &frame : stack_)
                emitGroupLoopCompleteIfNeeded(frame.name, request_.onLoopComplete);
            flushPendingComments();
            result_.abortedByUser = true;
            printLine(QStringLiteral("Interpreter: stopped by the user after statement #%1").arg(globalNumber_));
            return result_;
        } catch (const RunError &error) {
            flushPendingComments();
            printLine(QStringLiteral("Interpreter: error at global statement #%1").arg(globalNumber_));
            result_.errorCount = 1;
            result_.errors = {error.message};
            result_.firstError = error.message;
            result_.failedStatementNumber = globalNumber_;
            if (stepId_ && !stepId_->isEmpty() && !request_.stepIdsOfMarkers.isEmpty())
                result_.failedStep = stepId_;
            result_.hasError = true;
            result_.cancelled = error.cancelled;
            result_.awaitsReview = error.awaitsReview;
            return result_;
        }
        flushPendingComments();
        return result_;
    }

private:
    // One step of the run; false when the run has ended normally.
    bool step() {
        if (stack_.empty())
            return false;
        // A stop that comes once the last statement has run leaves nothing to stop: the run has done all of it.
        if (stack_.back().nextIndex >= stack_.back().statements.size())
            return popFrame();
        if (request_.shouldStop && request_.shouldStop())
            throw RunStopped{};
        const int frameIndex = int(stack_.size()) - 1;
        const int index = stack_.back().nextIndex++;
        const QString statement = stack_.back().statements[index].trimmed();
        if (statement.isEmpty())
            return true;
        if (isCommentOrBlankOnly(statement)) {
            collectCommentBlock(statement);
            return true;
        }
        const LeadingComments split = splitLeadingComments(statement);
        if (split.comments && !split.comments->trimmed().isEmpty()) {
            followStepMarkers(*split.comments);
            pendingComments_ << *split.comments;
        }
        QString body = split.body;
        if (body.isEmpty())
            return true;
        const std::optional<QString> ns = stack_.back().taskNamespace;
        if (ns && !ns->trimmed().isEmpty())
            body = applyDoScriptTaskNamespace(body, *ns);
        flushPendingComments();
        ++globalNumber_;
        body = expandShorthand(body);
        dispatch(frameIndex, index, body);
        return true;
    }

    bool popFrame() {
        if (stack_.size() == 1) {
            stack_.clear();
            return false;
        }
        const SqlStackFrame done = stack_.back();
        stack_.pop_back();
        printLine(QStringLiteral("Interpreter: leaving ") + done.name);
        emitGroupLoopCompleteIfNeeded(done.name, request_.onLoopComplete);
        stack_.back().nextIndex = done.resumeIndex;
        return true;
    }

    void collectCommentBlock(const QString &first) {
        emitGroupLoopProgressFromComments(first, request_.onLoopProgress);
        QString block = first;
        SqlStackFrame &frame = stack_.back();
        while (frame.nextIndex < frame.statements.size()) {
            const QString next = frame.statements[frame.nextIndex].trimmed();
            if (next.isEmpty() || !isCommentOrBlankOnly(next))
                break;
            emitGroupLoopProgressFromComments(next, request_.onLoopProgress);
            block += QLatin1Char('\n') + next;
            ++frame.nextIndex;
        }
        followStepMarkers(block);
        pendingComments_ << block;
    }

    // Step markers of the root script only: code that DO FLOW, DO SCRIPT or a group loop runs keeps
    // the key of the step that started it, as it does when each step is run on its own.
    void followStepMarkers(const QString &comments) {
        if (std::optional<QString> marked = markedStepId(comments))
            stepId_ = std::move(marked);
    }

    // The step id of the last (or first) known marker among the comments, in the root script; none otherwise.
    std::optional<QString> markedStepId(const QString &comments, bool first = false) const {
        if (request_.stepIdsOfMarkers.isEmpty() || stack_.size() != 1)
            return std::nullopt;
        std::optional<QString> marked;
        for (const QString &line : splitScriptLines(comments))
            if (const std::optional<int> step = SqlStepMarker::stepNumberOf(line.trimmed()))
                if (request_.stepIdsOfMarkers.contains(*step)) {
                    marked = request_.stepIdsOfMarkers.value(*step);
                    if (first)
                        break;
                }
        return marked;
    }

    QString expandShorthand(const QString &body) {
        try {
            return variables_.expandStatementIfShorthand(body, stepId_);
        } catch (const ScriptFailure &error) {
            if (error.kind() != ScriptFailure::Kind::format)
                throw;
            throw RunError{frameTitle(stack_.back().name) + QStringLiteral(" failed at statement #") +
                           QString::number(globalNumber_) + QStringLiteral(": ") + error.message()};
        }
    }

    void dispatch(int frameIndex, int index, const QString &body) {
        if (GroupLoopKtoCommand::isBeginStatement(body))
            return runGroupLoop(frameIndex, body);
        if (GroupLoopKtoCommand::isEndStatement(body))
            throw RunError{QStringLiteral("END GROUP LOOP without a matching BEGIN GROUP LOOP (script ") +
                           quoted(stack_.back().name) + QStringLiteral(").")};
        if (std::optional<MacroDoPayload> macro = MacroDoPayload::tryParseDoMacroOnlyStatement(body))
            return runDoMacro(index, *macro);
        if (std::optional<DoFlowPayload> flow = DoFlowCommand::tryParseDoFlowOnlyStatement(body))
            return runDoFlow(index, flow->flowName);
        if (std::optional<DoScriptPayload> script = DoScriptCommand::tryParseDoScriptOnlyStatement(body))
            return runDoScript(index, script->scriptName);
        runPlainStatement(index, body);
    }

    // The run's own script or flow, as its source and ids name it.
    std::optional<CreationFrame> rootCreationFrame() const {
        const QString source = request_.source.trimmed();
        const QString flow = request_.flowId.value_or(QString()).trimmed();
        const QString script = request_.scriptId.value_or(QString()).trimmed();
        if ((source == QLatin1String("Visual Flow") || source == QLatin1String("Flow")) && !flow.isEmpty())
            return CreationFrame{CreationFrame::Kind::flow, flow};
        if (source == QLatin1String("SQL Script") && !script.isEmpty())
            return CreationFrame{CreationFrame::Kind::script, script};
        return std::nullopt;
    }

    CreationFrames creationFrames() const {
        CreationFrames frames;
        for (const SqlStackFrame &frame : stack_)
            if (frame.made)
                frames.append(*frame.made);
        return frames;
    }

    void runPlainStatement(int index, const QString &body) {
        const StatementContext context{.flowId = request_.flowId,
                                       .scriptId = request_.scriptId,
                                       .source = request_.source,
                                       .statementNumber = globalNumber_,
                                       .stepId = stepId_,
                                       .through = creationFrames()};
        const StatementOutcome outcome = SqlExecutor::executeCommand(
            body, manager_, context,
            {services_.variables, services_.commands, stack_.size() == 1 ? services_.explainRootFailure : nullptr});
        if (outcome.success) {
            if (outcome.queryRows)
                result_.queryResults.append(
                    {QStringLiteral("Statement ") + QString::number(globalNumber_), *outcome.queryRows});
            if (outcome.commandFailure)
                result_.commandFailures.append(*outcome.commandFailure);
            ++result_.successCount;
            if (services_.afterRootStatement && stack_.size() == 1)
                services_.afterRootStatement(stepId_);
            return;
        }
        const SqlStackFrame &frame = stack_.back();
        throw RunError{frameTitle(frame.name) + QStringLiteral(" failed at global statement #") +
                           QString::number(globalNumber_) + QStringLiteral(" (statement index ") +
                           QString::number(index) + QStringLiteral(" of ") + QString::number(frame.statements.size()) +
                           QStringLiteral(" in that script).\n") +
                           outcome.error.value_or(QStringLiteral("Unknown error")) +
                           QStringLiteral("\nCall stack (root → current / failing frame): ") + chain(),
                       outcome.cancelled};
    }

    // ----- DO SCRIPT / DO FLOW -----

    std::optional<QString> calledNamespace() const {
        const std::optional<QString> &own = stack_.back().taskNamespace;
        if (own && !own->trimmed().isEmpty())
            return own;
        return doScriptNamespaceFromStepId(stepId_);
    }

    void runDoScript(int index, const QString &name) {
        for (const SqlStackFrame &frame : stack_)
            if (frame.name == name)
                throw RunError{QStringLiteral("Recursive script call detected: ") + chain(name) +
                               QStringLiteral("\n(DO targets a script that is already active on the call stack.)")};
        if (stack_.size() >= kMaxFrames)
            throw RunError{QStringLiteral("Maximum script nesting depth (10) exceeded.\nChain: ") + chain() +
                           QStringLiteral(" → attempted ") + quoted(name)};
        std::optional<ResultRows> rows;
        try {
            rows = manager_.query(QStringLiteral("SELECT script_id, ") + SavedScriptBody::column() +
                                      QStringLiteral(" FROM kto_meta.sql_scripts WHERE name = ? LIMIT 1"),
                                  {name});
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Error loading script ") + quoted(name) + QStringLiteral(": ") +
                      failureText(error));
            throw RunError{QStringLiteral("Failed to load script ") + quoted(name) +
                           QStringLiteral(" from kto_meta.sql_scripts:\n") + failureText(error) +
                           QStringLiteral("\nCall stack (root → current): ") + chain()};
        }
        if (rows->isEmpty())
            throw RunError{
                QStringLiteral("DO script not found: ") + quoted(name) +
                QStringLiteral("\n(No row in kto_meta.sql_scripts with this name.)\nCall stack (root → current): ") +
                chain()};
        // A model's script runs first where the user sees what it changes.
        const QString scriptId = rows->first().value(QStringLiteral("script_id")).toString();
        if (const std::optional<QString> refusal = AiScriptReviewStore::runRefusal(manager_, scriptId, name))
            throw RunError{*refusal + QStringLiteral("\nCall stack (root → current): ") + chain(), false, true};
        const QString body = SavedScriptBody::of(rows->first());
        const QStringList statements = SqlStatementSplitter::splitStatements(body);
        refuseNul(name, body, statements);
        pushFrame(name, statements, index, calledNamespace(), std::nullopt,
                  CreationFrame{CreationFrame::Kind::script, scriptId.trimmed()});
    }

    void runDoFlow(int index, const QString &target) {
        const QString databasePath = manager_.projectPath().trimmed();
        if (databasePath.isEmpty())
            throw RunError{
                QStringLiteral("DO FLOW requires an open Korvel project database (no db path on connection).")};
        const std::optional<QString> &own = stack_.back().taskNamespace;
        const QString namespaceOrStepId = own && !own->trimmed().isEmpty() ? *own : stepId_.value_or(QString());
        const CalledFlow flow = expandFlow(
            target, [&](FlowScriptSource &source) { return source.findFlow(manager_, target, databasePath); });
        const QString flowId = flow.flowId.trimmed();
        // Refused before the flow's script is generated, since generating it runs the flow's imports.
        if (!flowId.isEmpty())
            for (const SqlStackFrame &frame : stack_)
                if (frame.flowId == flowId)
                    throw RunError{QStringLiteral("Recursive flow call detected: ") + chain(flow.flowName) +
                                   QStringLiteral(" → ") + flow.flowName +
                                   QStringLiteral("\n(DO FLOW targets a flow already active on the call stack.)")};
        // A proposed flow runs first where the user sees what its tasks do outside the project.
        if (!flowId.isEmpty())
            if (const std::optional<QString> refusal = AiFlowReviewStore::runRefusal(manager_, flowId, flow.flowName))
                throw RunError{*refusal + QStringLiteral("\nCall stack (root → current): ") + chain(), false, true};
        if (stack_.size() >= kMaxFrames)
            throw RunError{QStringLiteral("Maximum flow/script nesting depth (10) exceeded.\nChain: ") + chain() +
                           QStringLiteral(" → attempted flow ") + quoted(flow.flowName)};
        // Generating the script runs the flow's imports: the tables they make are the flow's, in this chain.
        CreationFrames through = creationFrames();
        if (!flowId.isEmpty())
            through.append(CreationFrame{CreationFrame::Kind::flow, flowId});
        const CreationScope creation({through, TableMetadataRegistry::framesMadeByModel(manager_, through), false});
        const QString script = expandFlow(target, [&](FlowScriptSource &source) {
            return source.generateScript(manager_, flow, namespaceOrStepId, databasePath);
        });
        pushFrame(QStringLiteral("flow:") + flow.flowName, SqlStatementSplitter::splitStatements(script), index,
                  calledNamespace(), flowId.isEmpty() ? std::nullopt : std::optional<QString>(flowId),
                  flowId.isEmpty() ? std::nullopt : std::optional(CreationFrame{CreationFrame::Kind::flow, flowId}));
    }

    template <typename Step>
    auto expandFlow(const QString &target, Step step) -> decltype(step(std::declval<FlowScriptSource &>())) {
        try {
            if (!services_.flows)
                throw plainFailure(QStringLiteral("flow expansion is not available in this build."));
            return step(*services_.flows);
        } catch (const DoFlowLoadFailure &failure) {
            throw RunError{QStringLiteral("DO FLOW failed to load ") + quoted(target) + QStringLiteral(": ") +
                           failure.message() + QStringLiteral("\nCall stack (root → current): ") + chain()};
        } catch (const std::exception &error) {
            throw RunError{QStringLiteral("DO FLOW failed to expand ") + quoted(target) + QStringLiteral(": ") +
                           failureText(error) + QStringLiteral("\nCall stack (root → current): ") + chain()};
        }
    }

    // ----- DO MACRO -----

    void runDoMacro(int index, const MacroDoPayload &payload) {
        const QString id = payload.macroId.trimmed();
        const QString frameName = QStringLiteral("MACRO:") + id;
        for (const SqlStackFrame &frame : stack_)
            if (frame.name == frameName)
                throw RunError{QStringLiteral("Recursive macro call detected: ") + chain(frameName) +
                               QStringLiteral("\n(DO MACRO targets a macro already active on the call stack.)")};
        if (stack_.size() >= kMaxFrames)
            throw RunError{QStringLiteral("Maximum nesting depth (10) exceeded.\nChain: ") + chain() +
                           QStringLiteral(" → attempted macro ") + quoted(id)};
        const QString path = manager_.projectPath().trimmed();
        if (path.isEmpty())
            throw RunError{
                QStringLiteral("DO MACRO requires an open Korvel project database (no db path on connection).")};
        std::optional<MacroCallingConfig> resolved;
        try {
            resolved = payload.resolveCallingConfig(manager_, path);
        } catch (const std::exception &error) {
            throw RunError{QStringLiteral("DO MACRO failed to load macro ") + quoted(id) + QStringLiteral(": ") +
                           failureText(error)};
        }
        if (!resolved)
            throw RunError{QStringLiteral("DO MACRO macro not found: ") + quoted(id) +
                           QStringLiteral("\n(No row in kto_meta.macros with this id.)")};

        QList<MacroDoPayload> instances;
        bool looping = false;
        if (!payload.hasRuntimeLoop()) {
            instances << payload;
        } else {
            instances = loopInstances(payload, id);
            looping = instances.size() > 1 || !instances.first().fieldValues.isEmpty();
        }

        QStringList statements;
        try {
            for (int k = 1; k <= instances.size(); ++k)
                statements += macroInstanceStatements(instances[k - 1], id, path, k, instances.size(), looping);
        } catch (const MacroExpansionError &error) {
            throw RunError{QStringLiteral("DO MACRO failed to expand macro ") + quoted(id) + QStringLiteral(": ") +
                           error.message()};
        } catch (const std::exception &error) {
            throw RunError{QStringLiteral("DO MACRO failed to expand macro ") + quoted(id) + QStringLiteral(": ") +
                           failureText(error)};
        }
        pushFrame(frameName, statements, index, calledNamespace(), std::nullopt);
    }

    // One instance per driver row, each with the row's values as its fixed input values.
    QList<MacroDoPayload> loopInstances(const MacroDoPayload &payload, const QString &id) {
        MacroLoopConfig loop = payload.runtimeLoopConfig();
        if (loop.driverTable.isEmpty())
            throw RunError{QStringLiteral("DO MACRO loop requires FROM 'table' (driver table for iterations).")};
        if (loop.targetInputField.isEmpty() || loop.sourceColumn.isEmpty())
            throw RunError{QStringLiteral("DO MACRO loop requires LOOP_FIELD mapped in MAP (got LOOP_FIELD=") +
                           quoted(loop.targetInputField) + QStringLiteral(", upstream column=") +
                           quoted(loop.sourceColumn) + QStringLiteral(").")};
        // The statement's literals escape the frame's task namespace, its identifiers do not.
        loop.driverTable = inFrameNamespace(loop.driverTable);
        ResultRows rows;
        try {
            rows = MacroLoopSqlGenerator::fetchDriverRows(manager_, manager_.projectPath().trimmed(), loop);
        } catch (const std::exception &error) {
            throw RunError{QStringLiteral("DO MACRO loop failed reading driver ") + quoted(loop.driverTable) +
                           QStringLiteral(": ") + failureText(error)};
        }
        MacroDoPayload single = payload;
        single.loopMode = MacroLoopMode::none;
        // An empty driver still runs the macro once, over its no rows, so the Macro task's table is
        // replaced by an empty result instead of keeping an earlier run's rows.
        if (rows.isEmpty()) {
            pendingComments_ << QStringLiteral("-- Macro loop: driver ") + oneLine(quoted(loop.driverTable)) +
                                    QStringLiteral(" has no rows; the result is empty.");
            return {single};
        }
        if (rows.size() > MacroLoopSqlGenerator::kMaxIterations) {
            rows = rows.mid(0, MacroLoopSqlGenerator::kMaxIterations);
            const QString text = QStringLiteral("Macro ") + quoted(id) + QStringLiteral(": driver ") +
                                 quoted(loop.driverTable) + QStringLiteral(" has more than ") +
                                 QString::number(MacroLoopSqlGenerator::kMaxIterations) +
                                 QStringLiteral(" rows; only the first ") +
                                 QString::number(MacroLoopSqlGenerator::kMaxIterations) + QStringLiteral(" are used.");
            pendingComments_ << QStringLiteral("-- ") + oneLine(text);
            if (request_.onNotice)
                request_.onNotice(text);
            printLine(QStringLiteral("Warning: ") + text);
        }
        QList<MacroDoPayload> instances;
        for (const ResultRow &row : rows) {
            MacroDoPayload instance = single;
            instance.fieldValues = MacroLoopSqlGenerator::fieldLiteralsForRow(row, payload.fieldMappings);
            instances << instance;
        }
        return instances;
    }

    QStringList macroInstanceStatements(const MacroDoPayload &instance, const QString &id, const QString &path, int k,
                                        int count, bool looping) {
        const std::optional<MacroCallingConfig> config = instance.resolveCallingConfig(manager_, path);
        if (!config)
            throw std::runtime_error(
                (QStringLiteral("Macro ") + quoted(id) + QStringLiteral(" not found during loop expand"))
                    .toStdString());
        using generator::RaruzazizTask;
        const QString configuredId = config->macroId.trimmed();
        RaruzazizTask macroTask({.id = configuredId.isEmpty() ? QStringLiteral("__macro_do__") : configuredId,
                                 .inputData = config->encode(),
                                 .name = instance.outputTable,
                                 .outputTableName = instance.outputTable,
                                 .type = TaskType::macro});
        QList<RaruzazizTask> tasks;
        const QString from = instance.fromTable.value_or(QString()).trimmed();
        if (!from.isEmpty()) {
            tasks << RaruzazizTask({.id = QStringLiteral("__macro_upstream__"),
                                    .inputData = from,
                                    .name = QStringLiteral("__upstream__"),
                                    .outputTableName = from,
                                    .type = TaskType::openTable});
            tasks << macroTask;
        }
        QStringList statements;
        if (count >= 2) {
            QString comment =
                QStringLiteral("-- Macro loop ") + QString::number(k) + QLatin1Char('/') + QString::number(count);
            const QString field = instance.loopValueField.value_or(QString()).trimmed();
            const QString value = instance.fieldValues.value(field);
            if (!field.isEmpty() && !value.isEmpty())
                comment += QStringLiteral(" — ") + oneLine(field) + QLatin1Char('=') + oneLine(value);
            statements << comment;
        }
        if (!services_.macros)
            throw MacroExpansionError(QStringLiteral("macro expansion is not available in this build."));
        const QString sql = MacroSqlExpander::expandInstance(
            manager_, path, tasks.isEmpty() ? nullptr : &tasks.first(), *services_.macros, macroTask,
            tasks.isEmpty() ? nullptr : &tasks, {.iteration = looping ? k : 0, .appendToParent = looping && k > 1});
        return statements + SqlStatementSplitter::splitStatements(sql);
    }

    // A table name as the frame's task namespace rewrites the identifiers of its statements.
    QString inFrameNamespace(const QString &table) const {
        const std::optional<QString> &ns = stack_.back().taskNamespace;
        if (!ns || ns->trimmed().isEmpty())
            return table;
        QString rewritten = applyDoScriptTaskNamespace(sqlQuoteIdentifier(table), *ns);
        return rewritten.mid(1, rewritten.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }

    // ----- group loops -----

    void runGroupLoop(int frameIndex, const QString &body) {
        const std::optional<GroupLoopHeader> header = GroupLoopKtoCommand::tryParseBegin(body);
        if (!header)
            throw RunError{
                QStringLiteral("BEGIN GROUP LOOP is missing TABLE / COLUMN (or could not be parsed).\nStatement: ") +
                (body.size() > 200 ? body.left(200) + QStringLiteral("…") : body)};
        int endIndex = -1;
        const QStringList loopBody = collectLoopBody(frameIndex, *header, endIndex);
        // A looping group's steps run as one, under the key of its first member.
        for (const QString &statement : loopBody)
            if (std::optional<QString> first =
                    markedStepId(splitLeadingComments(statement).comments.value_or(QString()), true)) {
                stepId_ = std::move(first);
                break;
            }
        if (manager_.projectPath().trimmed().isEmpty())
            throw RunError{QStringLiteral("GROUP LOOP ") + quoted(header->name) +
                           QStringLiteral(" requires an open Korvel project database.")};
        ResultRows rows;
        try {
            rows = fetchGroupLoopDriverRows(manager_, *header);
        } catch (const std::exception &error) {
            throw RunError{QStringLiteral("GROUP LOOP ") + quoted(header->name) +
                           QStringLiteral(" failed reading driver ") + quoted(header->driverTable) +
                           QStringLiteral(": ") + failureText(error)};
        }
        if (rows.isEmpty())
            return;
        if (rows.size() > kMaxLoopIterations) {
            rows = rows.mid(0, kMaxLoopIterations);
            reportRowCap(*header);
        }
        if (stack_.size() >= kMaxFrames)
            throw RunError{QStringLiteral("Maximum nesting depth (10) exceeded.\nChain: ") + chain() +
                           QStringLiteral(" → GROUP ") + quoted(header->name)};
        const std::optional<QString> ns = stack_[frameIndex].taskNamespace;
        pushFrame(QStringLiteral("GROUP:") + header->name, loopChildren(*header, rows, loopBody), endIndex, ns,
                  std::nullopt);
    }

    // Takes the statements up to the loop's END out of the frame.
    QStringList collectLoopBody(int frameIndex, const GroupLoopHeader &header, int &endIndex) {
        SqlStackFrame &frame = stack_[frameIndex];
        QStringList body;
        while (frame.nextIndex < frame.statements.size()) {
            const int index = frame.nextIndex++;
            const QString statement = frame.statements[index].trimmed();
            if (statement.isEmpty())
                continue;
            const LeadingComments split = splitLeadingComments(statement);
            if (split.body.isEmpty()) {
                if (split.comments && !split.comments->trimmed().isEmpty())
                    body << statement;
                continue;
            }
            const QString code = GroupLoopKtoCommand::stripLeadingComments(split.body).trimmed();
            if (GroupLoopKtoCommand::endOnly().match(code).hasMatch()) {
                endIndex = index;
                return body;
            }
            if (GroupLoopKtoCommand::beginHead().match(code).hasMatch())
                throw RunError{QStringLiteral("Nested BEGIN GROUP LOOP is not supported (group ") +
                               quoted(header.name) + QStringLiteral(").")};
            body << statement;
        }
        throw RunError{QStringLiteral("BEGIN GROUP LOOP ") + quoted(header.name) +
                       QStringLiteral(" has no matching END GROUP LOOP.")};
    }

    QStringList loopChildren(const GroupLoopHeader &header, const ResultRows &rows, const QStringList &body) const {
        const QString column = header.column.trimmed();
        const QString variable =
            header.variable.trimmed().isEmpty() ? QStringLiteral("vGroupField") : header.variable.trimmed();
        const QString n = QString::number(rows.size());
        QStringList children;
        for (int k = 1; k <= rows.size(); ++k) {
            const QString value = loopValue(rows[k - 1], column);
            QString comment = QStringLiteral("-- Loop ") + quoted(header.name) + QLatin1Char(' ') + QString::number(k) +
                              QLatin1Char('/') + n;
            if (!value.isEmpty())
                comment += QStringLiteral(" — ") + column + QLatin1Char('=') + oneLine(value);
            children << comment
                     << QStringLiteral("SET VARIABLE ") + sqlQuoteIdentifier(variable) + QStringLiteral(" = ") +
                            duckDbSqlStringLiteral(value) + QLatin1Char(';')
                     << QStringLiteral("SET VARIABLE \"vGroupLoopOrd\" = ") + QString::number(k) + QLatin1Char(';');
            children += body;
        }
        return children;
    }

    // A longer driver is cut, and the user is told so in a notice and in the command log.
    void reportRowCap(const GroupLoopHeader &header) {
        const QString text = QStringLiteral("Loop ") + quoted(header.name) + QStringLiteral(": driver ") +
                             quoted(header.driverTable) + QStringLiteral(" has more than ") +
                             QString::number(kMaxLoopIterations) + QStringLiteral(" rows; only the first ") +
                             QString::number(kMaxLoopIterations) + QStringLiteral(" are used.");
        pendingComments_ << QStringLiteral("-- ") + oneLine(text);
        if (request_.onNotice)
            request_.onNotice(text);
        printLine(QStringLiteral("Warning: ") + text);
    }

    // The engine reads a statement as a C text, which ends at a NUL character: a script holding one is
    // refused whole before any of it runs, not cut short at the statement that holds it.
    static void refuseNul(const QString &name, const QString &script, const QStringList &statements) {
        const qsizetype at = script.indexOf(QChar(0));
        if (at < 0)
            return;
        const auto holding = std::find_if(statements.cbegin(), statements.cend(),
                                          [](const QString &statement) { return statement.contains(QChar(0)); });
        const QString where = holding == statements.cend()
                                  ? QString()
                                  : QStringLiteral(" in statement %1").arg(holding - statements.cbegin() + 1);
        throw RunError{QStringLiteral("Script ") + quoted(name) + QStringLiteral(" holds a NUL character") + where +
                       QStringLiteral(" (line %1), which would cut the script short there: none of it was run. "
                                      "Remove the character and save the script again.")
                           .arg(script.left(at).count(QLatin1Char('\n')) + 1)};
    }

    // ----- frames, chain, comments -----

    void pushFrame(const QString &name, const QStringList &statements, int callerStatementIndex,
                   const std::optional<QString> &ns, const std::optional<QString> &flowId,
                   const std::optional<CreationFrame> &made = std::nullopt) {
        SqlStackFrame frame;
        frame.name = name;
        frame.statements = statements;
        frame.resumeIndex = stack_.back().nextIndex;
        frame.callerName = stack_.back().name;
        frame.callerStatementIndex = callerStatementIndex;
        frame.taskNamespace = ns;
        frame.flowId = flowId;
        frame.made = made;
        printLine(QStringLiteral("Interpreter: entering ") + name + QStringLiteral(" from ") + stack_.back().name);
        stack_.push_back(frame);
    }

    QString chain(const std::optional<QString> &extra = std::nullopt) const {
        QStringList names;
        for (const SqlStackFrame &frame : stack_)
            names << frame.name;
        return callChainLabel(names, extra);
    }

    void flushPendingComments() {
        if (pendingComments_.isEmpty())
            return;
        const QString text = pendingComments_.join(QLatin1Char('\n'));
        pendingComments_.clear();
        logCommentOnlyStatement(manager_, text, request_.source, request_.flowId, stepId_, variables_);
    }

    DuckDbManager &manager_;
    const ScriptRunRequest &request_;
    const InterpreterServices &services_;
    TaskVariableServices defaultVariables_;
    TaskVariableServices &variables_;
    std::vector<SqlStackFrame> stack_;
    QStringList pendingComments_;
    int globalNumber_ = 0;
    ScriptRunResult result_;
    std::optional<QString> stepId_;
};

QVariantList rowsToVariant(const ResultRows &rows) {
    QVariantList list;
    for (const ResultRow &row : rows) {
        QVariantMap map;
        for (const QString &name : row.names())
            map.insert(name, row.value(name));
        list << map;
    }
    return list;
}

QVariant optionalVariant(const auto &value) { return value ? QVariant(*value) : QVariant(); }

} // namespace

QVariantMap ScriptRunResult::toVariantMap() const {
    QVariantMap results;
    for (const auto &[key, rows] : queryResults)
        results.insert(key, rowsToVariant(rows));
    return {{QStringLiteral("successCount"), successCount},
            {QStringLiteral("errorCount"), errorCount},
            {QStringLiteral("errors"), errors},
            {QStringLiteral("queryResults"), results},
            {QStringLiteral("firstError"), optionalVariant(firstError)},
            {QStringLiteral("failedStatementNumber"), optionalVariant(failedStatementNumber)},
            {QStringLiteral("hasError"), hasError},
            {QStringLiteral("abortedByUser"), abortedByUser}};
}

ScriptRunResult executeSqlWithStackInterpreter(DuckDbManager &manager, const ScriptRunRequest &request,
                                               const InterpreterServices &services) {
    return Run(manager, request, services).execute();
}

QString callChainLabel(const QStringList &frameNames, const std::optional<QString> &extra) {
    QStringList names = frameNames;
    if (extra)
        names << *extra;
    return names.join(QStringLiteral(" -> "));
}

void logCommentOnlyStatement(DuckDbManager &manager, const QString &comment, const QString &source,
                             const std::optional<QString> &flowId, const std::optional<QString> &stepId,
                             TaskVariableServices &variables) {
    QStringList kept;
    for (const QString &line : splitScriptLines(comment))
        if (line.trimmed().startsWith(QLatin1String("--")))
            kept << line.trimmed();
    SqlLogger *logger = manager.sqlLogger();
    if (kept.isEmpty() || !logger)
        return;
    QString text = kept.join(QLatin1Char('\n'));
    try {
        text = variables.resolve(text, manager, TaskVariableResolveMode::plain);
    } catch (const PlaceholderResolutionError &error) {
        printLine(QStringLiteral("Warning: Comment placeholders not resolved (logged with templates): ") +
                  error.message());
    }
    try {
        logger->logFinished(source, text, flowId, stepId, 0, 0);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to log comment block: ") + failureText(error));
    }
}


} // namespace kto
