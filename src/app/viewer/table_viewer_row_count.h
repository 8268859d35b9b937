#pragma once

#include <QString>

namespace kto {

class TableViewerModel;

// The row count the table viewer's header shows for what its model holds: nothing while it reads or after
// a failure, "Counting rows..." while a paged table is still being counted, then the count (of how many,
// when filtered).
class TableViewerRowCount {
public:
    struct Shown {
        bool failed = false;
        QString textOverride; // shown in place of the count when not empty
        bool preloaded = false;
        bool filtered = false;
    };
    static QString text(const TableViewerModel &model, const Shown &shown);
};

} // namespace kto
