// The terminal and the process around the command line, on Windows: console control events,
// the console's own input and output in UTF-16, and C runtime file descriptors.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "cli/Terminal.h"
#include "core/Errors.h"
#include "platform/Platform.h"

namespace drak::cli {

namespace {

std::atomic<int> gInterrupt{0};
// The console's output code page before ours, put back when the process ends; 0: none set.
std::atomic<UINT> gOutputCodePage{0};

void RestoreOutputCodePage() {
  if (const UINT cp = gOutputCodePage.exchange(0)) SetConsoleOutputCP(cp);
}

// How long a closed console window, a logoff or a shutdown waits for the run to clean up: the
// system ends the process as soon as the handler returns, and on its own after 5 seconds.
constexpr DWORD kCloseGrace = 4500;

// Runs on a thread of its own that the system starts for the event. Ctrl+C and Ctrl+Break only
// note the wish to stop; a second one gets the default handling, which ends the process. For a
// closed window, a logoff or a shutdown the process ends when this handler returns, so it
// notes the wish and then waits: the run stops at its next pump, removes what it made and
// leaves main(), which ends the process with this thread in it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signo = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signo = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
#ifdef SIGBREAK
      signo = SIGBREAK;
#else
      signo = SIGINT;
#endif
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signo = SIGTERM;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  const bool first = gInterrupt.compare_exchange_strong(none, signo);
  if (signo == SIGTERM) {
    Sleep(kCloseGrace);
    return TRUE;
  }
  return first ? TRUE : FALSE;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Puts the console's echo back however the reading ends.
class ScopedNoEcho {
 public:
  explicit ScopedNoEcho(HANDLE console) : FConsole(console) {
    if (!GetConsoleMode(console, &FOld)) return;
    FActive = SetConsoleMode(console, FOld & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~ScopedNoEcho() {
    if (FActive) SetConsoleMode(FConsole, FOld);
  }
  ScopedNoEcho(const ScopedNoEcho&) = delete;
  ScopedNoEcho& operator=(const ScopedNoEcho&) = delete;
  bool Active() const { return FActive; }

 private:
  HANDLE FConsole;
  DWORD FOld = 0;
  bool FActive = false;
};

// One line typed on the console, without its line break; nullopt at Ctrl+Z, Ctrl+C or a
// failed read.
std::optional<std::string> ReadConsoleLine(HANDLE console) {
  std::wstring line;
  for (;;) {
    if (InterruptSignal()) return std::nullopt;
    wchar_t c = 0;
    DWORD n = 0;
    if (!ReadConsoleW(console, &c, 1, &n, nullptr)) return std::nullopt;
    // Ctrl+C ends the read with nothing; the event handler has noted it by now or soon.
    if (n == 0) {
      Sleep(50);
      if (InterruptSignal()) return std::nullopt;
      continue;
    }
    if (c == L'\n') break;
    if (c == L'\r') continue;
    if (c == 0x1A && line.empty()) return std::nullopt;  // Ctrl+Z: the end of input
    line += c;
  }
  return platform::Utf16ToUtf8(line);
}

// One line read byte by byte from a file or pipe on standard input.
std::optional<std::string> ReadPlainLine() {
  std::string line;
  for (;;) {
    if (InterruptSignal()) return std::nullopt;
    char c;
    const int n = _read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
}

}  // namespace

void InstallInterruptHandlers() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // Bytes written past the console (printf to standard output) are UTF-8, as on POSIX. The
  // console outlives this program: its code page is put back at the end.
  if (const UINT old = GetConsoleOutputCP();
      old != 0 && old != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    gOutputCodePage = old;
    std::atexit(RestoreOutputCodePage);
  }
  // The progress line redraws itself with "\r" and the erase-line sequence.
  const HANDLE err = HandleOf(2);
  DWORD mode = 0;
  if (IsConsole(err) && GetConsoleMode(err, &mode))
    SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int InterruptSignal() { return gInterrupt.load(); }

void DieOfSignal(int signo) {
  // What a console program ended by Ctrl+C reports to its caller.
  (void)signo;
  std::fflush(nullptr);
  RestoreOutputCodePage();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool IsTerminal(int fd) { return IsConsole(HandleOf(fd)); }

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(fd), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void WriteAll(int fd, const std::string& text) {
  const HANDLE h = HandleOf(fd);
  if (IsConsole(h)) {
    // The console shows UTF-16; bytes would pass through its code page.
    const std::wstring wide = platform::Utf8ToUtf16(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD n = 0;
      if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(wide.size() - done), &n,
                         nullptr) ||
          n == 0)
        return;
      done += n;
    }
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible is left to do with a closed log
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> ReadTerminalLine(const std::string& prompt, bool hidden) {
  WriteAll(2, prompt);
  const HANDLE in = HandleOf(0);
  std::optional<std::string> line;
  if (IsConsole(in)) {
    std::optional<ScopedNoEcho> noEcho;
    if (hidden) noEcho.emplace(in);
    line = ReadConsoleLine(in);
    // Without echo the console does not move to the next line either.
    if (line && noEcho && noEcho->Active()) WriteAll(2, "\n");
  } else {
    line = ReadPlainLine();
  }
  if (!line) WriteAll(2, "\n");
  return line;
}

std::string ReadSecretFromFile(const std::string& path) {
  // Who may read the file is a matter of its access list on Windows; there is no mode to warn
  // about as on POSIX.
  const int fd = _wopen(platform::Utf8ToUtf16(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // The error texts are those of the system's error numbers, which the C library keeps beside
  // its errno.
  if (fd < 0)
    throw EInOutError("Het wachtwoordbestand " + path + " kan niet worden geopend (" +
                      DescribePathError(static_cast<int>(_doserrno), path) + ")");
  struct Close {
    int fd;
    ~Close() { _close(fd); }
  } closer{fd};
  return ReadSecretFromFd(fd, "het bestand " + path);
}

}  // namespace drak::cli
