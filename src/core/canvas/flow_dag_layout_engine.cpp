#include "canvas/flow_dag_layout_engine.h"

#include "model/task/execution_order.h"
#include "platform/console.h"

#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

bool isMergeType(const QString &type) {
    return type == QLatin1String("Join Table") || type == QLatin1String("Append") ||
           type == QLatin1String("Find and Replace");
}

} // namespace

void FlowDagLayoutEngine::Lane::expandToInclude(int row, int column) {
    minRow = std::min(minRow, row);
    maxRow = std::max(maxRow, row);
    maxCol = std::max(maxCol, column);
}

FlowDagLayoutEngine::FlowDagLayoutEngine(const QList<TaskConnection> &connections, const QList<RaruzazizTask> &tasks)
    : tasks_(tasks) {
    for (const RaruzazizTask &task : tasks) {
        typeNames_.insert(task.id, task.type);
        parents_.insert(task.id, {});
        children_.insert(task.id, {});
    }
    for (const TaskConnection &c : connections) {
        if (!typeNames_.contains(c.sourceTaskId) || !typeNames_.contains(c.targetTaskId))
            throw std::runtime_error(
                ("Connection references a missing task: " + c.sourceTaskId + " -> " + c.targetTaskId).toStdString());
        if (!parents_[c.targetTaskId].contains(c.sourceTaskId))
            parents_[c.targetTaskId].append(c.sourceTaskId);
        if (!children_[c.sourceTaskId].contains(c.targetTaskId))
            children_[c.sourceTaskId].append(c.targetTaskId);
    }
    for (const RaruzazizTask &task : determineExecutionOrder(tasks, connections)) {
        orderIndex_.insert(task.id, int(executionOrder_.size()));
        executionOrder_.append(task.id);
    }
    const auto less = [this](const QString &a, const QString &b) { return orderLess(a, b); };
    for (QStringList &list : parents_)
        std::stable_sort(list.begin(), list.end(), less);
    for (QStringList &list : children_)
        std::stable_sort(list.begin(), list.end(), less);
}

FlowDagLayoutEngine::~FlowDagLayoutEngine() = default;

bool FlowDagLayoutEngine::orderLess(const QString &a, const QString &b) const {
    const int ia = orderIndex_.value(a, 999999);
    const int ib = orderIndex_.value(b, 999999);
    if (ia != ib)
        return ia < ib;
    return a < b;
}

bool FlowDagLayoutEngine::isMerge(const QString &id) const {
    return isMergeType(typeNames_.value(id)) || parents_.value(id).size() > 1;
}

bool FlowDagLayoutEngine::allParentsPlaced(const QString &id) const {
    const QStringList parents = parents_.value(id);
    return !parents.isEmpty() &&
           std::all_of(parents.begin(), parents.end(), [this](const QString &p) { return placed_.contains(p); });
}

int FlowDagLayoutEngine::preferredMergeRowFor(const QList<int> &rows, const QString &typeName) {
    if (rows.isEmpty())
        return 0;
    const int m = *std::max_element(rows.begin(), rows.end());
    const bool allEqual = std::all_of(rows.begin(), rows.end(), [&](int r) { return r == rows.first(); });
    if ((typeName == QLatin1String("Join Table") || typeName == QLatin1String("Find and Replace")) &&
        rows.size() >= 2 && allEqual)
        return m + 1;
    if (typeName == QLatin1String("Append") && std::count(rows.begin(), rows.end(), m) > 1)
        return m + 1;
    return m;
}

QHash<QString, QPointF> FlowDagLayoutEngine::compute() {
    QHash<QString, QPointF> positions;
    if (tasks_.isEmpty())
        return positions;
    for (const QString &id : executionOrder_) {
        int column = 0;
        for (const QString &parent : parents_.value(id))
            column = std::max(column, columns_.value(parent, 0) + 1);
        columns_.insert(id, column);
    }
    assignRows();
    minimizeCrossings();
    // The rows in use, closed up in order; sorted once rather than searched for each task.
    QList<int> used(rows_.cbegin(), rows_.cend());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        it.value() = int(std::lower_bound(used.cbegin(), used.cend(), it.value()) - used.cbegin());
    taskCells_.clear();
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        if (columns_.contains(it.key()))
            taskCells_.insert({it.value(), columns_.value(it.key())});
    // Tasks outside the run order would all land on the origin: they get a column of their own.
    int lastColumn = -1;
    for (int column : std::as_const(columns_))
        lastColumn = std::max(lastColumn, column);
    int spareRow = 0;
    for (const RaruzazizTask &task : tasks_)
        if (!columns_.contains(task.id)) {
            columns_.insert(task.id, lastColumn + 1);
            rows_.insert(task.id, spareRow++);
        }
    for (const RaruzazizTask &task : tasks_)
        positions.insert(task.id, QPointF(originX + columnSpacing * columns_.value(task.id, 0),
                                          originY + rowSpacing * rows_.value(task.id, 0)));
    return positions;
}

void FlowDagLayoutEngine::place(const QString &id, int row) {
    rows_.insert(id, row);
    placed_.insert(id);
    taskCells_.insert({row, columns_.value(id, 0)});
    reserveIncomingCorridors(id);
}

void FlowDagLayoutEngine::assignRows() {
    int startRow = 0;
    for (const QString &id : executionOrder_)
        if (parents_.value(id).isEmpty())
            startRow += std::max(1, layoutBranch(id, startRow, nullptr));
    for (const QString &id : executionOrder_)
        if (!placed_.contains(id))
            placeMergeOrDeferred(id);
}

int FlowDagLayoutEngine::layoutBranch(const QString &id, int startRow, Lane *activeLane) {
    if (placed_.contains(id) || (isMerge(id) && !allParentsPlaced(id)))
        return 0;
    const int column = columns_.value(id, 0);
    const int row = isMerge(id) ? mergeRow(id) : allocateTaskRow(column, startRow, activeLane);
    place(id, row);
    Lane *lane = activeLane;
    if (!lane) {
        lanes_.push_back(std::make_unique<Lane>(Lane{row, row, column, maxSubtreeColumn(id)}));
        lane = lanes_.back().get();
    } else {
        lane->expandToInclude(row, maxSubtreeColumn(id));
    }
    const QStringList children = children_.value(id);
    if (children.isEmpty())
        return 1;
    int height = 0;
    int nextRow = row;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QString &child = children.at(i);
        if (isMerge(child) && !allParentsPlaced(child)) {
            // A row is held for the merge, which is placed once all its inputs are.
            if (i == 0) {
                height = std::max(height, 1);
                nextRow = row + 1;
            } else {
                ++height;
                ++nextRow;
            }
            continue;
        }
        const int used = std::max(0, layoutBranch(child, i == 0 ? row : nextRow, lane));
        if (i == 0) {
            const int u = used == 0 ? 1 : used;
            height = u;
            nextRow = row + u;
        } else if (used > 0) {
            height += used;
            nextRow += used;
        }
        if (used > 0)
            lane->expandToInclude(nextRow - 1, maxSubtreeColumn(child));
    }
    lane->expandToInclude(row + height - 1, lane->maxCol);
    return std::max(1, height);
}

int FlowDagLayoutEngine::allocateTaskRow(int column, int startRow, const Lane *activeLane) const {
    for (int r = startRow;; ++r) {
        const Cell cell{r, column};
        if (taskCells_.contains(cell) || reservedCells_.contains(cell))
            continue;
        const bool claimed = std::any_of(lanes_.begin(), lanes_.end(), [&](const std::unique_ptr<Lane> &lane) {
            return lane.get() != activeLane && r >= lane->minRow && r <= lane->maxRow && column >= lane->minCol &&
                   column <= lane->maxCol;
        });
        if (!claimed)
            return r;
    }
}

int FlowDagLayoutEngine::mergeRow(const QString &id) {
    QList<int> rows;
    for (const QString &parent : parents_.value(id))
        rows.append(rows_.value(parent, 0));
    const int column = columns_.value(id, 0);
    const int preferred = preferredMergeRowFor(rows, typeNames_.value(id));
    if (!taskCells_.contains({preferred, column}))
        return preferred;
    if (!rows.isEmpty()) {
        QList<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        const int median = sorted.at(sorted.size() / 2);
        if (median != preferred && !taskCells_.contains({median, column}))
            return median;
    }
    return allocateTaskRow(column, preferred, nullptr);
}

void FlowDagLayoutEngine::reserveIncomingCorridors(const QString &id) {
    const int c = columns_.value(id, 0);
    const int r = rows_.value(id, 0);
    const bool merge = isMerge(id);
    for (const QString &parent : parents_.value(id)) {
        if (!columns_.contains(parent) || !rows_.contains(parent))
            continue;
        const int pc = columns_.value(parent);
        const int pr = rows_.value(parent);
        for (int j = pc + 1; j < c; ++j) {
            reservedCells_.insert({pr, j});
            if (merge && r != pr)
                reservedCells_.insert({r, j});
        }
    }
}

void FlowDagLayoutEngine::placeMergeOrDeferred(const QString &id) {
    if (placed_.contains(id))
        return;
    if (isMerge(id)) {
        if (!allParentsPlaced(id))
            return;
        const int row = mergeRow(id);
        place(id, row);
        for (const QString &child : children_.value(id))
            if (!placed_.contains(child))
                layoutBranch(child, row, nullptr);
        return;
    }
    const QStringList parents = parents_.value(id);
    const int start = parents.isEmpty() ? nextFreeRow() : rows_.value(parents.first(), 0);
    layoutBranch(id, start, nullptr);
}

int FlowDagLayoutEngine::nextFreeRow() const {
    int r = 0;
    while (taskCells_.contains({r, 0}))
        ++r;
    return r;
}

int FlowDagLayoutEngine::maxSubtreeColumn(const QString &id) const {
    if (const auto known = maxSubtreeColumns_.constFind(id); known != maxSubtreeColumns_.cend())
        return *known;
    // Once for all tasks in run order from its end, each from its children's; a search of each task's whole
    // subtree made a long flow's layout cost the square of its tasks. A task on a cycle, outside the run
    // order, is searched as before.
    if (maxSubtreeColumns_.isEmpty())
        for (auto it = executionOrder_.crbegin(); it != executionOrder_.crend(); ++it) {
            int best = columns_.value(*it, 0);
            bool complete = true;
            for (const QString &child : children_.value(*it)) {
                const auto below = maxSubtreeColumns_.constFind(child);
                if (below == maxSubtreeColumns_.cend()) {
                    complete = false;
                    break;
                }
                best = std::max(best, *below);
            }
            if (complete)
                maxSubtreeColumns_.insert(*it, best);
        }
    if (const auto known = maxSubtreeColumns_.constFind(id); known != maxSubtreeColumns_.cend())
        return *known;
    int best = columns_.value(id, 0);
    QSet<QString> seen{id};
    QStringList stack{id};
    while (!stack.isEmpty()) {
        const QString each = stack.takeLast();
        for (const QString &child : children_.value(each))
            if (!seen.contains(child)) {
                seen.insert(child);
                best = std::max(best, columns_.value(child, 0));
                stack.append(child);
            }
    }
    return best;
}

double FlowDagLayoutEngine::barycenter(const QString &id) const {
    double sum = 0;
    int count = 0;
    for (const QStringList &list : {parents_.value(id), children_.value(id)})
        for (const QString &other : list)
            if (rows_.contains(other)) {
                sum += rows_.value(other);
                ++count;
            }
    return count == 0 ? rows_.value(id, 0) : sum / count;
}

void FlowDagLayoutEngine::minimizeCrossings() {
    int lastColumn = 0;
    for (int column : std::as_const(columns_))
        lastColumn = std::max(lastColumn, column);
    QHash<QString, int> anchors = rows_;
    const auto anchorRow = [&](const QString &id) {
        return anchors.contains(id) ? anchors.value(id) : rows_.value(id, 0);
    };
    for (int pass = 0; pass < 4; ++pass) {
        for (int column = 0; column <= lastColumn; ++column) {
            QStringList ids;
            for (const RaruzazizTask &task : tasks_)
                if (columns_.contains(task.id) && columns_.value(task.id) == column)
                    ids.append(task.id);
            if (ids.size() < 2)
                continue;
            QHash<QString, double> centres;
            for (const QString &id : ids)
                centres.insert(id, barycenter(id));
            // Merge sort: the mixed criteria need not form a strict order, and it never reads past the ends.
            std::stable_sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
                const int ra = anchorRow(a);
                const int rb = anchorRow(b);
                if ((isMerge(a) || isMerge(b)) && ra != rb)
                    return ra < rb;
                if (centres.value(a) != centres.value(b))
                    return centres.value(a) < centres.value(b);
                if (ra != rb)
                    return ra < rb;
                return orderLess(a, b);
            });
            int next = 0;
            for (const QString &id : ids) {
                const int wanted = anchors.contains(id) ? anchors.value(id) : rows_.value(id, next);
                const int row = std::max(next, wanted);
                rows_.insert(id, row);
                next = row + 1;
            }
        }
        anchors = rows_;
    }
}

QHash<QString, QPointF> AutoLayoutManager::calculateLayout(const QList<RaruzazizTask> &tasks,
                                                           const QList<TaskConnection> &connections) {
    if (tasks.isEmpty())
        return {};
    FlowDagLayoutEngine engine(connections, tasks);
    QHash<QString, QPointF> positions = engine.compute();
    printLine(QStringLiteral("=== DAG LAYOUT ==="));
    printLine(QStringLiteral("Tasks laid out: %1/%2").arg(positions.size()).arg(tasks.size()));
    for (const RaruzazizTask &task : tasks)
        if (positions.contains(task.id)) {
            const QPointF p = positions.value(task.id);
            printLine(QStringLiteral("%1 (%2): X=%3, Y=%4")
                          .arg(task.id, task.type)
                          .arg(p.x(), 0, 'f', 1)
                          .arg(p.y(), 0, 'f', 1));
        }
    printLine(QString(18, QLatin1Char('=')));
    return positions;
}

} // namespace kto
