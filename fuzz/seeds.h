// The seed corpus, made with the engine itself: sample files that make each
// method win, an archive holding them all (built by the U command's code), the
// stored data of each of its entries as decoder inputs, and a plain-crunched
// (stowage 5) stream. Used by fuzz/make_seeds.cpp and by the replay test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archiver/format/header.h"
#include "archiver/frontend/lifecycle.h"
#include "archiver/frontend/operations.h"
#include "archiver/common/run_state.h"
#include "archiver/packing/crunch.h"
#include "archiver/packing/reference/crunch_reference.h"

namespace fuzzseeds {

// Harness name -> seed inputs.
using Corpus = std::map<std::string, std::vector<std::string>>;

// Some 24 KB of words in no order: crunched, it runs well past the point
// where the string table is full (about 6 KB of crunched data).
inline std::string long_story() {
  static const char* const WORDS[] = {"the", "meeting", "notes", "of", "a", "long", "day", "at",
                                      "work", "we", "spoke", "about", "plans", "for", "next",
                                      "year", "and", "the", "budget", "was", "cut", "again",
                                      "by", "ten", "per", "cent", "so", "nobody", "smiled"};
  std::string story;
  unsigned x = 2024;
  while (story.size() < 24 * 1024) {
    x = x * 1103515245u + 12345u;
    story += WORDS[(x >> 16) % (sizeof WORDS / sizeof WORDS[0])];
    story += (x >> 8) % 11 == 0 ? ".\n" : " ";
  }
  return story;
}

// Sample files: empty, tiny, long runs, text, a 0x90 run, noise, a squeezable
// alphabet, a long text. Between them every written stowage (2, 3, 4, 6) wins
// at least once.
inline std::vector<std::pair<std::string, std::string>> samples() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The quick brown fox jumps over the lazy dog. ";
  std::string noise;
  unsigned x = 12345;
  for (int i = 0; i < 500; ++i) noise.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  std::string skewed;
  for (int i = 0; i < 2000; ++i) skewed.push_back("aaaaaaaabbbbccde"[(x = x * 1103515245u + 12345u) >> 28]);
  return {
      {"EMPTY.TXT", ""},
      {"HELLO.TXT", "hello"},
      {"RUN300.BIN", std::string(300, 'A')},
      {"RUN1000.BIN", std::string(1000, 'A')},
      {"FLAGS.BIN", std::string(20, '\x90') + "x" + std::string(300, '\x90')},
      {"TEXT.TXT", text},
      {"NOISE.BIN", noise},
      {"SKEWED.TXT", skewed},
      {"STORY.TXT", long_story()},
  };
}

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Builds the corpus in dir, which becomes the current directory meanwhile;
// the engine's messages go to standard output.
inline Corpus make_corpus(const std::string& dir) {
  Corpus corpus;
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::snprintf(archive_name, sizeof archive_name, "SEED.WEX");
  std::snprintf(backup_name, sizeof backup_name, "SEED.BAK");
  std::remove("SEED.WEX");
  for (const auto& [name, bytes] : samples()) {
    write_all(name, bytes);
    corpus["round_trip"].push_back(bytes);
    std::snprintf(file_name, sizeof file_name, "%s", name.c_str());
    update_archive(file_name);
  }
  const std::string archive = read_all("SEED.WEX");
  for (const char* h : {"header_list", "test_walk", "extract_all"}) corpus[h].push_back(archive);
  // The rewriting harnesses: a first byte that picks the command and its
  // name or pattern, then the archive.
  for (const char pick : {'\x00', '\x01', '\x82', '\x83'}) corpus["update_over"].push_back(pick + archive);
  corpus["update_over"].push_back(std::string(1, '\x02'));
  for (const char pick : {'\x00', '\x01', '\x03', '\x04'}) corpus["delete_over"].push_back(pick + archive);
  // File names of every kind: case twins, a DOS separator, control bytes, a
  // long name, names in folders.
  const std::string names = std::string("notes.txt\0Sub/deep/File.TXT\0MIXED.txt\0mixed.TXT\0") +
                            "a\\b.txt\0\x01\x7f\xe9t\xe9.txt\0long name with spaces.text\0" +
                            "NOEXT\0.hidden\0x.y.z\0Sub/SUB/two.txt";
  corpus["names_walk"] = {'\x00' + names, '\x01' + names};
  // Command lines and answers (arguments split at 0 bytes, answers after the first newline).
  using namespace std::string_literals;
  corpus["command_line"] = {
      "L\0FUZZ.WEX\n"s,
      "T\0FUZZ\n"s,
      "X\0FUZZ.WEX\0*.*\nN\n"s,
      "A\0FUZZ.WEX\0NOTES.TXT\nY\nOUT\nQ\n"s,
      "U\0FUZZ\0NOTES.TXT\0NOTES.TXT\nY\nL\nQ\n"s,
      "D\0FUZZ.WEX\0NOTES.TXT\nY\nT\n"s,
      "Z\0FUZZ.WEX\0NOTES.TXT\n"s,
      "\nFUZZ\n?\nL\nT\nX\n*.*\n\nD\nNONE.TXT\nQ\n"s,
      "l\tFUZZ.WEX\n"s,
      "--help\n"s,
  };

  // Each entry's checksum and stored data, as the decoder harnesses take them.
  File* f = file_open_read("SEED.WEX");
  ArchiveHeader h;
  while (read_header(&h, f) == 1) {
    std::string data(static_cast<size_t>(h.stored_size), '\0');
    file_read(f, data.data(), data.size());
    const std::string input = le16(h.crc) + data;
    if (current_stowage == STOWAGE_PACKED) corpus["runlength"].push_back(input);
    if (current_stowage == STOWAGE_SQUEEZED) corpus["unsqueeze"].push_back(input);
    if (current_stowage == STOWAGE_CRUNCHED) corpus["uncrunch"].push_back(input);
  }
  file_close(f);

  // Stowage 5: the texts crunched without run-length packing.
  for (const auto& [name, bytes] : samples()) {
    if (name != "TEXT.TXT" && name != "STORY.TXT") continue;
    File* out = file_create("PLAIN.CRN");
    crunch_start();
    for (unsigned char c : bytes) crunch_put(c, out);
    crunch_finish(out);
    file_close(out);
    unsigned v = 0;
    for (unsigned char c : bytes) {  // the same checksum the archive holds for the text
      v ^= c;
      for (int i = 0; i < 8; ++i) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    }
    corpus["uncrunch_plain"].push_back(le16(v) + read_all("PLAIN.CRN"));
  }
  std::filesystem::current_path(back);
  return corpus;
}

}  // namespace fuzzseeds
