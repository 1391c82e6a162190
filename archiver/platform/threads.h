// Threads for work beside the main one.
#pragma once

#include <functional>
#include <thread>

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cores();

// Starts work on a new thread with every signal blocked in it, so that the
// signal handlers (which clean up and end the run) only ever run on the
// main thread. Throws std::system_error when no thread can be made.
std::thread start_quiet_thread(std::function<void()> work);
