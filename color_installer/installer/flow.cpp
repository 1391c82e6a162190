// The installer flow.
#include "color_installer/installer/flow.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "color_installer/installer/abort.h"
#include "color_installer/installer/marker_search.h"
#include "color_installer/installer/matrix.h"
#include "color_installer/installer/menus.h"
#include "color_installer/platform/console.h"
#include "color_installer/platform/environment.h"
#include "color_installer/screen/video.h"

std::string candidate_path;
TargetFile target_file;

namespace {

constexpr size_t MARKER_CARRY = sizeof MATRIX_MARKER - 1;

// The block as the search read it, to tell before X whether the file still holds it.
ColorMatrix searched_block = {};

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

// Whether folder + name opens for reading, as it stands or with parts of the name in
// another case (folder is empty or ends in '/'); *candidate is the path that opened, else
// folder + name. *error keeps the first failure that is more than a missing file.
bool try_candidate(const std::string& folder, const std::string& name, std::string* candidate, int* error) {
  *candidate = folder + name;
  if (candidate->size() > PATH_LIMIT) return false;
  int why = 0;
  if (file_readable(*candidate, &why)) return true;
  if (why == ENOENT) {
    std::string found = path_any_case(folder, name);
    if (found != *candidate && found.size() <= PATH_LIMIT && file_readable(found, &why)) {
      *candidate = found;
      return true;
    }
  }
  if (*error == ENOENT && why != ENOENT && why != ENOTDIR) *error = why;
  return false;
}

// Reads the block at a marker's position into the copy, leaving the file there; false when
// less than a whole block follows (saving it would lengthen the file) or the block reaches
// past SEARCH_LIMIT.
bool block_at(int64_t position) {
  ColorMatrix block = {};
  if (position + MATRIX_BYTES > SEARCH_LIMIT || !target_seek(&target_file, position) ||
      target_read(&target_file, block.bytes, MATRIX_BYTES) != MATRIX_BYTES ||
      !target_seek(&target_file, position))
    return false;
  color_matrix = block;
  searched_block = block;
  matrix_position = static_cast<int32_t>(position);
  return true;
}

}  // namespace

bool locate_target(const std::string& name, std::string* path, int* error) {
  int first_error = ENOENT;
  if (!error) error = &first_error;
  *error = ENOENT;
  if (try_candidate("", name, path, error)) return true;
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
    std::string folder = value.substr(at, end - at);
    if (folder.empty() || folder.back() != '/') folder += '/';
    at = end < value.size() ? end + 1 : end;
    if (try_candidate(folder, name, path, error)) return true;
  }
  *path = name;
  return false;
}

bool find_matrix(std::string* why, bool progress) {
  // Each chunk is read behind the last MARKER_CARRY bytes of the one before, so a marker
  // that straddles two chunks is seen whole in the buffer and no byte is read twice.
  int64_t total = 0;
  size_t carry = 0;
  std::string unused;
  if (!why) why = &unused;
  why->clear();
  if (!target_seek(&target_file, 0)) return false;
  for (;;) {
    if (console_interrupted()) abort_with(console_interrupt_reason());
    size_t want = static_cast<size_t>(std::min<int64_t>(SEARCH_CHUNK, SEARCH_LIMIT - total));
    if (want == 0) {
      uint8_t beyond;
      if (target_read(&target_file, &beyond, 1) == 1) *why = "file too large to search past 2 GiB";
      return false;
    }
    size_t n = target_read(&target_file, search_buffer + carry, want);
    if (n == 0) {
      if (target_file.error != 0) *why = system_reason(target_file.error);
      return false;
    }
    int64_t buffer_start = total - static_cast<int64_t>(carry);  // file position of buffer[0]
    total += static_cast<int64_t>(n);
    size_t length = carry + n;
    bool progress_shown = false;
    for (size_t at = 0;; ++at) {
      at = marker_find(search_buffer, length, at);
      // A marker begun in the last chunk is confirmed before this chunk's progress line,
      // as a look at the file behind that chunk's end would confirm it.
      if (progress && !progress_shown && (at == MARKER_NONE || at >= carry)) {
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

bool block_unchanged() {
  ColorMatrix now = {};
  return target_still_at(&target_file, candidate_path) && target_seek(&target_file, matrix_position) &&
         target_read(&target_file, now.bytes, MATRIX_BYTES) == MATRIX_BYTES &&
         std::memcmp(now.bytes, searched_block.bytes, MATRIX_BYTES) == 0;
}

bool write_block() {
  return target_seek(&target_file, matrix_position) &&
         target_write(&target_file, color_matrix.bytes, MATRIX_BYTES);
}

std::string write_failure() {
  return target_file.error != 0 ? "Unable to write to file: " + system_reason(target_file.error)
                                : std::string("Unable to write to file");
}

void save_and_exit() {
  if (console_interrupted()) abort_with(console_interrupt_reason());
  screen_reset();
  if (!block_unchanged()) abort_with("KOB file changed since the search, nothing written");
  if (!write_block()) abort_with(write_failure());
  console_write("\nWriting changes to file...");
  if (!target_close(&target_file)) abort_with("Unable to write to file");
}

void quit_without_saving() { target_close(&target_file); }

bool open_target(bool writable, std::string* problem) {
  int error = ENOENT;
  if (!locate_target(target_name, &candidate_path, &error)) {
    *problem = "Cannot find or open file " + shown_name(target_name) + ": " + system_reason(error);
    return false;
  }
  if (!target_open(&target_file, candidate_path, writable)) {
    *problem = "Cannot find or open file " + shown_name(candidate_path) + ": " + system_reason(target_file.error);
    return false;
  }
  return true;
}

void installer_main(int argc, char** argv) {
  if (argc > 1) target_name = argv[1];
  std::string problem;
  if (!console_start(&problem)) abort_with(problem);
  screen_reset();
  banner();
  if (target_name.size() > NAME_LIMIT) abort_with("File name longer than 255 characters");
  if (!open_target(true, &problem)) abort_with(problem);
  if (candidate_path != target_name) console_write("\n\nUsing " + shown_name(candidate_path));
  console_write("\n\nSearching for KOB's color matrix...");
  if (!find_matrix(&problem))
    abort_with(problem.empty() ? "Cannot find KOB color matrix" : "Cannot find KOB color matrix: " + problem);
  monitor_choice();
  if (option_loop() == OptionChoice::save) {
    save_and_exit();
  } else {
    quit_without_saving();
  }
  program_end(0);
}
