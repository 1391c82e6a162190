// KOBCOLOR in a real terminal: tmux runs it at 80 x 25 in a detached session with its own
// socket; keys go in with send-keys, the screen comes out with capture-pane. Each wait
// polls for a screen state and fails only after a generous deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/cli_runner.h"
#include "tests/kobcolor_fixture.h"

using namespace kobcolor_test;

namespace {

constexpr auto DEADLINE = std::chrono::seconds(20);

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One tmux server and session running a script in a scratch directory.
class Tmux {
 public:
  Tmux(const cli::ScratchDir& dir, const std::string& program_line, int columns = 80,
       int rows = 25, const std::string& colorterm = "") {
    static std::atomic<int> counter{0};
    socket_ = "kobcolor" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // The wrapper records the terminal's settings around the program and its exit status
    // (the settings first, so that they are there once the status shows).
    // The trap keeps the wrapper alive through Ctrl-C; exec gives the program the default.
    dir.write("run.sh", "trap : INT\nstty -g > stty.before\n" + program_line +
                            "\nstatus=$?\nstty -g > stty.after\necho \"EXIT=$status\"\nsleep 600\n");
    std::string env = colorterm.empty() ? std::string("env -u COLORTERM TERM=xterm-256color")
                                        : "env TERM=xterm-256color COLORTERM=" + colorterm;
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
  // Waits until the predicate holds for the screen; false after the deadline.
  bool wait_for(const std::function<bool(const std::string&)>& holds, bool colours = false) {
    auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (std::chrono::steady_clock::now() < end) {
      if (holds(screen(colours))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    last_ = screen(colours);
    return false;
  }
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
  std::string last_;
};

// One cell of a coloured capture: its glyph and its colours as SGR parameters
// ("93", "44", "38;2;255;255;85", ...; "39" and "49" for the defaults).
struct Cell {
  std::string glyph, fg = "39", bg = "49";
};

// Reads capture-pane -e output into rows of cells.
std::vector<std::vector<Cell>> parse_cells(const std::string& capture) {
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
bool shows_in(const std::string& capture, int x, int y, const std::string& text,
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

std::string program_line() { return shell_quote(KOBCOLOR_PATH) + " KOB.EXE"; }

// The program with its process id in the file "pid", for signals sent from outside.
std::string program_line_with_pid(const std::string& target = "KOB.EXE") {
  return "sh -c 'echo $$ > pid; exec " + std::string(KOBCOLOR_PATH) + " " + target + "'";
}

void send_signal(const cli::ScratchDir& dir, const std::string& name) {
  std::system(("kill -" + name + " $(cat " + dir.file("pid") + ")").c_str());
}

// True once the process whose pid the line above wrote has its own handlers for SIGHUP,
// SIGINT and SIGTERM (bits 0, 1 and 14 of the caught mask): a signal sent earlier would
// find the defaults and end it before it could restore anything.
bool catches_signals(const cli::ScratchDir& dir) {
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

bool has_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The terminal's settings after the program are those from before it, and the terminal
// shows its cursor and wraps long lines.
void expect_terminal_restored(Tmux& t, const cli::ScratchDir& dir) {
  EXPECT_FALSE(dir.read("stty.before").empty());
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(t.flags(), "cursor 1 wrap 1");
}

void expect_file_unchanged(const cli::ScratchDir& dir) {
  EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), executable()), "same");
}

class KobcolorTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
    dir_.write("KOB.EXE", executable());
  }
  cli::ScratchDir dir_;
};

TEST_F(KobcolorTmux, AColourChangeShowsInTheNextDrawingAndXWritesExactlyIt) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  EXPECT_NE(t.screen().find("What kind of monitor do you have for KOB?"), std::string::npos);
  ASSERT_TRUE(t.send_and_wait("1", "KOBCOLOR> Enter option:")) << t.last();

  struct Placed {
    int row;
    const char* text;
  };
  const Placed texts[] = {
      {0, "KOB Title Line [date] [time]                                 Colors"},
      {1, "┌─Drive Status │ Bytes Free │ File Mask │ Vol Name─┐         0 = COLOR"},
      {3, "│ Normal File Display    Tagged File Line ◄        │         2 = COLOR"},
      {5, "│ <DIR> File Display                               │         4 = COLOR"},
      {6, "┌Hex Dump Window─────────┌Other Windows──┐─────────┐         5 = COLOR"},
      {12, "KOB Cmd Prompt >                                            11 = COLOR"},
      {14, "┌Edit/View Window─────────┐    ┌─Comm Window───────┐        13 = COLOR"},
      {19, " ─────────────────────────────────────KOBCOLOR──────────────────────────────────"},
      {21, " S = Select KOB element (to change colors)│ U = Toggle Stack Use (now OFF)"},
      {23, "KOBCOLOR> Enter option:"},
  };
  for (const Placed& p : texts) EXPECT_EQ(t.row(p.row), p.text) << p.row;
  // Element 5 as the file holds it: light green on blue.
  EXPECT_TRUE(shows_in(t.screen(true), 25, 3, "Tagged File Line ◄", "92", "44"));
  EXPECT_TRUE(shows_in(t.screen(true), 2, 3, "Normal File Display", "37", "44"));

  ASSERT_TRUE(t.send_and_wait("S", "KOBCOLOR> Enter Selection Number:")) << t.last();
  EXPECT_EQ(t.row(15), "│── Main KOB Display ──┤            KOB Element Selection Menu                 │");
  EXPECT_EQ(t.row(14).substr(0, 3), "┌");
  ASSERT_TRUE(t.send_and_wait("5 Enter", "KOB Element (5) >Foreground color?")) << t.last();
  EXPECT_EQ(t.row(14), "┌Edit/View Window─────────┐    ┌─Comm Window───────┐        13 = COLOR");
  ASSERT_TRUE(t.send_and_wait("1 4 Enter", "KOB Element (5) >Background color?")) << t.last();
  t.keys("1 Enter");
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return shows_in(s, 25, 3, "Tagged File Line ◄", "93", "44");
  }, true)) << t.last();
  EXPECT_TRUE(shows_in(t.screen(true), 2, 3, "Normal File Display", "37", "44"));
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");

  ASSERT_TRUE(t.send_and_wait("x", "EXIT=0")) << t.last();
  EXPECT_NE(t.screen().find("Writing changes to file..."), std::string::npos);
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 12, 0x1E)), "same");
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, QChangesNothingAndLeavesTheDrawing) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt("3")) << t.last();
  ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
  ASSERT_TRUE(t.send_and_wait("s", "Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("2 Enter 1 Space 2 Enter", "KOBCOLOR> Enter option:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  // The drawing stays; the shell's next lines follow the last prompt.
  std::string s = t.screen();
  EXPECT_NE(s.find("\nKOBCOLOR> Enter option:\nEXIT=0\n"), std::string::npos) << s;
  EXPECT_NE(s.find("│ <DIR> File Display"), std::string::npos) << s;
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, CtrlCAtAPromptEndsWithoutWritingAndRestoresTheTerminal) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("S", "Enter Selection Number:")) << t.last();
  t.keys("1 Enter 1 4");  // half an answer typed, then Ctrl-C
  ASSERT_TRUE(t.wait_for_text("Foreground color? 14")) << t.last();
  ASSERT_TRUE(t.send_and_wait("C-c", "EXIT=1")) << t.last();
  EXPECT_NE(t.screen().find("KOBCOLOR [KOB.EXE]: Interrupted -- Aborting. . ."), std::string::npos);
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, SigtermSighupAndSigquitEndWithoutWriting) {
  struct Case {
    const char* sig;
    const char* reason;
  };
  const Case cases[] = {{"TERM", "Terminated"}, {"HUP", "Terminal hung up"}, {"QUIT", "Quit"}};
  for (const Case& c : cases) {
    const std::string sig = c.sig;
    SCOPED_TRACE(sig);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line_with_pid());
    ASSERT_TRUE(t.to_option_prompt()) << t.last();
    send_signal(dir, sig);
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    EXPECT_NE(t.screen().find(std::string("KOBCOLOR [KOB.EXE]: ") + c.reason + " -- Aborting"),
              std::string::npos)
        << t.screen();
    expect_file_unchanged(dir);
    expect_terminal_restored(t, dir);
  }
}

// A terminal that no longer shows the drawing (another program wrote on it, it was resized,
// the program was stopped and continued) gets the whole screen again.
TEST_F(KobcolorTmux, TheWholeScreenIsSentAgainAfterCResizingAndCtrlZ) {
  Tmux t(dir_, "PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(t.wait_for_text("$")) << t.last();  // the prompt "$ ", its blank trimmed
  t.keys(shell_quote(program_line()) + " Enter");
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  const std::string title = "KOB Title Line [date] [time]                                 Colors";
  const std::string file_row = "│ <DIR> File Display                               │         4 = COLOR";
  auto drawn = [&](const std::string& s) {
    return s.find(title) == 0 && s.find(file_row) != std::string::npos &&
           s.find("KOBCOLOR> Enter option:") != std::string::npos;
  };
  const std::string wipe = "\x1b[H\x1b[2Jscribbled";

  t.scribble(wipe);
  ASSERT_TRUE(t.wait_for_text("scribbled")) << t.last();
  t.keys("c");
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();

  t.scribble(wipe);
  ASSERT_TRUE(t.wait_for_text("scribbled")) << t.last();
  t.resize(90, 25);
  t.resize(80, 25);
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();

  ASSERT_TRUE(t.send_and_wait("C-z", "Stopped")) << t.last();
  t.keys("'stty -g > stty.stopped' Enter");
  ASSERT_TRUE(t.wait_for([&](const std::string&) { return !dir_.read("stty.stopped").empty(); }));
  EXPECT_EQ(dir_.read("stty.stopped"), dir_.read("stty.before"));  // echo and editing are back
  t.keys("'clear; fg' Enter");
  EXPECT_TRUE(t.wait_for(drawn)) << t.last();
  t.keys("s");  // keys reach the program one at a time again
  EXPECT_TRUE(t.wait_for_text("KOBCOLOR> Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("C-c", "Interrupted -- Aborting")) << t.last();
  ASSERT_TRUE(t.send_and_wait("'exit' Enter", "EXIT=")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, ATerminalSmallerThan80x25EndsBeforeDrawing) {
  Tmux t(dir_, program_line(), 70, 20);
  ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
  std::string s = t.screen();
  EXPECT_NE(s.find("\nKOBCOLOR [KOB.EXE]: Terminal is 70 x 20, needs at least 80 x 25 -- Abo\nrting. . ."),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("Installs color choices"), std::string::npos);
  expect_terminal_restored(t, dir_);
}

TEST_F(KobcolorTmux, A24BitTerminalGetsTheVgaPaletteAndMode2Greys) {
  struct Case {
    const char* colorterm;
    const char* monitor_key;
    const char* fg;
    const char* bg;
  };
  // Element 1 (17h): light grey on blue, or on the grey of blue in mode 2.
  const Case cases[] = {
      {"truecolor", "1", "38;2;170;170;170", "48;2;0;0;170"},
      {"24bit", "2", "38;2;170;170;170", "48;2;19;19;19"},
      {"TrueColor", "1", "38;2;170;170;170", "48;2;0;0;170"},  // the case does not count
      {"24BIT", "1", "38;2;170;170;170", "48;2;0;0;170"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorterm);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line(), 80, 25, c.colorterm);
    ASSERT_TRUE(t.to_option_prompt(c.monitor_key)) << t.last();
    EXPECT_TRUE(t.wait_for([&](const std::string& s) {
      return shows_in(s, 2, 3, "Normal File Display", c.fg, c.bg);
    }, true)) << t.last();
    ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  }
}

TEST_F(KobcolorTmux, BackspaceEditsTheNumberBeingTyped) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("1 S", "Enter Selection Number:")) << t.last();
  ASSERT_TRUE(t.send_and_wait("9 BSpace 1 0 Enter", "KOB Element (10) >Foreground color?")) << t.last();
  ASSERT_TRUE(t.send_and_wait("1 5 Enter 4 Enter X", "EXIT=0")) << t.last();
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 22, 0x4F)), "same");
}

// A search held at its first progress drawing: the terminal's output is stopped (Ctrl-S)
// before the program starts, so its first write waits there. Ctrl-C starts the output again
// as it interrupts; a signal from outside is followed by Ctrl-Q.
TEST_F(KobcolorTmux, CtrlCAndSignalsEndALongSearchWithTheTerminalRestored) {
  struct Case {
    const char* signal;  // sent with kill, or nullptr for Ctrl-C typed
    const char* reason;
  };
  const Case cases[] = {{nullptr, "Interrupted"}, {"TERM", "Terminated"}, {"HUP", "Terminal hung up"}};
  const std::string big(16 << 20, '\x78');  // the marker's first byte everywhere, no marker
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    cli::ScratchDir dir;
    dir.write("BIG.EXE", big);
    Tmux t(dir, "read -r go; " + program_line_with_pid("BIG.EXE"));
    t.keys("C-s Enter");
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return catches_signals(dir); }));
    if (c.signal) {
      send_signal(dir, c.signal);
      t.keys("C-q");
    } else {
      t.keys("C-c");
    }
    ASSERT_TRUE(t.wait_for_text("EXIT=1")) << t.last();
    std::string s = t.screen();
    EXPECT_NE(s.find("\n 16384 bytes read so far ...\n"), std::string::npos) << s;  // blanks trimmed
    EXPECT_NE(s.find(std::string("KOBCOLOR [BIG.EXE]: ") + c.reason + " -- Aborting. . ."), std::string::npos) << s;
    EXPECT_EQ(s.find("16777216 bytes read"), std::string::npos) << s;  // ended before the end
    EXPECT_EQ(s.find("Cannot find"), std::string::npos) << s;
    EXPECT_TRUE(dir.read("BIG.EXE") == big);
    expect_terminal_restored(t, dir);
  }
}

// X after the file at the name was replaced (copied and moved over it) or rewritten with
// its block elsewhere: nothing is written anywhere, status 1.
TEST_F(KobcolorTmux, XRefusesAFileChangedSinceTheSearch) {
  struct Case {
    const char* name;
    const char* shell;  // what happens to KOB.EXE meanwhile
    std::string now;    // its bytes after that
  };
  const std::string moved = executable(9000, 6000);
  const Case cases[] = {
      {"replaced by rename", "cp KOB.EXE KOB.NEW && mv KOB.NEW KOB.EXE", executable()},
      {"block moved in place", "cat MOVED > KOB.EXE", moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    dir.write("MOVED", moved);
    Tmux t(dir, program_line());
    ASSERT_TRUE(t.to_option_prompt()) << t.last();
    ASSERT_TRUE(t.send_and_wait("S 5 Enter 1 4 Enter 1 Enter", "(now OFF)")) << t.last();
    ASSERT_TRUE(t.wait_for_text("KOBCOLOR> Enter option:")) << t.last();
    ASSERT_EQ(std::system(("cd " + dir.path() + " && " + c.shell).c_str()), 0);
    ASSERT_TRUE(t.send_and_wait("x", "EXIT=1")) << t.last();
    std::string s = t.screen();
    EXPECT_NE(s.find("KOBCOLOR [KOB.EXE]: KOB file changed since the search, nothing written -- Abo"),
              std::string::npos) << s;
    EXPECT_EQ(s.find("Writing changes"), std::string::npos) << s;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), c.now), "same");
    expect_terminal_restored(t, dir);
  }
}

// Ctrl-D at a key prompt or on an empty line is the end of input.
TEST_F(KobcolorTmux, CtrlDEndsLikeTheEndOfInput) {
  struct Case {
    const char* keys;  // before Ctrl-D
    const char* prompt;
  };
  const Case cases[] = {
      {"", "Enter choice:"},
      {"1", "KOBCOLOR> Enter option:"},
      {"1 S", "KOBCOLOR> Enter Selection Number:"},
      {"1 S 5 Enter", "KOB Element (5) >Foreground color?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line());
    ASSERT_TRUE(t.wait_for_text("Enter choice:")) << t.last();
    if (*c.keys) t.keys(c.keys);
    ASSERT_TRUE(t.wait_for_text(c.prompt)) << t.last();
    ASSERT_TRUE(t.send_and_wait("C-d", "EXIT=1")) << t.last();
    EXPECT_NE(t.screen().find("KOBCOLOR [KOB.EXE]: End of input -- Aborting. . ."), std::string::npos)
        << t.screen();
    expect_file_unchanged(dir);
    expect_terminal_restored(t, dir);
  }
}

// Keys that come with or as escape sequences: a lone Esc passes the key behind it on,
// whole sequences (known or not) type nothing, Ctrl-D on a line with text is no end, and
// keys beyond the prompt's field are dropped.
TEST_F(KobcolorTmux, EscapeSequencesAndKeysBeyondTheFieldTypeNothing) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("Escape s", "KOBCOLOR> Enter Selection Number:")) << t.last();
  t.keys("Escape 1");
  t.keys("F5 Up F1");
  t.keys("-H 1b 5b 3f 31 3b 32 7a");  // an unknown CSI sequence: Esc [ ? 1 ; 2 z
  t.keys("3 C-d");
  ASSERT_TRUE(t.wait_for_text("KOBCOLOR> Enter Selection Number: 13")) << t.last();
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter Selection Number: 13");
  ASSERT_TRUE(t.send_and_wait("Enter", "KOB Element (13) >Foreground color?")) << t.last();
  // Typed beyond the field (43 characters behind this prompt), a key rings and is dropped.
  const std::string field = "KOB Element (13) >Foreground color? " + std::string(43, '7');
  t.keys("-l " + std::string(45, '7'));
  ASSERT_TRUE(t.wait_for_text(field)) << t.last();
  EXPECT_EQ(t.row(23), field);
  ASSERT_TRUE(t.send_and_wait("Enter 2 Enter Escape x", "EXIT=0")) << t.last();
  // 43 sevens in 16 bits: 1C71h; background 2.
  EXPECT_EQ(byte_diff(dir_.read("KOB.EXE"), with_word(executable(), 28, 0x1C91)), "same");
  expect_terminal_restored(t, dir_);
}

// kill -9 leaves no chance to restore anything; still the shell's next long line wraps.
TEST_F(KobcolorTmux, AfterKill9LongLinesStillWrap) {
  Tmux t(dir_, program_line_with_pid() + "; status=$?; printf 'W%.0s' $(seq 100); echo; (exit $status)");
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  ASSERT_TRUE(t.send_and_wait("S", "KOBCOLOR> Enter Selection Number:")) << t.last();
  send_signal(dir_, "KILL");
  ASSERT_TRUE(t.wait_for_text("EXIT=137")) << t.last();
  EXPECT_EQ(t.flags(), "cursor 1 wrap 1");
  std::string s = t.screen();
  EXPECT_NE(s.find("\n" + std::string(80, 'W') + "\n" + std::string(20, 'W') + "\n"), std::string::npos) << s;
  expect_file_unchanged(dir_);
}

// Shrunk below 80 x 25 mid-session: a notice instead of a clipped screen, and the whole
// screen again once the terminal is large enough; keys still act meanwhile.
TEST_F(KobcolorTmux, ATerminalShrunkMidSessionShowsANoticeUntilItGrows) {
  Tmux t(dir_, program_line());
  ASSERT_TRUE(t.to_option_prompt()) << t.last();
  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for_text("KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 25")) << t.last();
  EXPECT_EQ(t.row(0), "KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 25");
  EXPECT_EQ(t.screen().find("KOB Title Line"), std::string::npos) << t.screen();
  t.keys("u");
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("(now ON)")) << t.last();
  EXPECT_EQ(t.row(0), "KOB Title Line [date] [time]                                 Colors");
  EXPECT_EQ(t.row(23), "KOBCOLOR> Enter option:");
  EXPECT_EQ(t.screen().find("needs at least"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.send_and_wait("q", "EXIT=0")) << t.last();
  expect_file_unchanged(dir_);
  expect_terminal_restored(t, dir_);
}

// The program's last words (saved, refused, stopped) show below the notice when it ends
// while the terminal is too small for the screen.
TEST_F(KobcolorTmux, TheLastWordsShowInATerminalTooSmallForTheScreen) {
  struct Case {
    const char* keys;
    const char* words;
    const char* exit;
    bool saved;
  };
  const Case cases[] = {
      {"x", "Writing changes to file...", "EXIT=0", true},
      {"C-c", "KOBCOLOR [KOB.EXE]: Interrupted -- Aborting. . .", "EXIT=1", false},
      {"s C-d", "KOBCOLOR [KOB.EXE]: End of input -- Aborting. . .", "EXIT=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    cli::ScratchDir dir;
    dir.write("KOB.EXE", executable());
    Tmux t(dir, program_line());
    ASSERT_TRUE(t.to_option_prompt()) << t.last();
    ASSERT_TRUE(t.send_and_wait("u", "(now ON)")) << t.last();
    t.resize(70, 20);
    ASSERT_TRUE(t.wait_for_text("KOBCOLOR: Terminal is 70 x 20, needs at least 80 x 25")) << t.last();
    ASSERT_TRUE(t.send_and_wait(c.keys, c.exit)) << t.last();
    const std::string s = t.screen();
    EXPECT_NE(s.find(std::string("\n") + c.words + "\n"), std::string::npos) << s;
    EXPECT_EQ(byte_diff(dir.read("KOB.EXE"), c.saved ? with_word(executable(), 30, 1) : executable()), "same");
    expect_terminal_restored(t, dir);
  }
}

}  // namespace
