// This process and child processes on Linux and other POSIX systems.
#include "platform/File.h"
#include "platform/PosixInternal.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

// Answers questions about processes, cores and open files, and runs a child program while
// capturing its standard output. RunChild spawns the child with a pipe as its output, lets Collect
// read that pipe, then reaps the child and turns its wait status into flags of the ChildResult.
// Collect sets timedOut and tooLarge in that same result, and these decide whether RunChild kills
// the child. The returned Status tells of a failure to start; how the child ended stands in the
// result.
extern char** environ;

namespace drak::platform {

using namespace posix;

// ---- Processes -----------------------------------------------------------------------------

long ProcessId() { return static_cast<long>(::getpid()); }

// Counts the cores this process may be scheduled on, which can be fewer than the machine has;
// never returns 0.
unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// 0 stands for no limit and also for a limit that could not be read.
std::size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool ProcessExists(long pid) {
  // Zero and negative ids would address process groups in kill, and a larger one would not survive
  // the cast.
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 delivers nothing and only checks; EPERM still means that the process is there.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& without) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    bool keep = true;
    // The '=' must follow directly: the name PATH drops "PATH=/bin" but keeps "PATHS=x".
    for (const auto& name : without)
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=')
        keep = false;
    if (keep) env.push_back(entry);
  }
  return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; the null at the end is what
// posix_spawn stops at.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (auto& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Collects output until its end, the limit or the deadline.
void Collect(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline,
             ChildResult& result) {
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      return;
    }
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;  // the deadline check above ends the wait
    if (pr < 0) return;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // end of output (or an error: the way the child ends decides)
    result.output.append(buf, static_cast<std::size_t>(n));
    // Exactly `limit` bytes are still fine: with a limit of 100, the 101st byte sets tooLarge and
    // is cut off.
    if (result.output.size() > limit) {
      result.output.resize(limit);
      result.tooLarge = true;
      return;
    }
  }
}

}  // namespace

Status RunChild(const ChildRequest& request, ChildResult& result) {
  result = ChildResult{};
  if (request.argv.empty()) return Status(EINVAL);
  int pipeFds[2];
  // Close-on-exec keeps both ends out of the spawned program; the copy that dup2 makes as
  // descriptor 1 lacks the flag and stays open. The parent closes its own write end after the
  // spawn, or Collect would never see the end of output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return LastError();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with no signal blocked or ignored, whatever this process has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = ChildEnvironment(request.withoutVariables);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    return Status(rc);
  }

  Collect(pipeFds[0], request.outputLimit, std::chrono::steady_clock::now() + request.timeLimit,
          result);
  ::close(pipeFds[0]);
  if (result.timedOut || result.tooLarge) ::kill(pid, SIGKILL);
  // After the end of its output the child exits on its own; after a kill it is gone at once.
  int status = 0;
  // Waiting for the exit gets a time limit of its own, so with 10 seconds a call can take about
  // 20.
  const auto reapDeadline = std::chrono::steady_clock::now() + request.timeLimit;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() > reapDeadline) {
      // It closed its output but does not end: that is a hang too.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      return {};
    }
    ::usleep(1000);
  }
  // A child killed here ended by a signal too, but must not be reported as crashed.
  if (result.timedOut || result.tooLarge) return {};
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.crashed = true;
  }
  return {};
}

}  // namespace drak::platform
