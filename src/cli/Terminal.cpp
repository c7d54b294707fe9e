// The parts of the terminal layer that are the same on every system: reading a secret from a
// file descriptor.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/Terminal.h"
#include "core/Errors.h"

namespace drak::cli {

namespace {

// The longest password read from a file or descriptor, its line break not counted.
constexpr std::size_t kMaxSecretSize = 4096;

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
    // A password is a line; a source that gives more (a wrong file, /dev/zero) is refused
    // before it fills the memory.
    if (text.size() > kMaxSecretSize + 2)
      throw EInOutError("In " + what + " staat geen wachtwoord: het is langer dan " +
                        std::to_string(kMaxSecretSize) + " bytes.");
  }
  text = StripOneLineBreak(std::move(text));
  if (text.size() > kMaxSecretSize)
    throw EInOutError("In " + what + " staat geen wachtwoord: het is langer dan " +
                      std::to_string(kMaxSecretSize) + " bytes.");
  return text;
}

}  // namespace drak::cli
