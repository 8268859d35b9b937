#include "platform/mapped_file_pages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace kto {

void releaseMappedPages(const char *begin, const char *end) {
    static const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t last = std::uintptr_t(end) / pageSize * pageSize;
    if (last > first) // advice only: a refusal leaves the pages where they are
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

} // namespace kto
