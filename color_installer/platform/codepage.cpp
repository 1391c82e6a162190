// Code page 437 to UTF-8 and back.
#include "color_installer/platform/codepage.h"

namespace {

// Translates between screen-font codes and UTF-8 through one table indexed by the code. Going out,
// cp437_glyph gives the table's entry or, in ASCII mode, a likeness chosen mostly from that
// entry's code point. Coming in, cp437_from_utf8 cuts the text into sequences with next_code_point
// and searches the table for the same bytes. A changed entry therefore affects both directions.
const char* const GLYPHS[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// Decodes one UTF-8 sequence at text[*at]; gives -1 for a malformed one (one byte skipped).
long next_code_point(std::string_view text, size_t* at) {
  unsigned char lead = static_cast<unsigned char>(text[(*at)++]);
  if (lead < 0x80) return lead;
  // The number of continuation bytes, read from the lead byte: E2h gives 2. A stray continuation
  // byte, 80h to BFh, gives -1.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead >= 0xF8) return -1;
  // Keeps the payload bits of the lead byte. For E2h 94h 82h the mask is 0Fh, and the value grows
  // from 2 to 94h to 2502h.
  long value = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (*at >= text.size()) return -1;
    unsigned char next = static_cast<unsigned char>(text[*at]);
    // The byte that breaks the sequence is not consumed, so the next call starts on it and a good
    // character there is kept.
    if ((next & 0xC0) != 0x80) return -1;
    value = value << 6 | (next & 0x3F);
    ++*at;
  }
  return value;
}

bool ascii_mode = false;

// The ASCII likeness of a screen character, by the shape of its glyph.
char ascii_likeness(int code) {
  if (code >= 0x20 && code < 0x7f) return static_cast<char>(code);
  if (code == 0 || code == 255) return ' ';
  std::string_view glyph = GLYPHS[code];
  size_t at = 0;
  long cp = next_code_point(glyph, &at);
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp == 0x2500) return '-';
  if (cp == 0x2550) return '=';
  // Has to follow the tests for straight lines, whose code points lie in this same range.
  if (cp >= 0x2500 && cp <= 0x257f) return '+';                              // corners, joints
  if ((cp >= 0x2580 && cp <= 0x2593) || cp == 0x25a0 || cp == 0x25ac) return '#';  // blocks, shades
  switch (cp) {
    case 0x25c4: case 0x2190: return '<';
    case 0x25ba: case 0x2192: return '>';
    case 0x25b2: case 0x2191: return '^';
    case 0x25bc: case 0x2193: return 'v';
    case 0x2022: case 0x263c: return '*';
    case 0x00b7: case 0x2219: return '.';
    case 0x00b0: case 0x25cb: return 'o';
    default: return '?';
  }
}

// One NUL-ended ASCII character per screen character.
struct AsciiTable {
  char text[256][2];
  AsciiTable() {
    for (int c = 0; c < 256; ++c) {
      text[c][0] = ascii_likeness(c);
      text[c][1] = '\0';
    }
  }
};

}  // namespace

const char* cp437_glyph(uint8_t code) {
  if (!ascii_mode) return GLYPHS[code];
  // Built on the first call in ASCII mode and kept, so the pointers handed out stay valid after
  // the call.
  static const AsciiTable table;
  return table.text[code];
}

void cp437_ascii_glyphs(bool on) { ascii_mode = on; }

std::string cp437_from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    size_t start = at;
    long cp = next_code_point(utf8, &at);
    // Control characters pass through too, so a line feed stays 10 for the teletype instead of
    // being looked up as a glyph.
    if (cp >= 0 && cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char code = '?';
    std::string_view seq = utf8.substr(start, at - start);
    // A malformed sequence has cp -1, skips the search and stays "?". Codes 32 to 126 are passed
    // over because ASCII was dealt with above.
    for (int c = 1; c < 255 && cp >= 0; ++c) {
      if ((c < 32 || c >= 127) && seq == GLYPHS[c]) {
        code = static_cast<char>(c);
        break;
      }
    }
    out.push_back(code);
  }
  return out;
}

// Works on an int, so negative key codes such as KEY_END come back unchanged.
int upcase_letter(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
