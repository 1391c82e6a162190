// Threads for work beside the main one.
#pragma once

#include <functional>
#include <thread>

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cores();

// The number of files this process may have open at once (its soft limit),
// at most a million.
long open_files_limit();

// Starts work on a new thread with every signal blocked in it, so that the
// signal handlers (which clean up and end the run) only ever run on the
// main thread. Throws std::system_error when no thread can be made.
std::thread start_quiet_thread(std::function<void()> work);

// Memory freed is kept for reuse rather than given back to the system at
// once. Blocks made on one thread and freed on another are otherwise given
// back one by one, each time with every core's address cache flushed.
void keep_freed_memory();
