// Names as they are printed, control bytes masked.
#include "archiver/common/shown_name.h"

ShownName shown(const char* name, size_t max_len) {
  ShownName s;
  if (max_len > SHOWN_NAME_SIZE - 1) max_len = SHOWN_NAME_SIZE - 1;
  size_t i = 0;
  for (; i < max_len && name[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    s.text[i] = c < 0x20 || c == 0x7F ? '?' : name[i];
  }
  s.text[i] = '\0';
  return s;
}
