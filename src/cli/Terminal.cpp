// The parts of the terminal layer that are the same on every system: reading a secret from a
// file descriptor.
#include <unistd.h>

#include <cerrno>

#include "cli/Terminal.h"
#include "core/Errors.h"

namespace drak::cli {

namespace {

std::string StripOneLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

}  // namespace

std::string ReadSecretFromFd(int fd, const std::string& what) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      if (InterruptSignal()) throw EAbort();
      continue;
    }
    if (n < 0)
      throw EInOutError("Het wachtwoord kan niet worden gelezen uit " + what + " (" +
                        DescribeErrno(errno) + ")");
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return StripOneLineBreak(std::move(text));
}

}  // namespace drak::cli
