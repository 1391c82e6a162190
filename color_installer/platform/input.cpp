// The console's input side on POSIX: standard input read a block at a time, keys out of
// the terminal's bytes (escape sequences taken whole), lines edited with echo, and the
// first character of a piped line as a key.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "color_installer/platform/console.h"
#include "color_installer/platform/key_scan.h"
#include "color_installer/platform/terminal.h"

namespace {

// Standard input is read a block at a time; keys and lines are taken from the block.
uint8_t input_block[4096];
size_t input_at = 0, input_end = 0;

// One read into the empty block; false at the end of input or on an error.
bool fill_input() {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, input_block, sizeof input_block);
    if (n > 0) {
      input_at = 0;
      input_end = static_cast<size_t>(n);
      return true;
    }
    if (!(n < 0 && errno == EINTR)) return false;
  }
}

// One byte of standard input: 0-255, KEY_END or KEY_INTERRUPT.
int read_byte() {
  if (input_at == input_end) {
    if (!terminal_wait_for_input(true)) return KEY_INTERRUPT;
    if (!fill_input()) return KEY_END;
  } else if (terminal_notice_showing() && !terminal_wait_for_input(false)) {
    return KEY_INTERRUPT;
  }
  return input_block[input_at++];
}

// The next byte if one is there or arrives within wait_ms, left unread; -1 otherwise.
int peek_byte(int wait_ms) {
  if (input_at == input_end) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (terminal_signal_caught() || ::poll(&in, 1, wait_ms) <= 0 || !fill_input()) return -1;
  }
  return input_block[input_at];
}

constexpr int CTRL_C = 3;
constexpr int CTRL_D = 4;
// The longest pause within one escape sequence: a terminal sends a sequence in one write,
// but a slow link or a loaded machine may split it.
constexpr int SEQUENCE_WAIT_MS = 200;

KeyScanner key_scanner;

// A key from the terminal: Ctrl-C is KEY_INTERRUPT; escape sequences of every kind, and
// Esc with the key behind it, are taken whole, so that no part of them counts as typed text.
int terminal_key() {
  for (;;) {
    int c;
    if (key_scanner.inside_sequence()) {
      c = peek_byte(SEQUENCE_WAIT_MS);
      if (c < 0) {
        key_scanner.timeout();
        continue;
      }
      ++input_at;
    } else {
      c = read_byte();
      if (c < 0) return c;
    }
    KeyScanner::Step step = key_scanner.feed(static_cast<uint8_t>(c));
    if (!step.consumed) step = key_scanner.feed(static_cast<uint8_t>(c));
    if (step.key == CTRL_C) return KEY_INTERRUPT;
    if (step.key != SCAN_NO_KEY) return step.key;
  }
}

// The rest of the line from a pipe or file, at most limit bytes of it kept (*cut tells
// whether more stood there); KEY_END when input ended before any byte.
int piped_line(std::string* line, size_t limit, bool* cut) {
  line->clear();
  *cut = false;
  bool any = false;
  for (;;) {
    int c = read_byte();
    if (c == KEY_INTERRUPT) return KEY_INTERRUPT;
    if (c == KEY_END) return any ? 0 : KEY_END;
    any = true;
    if (c == '\n') return 0;
    if (line->size() < limit) {
      line->push_back(static_cast<char>(c));
    } else {
      *cut = true;
    }
  }
}

}  // namespace

int console_key() {
  terminal_new_question();
  if (terminal_signal_caught()) return KEY_INTERRUPT;
  terminal_draw();
  std::fflush(stdout);
  if (terminal_reads_keys()) {
    int key = terminal_key();
    return key == CTRL_D ? KEY_END : key;
  }
  std::string line;
  bool cut;
  int status = piped_line(&line, 1, &cut);
  if (status < 0) return status;
  return line.empty() ? '\r' : static_cast<unsigned char>(line[0]);
}

int console_line(std::string* line, size_t limit) {
  terminal_new_question();
  if (terminal_signal_caught()) return KEY_INTERRUPT;
  std::fflush(stdout);
  if (!terminal_reads_keys()) {
    bool cut;
    int status = piped_line(line, limit, &cut);
    if (cut) console_bell();
    if (status == 0 && terminal_drawing()) console_write(*line + "\n");
    return status;
  }
  line->clear();
  for (;;) {
    terminal_draw();
    int c = terminal_key();
    if (c < 0) return c;
    if (c == CTRL_D && line->empty()) return KEY_END;
    if (c == '\r' || c == '\n') {
      console_write("\n");
      return 0;
    }
    if ((c == 0x7f || c == '\b') && !line->empty()) {
      line->pop_back();
      console_write("\b \b");
    } else if (c >= 0x20 && c < 0x7f) {
      if (line->size() < limit) {
        line->push_back(static_cast<char>(c));
        console_write(std::string(1, static_cast<char>(c)));
      } else {
        console_bell();
      }
    }
  }
}
