#pragma once

#include <QWidget>

class QTableWidget;

namespace kto {

class AclDataFile;
class AclField;

// The read-only grid of a decoded data file with few records: the first 99 records, one column per
// layout field after the record number; computed fields show "n/a" and open their formula on a click.
class SmallDataTable : public QWidget {
public:
    explicit SmallDataTable(const AclDataFile &dataFile, QWidget *parent = nullptr);

    static void showComputedFieldInfo(QWidget *context, const AclField &field);
    QTableWidget *grid() const { return grid_; }

private:
    QTableWidget *grid_ = nullptr;
};

} // namespace kto
