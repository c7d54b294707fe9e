// The shell, the environment, processes and file times for the tests on Linux.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "TempDir.h"

namespace drak::test {

// Wraps POSIX calls so that tests can alter their environment and file times, get the id of an
// ended child and run shell commands through a pipe. SetModifiedTime throws when it fails, while
// RunCommand returns -1.
void SetEnvironmentValue(const std::string& name, const std::string* value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

void SetModifiedTime(const std::string& path, std::chrono::system_clock::time_point time) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Division truncates towards zero, so a time before 1970 can leave a negative remainder, which
  // utimensat does not accept. Half a second before 1970 gives 0 s and -500000000 ns, which
  // becomes -1 s and 500000000 ns.
  if (t.tv_nsec < 0) {
    t.tv_sec -= 1;
    t.tv_nsec += 1000000000;
  }
  const timespec times[2] = {t, t};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + path + ": " + std::strerror(errno));
}

long GoneProcessId() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flushing of stdio buffers copied from the test process.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace drak::test
