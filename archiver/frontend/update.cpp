// The U and Z commands: one file added to the archive, or put in place of the
// entry of its name, the archive rewritten through the update protocol.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archiver/format/header.h"
#include "archiver/common/fatal.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/packing/pack.h"
#include "archiver/platform/names.h"

namespace {

constexpr int64_t LARGEST_SIZE = 2147483647;  // sizes and positions are signed 32-bit
constexpr int64_t FULL_HEADER_SIZE = 2 + HEADER_RECORD_SIZE;
constexpr int64_t END_MARK_SIZE = 2;


void seek_or_fail(File* f, int64_t offset, int whence) {
  if (!file_seek(f, offset, whence)) stop_archive_write_fail();
}

}  // namespace

void add_file(char* name) {
  if (std::strlen(name) >= static_cast<size_t>(NAME_FIELD_SIZE)) {
    std::printf("Name too long for an archive entry (at most %d characters): %s\n",
                NAME_FIELD_SIZE - 1, name);
    return;
  }
  File* source = dos_open_read(name);  // a directory is refused here too
  if (source == nullptr) {
    std::printf("Cannot read file: %s\n", name);
    return;
  }
  // Read while it is being written, the new archive would chase its own end.
  if (same_open_file(source, archive_file)) {
    std::printf("Cannot add the archive to itself: %s\n", name);
    file_close(source);
    return;
  }
  // The packer empties its temporary file before it reads the source.
  if (dos_names_open_file(CRUNCH_TEMP_NAME, source)) {
    std::printf("Cannot add the temporary file: %s\n", name);
    file_close(source);
    return;
  }
  const int64_t length = file_size(source);
  if (length < 0 || length > LARGEST_SIZE) {
    std::printf("File too large for an archive (over 2,147,483,647 bytes): %s\n", name);
    file_close(source);
    return;
  }

  ArchiveHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.name, name, std::strlen(name) + 1);
  get_file_stamp(name, &h.date, &h.time);

  bool exists = false;
  int64_t old_position = 0;
  if (old_archive_file != nullptr) {
    ArchiveHeader old;
    old_position = file_tell(old_archive_file);
    while (read_header(&old, old_archive_file)) {
      const int cmp = std::strcmp(old.name, h.name);
      if (cmp == 0) exists = true;
      if (cmp >= 0) break;
      write_header(old, archive_file);
      copy_through(old_archive_file, archive_file, old.stored_size);
      old_position = file_tell(old_archive_file);
    }
    // The new entry is stored at most as large as the file (storing wins
    // ties), and the old entries still to come take at most what is left of
    // the old archive.
    const int64_t rest = file_size(old_archive_file) - old_position;
    if (file_tell(archive_file) + FULL_HEADER_SIZE + length + rest + END_MARK_SIZE > LARGEST_SIZE) {
      std::printf("Archive would pass 2,147,483,647 bytes, file not added: %s\n", name);
      seek_or_fail(old_archive_file, old_position, SEEK_SET);
      file_close(source);
      return;
    }
    if (exists) {
      std::printf("Updating existing file: %s  ", name);
      seek_or_fail(old_archive_file, old.stored_size, SEEK_CUR);
    } else {
      std::printf("Adding new file: %s  ", name);
      seek_or_fail(old_archive_file, old_position, SEEK_SET);
    }
  } else {
    if (file_tell(archive_file) + FULL_HEADER_SIZE + length + END_MARK_SIZE > LARGEST_SIZE) {
      std::printf("Archive would pass 2,147,483,647 bytes, file not added: %s\n", name);
      file_close(source);
      return;
    }
    std::printf("Adding new file: %s  ", name);
  }

  const int64_t header_position = file_tell(archive_file);
  current_stowage = STOWAGE_CRUNCHED;
  write_header(h, archive_file);  // provisional: stored_size, crc and file_length 0
  pack_entry(source, archive_file, &h);
  seek_or_fail(archive_file, header_position, SEEK_SET);
  write_header(h, archive_file);
  seek_or_fail(archive_file, h.stored_size, SEEK_CUR);
  file_close(source);
}

void update_archive(char* name) {
  open_archive(true);
  add_file(name);
  if (old_archive_file != nullptr) {
    ArchiveHeader h;
    while (read_header(&h, old_archive_file)) {
      write_header(h, archive_file);
      copy_through(old_archive_file, archive_file, h.stored_size);
    }
  }
  ArchiveHeader end;
  std::memset(&end, 0, sizeof end);
  current_stowage = STOWAGE_END;
  write_header(end, archive_file);
  close_archive(true);
}
