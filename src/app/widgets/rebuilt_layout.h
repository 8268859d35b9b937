#pragma once

class QLayout;

namespace kto {

// Empties a row or column that a frame region builds anew: its widgets leave the tree at once, so nothing
// finds the old ones, and are deleted once idle; nested layouts go with their items.
void clearRebuiltLayout(QLayout *layout);

} // namespace kto
