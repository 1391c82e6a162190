// The installer flow.
#include "color_installer/installer/flow.h"

#include <cstdint>
#include <cstring>

#include "color_installer/installer/abort.h"
#include "color_installer/installer/matrix.h"
#include "color_installer/installer/menus.h"
#include "color_installer/platform/console.h"
#include "color_installer/platform/environment.h"
#include "color_installer/screen/video.h"

std::string candidate_path;
TargetFile target_file;

namespace {

constexpr size_t MARKER_CARRY = sizeof MATRIX_MARKER - 1;
constexpr size_t MARKER_NONE = SIZE_MAX;

uint8_t search_buffer[MARKER_CARRY + SEARCH_CHUNK];

void banner() {
  console_write(
      "\n╓────────────────────────────────────────────────────────────────╖"
      "\n║  KOBCOLOR: color installer for the KOB file-management shell   ║"
      "\n║  Version 1.21   01/15/86                                       ║"
      "\n║  Installs color choices for KOB versions 0.86 or higher.       ║"
      "\n╙────────────────────────────────────────────────────────────────╜"
      "\n\n   Color is installed by selecting KOB element, and then"
      "\n   selecting appropriate foreground/background colors."
      "\n\n   Syntax:  KOBCOLOR [KOB_filename] "
      "\n   where KOB_filename is optional.  Defaults to KOB.EXE.");
}

bool try_candidate(const std::string& candidate) {
  return candidate.size() <= PATH_LIMIT && file_readable(candidate);
}

// Reads the marker's four bytes at position, stopping at the first difference.
bool marker_at(int64_t position) {
  if (!target_seek(&target_file, position)) return false;
  for (uint8_t expected : MATRIX_MARKER)
    if (target_get(&target_file) != expected) return false;
  return true;
}

// The first place at or after from where the whole marker stands in the bytes, or
// MARKER_NONE. Places are tested a stretch of 64 at a time, every place of a stretch alike
// and without a branch (so the time does not depend on the bytes); only a stretch with a
// hit is looked at again.
size_t marker_find(const uint8_t* bytes, size_t length, size_t from) {
  constexpr size_t STRETCH = 64;
  const size_t places = length >= sizeof MATRIX_MARKER ? length - sizeof MATRIX_MARKER + 1 : 0;
  for (size_t start = from; start < places; start += STRETCH) {
    size_t end = start + STRETCH < places ? start + STRETCH : places;
    unsigned hits = 0;
    for (size_t i = start; i < end; ++i)
      hits |= static_cast<unsigned>(bytes[i] == MATRIX_MARKER[0]) & (bytes[i + 1] == MATRIX_MARKER[1]) &
              (bytes[i + 2] == MATRIX_MARKER[2]) & (bytes[i + 3] == MATRIX_MARKER[3]);
    if (!hits) continue;
    for (size_t i = start; i < end; ++i)
      if (std::memcmp(bytes + i, MATRIX_MARKER, sizeof MATRIX_MARKER) == 0) return i;
  }
  return MARKER_NONE;
}

// Reads the block at a marker's position into the copy, leaving the file there; false when
// less than a whole block follows (saving it would lengthen the file).
bool block_at(int64_t position) {
  ColorMatrix block = {};
  if (!target_seek(&target_file, position) ||
      target_read(&target_file, block.bytes, MATRIX_BYTES) != MATRIX_BYTES ||
      !target_seek(&target_file, position))
    return false;
  color_matrix = block;
  matrix_position = static_cast<int32_t>(position);
  return true;
}

}  // namespace

bool locate_target(const std::string& name, std::string* path) {
  *path = name;
  if (try_candidate(name)) return true;
  std::string value;
  int length = env_value("PATH", &value, PATH_LIMIT + 1);
  if (length > static_cast<int>(PATH_LIMIT)) {
    size_t last = value.rfind(':');  // the element cut by the limit is not tried
    value.resize(last == std::string::npos ? 0 : last + 1);
  }
  size_t at = 0;
  while (at < value.size()) {
    size_t end = value.find(':', at);
    if (end == std::string::npos) end = value.size();
    std::string candidate = value.substr(at, end - at);
    if (candidate.empty() || candidate.back() != '/') candidate += '/';
    at = end < value.size() ? end + 1 : end;
    candidate += name;
    if (try_candidate(candidate)) {
      *path = candidate;
      return true;
    }
  }
  *path = name;
  return false;
}

bool find_matrix() {
  // Each chunk is read behind the last MARKER_CARRY bytes of the one before, so a marker
  // that straddles two chunks is seen whole in the buffer and no byte is read twice.
  int64_t total = 0;
  size_t carry = 0;
  if (!target_seek(&target_file, 0)) return false;
  for (;;) {
    if (console_interrupted()) abort_with(console_interrupt_reason());
    size_t n = target_read(&target_file, search_buffer + carry, SEARCH_CHUNK);
    if (n == 0 || total + static_cast<int64_t>(n) > INT32_MAX) return false;
    int64_t buffer_start = total - static_cast<int64_t>(carry);  // file position of buffer[0]
    total += static_cast<int64_t>(n);
    size_t length = carry + n;
    bool progress_shown = false;
    for (size_t at = 0;; ++at) {
      at = marker_find(search_buffer, length, at);
      // A marker begun in the last chunk is confirmed before this chunk's progress line,
      // as a look at the file behind that chunk's end would confirm it.
      if (!progress_shown && (at == MARKER_NONE || at >= carry)) {
        console_write("\n " + std::to_string(total) + " bytes read so far ... ");
        console_update();
        progress_shown = true;
      }
      if (at == MARKER_NONE) break;
      if (block_at(buffer_start + static_cast<int64_t>(at))) return true;
      if (!target_seek(&target_file, total)) return false;
    }
    carry = length < MARKER_CARRY ? length : MARKER_CARRY;
    std::memmove(search_buffer, search_buffer + length - carry, carry);
  }
}

void save_and_exit() {
  if (console_interrupted()) abort_with(console_interrupt_reason());
  screen_reset();
  if (!target_still_at(&target_file, candidate_path) ||
      target_size(&target_file) < static_cast<int64_t>(matrix_position) + MATRIX_BYTES ||
      !marker_at(matrix_position))
    abort_with("KOB file changed since the search, nothing written");
  if (!target_seek(&target_file, matrix_position) ||
      !target_write(&target_file, color_matrix.bytes, MATRIX_BYTES))
    abort_with("Unable to write to file");
  console_write("\nWriting changes to file...");
  if (!target_close(&target_file)) abort_with("Unable to write to file");
}

void quit_without_saving() { target_close(&target_file); }

void installer_main(int argc, char** argv) {
  if (argc > 1) target_name = argv[1];
  std::string problem;
  if (!console_start(&problem)) abort_with(problem);
  screen_reset();
  banner();
  if (target_name.size() > NAME_LIMIT) abort_with("File name longer than 255 characters");
  if (!locate_target(target_name, &candidate_path) || !target_open(&target_file, candidate_path))
    abort_with("Cannot find or open file");
  console_write("\n\nSearching for KOB's color matrix...");
  if (!find_matrix()) abort_with("Cannot find KOB color matrix");
  monitor_choice();
  if (option_loop() == OptionChoice::save) {
    save_and_exit();
  } else {
    quit_without_saving();
  }
  program_end(0);
}
