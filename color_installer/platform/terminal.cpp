// The console's terminal side on POSIX: modes, signals, output and drawing, the size.
#include "color_installer/platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "color_installer/platform/bios.h"
#include "color_installer/platform/codepage.h"
#include "color_installer/platform/environment.h"
#include "color_installer/platform/render.h"
#include "color_installer/platform/terminal.h"

namespace {

volatile sig_atomic_t caught_signal = 0;    // SIGINT, SIGTERM, SIGHUP or SIGQUIT: the end
volatile sig_atomic_t resized = 0;          // SIGWINCH: the terminal wants a whole drawing
volatile sig_atomic_t suspend_wanted = 0;   // SIGTSTP (Ctrl-Z): hand the terminal back, stop
volatile sig_atomic_t continued = 0;        // SIGCONT: stopped from outside, the terminal may be changed

bool display_active = false;  // there is a terminal that we draw on: display_fd
int display_fd = STDOUT_FILENO;
bool error_is_display = false;  // standard error is that same terminal
bool input_is_terminal = false;
bool terminal_changed = false;
struct termios saved_terminal;  // as found
struct termios raw_terminal;    // ours: no echo, no line editing
RenderState render_state;
Palette palette = Palette::ansi16;
// The code page 437 text of the last write since a key was asked for: the program's last
// words when it ends, shown under the notice if the terminal is too small for the screen.
std::string last_written;

void on_signal(int signal_number) { caught_signal = signal_number; }
void on_resize(int) { resized = 1; }
void on_suspend(int) { suspend_wanted = 1; }
void on_continue(int) { continued = 1; }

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

// The size of the terminal drawn on; false when it does not say.
bool terminal_size(int* columns, int* rows) {
  struct winsize size = {};
  if (::ioctl(display_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// The smallest terminal that shows the screen: 80 x 24 shows the 24 rows that matter at
// each moment (the renderer picks them by the cursor).
constexpr int LEAST_ROWS = SCREEN_ROWS - 1;

std::string size_problem(int columns, int rows) {
  return "Terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
         ", needs at least 80 x " + std::to_string(LEAST_ROWS);
}

bool too_small(int columns, int rows) { return columns < SCREEN_COLUMNS || rows < LEAST_ROWS; }

// True while the screen is drawn on a terminal too small for it (the notice shows).
bool notice_showing() {
  int columns, rows;
  return display_active && terminal_size(&columns, &rows) && too_small(columns, rows);
}

// The last words as lines of the terminal: the screen font's glyphs, bells and backspaces
// dropped, the blank lines before them too.
std::string last_words() {
  std::string out;
  for (char c : last_written) {
    if (c == '\n') {
      if (!out.empty()) out += "\r\n";
    } else if (c != '\r' && c != '\a' && c != '\b') {
      out += cp437_glyph(static_cast<uint8_t>(c));
    }
  }
  return out.empty() ? out : out + "\r\n";
}

// Brings the terminal to what the video memory holds; while the terminal is too small for
// the screen, a one-line notice stands there instead and the next drawing sends it whole.
void draw() {
  int columns = SCREEN_COLUMNS, rows = SCREEN_ROWS;
  const bool known = terminal_size(&columns, &rows);
  if (known && too_small(columns, rows)) {
    const std::string least = "80 x " + std::to_string(LEAST_ROWS);
    write_all(display_fd, render_notice({"KOBCOLOR: " + size_problem(columns, rows),
                                         "KOBCOLOR needs " + least + ", not " + std::to_string(columns) +
                                             " x " + std::to_string(rows),
                                         "KOBCOLOR needs " + least, "Needs " + least, least},
                                        columns));
    render_state.drawn = false;
    return;
  }
  const int shown_rows = known && rows < SCREEN_ROWS ? rows : SCREEN_ROWS;
  int column, row;
  bios_get_cursor(&column, &row);
  write_all(display_fd, render_update(&render_state, video_memory(bios_segment()), column, row,
                                      bios_get_mode() == 2, palette, shown_rows));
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
  if (display_active) write_all(display_fd, render_leave(render_state));
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigaddset(&stop, SIGCONT);  // its flag is set and cleared here: this stop is ours
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_suspend;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTSTP, &action, nullptr);
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  resized = 0;
  continued = 0;
  redraw();
}

// Continued after a stop that was not ours (SIGSTOP, or SIGTTOU from the background): the
// shell has had the terminal meanwhile and set its own modes and drawing, so both are taken
// again.
void take_back() {
  continued = 0;
  resized = 0;
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  redraw();
}

// Waits until standard input can be read (or, without want_input, only until the screen
// shows: nothing is read while the notice stands instead) or an ending signal arrives;
// false on such a signal. Resizing and suspending are served while waiting. The signals
// are blocked between the flag tests and the wait, so none is missed.
bool wait_for_input(bool want_input) {
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int s : ENDING_SIGNALS) sigaddset(&handled, s);
  sigaddset(&handled, SIGWINCH);
  sigaddset(&handled, SIGTSTP);
  sigaddset(&handled, SIGCONT);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  bool ready = false;
  while (!caught_signal) {
    if (suspend_wanted) suspend();
    if (continued) take_back();
    if (resized) {
      resized = 0;
      redraw();
    }
    const bool hold = notice_showing();
    if (!hold && !want_input) {
      ready = true;
      break;
    }
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int n = ::ppoll(hold ? nullptr : &in, hold ? 0 : 1, nullptr, &previous);
    if (hold) continue;  // only a signal ends this wait: a resize, perhaps to a larger size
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

// True when the texts are equal but for the case of the letters a to z.
bool same_letters(const std::string& text, std::string_view capitals) {
  if (text.size() != capitals.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upcase_letter(static_cast<unsigned char>(text[i])) != capitals[i]) return false;
  return true;
}

// Whether the terminal's character set is UTF-8: the locale's, or, where the system does
// not have the locale named (LC_ALL, LC_CTYPE or LANG, the first one set), as its name says.
bool utf8_terminal() {
  if (std::setlocale(LC_CTYPE, "")) return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    env_value(variable, &name, 256);
    if (!name.empty()) break;
  }
  return locale_name_utf8(name);
}

// The terminal to draw on: standard output, or, when only standard input is a terminal
// (standard output sent to a file or a pipe), that terminal, so that no prompt goes unseen
// into the file while the keys are read from the terminal. -1 for none.
int display_terminal() {
  if (::isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  if (!::isatty(STDIN_FILENO)) return -1;
  const char* name = ::ttyname(STDIN_FILENO);
  return name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

}  // namespace


bool console_start(std::string* problem) {
  const int terminal = display_terminal();
  if (terminal >= 0) {
    display_fd = terminal;
    std::string term, refusal;
    env_value("TERM", &term, 256);
    int columns, rows;
    if (term.empty() || term == "dumb") {
      refusal = term.empty() ? "TERM is not set: the terminal cannot draw the screen"
                             : "TERM is dumb: the terminal cannot draw the screen";
    } else if (terminal_size(&columns, &rows) && too_small(columns, rows)) {
      refusal = size_problem(columns, rows);
    }
    if (!refusal.empty()) {
      if (display_fd != STDOUT_FILENO) ::close(display_fd);
      display_fd = STDOUT_FILENO;
      *problem = refusal;
      return false;
    }
    // A terminal whose character set is not UTF-8 gets frames and glyphs in ASCII.
    cp437_ascii_glyphs(!utf8_terminal());
    display_active = true;
    struct stat out_stat, err_stat;
    error_is_display = ::fstat(display_fd, &out_stat) == 0 && ::fstat(STDERR_FILENO, &err_stat) == 0 &&
                       out_stat.st_dev == err_stat.st_dev && out_stat.st_ino == err_stat.st_ino;
    // Mouse reports of every kind off: a click must not type the letters of a report.
    write_all(display_fd, "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l");
    std::string colorterm;
    env_value("COLORTERM", &colorterm, 64);
    if (same_letters(colorterm, "TRUECOLOR") || same_letters(colorterm, "24BIT")) palette = Palette::vga24;
  }
  input_is_terminal = ::isatty(STDIN_FILENO);
  if (input_is_terminal && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    // Ctrl-S and Ctrl-Q are keys, not flow control that would freeze the drawing.
    raw_terminal.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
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
  // A file-size limit met by the write of the block must fail that write (which is then
  // undone) rather than end the program with the block half written.
  ::signal(SIGXFSZ, SIG_IGN);
  if (display_active || terminal_changed) {
    action.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = on_suspend;
    ::sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    ::sigaction(SIGCONT, &action, nullptr);
  }
  std::atexit(console_restore);
  return true;
}

void console_write(std::string_view utf8) {
  if (!display_active) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return;
  }
  last_written = cp437_from_utf8(utf8);
  for (char c : last_written) {
    if (c == '\n') bios_teletype('\r');
    bios_teletype(static_cast<uint8_t>(c));
  }
}

void console_update() {
  if (!display_active) return;
  static bool drawn_once = false;
  static struct timespec last = {};
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t since_ms = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
  if (suspend_wanted || resized || continued) {
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigaddset(&stop, SIGWINCH);
    sigaddset(&stop, SIGCONT);
    sigprocmask(SIG_BLOCK, &stop, &previous);
    if (suspend_wanted) suspend();
    if (continued) take_back();
    resized = 0;
    redraw();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  } else if (!drawn_once || since_ms >= 100) {
    draw();
  } else {
    return;
  }
  drawn_once = true;
  last = now;
}

void console_repaint() { render_state.drawn = false; }

void console_fatal(std::string_view utf8) {
  if (display_active) {
    console_write(utf8);
    if (error_is_display) return;
  }
  std::fflush(stdout);
  write_all(STDERR_FILENO, std::string(utf8) + "\n");
}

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
    write_all(display_fd, render_leave(render_state));
    int columns, rows;
    if (terminal_size(&columns, &rows) && too_small(columns, rows))
      write_all(display_fd, last_words());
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

void standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

// ---- for the input side (terminal.h) ----

bool terminal_drawing() { return display_active; }
bool terminal_reads_keys() { return input_is_terminal; }

void terminal_draw() {
  if (display_active) draw();
}

bool terminal_notice_showing() { return notice_showing(); }
bool terminal_wait_for_input(bool want_input) { return wait_for_input(want_input); }
bool terminal_signal_caught() { return caught_signal != 0; }
void terminal_new_question() { last_written.clear(); }
