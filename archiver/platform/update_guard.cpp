// Undoing an interrupted update. Everything the undo needs is kept in fixed
// buffers before the update changes anything, and the undo makes only
// async-signal-safe calls (lstat, unlink, rename, link, write), so the signal
// handlers run it directly. Until the new archive is complete the archive's
// name holds the previous archive (or nothing, for a new one); the undo then
// only removes what the run made.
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

enum Step : int { IDLE, ARMED, NEW_ARCHIVE, BACKUP_LINKED, BACKUP_MOVED, COMMITTED };

volatile sig_atomic_t step = IDLE;
bool had_old = false;
FileId old_id;
FileId created_id;
char hidden_path[HOST_PATH_SIZE];  // the new archive's hidden name, or ""
const ArchiveNames* names = nullptr;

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
    say(names->shown);
    say(" is unchanged.\n");
  } else if (step == COMMITTED) {
    say("The new archive ");
    say(names->shown);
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

void guard_arm(const ArchiveNames& archive) {
  names = &archive;
  had_old = false;
  hidden_path[0] = '\0';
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

void guard_new_archive(const FileId& created, const char* hidden, bool old_kept) {
  created_id = created;
  copy_in(hidden_path, hidden);
  had_old = old_kept;
  step = NEW_ARCHIVE;
}

void guard_new_named(const char* hidden) { copy_in(hidden_path, hidden); }

void guard_backup_linked(const FileId& old) {
  old_id = old;
  step = BACKUP_LINKED;
}

void guard_backup_moved(const FileId& old) {
  old_id = old;
  step = BACKUP_MOVED;
}

void guard_committed() {
  hidden_path[0] = '\0';  // now the archive's own name
  step = COMMITTED;
}

void guard_disarm() {
  guard_hold();
  step = IDLE;
  for (size_t i = 0; i < sizeof GUARDED / sizeof GUARDED[0]; ++i) {
    if (installed[i]) ::sigaction(GUARDED[i], &previous[i], nullptr);
    installed[i] = false;
  }
  backup_unlock();
  guard_release();
}

void guard_undo() {
  const int at = step;
  step = IDLE;
  if (at == IDLE) return;
  if (hidden_path[0] != '\0') host_remove_if(hidden_path, created_id);
  if (at == NEW_ARCHIVE && !had_old) {
    say("The incomplete new archive ");
    say(names->shown);
    say(" is removed.\n");
  } else if (at == NEW_ARCHIVE || at == BACKUP_LINKED) {
    // The archive's name never left the previous archive.
    if (at == BACKUP_LINKED) host_remove_if(names->backup_host, old_id);
    say(names->shown);
    say(" is unchanged.\n");
  } else if (at == BACKUP_MOVED) {
    struct stat st;
    const bool ours = ::lstat(names->backup_host, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<uint64_t>(st.st_dev) == old_id.device &&
                      static_cast<uint64_t>(st.st_ino) == old_id.inode;
    if (ours && host_rename_noreplace(names->backup_host, names->host)) {
      say("The previous archive is back as ");
      say(names->shown);
      say(", unchanged.\n");
    } else {
      say("The previous archive is kept as ");
      say(names->backup_shown);
      say(".\n");
    }
  } else if (at == COMMITTED && had_old) {
    host_remove_if(names->backup_host, old_id);  // the update's last step, finished
  }
  backup_unlock();
}
