// The theme format.
#include "color_installer/installer/theme.h"

#include <cstdio>

namespace {

// Turns theme text into a list of changes and the in-memory matrix back into theme text that the
// parser accepts. theme_parse cuts the text into lines, and theme_parse_line puts a Reader over
// each and lets element_line or stack_use_line check the values and fill a ThemeChange. Parsing
// never touches the matrix; only theme_apply does, so a caller that applies after success alone
// leaves the matrix unchanged on a bad theme.
const char* const COLOUR_NAMES[16] = {
    "black",     "blue",       "green",      "cyan",      "red",           "magenta",
    "brown",     "light grey", "dark grey",  "light blue", "light green",  "light cyan",
    "light red", "light magenta", "yellow",  "white",
};

// The element names as the selection menu offers them, by ElementNumber.
const char* const ELEMENT_NAMES[ELEMENT_COUNT + 1] = {
    "",           "Normal file",           "High-lighted file",     "Window border",
    "DIR file(s)", "'Tagged' files",       "Color of window title", "High-lighted lines",
    "Normal lines & Window", "Other Windows", "Command Line",       "Error Msgs",
    "Prompt Msgs", "Telecom Window",
};

constexpr const char* LINE_FORM = "expected N = FG,BG or stack-use = on|off, each with an optional word HHHH";

// A position that moves forward over one line. The reading methods skip blanks first, and a failed
// take or take_word consumes nothing else, so alternatives can be tried one after the other.
struct Reader {
  // Held by reference, so the string has to outlive the Reader.
  const std::string& text;
  size_t at = 0;

  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
  }
  bool done() {
    blanks();
    return at == text.size();
  }
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool take_word(const char* word) {
    blanks();
    size_t n = 0;
    while (word[n] != '\0') ++n;
    // Near the end of the line compare sees fewer than n characters and reports a difference; at
    // never exceeds the size, so it does not throw.
    if (text.compare(at, n, word) != 0) return false;
    size_t end = at + n;
    // The word has to end here: "one" is not taken for "on", while "stack-use=off" needs no blank
    // before the "=".
    if (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '=' && text[end] != '\r')
      return false;
    at = end;
    return true;
  }
  // A decimal number of up to 5 digits; -1 when none stands here.
  long number() {
    blanks();
    size_t start = at;
    long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5)
      value = value * 10 + (text[at++] - '0');
    // A sixth digit makes the number fail instead of being left as a rest: 123456 stops after
    // 12345 and gives -1.
    if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return -1;
    return value;
  }
  // The rest up to the next blank, for messages: cut after TOKEN_SHOWN characters, so
  // that a line of a megabyte makes a message of one line.
  std::string token() {
    constexpr size_t TOKEN_SHOWN = 24;
    blanks();
    size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') ++at;
    if (at - start > TOKEN_SHOWN) return text.substr(start, TOKEN_SHOWN) + "...";
    return text.substr(start, at - start);
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "word HHHH" if it stands here: 0 none, 1 read into *word, -1 malformed (*message set).
int optional_word(Reader* r, uint16_t* word, std::string* message) {
  // *word is not written here, so the default the caller put into it stands.
  if (r->done()) return 0;
  if (!r->take_word("word")) {
    *message = "unexpected " + r->token() + " (" + LINE_FORM + ")";
    return -1;
  }
  std::string digits = r->token();
  unsigned value = 0;
  // An empty token means that "word" was the last thing on the line; a fifth digit would not fit
  // 16 bits.
  bool ok = !digits.empty() && digits.size() <= 4;
  for (char c : digits) {
    if (hex_digit(c) < 0) ok = false;
    value = value * 16 + static_cast<unsigned>(hex_digit(c) < 0 ? 0 : hex_digit(c));
  }
  if (!ok) {
    *message = "word " + digits + " is not 1 to 4 hex digits";
    return -1;
  }
  if (!r->done()) {
    *message = "unexpected " + r->token() + " after the word";
    return -1;
  }
  *word = static_cast<uint16_t>(value);
  return 1;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

bool element_line(Reader* r, long element, ThemeChange* change, std::string* message) {
  if (element < 1 || element > ELEMENT_COUNT) {
    *message = "element " + std::to_string(element) + " is not 1 to 13";
    return false;
  }
  if (!r->take('=')) {
    *message = LINE_FORM;
    return false;
  }
  long colours[2];
  const char* what[2] = {"foreground", "background"};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !r->take(',')) {
      *message = "expected a comma between the foreground and the background";
      return false;
    }
    colours[k] = r->number();
    // A missing number and one with too many digits both arrive as -1; there is no value to show
    // then, so the message quotes the token.
    if (colours[k] < 0 || colours[k] > 15) {
      r->blanks();
      *message = std::string(what[k]) + " " + (colours[k] < 0 ? r->token() : std::to_string(colours[k])) +
                 " is not a colour 0 to 15";
      return false;
    }
  }
  // 14,1 gives 14 + 16 = 0x1E. With both colours at most 15 the sum stays within 0xFF, so the high
  // byte is 0 unless a word supplies it.
  uint16_t low = static_cast<uint16_t>(colours[0] + 16 * colours[1]);
  uint16_t word = low;
  int given = optional_word(r, &word, message);
  if (given < 0) return false;
  // Only the low byte has to agree: for 15,1 the word 7F1F passes, as 0x1F matches, and its high
  // byte is kept.
  if (given == 1 && (word & 0xFF) != low) {
    *message = "word " + hex4(word) + " does not hold the colours " + std::to_string(colours[0]) + "," +
               std::to_string(colours[1]) + " (its low byte would be " + hex4(low).substr(2) + ")";
    return false;
  }
  *change = {static_cast<int>(element), word};
  return true;
}

bool stack_use_line(Reader* r, ThemeChange* change, std::string* message) {
  if (!r->take('=')) {
    *message = LINE_FORM;
    return false;
  }
  bool on;
  if (r->take_word("on")) {
    on = true;
  } else if (r->take_word("off")) {
    on = false;
  } else {
    *message = "stack-use " + r->token() + " is not on or off";
    return false;
  }
  uint16_t word = on ? 1 : 0;
  int given = optional_word(r, &word, message);
  if (given < 0) return false;
  // Any nonzero word agrees with on, so "on word 0002" passes and stores 2.
  if (given == 1 && (word != 0) != on) {
    *message = "word " + hex4(word) + (on ? " is 0, which is off" : " is not 0, which is on");
    return false;
  }
  *change = {THEME_STACK_USE, word};
  return true;
}

}  // namespace

// The mask keeps the index within the 16 names: 17 gives "blue".
const char* colour_name(int colour) { return COLOUR_NAMES[colour & 15]; }

bool theme_parse_line(const std::string& line, ThemeChange* change, std::string* message) {
  // Without a "#" find returns npos, and substr then takes the whole line.
  const std::string text = line.substr(0, line.find('#'));
  Reader r{text};
  // Set before any return, because theme_parse tells a blank line from a change by it.
  change->element = -1;
  if (r.done()) return true;
  if (r.take_word("stack-use")) return stack_use_line(&r, change, message);
  long element = r.number();
  if (element < 0) {
    *message = LINE_FORM;
    return false;
  }
  return element_line(&r, element, change, message);
}

bool theme_parse(const std::string& text, std::vector<ThemeChange>* changes, ThemeError* error) {
  changes->clear();
  // Index 0 is the stack-use line, as THEME_STACK_USE is 0, so one array catches duplicates of
  // both kinds.
  bool seen[ELEMENT_COUNT + 1] = {};
  size_t start = 0;
  // Blank and comment lines are counted too, so that an error names the line's place in the text.
  // After an error, *changes still holds the lines before it.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ThemeChange change;
    std::string message;
    if (!theme_parse_line(text.substr(start, end - start), &change, &message)) {
      *error = {number, message};
      return false;
    }
    if (change.element >= 0) {
      if (seen[change.element]) {
        *error = {number, change.element == THEME_STACK_USE
                              ? std::string("stack-use given twice")
                              : "element " + std::to_string(change.element) + " given twice"};
        return false;
      }
      seen[change.element] = true;
      changes->push_back(change);
    }
    start = end + 1;
  }
  return true;
}

void theme_apply(const std::vector<ThemeChange>& changes) {
  for (const ThemeChange& c : changes) {
    if (c.element == THEME_STACK_USE) {
      set_stack_use(c.word);
    } else {
      set_element_word(c.element, c.word);
    }
  }
}

std::string theme_show(const std::string& file, int32_t position) {
  std::string out = "# KOBCOLOR colours of " + file + ", block at " + std::to_string(position) + "\n";
  out += "# element = foreground,background word  (kobcolor --load reads this back)\n";
  for (int element = 1; element <= ELEMENT_COUNT; ++element) {
    uint16_t word = element_attribute(element);
    // The colours come from the low byte alone; for C49F they are 15 and 9, and only the word
    // column carries C4.
    int fg = word & 15, bg = (word >> 4) & 15;
    char line[160];
    // The padding blanks are skipped on reading and the names after "#" are cut off, so neither
    // affects the values read back.
    std::snprintf(line, sizeof line, "%2d = %2d,%-2d word %s  # %s: %s on %s\n", element, fg, bg,
                  hex4(word).c_str(), ELEMENT_NAMES[element], colour_name(fg), colour_name(bg));
    out += line;
  }
  out += std::string("stack-use = ") + (stack_use() ? "on " : "off") + " word " + hex4(stack_use()) + "\n";
  return out;
}
