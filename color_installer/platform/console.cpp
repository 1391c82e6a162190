// Console, keyboard, terminal and signals on POSIX.
#include "color_installer/platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "color_installer/platform/bios.h"
#include "color_installer/platform/codepage.h"
#include "color_installer/platform/render.h"

namespace {

volatile sig_atomic_t caught_signal = 0;    // SIGINT, SIGTERM, SIGHUP or SIGQUIT: the end
volatile sig_atomic_t resized = 0;          // SIGWINCH: the terminal wants a whole drawing
volatile sig_atomic_t suspend_wanted = 0;   // SIGTSTP (Ctrl-Z): hand the terminal back, stop

bool display_active = false;  // standard output is a terminal that we draw on
bool input_is_terminal = false;
bool terminal_changed = false;
struct termios saved_terminal;  // as found
struct termios raw_terminal;    // ours: no echo, no line editing
RenderState render_state;
Palette palette = Palette::ansi16;

void on_signal(int signal_number) { caught_signal = signal_number; }
void on_resize(int) { resized = 1; }
void on_suspend(int) { suspend_wanted = 1; }

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

void draw() {
  int column, row;
  bios_get_cursor(&column, &row);
  write_all(STDOUT_FILENO, render_update(&render_state, video_memory(bios_segment()), column, row,
                                         bios_get_mode() == 2, palette));
}

// Sends the whole screen again: the terminal may no longer show what was sent.
void redraw() {
  if (!display_active) return;
  render_state.drawn = false;
  draw();
}

// Ctrl-Z: the terminal goes back as it was found and the process stops; once continued it
// takes the terminal again and draws the whole screen. Runs with SIGTSTP blocked.
void suspend() {
  suspend_wanted = 0;
  std::fflush(stdout);
  if (display_active) write_all(STDOUT_FILENO, render_leave(render_state));
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_suspend;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTSTP, &action, nullptr);
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  resized = 0;
  redraw();
}

// Waits until standard input can be read or an ending signal arrives; false on such a
// signal. Resizing and suspending are served while waiting. The signals are blocked between
// the flag tests and the wait, so none is missed.
bool wait_for_input() {
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : ENDING_SIGNALS) sigaddset(&handled, s);
  sigaddset(&handled, SIGWINCH);
  sigaddset(&handled, SIGTSTP);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  bool ready = false;
  while (!caught_signal) {
    if (suspend_wanted) suspend();
    if (resized) {
      resized = 0;
      redraw();
    }
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int n = ::ppoll(&in, 1, nullptr, &previous);
    if (n > 0) {
      ready = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      ready = true;  // let the read report the problem
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready && !caught_signal;
}

// One byte of standard input: 0-255, KEY_END or KEY_INTERRUPT.
int read_byte() {
  for (;;) {
    if (!wait_for_input()) return KEY_INTERRUPT;
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return KEY_END;
  }
}

bool byte_waiting() {
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0;
}

// A key from the terminal; the rest of an escape sequence (arrow and function keys) is
// passed over, so that no part of it counts as typed text.
int terminal_key() {
  int c = read_byte();
  if (c == 3) return KEY_INTERRUPT;
  if (c != 0x1b || !byte_waiting()) return c;
  int next = read_byte();
  if (next != '[' && next != 'O') return next < 0 ? next : 0x1b;
  while (byte_waiting()) {
    int k = read_byte();
    if (k < 0 || (k >= 0x40 && k <= 0x7e)) break;
  }
  return 0x1b;
}

// The rest of the line from a pipe or file; false when input ended before any byte.
int piped_line(std::string* line) {
  line->clear();
  for (;;) {
    int c = read_byte();
    if (c == KEY_INTERRUPT) return KEY_INTERRUPT;
    if (c == KEY_END) return line->empty() ? KEY_END : 0;
    if (c == '\n') return 0;
    line->push_back(static_cast<char>(c));
  }
}

}  // namespace

bool console_start(std::string* problem) {
  if (::isatty(STDOUT_FILENO)) {
    struct winsize size = {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        (size.ws_col < SCREEN_COLUMNS || size.ws_row < SCREEN_ROWS)) {
      *problem = "Terminal is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
                 ", needs at least 80 x 25";
      return false;
    }
    display_active = true;
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm && (!std::strcmp(colorterm, "truecolor") || !std::strcmp(colorterm, "24bit")))
      palette = Palette::vga24;
  }
  input_is_terminal = ::isatty(STDIN_FILENO);
  if (input_is_terminal && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    terminal_changed = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) == 0;
  }
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int s : ENDING_SIGNALS) ::sigaction(s, &action, nullptr);
  // Output to a pipe that closes early must not end the program with the
  // terminal left raw: the failed writes are simply lost.
  ::signal(SIGPIPE, SIG_IGN);
  if (display_active || terminal_changed) {
    action.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = on_suspend;
    ::sigaction(SIGTSTP, &action, nullptr);
  }
  std::atexit(console_restore);
  return true;
}

void console_write(std::string_view utf8) {
  if (!display_active) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return;
  }
  for (char c : cp437_from_utf8(utf8)) {
    if (c == '\n') bios_teletype('\r');
    bios_teletype(static_cast<uint8_t>(c));
  }
}

int console_key() {
  if (caught_signal) return KEY_INTERRUPT;
  if (display_active) draw();
  std::fflush(stdout);
  if (input_is_terminal) return terminal_key();
  std::string line;
  int status = piped_line(&line);
  if (status < 0) return status;
  return line.empty() ? '\r' : static_cast<unsigned char>(line[0]);
}

int console_line(std::string* line, size_t limit) {
  if (caught_signal) return KEY_INTERRUPT;
  std::fflush(stdout);
  if (!input_is_terminal) {
    int status = piped_line(line);
    if (status == 0 && display_active) console_write(*line + "\n");
    return status;
  }
  line->clear();
  for (;;) {
    if (display_active) draw();
    int c = terminal_key();
    if (c < 0) return c;
    if (c == '\r' || c == '\n') {
      console_write("\n");
      return 0;
    }
    if ((c == 0x7f || c == '\b') && !line->empty()) {
      line->pop_back();
      console_write("\b \b");
    } else if (c >= 0x20 && c < 0x7f && line->size() < limit) {
      line->push_back(static_cast<char>(c));
      console_write(std::string(1, static_cast<char>(c)));
    }
  }
}

void console_repaint() { render_state.drawn = false; }

void console_bell() {
  std::fflush(stdout);
  write_all(STDERR_FILENO, "\a");
}

bool console_interrupted() { return caught_signal != 0; }

const char* console_interrupt_reason() {
  switch (caught_signal) {
    case SIGINT: return "Interrupted";
    case SIGTERM: return "Terminated";
    case SIGHUP: return "Terminal hung up";
    case SIGQUIT: return "Quit";
    default: return "Stopped";
  }
}

void console_restore() {
  std::fflush(stdout);
  if (display_active) {
    draw();
    write_all(STDOUT_FILENO, render_leave(render_state));
    display_active = false;
  }
  if (terminal_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = false;
  }
}

void program_end(int status) {
  console_restore();
  std::exit(status);
}
