// Signal helpers shared by the handlers that clean up before a run ends.
#pragma once

// A file-size limit (ulimit -f) would end the run by SIGXFSZ in the middle of
// a write, with nothing put back; ignored, the write fails with EFBIG, as on
// a full disk, which every writer checks and undoes. A SIGXFSZ that someone
// caught or ignored already stays so.
void ignore_size_limit_signal();

// From inside the handler of sig, once its clean-up is done: ends the process
// by sig itself, with its default action, as the caller expects of it.
// Async-signal-safe; returns only if the default action does not end it.
void end_by_signal(int sig);
