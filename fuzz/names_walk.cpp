// Fuzz target: the folder walk and the name handling over file names of any
// bytes. The input after its first byte is a list of paths (split at 0 bytes,
// components at '/'), made as files and folders under IN/ in the work folder;
// the first byte picks how they are given to U: the folder IN walked, or every
// file named on its own. The archive made must test clean whatever the names,
// and every entry extracted (X into OUT\) must land inside OUT.
#include "fuzz/harness.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

constexpr size_t MOST_PATHS = 12;
constexpr size_t MOST_PARTS = 4;

// Makes the files of the input under IN; returns their paths as given to U.
std::vector<std::string> make_tree(const uint8_t* data, size_t size) {
  std::vector<std::string> made;
  ::mkdir("IN", 0755);
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= all.size() && made.size() < MOST_PATHS) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    std::string path = "IN";
    size_t parts = 0;
    bool sound = true;
    for (size_t at = start; at <= end && sound;) {
      size_t slash = all.find('/', at);
      if (slash == std::string::npos || slash > end) slash = end;
      const std::string part = all.substr(at, slash - at);
      at = slash + 1;
      if (part.empty()) continue;
      sound = part != "." && part != ".." && part.size() <= 255 && ++parts <= MOST_PARTS;
      if (!sound) break;
      if (slash < end) {
        path += "/" + part;
        ::mkdir(path.c_str(), 0755);
      } else {
        path += "/" + part;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd >= 0) {
          const ssize_t w = ::write(fd, path.data(), path.size());
          (void)w;
          ::close(fd);
          made.push_back(path);
        }
      }
    }
    start = end + 1;
  }
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool walk = (data[0] & 1) == 0;
  fuzzkit::name_archive();
  fuzzkit::guarded([&] {
    std::vector<std::string> made = make_tree(data + 1, size - 1);
    if (walk) made = {"IN"};
    if (made.empty()) return;
    if (fuzzkit::stopped([&] { update_archive(made); })) return;
    if (fuzzkit::size_of("FUZZ.WEX") < 0) return;
    run_failed = false;
    fuzzkit::check(!fuzzkit::stopped([] { test_archive(); }) && !run_failed,
                   "an archive made from any names does not test clean");
    use_output_directory = true;
    std::snprintf(output_directory, sizeof output_directory, "OUT\\");
    ::mkdir("OUT", 0755);
    static char pattern[] = "*.*";
    fuzzkit::stopped([] { extract_files(false, pattern); });
    std::set<std::string> left = fuzzkit::work_names();
    left.erase("OUT");
    fuzzkit::check(left == std::set<std::string>{"FUZZ.WEX", "IN"}, "an entry extracted outside OUT");
  });
  return 0;
}
