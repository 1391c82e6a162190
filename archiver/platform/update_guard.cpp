// Undoing an interrupted update. Everything the undo needs is kept in fixed
// buffers before the update changes anything, and the undo makes only
// async-signal-safe calls (lstat, unlink, rename, write), so the signal
// handlers run it directly.
#include "archiver/platform/update_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archiver/platform/lock.h"
#include "archiver/platform/names.h"
#include "archiver/platform/signals.h"

namespace {

enum Step : int { IDLE, ARMED, BACKUP_MADE, NEW_ARCHIVE, COMMITTED };

volatile sig_atomic_t step = IDLE;
bool had_backup = false;
FileId backup_id;
FileId created_id;
char archive_path[HOST_PATH_SIZE];
char backup_path[HOST_PATH_SIZE];
char archive_shown[HOST_PATH_SIZE];
char backup_shown[HOST_PATH_SIZE];

constexpr int GUARDED[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof GUARDED / sizeof GUARDED[0]];
bool installed[sizeof GUARDED / sizeof GUARDED[0]];

void say(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  while (n > 0) {
    ssize_t w = ::write(2, s, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void copy_in(char* to, const char* from) {
  std::snprintf(to, HOST_PATH_SIZE, "%s", from);
}

void on_signal(int sig) {
  const int saved = errno;
  say("\nABORT: Interrupted \n");  // the line ended before what follows
  if (step == ARMED) {
    say(archive_shown);
    say(" is unchanged.\n");
  } else if (step == COMMITTED) {
    say("The new archive ");
    say(archive_shown);
    say(" is complete.\n");
  }
  guard_undo();
  end_by_signal(sig);
  errno = saved;
}

sigset_t guarded_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : GUARDED) sigaddset(&s, sig);
  return s;
}

}  // namespace

void guard_arm(const char* archive_host, const char* backup_host, const char* archive_label,
               const char* backup_label) {
  copy_in(archive_path, archive_host);
  copy_in(backup_path, backup_host);
  copy_in(archive_shown, archive_label);
  copy_in(backup_shown, backup_label);
  had_backup = false;
  step = ARMED;
  ignore_size_limit_signal();
  for (size_t i = 0; i < sizeof GUARDED / sizeof GUARDED[0]; ++i) {
    installed[i] = false;
    struct sigaction now;
    if (::sigaction(GUARDED[i], nullptr, &now) != 0) continue;
    // A signal ignored by whoever started us stays ignored.
    if (now.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sa.sa_mask = guarded_set();  // one undo at a time
    if (::sigaction(GUARDED[i], &sa, &previous[i]) == 0) installed[i] = true;
  }
}

void guard_hold() {
  sigset_t s = guarded_set();
  ::sigprocmask(SIG_BLOCK, &s, nullptr);
}

void guard_release() {
  sigset_t s = guarded_set();
  ::sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

void guard_backup_made(const FileId& backup) {
  backup_id = backup;
  had_backup = true;
  step = BACKUP_MADE;
}

void guard_new_archive(const FileId& created) {
  created_id = created;
  step = NEW_ARCHIVE;
}

void guard_committed() { step = COMMITTED; }

void guard_disarm() {
  guard_hold();
  step = IDLE;
  for (size_t i = 0; i < sizeof GUARDED / sizeof GUARDED[0]; ++i) {
    if (installed[i]) ::sigaction(GUARDED[i], &previous[i], nullptr);
    installed[i] = false;
  }
  archive_unlock();
  guard_release();
}

void guard_undo() {
  const int at = step;
  step = IDLE;
  if (at == IDLE) return;
  if (at == NEW_ARCHIVE) host_remove_if(archive_path, created_id);
  if (at == NEW_ARCHIVE || at == BACKUP_MADE) {
    if (!had_backup) {
      say("The incomplete new archive ");
      say(archive_shown);
      say(" is removed.\n");
    } else if (host_rename_noreplace(backup_path, archive_path)) {
      say("The previous archive is back as ");
      say(archive_shown);
      say(", unchanged.\n");
    } else {
      say("The previous archive is kept as ");
      say(backup_shown);
      say(".\n");
    }
  }
  archive_unlock();
}
