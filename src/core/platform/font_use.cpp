#include "platform/font_use.h"

#include <atomic>

namespace kto {

namespace {

std::atomic<bool> used{false};

} // namespace

void markFontsUsed() { used.store(true, std::memory_order_relaxed); }

bool fontsUsed() { return used.load(std::memory_order_relaxed); }

} // namespace kto
