#pragma once

#include <QWidget>

class QTableWidget;
class QTableWidgetItem;

namespace kto {

class AclDataFile;
class AclField;

// The read-only grid of a decoded data file with few records: the first 99 records, one column per
// layout field after the record number; computed fields show "n/a" and open their formula on a click.
class SmallDataTable : public QWidget {
public:
    explicit SmallDataTable(const AclDataFile &dataFile, QWidget *parent = nullptr);

    static void showComputedFieldInfo(QWidget *context, const AclField &field);
    // Shared with the paged grid: a field's header (name over its type line; a computed field muted,
    // with an information icon) and a computed field's cell, "n/a" in muted italics.
    static QTableWidgetItem *fieldHeaderItem(const AclField &field);
    static void markComputedCell(QTableWidgetItem *item);
    QTableWidget *grid() const { return grid_; }

private:
    QTableWidget *grid_ = nullptr;
};

} // namespace kto
