// Builds small WEX archives byte by byte for the end-to-end tests: entry
// headers (29 bytes, 25 for code 1), their data, the end mark.
#pragma once

#include <cstdint>
#include <string>

namespace wexfix {

// CRC-16 bit by bit (polynomial 0x8005 reflected, initial 0), apart from the
// program's table so that a wrong table shows.
inline uint16_t crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

inline std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

inline std::string hex(const char* text) {  // "0A 5D 1F" -> bytes
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == ' ') { ++p; continue; }
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

constexpr uint16_t DATE = ((2021 - 1980) << 9) | (6 << 5) | 15;  // 15 June 2021
constexpr uint16_t TIME = (13 << 11) | (45 << 5) | (30 / 2);     // 13:45:30

struct Entry {
  unsigned char stowage = 2;
  std::string name;
  std::string data;          // the stored form, as it lies in the archive
  uint16_t crc = 0;
  int64_t file_length = -1;  // -1: data's length
  int64_t stored_size = -1;  // -1: data's length
  uint16_t date = DATE;
  uint16_t time = TIME;
};

// The header: marker, code, the 13-byte name field (0-padded), sizes, stamp, crc.
inline std::string header(const Entry& e) {
  std::string name = e.name.substr(0, 13);
  name.resize(13, '\0');
  const int64_t stored = e.stored_size < 0 ? static_cast<int64_t>(e.data.size()) : e.stored_size;
  const int64_t length = e.file_length < 0 ? static_cast<int64_t>(e.data.size()) : e.file_length;
  std::string h = "\x1A";
  h.push_back(static_cast<char>(e.stowage));
  h += name + le32(static_cast<uint32_t>(stored)) + le16(e.date) + le16(e.time) + le16(e.crc);
  if (e.stowage != 1) h += le32(static_cast<uint32_t>(length));
  return h;
}

inline std::string entry(const Entry& e) { return header(e) + e.data; }

inline std::string end_mark() { return std::string("\x1A\0", 2); }

// An entry holding content unchanged (code 2, or 1 for the short header).
inline std::string stored(const std::string& name, const std::string& content,
                          unsigned char stowage = 2) {
  Entry e;
  e.stowage = stowage;
  e.name = name;
  e.data = content;
  e.crc = crc16(content);
  return entry(e);
}

// An entry whose stored form is given; crc and length are those of content.
inline std::string coded(unsigned char stowage, const std::string& name, const std::string& data,
                         const std::string& content) {
  Entry e;
  e.stowage = stowage;
  e.name = name;
  e.data = data;
  e.crc = crc16(content);
  e.file_length = static_cast<int64_t>(content.size());
  return entry(e);
}

}  // namespace wexfix
