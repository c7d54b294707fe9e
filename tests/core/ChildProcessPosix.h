// Child processes for tests that need a second process: one that stops where the test wants it
// until it is told to go on, and one that holds an fcntl lock (Linux only: fork, pipes, fcntl).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace drak::test {

// Runs body in a forked child; body calls Ready() where it wants the parent to act, and goes on
// when the parent calls Go() (or ends). body's result is the child's exit code.
class PausedChild {
 public:
  explicit PausedChild(const std::function<int(PausedChild&)>& body) {
    int ready[2], go[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(go) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      FReady = ready[1];
      FGo = go[0];
      ::_exit(body(*this));
    }
    ::close(ready[1]);
    ::close(go[0]);
    FReady = ready[0];
    FGo = go[1];
  }
  ~PausedChild() { Kill(); }
  PausedChild(const PausedChild&) = delete;
  PausedChild& operator=(const PausedChild&) = delete;

  pid_t Pid() const { return FPid; }

  // In the child: tells the parent and waits until it says go (or is gone).
  void Ready() {
    const char c = '1';
    if (::write(FReady, &c, 1) != 1) return;
    char answer;
    while (::read(FGo, &answer, 1) < 0 && errno == EINTR) {
    }
  }

  // In the parent: true once the child is ready; false when it ended without being so.
  bool WaitReady() {
    char c;
    ssize_t n;
    while ((n = ::read(FReady, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }
  // Lets the child go on.
  void Go() {
    if (FGo >= 0) ::close(FGo);
    FGo = -1;
  }
  // Lets it go on and waits for its end: its exit code, or -1 when it did not exit normally.
  int Finish() {
    Go();
    if (FPid <= 0) return -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends it with SIGKILL, as a crash would, and waits for it.
  void Kill() {
    if (FPid > 0) ::kill(FPid, SIGKILL);
    (void)Finish();
  }

 private:
  pid_t FPid = -1;
  int FReady = -1;
  int FGo = -1;
};

enum class ChildLock {
  Record,               // a classic record lock (how wineserver shows Windows programs' locks)
  OpenFileDescription,  // an F_OFD_SETLK lock
};

// A child that holds a write lock on [start, start + length) of path (length 0: to the end and
// beyond) until it is stopped. Running() is false when it could not take it.
class LockChild {
 public:
  LockChild(const std::string& path, ChildLock kind, off_t start = 0, off_t length = 0)
      : FChild([&](PausedChild& self) {
          const int fd = ::open(path.c_str(), O_RDWR);
          struct flock fl {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = start;
          fl.l_len = length;
          const int cmd = kind == ChildLock::Record ? F_SETLK : F_OFD_SETLK;
          if (fd < 0 || ::fcntl(fd, cmd, &fl) != 0) return 1;
          self.Ready();
          return 0;
        }) {
    FRunning = FChild.WaitReady();
  }

  bool Running() const { return FRunning; }
  pid_t Pid() const { return FChild.Pid(); }
  void Stop() {
    FChild.Finish();
    FRunning = false;
  }
  void Kill() {
    FChild.Kill();
    FRunning = false;
  }

 private:
  PausedChild FChild;
  bool FRunning = false;
};

}  // namespace drak::test
