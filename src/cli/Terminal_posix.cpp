// The terminal and the process around the command line on POSIX: signals, termios, descriptors.
#include "cli/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "core/Errors.h"

namespace drak::cli {

namespace {

std::atomic<int> gInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnInterrupt(int signo) { gInterrupt.store(signo); }

// Puts the terminal's echo back however the reading ends.
class ScopedNoEcho {
 public:
  explicit ScopedNoEcho(int fd) : FFd(fd) {
    if (tcgetattr(fd, &FOld) != 0) return;
    termios quiet = FOld;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    FActive = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~ScopedNoEcho() {
    if (FActive) tcsetattr(FFd, TCSAFLUSH, &FOld);
  }
  ScopedNoEcho(const ScopedNoEcho&) = delete;
  ScopedNoEcho& operator=(const ScopedNoEcho&) = delete;

 private:
  int FFd;
  termios FOld{};
  bool FActive = false;
};

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // File and pipe calls go on after the handler; the reading of a typed line waits in poll,
  // which the signal always interrupts.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  // A signal ignored on entry stays ignored (started in the background, or under nohup).
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signo, &sa, nullptr);
  }
  // A log reader that went away (a closed pipe) must not end a run halfway: the run goes on
  // and its log lines go nowhere.
  std::signal(SIGPIPE, SIG_IGN);
}

int InterruptSignal() { return gInterrupt.load(); }

void DieOfSignal(int signo) {
  std::signal(signo, SIG_DFL);
  std::raise(signo);
  std::_Exit(128 + signo);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible is left to do with a closed log
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool hidden) {
  WriteAll(STDERR_FILENO, prompt);
  std::optional<ScopedNoEcho> noEcho;
  if (hidden) noEcho.emplace(STDIN_FILENO);
  std::string line;
  for (;;) {
    if (InterruptSignal()) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int pr = poll(&p, 1, -1);
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) break;
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  noEcho.reset();
  WriteAll(STDERR_FILENO, "\n");
  return std::nullopt;
}

std::string ReadSecretFromFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw EInOutError("Het wachtwoordbestand " + path + " kan niet worden geopend (" +
                      DescribePathError(errno, path) + ")");
  struct Close {
    int fd;
    ~Close() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    WriteAll(STDERR_FILENO, "drak-cli: waarschuwing: het wachtwoordbestand " + path +
                                " is leesbaar voor anderen (chmod 600 " + path + ")\n");
  return ReadSecretFromFd(fd, "het bestand " + path);
}

}  // namespace drak::cli
