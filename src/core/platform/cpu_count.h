#pragma once

namespace kto {

// How many processors this process may run on: those of its affinity mask (taskset, a container's
// cpuset), at least one. std::thread::hardware_concurrency counts every processor of the machine, so a
// pool sized by it on a restricted process only has its threads take turns on the same cores.
int availableCpuCount();

} // namespace kto
