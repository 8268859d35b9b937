// Usage:
//   kto_project_writer <project.kto> <committed-table-count> [run]
//     Creates committed_0 .. committed_{n-1} through logged statements, printing "committed <i>" after
//     each one is done, then prints "writing" and starts a long write that only a kill ends. With "run"
//     all of it happens inside one run, as a flow's statements do.
//   kto_project_writer <project.kto> script|flow <moment>
//     Runs a fixed script of logged statements inside one run, or a small flow
//     through the flow runner, and kills itself with SIGKILL at <moment>:
//       before:K   script: as statement K starts; flow: as task K is marked in progress
//       after:K    script: as statement K has returned; flow: as task K is marked completed
//       during:K:MS  script only: MS milliseconds after statement K started
//       at:MS      MS milliseconds after the work started (the project stays open until then)
//       ended      once the run has returned, before the project closes
//       precommit:K      as the transaction of statement (or task) K is about to commit
//       incommit:K:US    US microseconds after that commit was sent, mostly inside the engine's commit
//       postcommit:K     as soon as that commit has returned, before anything after it
//     A commit moment followed by "+long" first has the statement's pending row written while it runs
//     (as a long statement or a reader of the log has it), so its end cannot update that row in place.
//     It prints "done K" for each statement or task finished before the kill.
//   kto_project_writer <project.kto> ai-answer
//     Keeps an AI answer's SQL for the script "ai-script" (whose table of reviews a first answer makes)
//     and kills itself with SIGKILL before any checkpoint.
#include "runner/batch_workflow_loader.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/quindle_schema_initializer.h"
#include "project/sql_logger.h"
#include "runner/flow_runner.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <thread>

namespace {

void say(const char *format, int value) {
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

[[noreturn]] void die() {
    std::raise(SIGKILL);
    std::abort();
}

struct Moment {
    enum Kind { before, after, during, at, ended, precommit, incommit, postcommit } kind = ended;
    int index = -1;
    int ms = 0;
    int us = 0;
    bool longRow = false;

    bool atCommit() const { return kind == precommit || kind == incommit || kind == postcommit; }

    static std::optional<Moment> parse(const char *text) {
        Moment m;
        m.longRow = std::strstr(text, "+long") != nullptr;
        if (std::strcmp(text, "ended") == 0)
            return m;
        if (std::sscanf(text, "precommit:%d", &m.index) == 1)
            m.kind = precommit;
        else if (std::sscanf(text, "incommit:%d:%d", &m.index, &m.us) == 2)
            m.kind = incommit;
        else if (std::sscanf(text, "postcommit:%d", &m.index) == 1)
            m.kind = postcommit;
        else if (std::sscanf(text, "before:%d", &m.index) == 1)
            m.kind = before;
        else if (std::sscanf(text, "after:%d", &m.index) == 1)
            m.kind = after;
        else if (std::sscanf(text, "during:%d:%d", &m.index, &m.ms) == 2)
            m.kind = during;
        else if (std::sscanf(text, "at:%d", &m.ms) == 1)
            m.kind = at;
        else
            return std::nullopt;
        return m;
    }
};

void killAfter(int ms) {
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        die();
    }).detach();
}

// The commit moments, seen from the engine's C API: the main connection's statements all run on the
// thread that runs the work, the log writer's and the watchers' on threads of their own.
struct CommitWatch {
    Moment moment;
    kto::DuckDbManager *manager = nullptr;
    std::thread::id workThread;
    std::atomic<int> current{-1}; // the statement or task under way
    QByteArray statement;         // the text of statement `moment.index`, where the script knows it
};
CommitWatch commitWatch;

using QueryFunction = duckdb_state (*)(duckdb_connection, const char *, duckdb_result *);

duckdb_state watchedQuery(QueryFunction real, duckdb_connection connection, const char *query, duckdb_result *out) {
    const Moment &moment = commitWatch.moment;
    if (!moment.atCommit() || std::this_thread::get_id() != commitWatch.workThread ||
        commitWatch.current != moment.index)
        return real(connection, query, out);
    if (std::strcmp(query, "COMMIT") != 0) {
        const duckdb_state state = real(connection, query, out);
        // The statement has run inside its transaction: a read of the log now has its pending row written,
        // which that transaction cannot see.
        if (moment.longRow && state == DuckDBSuccess && commitWatch.statement == query) {
            commitWatch.manager->sqlLogger()->flush();
            std::printf("pending written\n");
            std::fflush(stdout);
        }
        return state;
    }
    if (moment.kind == Moment::precommit)
        die();
    if (moment.kind == Moment::incommit) {
        const int us = moment.us;
        std::thread([us] {
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            die();
        }).detach();
    }
    const duckdb_state state = real(connection, query, out);
    if (moment.kind == Moment::postcommit)
        die();
    return state;
}

int committedTables(kto::DuckDbManager &manager, int count, bool inRun) {
    std::optional<kto::DuckDbManager::RunScope> run;
    if (inRun)
        run.emplace(manager);
    for (int i = 0; i < count; ++i) {
        manager.runLoggedCommand(
            QStringLiteral("Visual Flow"),
            QStringLiteral("CREATE TABLE committed_%1 AS SELECT range AS v FROM range(%2)").arg(i).arg(1000 * (i + 1)),
            {.flowId = QStringLiteral("flow-1")});
        say("committed %d", i);
    }
    std::printf("writing\n");
    std::fflush(stdout);
    manager.runLoggedCommand(QStringLiteral("Visual Flow"),
                             QStringLiteral("CREATE TABLE unfinished AS SELECT range AS v, md5(range::VARCHAR) AS h "
                                            "FROM range(10000000000)"));
    return 0;
}

// Creations, a long creation, a drop and a rename: every kind of metadata write a run makes. The long
// one only ends when the kill is to come later: a kill into it must find it running on any machine.
QStringList scriptFor(const Moment &moment) {
    const bool endless = moment.kind == Moment::during && moment.index == 2;
    return {QStringLiteral("CREATE TABLE s0 AS SELECT range AS v FROM range(1000)"),
            QStringLiteral("CREATE TABLE s1 AS SELECT range AS v FROM range(2000)"),
            QStringLiteral("CREATE TABLE slow AS SELECT range AS v, md5(range::VARCHAR) AS h FROM range(%1)")
                .arg(endless ? QStringLiteral("10000000000") : QStringLiteral("300000")),
            QStringLiteral("CREATE TABLE s3 AS SELECT v FROM s1 WHERE v % 2 = 0"),
            QStringLiteral("DROP TABLE s0"),
            QStringLiteral("ALTER TABLE s1 RENAME TO s1_renamed")};
}

int script(kto::DuckDbManager &manager, const Moment &moment) {
    const QStringList statements = scriptFor(moment);
    if (moment.atCommit() && moment.index >= 0 && moment.index < int(statements.size()))
        commitWatch.statement = statements.at(moment.index).toUtf8();
    {
        const kto::DuckDbManager::RunScope run(manager);
        for (int i = 0; i < int(statements.size()); ++i) {
            commitWatch.current = i;
            if (moment.kind == Moment::before && moment.index == i)
                die();
            if (moment.kind == Moment::during && moment.index == i)
                killAfter(moment.ms); // a short statement may be in its commit, or past it
            manager.runLoggedCommand(QStringLiteral("Visual Flow"), statements.at(i),
                                     {.flowId = QStringLiteral("flow-1"), .stepId = QStringLiteral("step%1").arg(i)});
            say("done %d", i);
            if (moment.kind == Moment::after && moment.index == i)
                die();
        }
    }
    return 0;
}

kto::RaruzazizTask task(const QString &id, const QString &type, const QString &inputData, const QString &output,
                        double y, const QString &filter = {}) {
    return kto::RaruzazizTask({.id = id,
                               .type = type,
                               .name = output,
                               .icon = {},
                               .position = QPointF(0, y),
                               .inputData = inputData,
                               .filter = filter,
                               .outputTableName = output});
}

// Kills the process as the chosen task changes state.
class KillingStatuses : public kto::TaskStatusSink {
public:
    KillingStatuses(const QStringList &order, const Moment &moment) : order_(order), moment_(moment) {}
    void setTaskStatus(const QString &taskId, kto::TaskStatus status) override {
        const int index = int(order_.indexOf(taskId));
        if (status == kto::TaskStatus::inProgress)
            commitWatch.current = index;
        if (status == kto::TaskStatus::inProgress && moment_.kind == Moment::before && moment_.index == index)
            die();
        if (status == kto::TaskStatus::completed) {
            say("done %d", index);
            if (moment_.kind == Moment::after && moment_.index == index)
                die();
        }
    }

private:
    QStringList order_;
    Moment moment_;
};

class QuietNotices : public kto::FlowRunNotices {
public:
    void showNotice(Kind, const QString &) override {}
};

int flow(kto::DuckDbManager &manager, const QString &path, const Moment &moment) {
    const QList<kto::RaruzazizTask> tasks{
        task("o1", "Open Table", "Sales", "Sales", 0),
        task("e1", "Extract Data", "Id,Amount,Region", "Big", 100, "Amount > 10"),
        task("m1", "Summarize", "Region|Amount:sum||1", "ByRegion", 200),
        task("s1", "Sort Data", "Region", "Sorted", 300),
    };
    const QList<kto::TaskConnection> connections{{.sourceTaskId = "o1", .targetTaskId = "e1"},
                                                 {.sourceTaskId = "e1", .targetTaskId = "m1"},
                                                 {.sourceTaskId = "m1", .targetTaskId = "s1"}};
    kto::FlowRunRequest request;
    request.flow = kto::BatchWorkflowLoader::scriptRequest(
        manager, path,
        kto::FlowDocument::build({.tasks = tasks, .connections = connections}, kto::FlowSaveMode::quindle));
    request.projectPath = path;
    request.flowId = QStringLiteral("flow-1");
    KillingStatuses statuses({"o1", "e1", "m1", "s1"}, moment);
    QuietNotices notices;
    kto::FlowRunHooks hooks;
    hooks.statuses = &statuses;
    hooks.notices = &notices;
    hooks.watchInterval = std::chrono::milliseconds(50);
    kto::runFlow(manager, request, hooks);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const bool counted = (argc == 3 || (argc == 4 && std::strcmp(argv[3], "run") == 0)) && std::atoi(argv[2]) > 0;
    const bool scripted = argc == 4 && (std::strcmp(argv[2], "script") == 0 || std::strcmp(argv[2], "flow") == 0);
    const bool answer = argc == 3 && std::strcmp(argv[2], "ai-answer") == 0;
    const std::optional<Moment> moment = scripted ? Moment::parse(argv[3]) : std::nullopt;
    if (!counted && !moment && !answer) {
        std::fprintf(stderr, "usage: kto_project_writer <project.kto> <committed-table-count> [run]\n"
                             "       kto_project_writer <project.kto> script|flow <moment>\n"
                             "       kto_project_writer <project.kto> ai-answer\n");
        return 2;
    }
    try {
        kto::DuckDbManager manager;
        const QString path = QString::fromLocal8Bit(argv[1]);
        manager.openProject(path);
        if (moment) {
            commitWatch.moment = *moment;
            commitWatch.manager = &manager;
            commitWatch.workThread = std::this_thread::get_id();
        }
        kto::QuindleSchemaInitializer::createQuindleSchema(manager);
        if (answer) {
            manager.execute(QStringLiteral("CHECKPOINT")); // the project as made; the answer only in the log
            kto::AiScriptReviewStore::markFromAnswer(manager, QStringLiteral("ai-script"),
                                                     QStringLiteral("DROP TABLE Sales"));
            std::printf("marked\n");
            std::fflush(stdout);
            die();
        }
        if (counted)
            return committedTables(manager, std::atoi(argv[2]), argc == 4);
        manager.execute(QStringLiteral("SET threads = 2")); // the test runs several of these side by side
        if (std::strcmp(argv[2], "flow") == 0)
            manager.execute(QStringLiteral("CREATE TABLE Sales AS SELECT i AS Id, ((i * 7919) % 10000) / 100.0 AS "
                                           "Amount, 'R' || (i % 17) AS Region FROM range(500000) t(i)"));
        if (moment->kind == Moment::at)
            killAfter(moment->ms);
        const int code = std::strcmp(argv[2], "flow") == 0 ? flow(manager, path, *moment) : script(manager, *moment);
        if (moment->kind == Moment::ended)
            die();
        while (moment->kind == Moment::at) // the work ended first: the kill finds the project open
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return code;
    } catch (const kto::DuckDbException &error) {
        std::fprintf(stderr, "%s\n", error.toString().toUtf8().constData());
        return 1;
    }
}

// Every query of the engine's C API in this program passes here first (the definition in the program
// comes before the library's), so the commit moments can be told apart.
extern "C" duckdb_state duckdb_query(duckdb_connection connection, const char *query, duckdb_result *out) {
    static const auto real = reinterpret_cast<QueryFunction>(dlsym(RTLD_NEXT, "duckdb_query"));
    return watchedQuery(real, connection, query, out);
}
