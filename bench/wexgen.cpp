// bench_wexgen: writes a WEX archive of stored entries (stowage 2) straight
// from real files, for the benchmark's large and many-entry archives. It is
// written independently of the archiver, so that the archiver's own test of
// the result checks both.
//
//   bench_wexgen OUT.WEX < LIST
//
// Each line of LIST is NAME<TAB>PATH, or NAME<TAB>PATH<TAB>OFFSET<TAB>LENGTH for
// a slice of the file. NAME is the entry name as stored (at most 12 characters;
// the caller gives DOS names). Entries are written in the order given, each
// with the file's modification time as its DOS date and time, then the end mark.
// Exit status 0, or 1 with a message on any failure (the output is then removed).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int NAME_FIELD = 13;
constexpr int64_t MAX_ARCHIVE = 2147483647;

uint16_t crc_table[256];

// Reflected CRC-16, polynomial 0x8005 (0xA001 reversed), initial value 0.
void crc_table_make() {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    crc_table[i] = static_cast<uint16_t>(v);
  }
}

void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// DOS packed date and time of a file's modification time (local time).
void dos_stamp(time_t t, unsigned* date, unsigned* tim) {
  tm lt{};
  localtime_r(&t, &lt);
  int year = lt.tm_year + 1900;
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  *date = static_cast<unsigned>(((year - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  *tim = static_cast<unsigned>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
}

[[noreturn]] void fail(const std::string& out_path, const std::string& why) {
  std::cerr << "bench_wexgen: " << why << "\n";
  std::remove(out_path.c_str());
  std::exit(1);
}

struct Entry {
  std::string name;
  std::string path;
  int64_t offset = 0;
  int64_t length = -1;  // -1: to the end of the file
};

bool parse_line(const std::string& line, Entry* e) {
  std::vector<std::string> fields;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, '\t')) fields.push_back(field);
  if (fields.size() != 2 && fields.size() != 4) return false;
  e->name = fields[0];
  e->path = fields[1];
  if (fields.size() == 4) {
    e->offset = std::stoll(fields[2]);
    e->length = std::stoll(fields[3]);
  }
  return !e->name.empty() && e->name.size() < NAME_FIELD && e->offset >= 0;
}

// Writes one entry: header with a zero crc first, data, then the header again
// with the crc, once the data has been read.
void write_entry(FILE* out, const std::string& out_path, const Entry& e, int64_t* total) {
  FILE* in = std::fopen(e.path.c_str(), "rb");
  if (in == nullptr) fail(out_path, "cannot open " + e.path);
  struct stat st {};
  if (fstat(fileno(in), &st) != 0) fail(out_path, "cannot stat " + e.path);
  int64_t length = e.length < 0 ? st.st_size - e.offset : e.length;
  if (e.offset + length > st.st_size || length < 0) fail(out_path, "slice beyond the end of " + e.path);
  *total += 29 + length;
  if (*total + 2 > MAX_ARCHIVE) fail(out_path, "archive would pass 2,147,483,647 bytes");
  if (std::fseek(in, static_cast<long>(e.offset), SEEK_SET) != 0) fail(out_path, "cannot seek " + e.path);

  unsigned date = 0;
  unsigned tim = 0;
  dos_stamp(st.st_mtime, &date, &tim);
  unsigned char header[29] = {};
  header[0] = 0x1A;
  header[1] = 2;
  std::memcpy(header + 2, e.name.data(), e.name.size());
  put32(header + 15, static_cast<uint32_t>(length));
  put16(header + 19, date);
  put16(header + 21, tim);
  put32(header + 25, static_cast<uint32_t>(length));
  const long header_at = std::ftell(out);
  if (std::fwrite(header, 1, sizeof header, out) != sizeof header) fail(out_path, "write failed");

  static unsigned char buf[1 << 16];
  uint16_t crc = 0;
  int64_t left = length;
  while (left > 0) {
    const size_t want = left < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
    const size_t got = std::fread(buf, 1, want, in);
    if (got != want) fail(out_path, "short read from " + e.path);
    for (size_t i = 0; i < got; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ crc_table[(crc ^ buf[i]) & 0xFF]);
    if (std::fwrite(buf, 1, got, out) != got) fail(out_path, "write failed");
    left -= static_cast<int64_t>(got);
  }
  std::fclose(in);
  put16(header + 23, crc);
  const long end = std::ftell(out);
  if (std::fseek(out, header_at + 23, SEEK_SET) != 0 || std::fwrite(header + 23, 1, 2, out) != 2 ||
      std::fseek(out, end, SEEK_SET) != 0)
    fail(out_path, "write failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_wexgen OUT.WEX < LIST\n";
    return 1;
  }
  const std::string out_path = argv[1];
  crc_table_make();
  FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr) fail(out_path, "cannot create " + out_path);
  std::string line;
  int64_t total = 0;
  long count = 0;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Entry e;
    if (!parse_line(line, &e)) fail(out_path, "bad list line: " + line);
    write_entry(out, out_path, e, &total);
    ++count;
  }
  const unsigned char end_mark[2] = {0x1A, 0x00};
  if (std::fwrite(end_mark, 1, 2, out) != 2 || std::fclose(out) != 0) fail(out_path, "write failed");
  std::cout << out_path << ": " << count << " entries, " << total + 2 << " bytes\n";
  return 0;
}
