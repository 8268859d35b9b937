#pragma once

#include "canvas/connection_rules.h"

#include <QPointF>
#include <QSizeF>
#include <optional>

namespace kto {

// The list behind the connection task picker: the search text filters the entries (by name, ignoring
// case), the arrows move the highlight round the filtered list and Enter takes the highlighted entry.
class TaskPickerModel {
public:
    explicit TaskPickerModel(QList<PaletteEntry> entries) : entries_(std::move(entries)) {}

    // Every change of the text highlights the first row again.
    void setSearchText(const QString &text);
    QList<PaletteEntry> filtered() const;
    int highlightedIndex() const { return highlighted_; }
    void setHighlightedIndex(int index) { highlighted_ = index; }
    // Wraps at both ends; nothing when the list is empty.
    void moveHighlight(int delta);
    // The highlighted entry, or none when nothing matches.
    std::optional<PaletteEntry> confirmSelection() const;

private:
    QList<PaletteEntry> entries_;
    QString search_;
    int highlighted_ = 0;
};

// Where the picker stands in an area of the given size: its top-left at the drop point, kept 8 px inside.
QPointF taskPickerTopLeft(const QPointF &position, const QSizeF &area);

} // namespace kto
