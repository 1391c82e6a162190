// Keyboard input over standard input: canonical lines, and one raw key on a terminal.
#include "archiver/platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct termios saved_mode;
volatile std::sig_atomic_t raw_active = 0;

void restore_mode() {
  if (raw_active) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_active = 0;
  }
}

// A signal that ends the program while the key is awaited must not leave the
// terminal raw: restore it, then let the signal take its default course.
extern "C" void restore_and_reraise(int sig) {
  restore_mode();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

int read_raw_key() {
  if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return std::getchar();
  struct termios raw = saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  void (*old_int)(int) = std::signal(SIGINT, restore_and_reraise);
  void (*old_term)(int) = std::signal(SIGTERM, restore_and_reraise);
  void (*old_hup)(int) = std::signal(SIGHUP, restore_and_reraise);
  raw_active = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  restore_mode();
  std::signal(SIGINT, old_int);
  std::signal(SIGTERM, old_term);
  std::signal(SIGHUP, old_hup);
  if (n <= 0) return -1;
  if (c == 4) return -1;  // Ctrl-D: end of input, as on a line
  return c;
}

}  // namespace

LineStatus console_read_line(char* line, int size) {
  std::fflush(stdout);
  std::fflush(console_prompts());
  int len = 0;
  bool cut = false;
  int c = std::getchar();
  if (c == EOF) {
    line[0] = '\0';
    return LineStatus::end;
  }
  while (c != EOF && c != '\n') {
    if (len < size - 1) {
      line[len++] = static_cast<char>(c);
    } else {
      cut = true;
    }
    c = std::getchar();
  }
  if (len > 0 && line[len - 1] == '\r') --len;  // a line typed on DOS
  line[len] = '\0';
  return cut ? LineStatus::too_long : LineStatus::ok;
}

int console_read_key() {
  std::fflush(stdout);
  std::fflush(console_prompts());
  if (::isatty(STDIN_FILENO)) return read_raw_key();
  char line[2];
  LineStatus s = console_read_line(line, sizeof line);
  if (s == LineStatus::end) return -1;
  return static_cast<unsigned char>(line[0]);
}

std::FILE* console_prompts() {
  static std::FILE* prompts = [] {
    if (!::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO)) return stdout;
    std::FILE* tty = std::fopen("/dev/tty", "we");
    return tty != nullptr ? tty : stdout;
  }();
  return prompts;
}

namespace {
std::FILE* results = nullptr;
int results_fd = STDOUT_FILENO;
}  // namespace

void console_messages_to_error() {
  if (results != nullptr) return;
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  results = ::fdopen(saved, "w");
  if (results == nullptr) {
    ::close(saved);
    return;
  }
  results_fd = saved;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  // Messages and the stops' lines on standard error keep their order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

std::FILE* console_results() { return results != nullptr ? results : stdout; }

File* console_results_file() {
  std::fflush(console_results());
  const int fd = ::fcntl(results_fd, F_DUPFD_CLOEXEC, 3);
  return fd < 0 ? nullptr : file_adopt(fd);
}

void standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

bool console_takes_utf8() {
  // Only the character set is asked for; the program itself runs in the C locale.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const std::string codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  return codeset == "UTF-8";
}

bool console_input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool console_results_are_terminal() { return ::isatty(results_fd) != 0; }

File* console_input_file() {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd < 0 ? nullptr : file_adopt(fd);
}

File* console_scratch_file() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No unnamed files there: a unique name, removed as soon as it is open.
    std::string name = folder + "/kobwex.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd < 0 ? nullptr : file_adopt(fd);
}
