// A child process that holds an fcntl lock on a file until it is told to go, for tests that
// need a lock of another process (Linux only: fork and fcntl).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace drak::test {

enum class ChildLock {
  Record,               // a classic record lock (how wineserver shows Windows programs' locks)
  OpenFileDescription,  // an F_OFD_SETLK lock
};

class LockChild {
 public:
  // Starts the child and waits until it holds a write lock on [start, start + length) of path
  // (length 0: to the end and beyond). Running() is false when it could not.
  LockChild(const std::string& path, ChildLock kind, off_t start = 0, off_t length = 0) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = start;
      fl.l_len = length;
      const int cmd = kind == ChildLock::Record ? F_SETLK : F_OFD_SETLK;
      const char ok = fd >= 0 && ::fcntl(fd, cmd, &fl) == 0 ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      while (::read(go[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    FGo = go[1];
    char ok = '0';
    if (::read(ready[0], &ok, 1) == 1 && ok == '1') FRunning = true;
    ::close(ready[0]);
  }
  ~LockChild() { Stop(); }
  LockChild(const LockChild&) = delete;
  LockChild& operator=(const LockChild&) = delete;

  bool Running() const { return FRunning; }
  pid_t Pid() const { return FPid; }

  // Ends the child normally (its locks go with it).
  void Stop() { End(false); }
  // Ends it with SIGKILL, as a crash would.
  void Kill() { End(true); }

 private:
  void End(bool kill) {
    if (FPid <= 0) return;
    if (kill) ::kill(FPid, SIGKILL);
    if (FGo >= 0) ::close(FGo);
    FGo = -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    FRunning = false;
  }

  pid_t FPid = -1;
  int FGo = -1;
  bool FRunning = false;
};

}  // namespace drak::test
