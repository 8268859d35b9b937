#pragma once

// Automatic layout of a flow on a grid: a task's column is its dependency depth, rows keep branches
// apart, tasks that merge inputs sit on a row chosen from their inputs, and a few sweeps order each
// column against crossing connections. Tasks the run order leaves out (on or behind a cycle of
// connections, which only a loaded flow can hold) stand in a spare column after the others.

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace kto {

class FlowDagLayoutEngine {
public:
    // Throws std::runtime_error when a connection names a task that is not among `tasks`.
    FlowDagLayoutEngine(const QList<TaskConnection> &connections, const QList<RaruzazizTask> &tasks);
    ~FlowDagLayoutEngine();

    // Task id to stored position; every position lies on the snap grid.
    QHash<QString, QPointF> compute();

    // The row of a merging task from its inputs' rows: the largest, one lower when the inputs of a Join
    // Table or Find and Replace share one row, or when several Append inputs share the largest.
    static int preferredMergeRowFor(const QList<int> &rows, const QString &typeName);

    static constexpr double originX = 18;
    static constexpr double originY = 34;
    static constexpr double columnSpacing = 200;
    static constexpr double rowSpacing = 200;

private:
    struct Cell {
        int row;
        int col;
        bool operator==(const Cell &) const = default;
    };
    friend size_t qHash(const Cell &cell, size_t seed) { return qHashMulti(seed, cell.row, cell.col); }
    struct Lane {
        int minRow, maxRow, minCol, maxCol;
        void expandToInclude(int row, int column);
    };

    bool isMerge(const QString &id) const;
    bool allParentsPlaced(const QString &id) const;
    bool orderLess(const QString &a, const QString &b) const;
    void assignRows();
    int layoutBranch(const QString &id, int startRow, Lane *activeLane);
    int allocateTaskRow(int column, int startRow, const Lane *activeLane) const;
    int mergeRow(const QString &id);
    void reserveIncomingCorridors(const QString &id);
    void placeMergeOrDeferred(const QString &id);
    int nextFreeRow() const;
    int maxSubtreeColumn(const QString &id) const;
    double barycenter(const QString &id) const;
    void minimizeCrossings();
    void place(const QString &id, int row);

    QList<RaruzazizTask> tasks_;
    QHash<QString, QString> typeNames_;
    QHash<QString, QStringList> parents_;
    QHash<QString, QStringList> children_;
    QStringList executionOrder_;
    QHash<QString, int> orderIndex_;
    QHash<QString, int> columns_;
    mutable QHash<QString, int> maxSubtreeColumns_; // worked out once per task: the columns no longer change
    QHash<QString, int> rows_;
    QSet<QString> placed_;
    QSet<Cell> taskCells_;
    QSet<Cell> reservedCells_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

class AutoLayoutManager {
public:
    // The layout of the flow (empty for no tasks), with its diagnostic lines on the console. Throws like
    // the engine.
    static QHash<QString, QPointF> calculateLayout(const QList<RaruzazizTask> &tasks,
                                                   const QList<TaskConnection> &connections);
};

} // namespace kto
