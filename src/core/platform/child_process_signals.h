#pragma once

#include <csignal>

namespace kto {

// A process that blocks signals so that a thread of its own can wait for them (a batch run's stop signals) hands
// that mask on to every program it starts: a script started there could not be ended by `timeout`, a `kill` or a
// stop sent to its process group. The mask the process had before is kept here, and its children start with it,
// as they would from the user's shell.

// Called once, before the signals are blocked, with the mask they were blocked in.
void keepSignalMaskForChildren(const sigset_t &mask);
// In a child between fork and exec (it calls only async-signal-safe functions): takes back the kept mask, if any.
void restoreSignalMaskInChild();

} // namespace kto
