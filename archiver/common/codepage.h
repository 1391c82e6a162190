// Entry names hold DOS bytes; bytes 80h to FFh are characters of a DOS code
// page (437 unless another is selected). On the host the same names are
// UTF-8: shown so, and spelt so in the file system.
#pragma once

#include <string>

// Selects the code page by its number ("437", "850", "866"); false (and
// nothing changed) for any other.
bool select_code_page(const char* number);
int selected_code_page();

// The UTF-8 spelling of DOS name bytes: 00h-7Fh stay, 80h-FFh become their
// code page characters.
std::string dos_to_utf8(const std::string& dos);

enum class HostSpelling {
  ok,
  not_utf8,      // bytes that are no UTF-8
  not_in_page,   // a character the code page lacks
};

// The DOS bytes of a UTF-8 host name: ASCII stays, every other character is
// its code page byte, a letter followed by a combining accent taken as the
// one accented letter. Anything else is refused, with the offending
// character (its UTF-8 bytes) in *offender.
HostSpelling utf8_to_dos(const std::string& host, std::string* dos, std::string* offender = nullptr);

// Why utf8_to_dos refused a name: "the character 'X' is not in code page
// 437" or "not UTF-8 text".
std::string spelling_refusal(HostSpelling why, const std::string& offender);
