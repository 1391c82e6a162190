// The installer's terminal tests share this: tmux runs the program in a detached session
// with its own socket; keys go in with send-keys, the screen comes out with capture-pane.
// Each wait polls for a screen state and gives up after a generous deadline, or soon after
// the program has ended without showing it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

namespace kobcolor_test {

constexpr auto DEADLINE = std::chrono::seconds(20);

using cli::run_output;
using cli::shell_quote;

// One tmux server and session running a script in a scratch directory.
class Tmux {
 public:
  // The session's locale is UTF-8 unless the program line says otherwise.
  Tmux(const cli::ScratchDir& dir, const std::string& program_line, int columns = 80,
       int rows = 25, const std::string& colorterm = "") {
    static std::atomic<int> counter{0};
    socket_ = "kobcolor" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    ended_ = dir.file("ended");
    // The wrapper records the terminal's settings around the program and its exit status
    // (the settings first, so that they are there once the status shows), then marks the
    // end for the waits. The trap keeps the wrapper alive through Ctrl-C; exec gives the
    // program the default.
    dir.write("run.sh", "trap : INT\nstty -g > stty.before\n" + program_line +
                            "\nstatus=$?\nstty -g > stty.after\necho \"EXIT=$status\"\n"
                            "echo $status > ended\nsleep 600\n");
    std::string env = std::string("env -u LANG -u LC_CTYPE") + (colorterm.empty() ? " -u COLORTERM" : "") +
                      " LC_ALL=C.UTF-8 TERM=xterm-256color" +
                      (colorterm.empty() ? "" : " COLORTERM=" + colorterm);
    tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
         shell_quote(dir.path()) + " " + shell_quote(env + " sh run.sh"));
  }
  ~Tmux() { tmux("kill-server"); }

  void keys(const std::string& args) { tmux("send-keys -t 0 " + args); }
  std::string screen(bool colours = false) {
    return run_output(tmux_command(std::string("capture-pane -p -t 0") + (colours ? " -e" : "")));
  }
  // The screen's row y (0-based), plain text.
  std::string row(int y) {
    std::istringstream in(screen());
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i == y) return line;
    return "";
  }
  // Waits until the predicate holds for the screen; false after the deadline, or a second
  // after the program has ended (its last output may still be on its way to the screen).
  bool wait_for(const std::function<bool(const std::string&)>& holds, bool colours = false) {
    auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (std::chrono::steady_clock::now() < end) {
      if (holds(screen(colours))) return true;
      if (::access(ended_.c_str(), F_OK) == 0) {
        auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (grace < end) end = grace;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    last_ = screen(colours);
    return false;
  }
  const std::string& socket() const { return socket_; }
  // True once the program has ended (its wrapper has marked it).
  bool ended() const { return ::access(ended_.c_str(), F_OK) == 0; }
  bool wait_for_text(const std::string& text, bool colours = false) {
    return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; }, colours);
  }
  const std::string& last() const { return last_; }
  // Sends the keys and waits for the text to show.
  bool send_and_wait(const std::string& args, const std::string& text) {
    keys(args);
    return wait_for_text(text);
  }
  // Answers the monitor question with the key and waits for the option prompt.
  bool to_option_prompt(const std::string& monitor_key = "1") {
    if (!wait_for_text("Enter choice:")) return false;
    keys(monitor_key);
    return wait_for_text("KOBCOLOR> Enter option:");
  }
  // Whether the pane shows its cursor and wraps at the last column.
  std::string flags() {
    std::string out = run_output(tmux_command("display -p -t 0 'cursor #{cursor_flag} wrap #{wrap_flag}'"));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void resize(int columns, int rows) {
    tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // Writes straight onto the pane's terminal, behind the program's back, as another program
  // writing on the same terminal would.
  void scribble(const std::string& bytes) {
    std::string tty = run_output(tmux_command("display -p -t 0 '#{pane_tty}'"));
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    if (FILE* f = std::fopen(tty.c_str(), "w")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

 private:
  std::string tmux_command(const std::string& args) {
    return "env TERM=xterm-256color tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
  }
  void tmux(const std::string& args) { std::system(tmux_command(args).c_str()); }

  std::string socket_;
  std::string ended_;
  std::string last_;
};

// One cell of a coloured capture: its glyph and its colours as SGR parameters
// ("93", "44", "38;2;255;255;85", ...; "39" and "49" for the defaults).
struct Cell {
  std::string glyph, fg = "39", bg = "49";
};

// Reads capture-pane -e output into rows of cells.
inline std::vector<std::vector<Cell>> parse_cells(const std::string& capture) {
  std::vector<std::vector<Cell>> rows(1);
  std::string fg = "39", bg = "49";
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::vector<std::string> params;
        std::stringstream list(capture.substr(i + 2, end - i - 2));
        for (std::string part; std::getline(list, part, ';');) params.push_back(part);
        if (params.empty()) params.push_back("0");
        for (size_t k = 0; k < params.size(); ++k) {
          int v = std::atoi(params[k].c_str());
          if ((v == 38 || v == 48) && k + 1 < params.size()) {
            size_t n = params[k + 1] == "2" ? 5 : 3;
            std::string joined = params[k];
            for (size_t j = 1; j < n && k + j < params.size(); ++j) joined += ";" + params[k + j];
            (v == 38 ? fg : bg) = joined;
            k += n - 1;
          } else if (v == 0) {
            fg = "39";
            bg = "49";
          } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) {
            fg = params[k];
          } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) {
            bg = params[k];
          }
        }
      }
      i = end + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      rows.back().push_back(Cell{capture.substr(i, len), fg, bg});
      i += len;
    }
  }
  return rows;
}

// True when the text stands at (x, y) with every cell in the colours given.
inline bool shows_in(const std::string& capture, int x, int y, const std::string& text,
              const std::string& fg, const std::string& bg) {
  std::vector<std::vector<Cell>> rows = parse_cells(capture);
  if (y >= static_cast<int>(rows.size())) return false;
  const std::vector<Cell>& row = rows[static_cast<size_t>(y)];
  size_t at = static_cast<size_t>(x);
  for (size_t i = 0; i < text.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at >= row.size() || row[at].glyph != text.substr(i, len) || row[at].fg != fg || row[at].bg != bg)
      return false;
    i += len;
  }
  return true;
}

inline std::string program_line() { return shell_quote(KOBCOLOR_PATH) + " KOB.EXE"; }

// The program with its process id in the file "pid", for signals sent from outside.
inline std::string program_line_with_pid(const std::string& target = "KOB.EXE") {
  return "sh -c 'echo $$ > pid; exec " + std::string(KOBCOLOR_PATH) + " " + target + "'";
}

inline void send_signal(const cli::ScratchDir& dir, const std::string& name) {
  std::system(("kill -" + name + " $(cat " + dir.file("pid") + ")").c_str());
}

// True once the process whose pid the line above wrote has its own handlers for SIGHUP,
// SIGINT and SIGTERM (bits 0, 1 and 14 of the caught mask): a signal sent earlier would
// find the defaults and end it before it could restore anything.
inline bool catches_signals(const cli::ScratchDir& dir) {
  const std::string pid = dir.read("pid");
  if (pid.empty()) return false;
  std::ifstream status("/proc/" + pid.substr(0, pid.find('\n')) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long wanted = (1ull << 0) | (1ull << 1) | (1ull << 14);
    return (caught & wanted) == wanted;
  }
  return false;
}

inline bool has_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The terminal's settings after the program are those from before it, and the terminal
// shows its cursor and wraps long lines.
inline void expect_terminal_restored(Tmux& t, const cli::ScratchDir& dir) {
  EXPECT_FALSE(dir.read("stty.before").empty());
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(t.flags(), "cursor 1 wrap 1");
}

inline void expect_file_unchanged(const cli::ScratchDir& dir) {
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
}

}  // namespace kobcolor_test
