// bench_runstat: runs one shell command as a whole process and records its
// wall-clock time and peak resident memory.
//
//   bench_runstat RESULT_FILE 'COMMAND'
//
// COMMAND runs through /bin/sh -c with this process's standard streams.
// RESULT_FILE is overwritten with one line: "SECONDS PEAK_RSS_KB". Peak RSS is
// the largest of the command's processes (getrusage of the waited children).
// Exit status: the command's own, 126 when it could not be started, 2 on misuse.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_runstat RESULT_FILE 'COMMAND'\n");
    return 2;
  }
  std::fflush(nullptr);
  const double start = seconds_now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_runstat: fork");
    return 126;
  }
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", argv[2], static_cast<char*>(nullptr));
    _exit(126);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("bench_runstat: waitpid");
      return 126;
    }
  }
  const double elapsed = seconds_now() - start;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);

  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("bench_runstat: result file");
    return 2;
  }
  std::fprintf(out, "%.6f %ld\n", elapsed, usage.ru_maxrss);
  std::fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
