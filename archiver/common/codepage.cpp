// DOS code pages and UTF-8, both ways.
#include "archiver/common/codepage.h"

#include <cstring>

#include "archiver/common/codepage_tables.h"

namespace {

// Converts names between DOS bytes and UTF-8 through one shared page pointer, which
// select_code_page moves and both directions read. Going out, a byte from 80h on indexes the
// page's 128 characters and put_utf8 encodes what it finds. Coming in, next_utf8 decodes strictly,
// then byte_of searches the same table backwards, or composed_byte looks up a base with its
// combining mark. A selection holds for the whole process, so the same bytes read differently
// after a change.
struct CodePage {
  int number;
  const char32_t* chars;
  const Composition* composed;
  int composed_count;
};

const CodePage PAGES[] = {
    {437, CODE_PAGE_437, COMPOSED_437, COMPOSED_437_COUNT},
    {850, CODE_PAGE_850, COMPOSED_850, COMPOSED_850_COUNT},
    {866, CODE_PAGE_866, COMPOSED_866, COMPOSED_866_COUNT},
};

// Points into PAGES from the start and is never null, so both conversions work before the first
// selection.
const CodePage* page = &PAGES[0];

// Writes at most three bytes, so c must be below 10000h. U+00E9 gives C0h | 3 = C3h, then 80h |
// 29h = A9h.
void put_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character at s[*i] (moved past it), or -1 when the bytes there are no
// well-formed UTF-8 (overlong forms and surrogates included).
long next_utf8(const std::string& s, size_t* i) {
  const unsigned char b = static_cast<unsigned char>(s[*i]);
  int extra;
  char32_t c;
  if (b < 0x80) {
    ++*i;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    c = b & 0x07;
  } else {
    return -1;
  }
  // The last continuation byte lies at *i + extra and must be inside the string: a lone C3h gives
  // 0 + 1 >= 1 and is refused. *i has not moved on any refusal.
  if (*i + static_cast<size_t>(extra) >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[*i + static_cast<size_t>(k)]);
    if ((t & 0xC0) != 0x80) return -1;
    c = (c << 6) | (t & 0x3F);
  }
  // Indexed by the count of continuation bytes: the least character that needs that length. E0 80
  // AF decodes to 2Fh, below 800h, and so is overlong.
  static constexpr char32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
  if (c < LOWEST[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *i += static_cast<size_t>(extra) + 1;
  return static_cast<long>(c);
}

int byte_of(char32_t c) {
  for (int b = 0; b < 128; ++b) {
    if (page->chars[b] == c) return 0x80 + b;
  }
  return -1;
}

int composed_byte(char32_t base, char32_t mark) {
  for (int k = 0; k < page->composed_count; ++k) {
    if (page->composed[k].base == base && page->composed[k].mark == mark) return page->composed[k].byte;
  }
  return -1;
}

bool is_combining(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

}  // namespace

bool select_code_page(const char* number) {
  for (const CodePage& p : PAGES) {
    // The whole decimal text has to match, so "0437" selects nothing.
    if (std::strcmp(number, std::to_string(p.number).c_str()) == 0) {
      page = &p;
      return true;
    }
  }
  return false;
}

int selected_code_page() { return page->number; }

std::string dos_to_utf8(const std::string& dos) {
  std::string out;
  for (const char ch : dos) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      put_utf8(page->chars[b - 0x80], &out);
    }
  }
  return out;
}

HostSpelling utf8_to_dos(const std::string& host, std::string* dos, std::string* offender) {
  // Built aside and handed over only at the end: a refusal leaves *dos as it was.
  std::string out;
  size_t i = 0;
  while (i < host.size()) {
    const size_t start = i;
    const long c = next_utf8(host, &i);
    if (c < 0) {
      if (offender != nullptr) *offender = host.substr(start, 1);
      return HostSpelling::not_utf8;
    }
    if (c < 0x80) {
      // An ASCII letter may carry an accent: "e" and U+0301 are one character.
      size_t j = i;
      // Looks ahead with a copy of the position. When no mark follows, i stays put and the next
      // turn reads that character itself; malformed bytes there are likewise reported by that
      // turn.
      const long mark = j < host.size() ? next_utf8(host, &j) : -1;
      if (mark >= 0 && is_combining(static_cast<char32_t>(mark))) {
        const int b = composed_byte(static_cast<char32_t>(c), static_cast<char32_t>(mark));
        if (b < 0) {
          if (offender != nullptr) *offender = host.substr(start, j - start);
          return HostSpelling::not_in_page;
        }
        out.push_back(static_cast<char>(b));
        i = j;
        continue;
      }
      out.push_back(static_cast<char>(c));
      continue;
    }
    int b = byte_of(static_cast<char32_t>(c));
    size_t j = i;
    const long mark = j < host.size() ? next_utf8(host, &j) : -1;
    if (mark >= 0 && is_combining(static_cast<char32_t>(mark))) {
      // The pair's result replaces the byte found for the base alone, even when that one was
      // valid, so an accent is never silently dropped. Moving i past the mark also puts both
      // characters into the offender.
      b = composed_byte(static_cast<char32_t>(c), static_cast<char32_t>(mark));
      i = j;
    }
    if (b < 0) {
      if (offender != nullptr) *offender = host.substr(start, i - start);
      return HostSpelling::not_in_page;
    }
    out.push_back(static_cast<char>(b));
  }
  *dos = out;
  return HostSpelling::ok;
}

std::string spelling_refusal(HostSpelling why, const std::string& offender) {
  if (why == HostSpelling::not_utf8) return "not UTF-8 text";
  return "the character '" + offender + "' is not in code page " + std::to_string(page->number);
}
