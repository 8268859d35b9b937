/*
 * Keeps the entries, search text and highlight of a picker list; filtering runs anew at each call,
 * so the highlight is an index into what the current text leaves, not into all entries.
 */
#include "canvas/task_picker_model.h"

#include <QSizeF>
#include <algorithm>

namespace kto {

void TaskPickerModel::setSearchText(const QString &text) {
    search_ = text;
    highlighted_ = 0;
}

QList<PaletteEntry> TaskPickerModel::filtered() const {
    const QString q = search_.trimmed().toLower();
    if (q.isEmpty())
        return entries_;
    QList<PaletteEntry> result;
    for (const PaletteEntry &entry : entries_)
        if (entry.name.toLower().contains(q))
            result.append(entry);
    return result;
}

void TaskPickerModel::moveHighlight(int delta) {
    const int count = int(filtered().size());
    if (count == 0)
        return;
    // The remainder keeps the sign in C++, hence the added count: with 5 rows, one step up from
    // row 0 gives -1, then (-1 + 5) % 5 = 4.
    highlighted_ = ((highlighted_ + delta) % count + count) % count;
}

std::optional<PaletteEntry> TaskPickerModel::confirmSelection() const {
    const QList<PaletteEntry> list = filtered();
    if (list.isEmpty())
        return std::nullopt;
    // setHighlightedIndex takes any number, so the index is brought into the list here.
    return list.at(std::clamp(highlighted_, 0, int(list.size()) - 1));
}

QPointF taskPickerTopLeft(const QPointF &position, const QSizeF &area) {
    // The inner max keeps the upper bound from dropping below 8, which std::clamp requires: an
    // area 400 wide pins x to 8, one 1000 wide allows up to 572.
    return {std::clamp(position.x(), 8.0, std::max(8.0, area.width() - 420 - 8)),
            std::clamp(position.y(), 8.0, std::max(8.0, area.height() - 460 - 8))};
}

} // namespace kto
