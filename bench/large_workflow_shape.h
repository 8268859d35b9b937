#pragma once

#include <QList>
#include <QString>

namespace kto::bench {

// A workflow document shaped as large real ones are: blocks of Text Inputs, Select, Formula, Filter (both
// outputs used), Sort, Join, Summarize, Union, Unique, Output and Browse tools, each block's Union also fed
// by the block before it, so the flow is one long chain with joins and fan-outs beside it. Each block holds
// kToolsPerBlock tools; the last block's Output writes `outputFile` (a csv path), the others' results end in
// Browse tools. Every tool converts to a task the run can do.
struct LargeWorkflowShape {
    static constexpr int kToolsPerBlock = 17;
    // The document of `blocks` blocks.
    static QString yxmd(int blocks, const QString &outputFile);
    // The blocks whose tools come nearest to `tools`, at least one.
    static int blocksForTools(int tools);
    // The rows the last Output writes, region by region: each block totals the same rows, and the Unique
    // after the Union keeps one row of each region whatever the number of blocks.
    struct Total {
        QString region;
        double sumTotal;
        double sumBonus;
    };
    static QList<Total> expectedTotals();
};

} // namespace kto::bench
