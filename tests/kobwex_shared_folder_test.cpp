// Folders every user may write to (sticky, like /tmp): a link another user
// planted there must not lead a run into a folder only the running user can
// reach (the archiver resolves the link itself), and another user's archive
// there, which cannot be renamed over, is refused before any work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/archive_builder.h"
#include "tests/cli_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t OTHER = 65534;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The links of a chain: WORK.WEX, then L1.WEX, L2.WEX...
std::string hop_name(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, i == 0 ? "WORK.WEX" : "L%zu.WEX", i);
  return name;
}

// A symbolic link at link to target, owned by owner.
void link_owned_by(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

// The folders: SHARED (mode 1777 or 0777) holding the links, PRIVATE (0700)
// holding the running user's archive WORK.WEX.
TEST(SharedFolder, AnotherUsersLinkIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  const std::string archive =
      wexfix::stored("NOTES.TXT", "the notes") + wexfix::stored("PLAN.TXT", "plan") +
      wexfix::end_mark();
  const uid_t me = ::geteuid();
  const struct {
    const char* what;
    mode_t shared_mode;
    std::vector<uid_t> owners;  // of the links in SHARED, the first named by the run
    bool dangling;              // the last link leads to a file not yet made
    bool followed;
  } cases[] = {
      {"another user's link in a sticky shared folder", 01777, {OTHER}, false, false},
      {"another user's dangling link there", 01777, {OTHER}, true, false},
      {"the user's own link leading to another user's link", 01777, {me, OTHER}, false, false},
      {"the user's own link", 01777, {me}, false, true},
      {"another user's link in a shared folder without the sticky bit", 0777, {OTHER}, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::ScratchDir dir;
    const std::string shared = dir.file("SHARED");
    const std::string secret = dir.file("PRIVATE");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.shared_mode), 0);
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    if (!c.dangling) dir.write("PRIVATE/WORK.WEX", archive);
    // SHARED/WORK.WEX -> SHARED/L1.WEX -> ... -> PRIVATE/WORK.WEX
    for (size_t i = 0; i < c.owners.size(); ++i) {
      const std::string to = i + 1 < c.owners.size() ? hop_name(i + 1) : secret + "/WORK.WEX";
      link_owned_by(to, shared + "/" + hop_name(i), c.owners[i]);
    }
    const std::set<std::string> before = names_in(secret);
    dir.write("SHARED/NEW.TXT", "new");

    cli::RunResult r = cli::run(KOBWEX_PATH, {"-b", c.dangling ? "U" : "D", "WORK",
                                              c.dangling ? "NEW.TXT" : "PLAN.TXT"},
                                "", shared);
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(dir.read("PRIVATE/WORK.WEX"), archive);
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "\nABORT: Cannot read archive:  WORK.WEX: Permission denied\n");
    EXPECT_EQ(names_in(secret), before);  // nothing made, renamed or removed there
    if (!c.dangling) {
      EXPECT_EQ(dir.read("PRIVATE/WORK.WEX"), archive);
      cli::RunResult l = cli::run(KOBWEX_PATH, {"-b", "L", "WORK"}, "", shared);
      EXPECT_EQ(l.status, 1);
      EXPECT_EQ(l.out.find("NOTES.TXT"), std::string::npos) << l.out;
    }
  }
}

}  // namespace

namespace {

// Another user's archive in a sticky shared folder cannot be renamed over:
// an update or delete by uid 65534 stops before it packs or links anything,
// and leaves no backup it could not remove again beside the archive.
TEST(SharedFolder, AnotherUsersArchiveThereStopsBeforeAnyWork) {
  std::string why;
  const int uid = cli::unprivileged_uid(KOBWEX_PATH, &why);
  if (uid < 0) GTEST_SKIP() << (why.empty() ? "needs root and uid 65534" : why);
  const std::string archive = wexfix::stored("NOTES.TXT", "the notes") + wexfix::end_mark();
  const std::vector<std::vector<std::string>> commands = {{"-b", "U", "WORK", "NEW.TXT"},
                                                          {"-b", "D", "WORK", "NOTES.TXT"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    cli::ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    dir.write("WORK.WEX", archive);
    dir.write("NEW.TXT", "new");
    ASSERT_EQ(::chmod(dir.file("WORK.WEX").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.file("NEW.TXT").c_str(), 0644), 0);
    cli::RunResult r = cli::run(KOBWEX_PATH, args, "", dir.path(), uid);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nABORT: Cannot create new archive:  WORK.WEX: Operation not permitted\n");
    EXPECT_EQ(dir.read("WORK.WEX"), archive);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"NEW.TXT", "WORK.WEX"}));
  }
}

}  // namespace
