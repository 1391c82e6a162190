// The menus.
#include "color_installer/installer/menus.h"

#include <string>

#include "color_installer/installer/abort.h"
#include "color_installer/installer/matrix.h"
#include "color_installer/platform/codepage.h"
#include "color_installer/platform/console.h"
#include "color_installer/screen/preview.h"
#include "color_installer/screen/video.h"
#include "color_installer/screen/window.h"

namespace {

// Runs the keyboard dialogue and edits the in-memory matrix; writing it to the file is left to the
// caller of option_loop. Each pass of that loop redraws the preview from the matrix, waits for an
// option letter and acts on it, so a change shows on the next pass. Keys come through key_read and
// numbers through number_read, and both leave through input_failed on a negative status, so their
// callers handle no failure.
constexpr uint8_t MENU_ATTRIBUTE = 0x07;
constexpr int PROMPT_ROW = 23;

// Lets one typed line answer several prompts: "5 14 1" at the selection menu picks element 5, and
// the two colour prompts then take 14 and 1 without waiting.
std::string pending;  // text left on the last line after a number

[[noreturn]] void input_failed(int status) {
  abort_with(status == KEY_INTERRUPT ? console_interrupt_reason() : "End of input");
}

int key_read() {
  int key = console_key();
  if (key < 0) input_failed(key);
  return key;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

size_t skip_blanks(const std::string& text, size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// The attribute each element shows in now: the low byte of its word.
PreviewColors preview_colors() {
  PreviewColors colors = {};
  for (int element = 1; element <= ELEMENT_COUNT; ++element)
    colors.element[element] = element_screen_attribute(element);
  return colors;
}

void put_line(int row, std::string_view utf8) {
  text_put(0, row, cp437_from_utf8(utf8), MENU_ATTRIBUTE);
}

}  // namespace

void monitor_choice() {
  console_write("\n\nWhat kind of monitor do you have for KOB?");
  for (;;) {
    console_write(
        "\nYour choices are:"
        "\n 1 = Color monitor"
        "\n 2 = Amber/Green/B&W monitor"
        "\n 3 = IBM-style monochrome monitor"
        "\nEnter choice: ");
    int key = key_read();
    if (key == '1') {
      screen_set_mode(3);
      return;
    }
    if (key == '2' || key == '3') {
      screen_set_mode(2);
      return;
    }
  }
}

OptionChoice option_loop() {
  // Before the first selection the answers hold the selected element's own colours, so a
  // first pair of answers without a number leaves that element as it was.
  bool answered = false;
  int16_t foreground = 0, background = 0;
  for (;;) {
    preview_draw(preview_colors());
    std::string option = " S = Select KOB element (to change colors)│ U = Toggle Stack Use ";
    option += stack_use() ? "(now ON)" : "(now OFF)";
    put_line(19, " ─────────────────────────────────────KOBCOLOR───────────────────────────────────");
    put_line(20, " Q = Quit without changing KOB colors     │ X = Exit & save changed KOB colors ");
    put_line(21, option);
    prompt_line("KOBCOLOR> Enter option: ");
    int key;
    do {
      // Only these five letters get through, in either case, so the default branch below can only
      // mean C.
      key = upcase_letter(key_read());
    } while (key != 'Q' && key != 'X' && key != 'C' && key != 'S' && key != 'U');
    switch (key) {
      case 'Q':
        return OptionChoice::quit;
      case 'X':
        return OptionChoice::save;
      case 'S': {
        int n = element_menu();
        if (!answered) {
          // The attribute splits by nibble: 0x1E gives foreground 14 and background 1. On later
          // selections the variables still hold the previous answers, and an answer without a
          // number uses those again.
          uint8_t current = element_screen_attribute(n);
          foreground = static_cast<int16_t>(current & 0x0F);
          background = static_cast<int16_t>(current >> 4);
          answered = true;
        }
        std::string heading = "KOB Element (" + std::to_string(n) + ") >";
        prompt_line(heading + "Foreground color? ");
        number_read(&foreground);
        prompt_line(heading + "Background color? ");
        number_read(&background);
        set_element_color(n, foreground, background);
        break;
      }
      case 'U':
        toggle_stack_use();
        break;
      default:  // 'C': the next drawing is all it takes, sent whole to the terminal
        console_repaint();
        break;
    }
  }
}

int element_menu() {
  window_stack.window_attribute = MENU_ATTRIBUTE;
  window_open(0, 14, 78, 22);
  static const char* const LINES[] = {
      "── Main KOB Display ──┤            KOB Element Selection Menu  ",
      " 1 = Normal file      ├── Window Titles ────────────│ More KOB Elements",
      " 2 = High─lighted file│ 6 = Color of window title   │  9 = Other Windows",
      " 3 = Window border    ├── Edit/View Display ────────┤ 10 = Command Line",
      " 4 = DIR file(s)      │ 7 = High-lighted lines      │ 11 = Error Msgs",
      " 5 = 'Tagged' files   │ 8 = Normal lines & Window   │ 12 = Prompt Msgs",
      " NOTE: (6) is Rev. Video, used for HexDump display. │ 13 = Telecom Window",
  };
  for (const char* text : LINES) window_line(window_top(), cp437_from_utf8(text));
  // 0 is outside the range, so the loop is entered, and an answer without a number leaves n
  // invalid and is asked for again.
  int16_t n = 0;
  while (n < 1 || n > ELEMENT_COUNT) {
    prompt_line("KOBCOLOR> Enter Selection Number: ");
    number_read(&n);
    if (n < 1 || n > ELEMENT_COUNT) console_bell();
  }
  window_close_top();
  return n;
}

void prompt_line(std::string_view utf8) {
  std::string text = cp437_from_utf8(utf8);
  // Clearing first keeps the tail of a longer earlier prompt or answer from standing behind a
  // shorter text.
  row_clear(PROMPT_ROW);
  text_put(0, PROMPT_ROW, text, MENU_ATTRIBUTE);
  // CP437 has one byte per character, so the converted length is the column behind the text; the
  // UTF-8 length would be too large for a prompt with non-ASCII characters.
  cursor_set(static_cast<int>(text.size()), PROMPT_ROW);
}

void number_read(int16_t* value) {
  // Leftover text of blanks alone counts as used up; only then is a new line read.
  if (skip_blanks(pending, 0) == pending.size()) {
    int column, row;
    cursor_get(&column, &row);
    size_t room = column < SCREEN_COLUMNS - 1 ? static_cast<size_t>(SCREEN_COLUMNS - 1 - column) : 1;
    int status = console_line(&pending, room);
    if (status < 0) input_failed(status);
  }
  size_t at = skip_blanks(pending, 0);
  bool negative = false;
  if (at < pending.size() && (pending[at] == '-' || pending[at] == '+')) negative = pending[at++] == '-';
  // Taken behind the sign, so that a lone "-" counts as no number.
  size_t digits = at;
  uint32_t number = 0;
  // The mask in each step keeps the low 16 bits and prevents overflow however many digits come:
  // 70000 ends as 4464.
  while (at < pending.size() && pending[at] >= '0' && pending[at] <= '9')
    number = (number * 10 + static_cast<uint32_t>(pending[at++] - '0')) & 0xFFFFu;
  if (at == digits) {
    // Without this the next call would meet the same unreadable text and never read a new line,
    // and the loop in element_menu would not end.
    pending.clear();
    return;
  }
  if (negative) number = (0x10000u - number) & 0xFFFFu;
  *value = static_cast<int16_t>(static_cast<uint16_t>(number));
  // What follows the digits stays for the next call: "5x" leaves "x", which gives that call no
  // number and is then dropped.
  pending.erase(0, skip_blanks(pending, at));
}

void number_read_reset() { pending.clear(); }
