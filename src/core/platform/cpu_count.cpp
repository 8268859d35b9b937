#include "platform/cpu_count.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace kto {

int availableCpuCount() {
    const int machine = std::max(1, int(std::thread::hardware_concurrency()));
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return machine;
    return std::clamp(CPU_COUNT(&mask), 1, machine);
}

} // namespace kto
