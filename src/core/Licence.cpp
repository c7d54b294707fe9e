// Reading the licence numbers of an installation from its product database. libmdb runs in
// the helper program drak-mdb-reader, in a child process with a time limit, because it
// crashes on some damaged files (a zero-length page map is dereferenced as a null pointer)
// and can loop forever in mdb_open; a crash or a hang then ends the child, not this program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/Tools.h"
#include "core/tools/MdbReaderProtocol.h"

extern char** environ;

namespace drak {

namespace {

constexpr const char* kTable = "INSTELLINGENPAKKET";
constexpr const char* kColumn = "LicentieNummer";
constexpr const char* kHelperName = "drak-mdb-reader";
constexpr auto kTimeLimit = std::chrono::milliseconds(10000);
// A little more than the values themselves: the length prefixes and the end line.
constexpr std::size_t kMaxOutput = mdbreader::kMaxOutput + 1024 * 1024;

bool IsExecutable(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The helper: DRAK_MDB_READER when set (tests), else beside the running program, else where
// the build put it.
std::string HelperPath() {
  if (const char* env = std::getenv("DRAK_MDB_READER"); env && *env) return env;
  const std::string self = platform::ModuleFileName();
  if (!self.empty()) {
    const std::string beside =
        std::filesystem::path(self).parent_path().string() + platform::PathDelim + kHelperName;
    if (IsExecutable(beside)) return beside;
  }
#ifdef DRAK_MDB_READER_BUILD_PATH
  if (IsExecutable(DRAK_MDB_READER_BUILD_PATH)) return DRAK_MDB_READER_BUILD_PATH;
#endif
  return {};
}

// How long the reader may take: DRAK_MDB_READER_TIME_LIMIT_MS when set (tests), else 10 s.
std::chrono::milliseconds TimeLimit() {
  if (const char* env = std::getenv("DRAK_MDB_READER_TIME_LIMIT_MS"); env && *env) {
    char* end = nullptr;
    const long ms = std::strtol(env, &end, 10);
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kTimeLimit;
}

// The environment for the child: ours without the variables that change what libmdb opens
// or how it converts text.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("MDBPATH=", 0) == 0 || entry.rfind("MDBICONV=", 0) == 0 ||
        entry.rfind("MDBOPTS=", 0) == 0 || entry.rfind("MDB_JET3_CHARSET=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  return env;
}

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

struct ChildResult {
  bool timedOut = false;
  bool tooLarge = false;
  int status = 0;
  std::string output;
};

ChildResult RunHelper(const std::string& helper, const std::string& database) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    Fail("De database " + database + " kan niet worden gelezen: " + std::strerror(errno) + ".");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // libmdb writes its complaints to stderr; they are not ours to show.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStrings = {helper, database, kTable, kColumn};
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envStrings = ChildEnvironment();
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    Fail("Het hulpprogramma " + helper + " om de database " + database +
         " te lezen kan niet worden gestart: " + std::strerror(rc) + ".");
  }

  ChildResult result;
  const auto limit = TimeLimit();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    const int pr = poll(&p, 1, static_cast<int>(left));
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;  // the deadline check above ends the wait
    if (pr < 0) break;
    const ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output (or an error: the status decides)
    result.output.append(buf, static_cast<std::size_t>(n));
    if (result.output.size() > kMaxOutput) {
      result.tooLarge = true;
      break;
    }
  }
  close(pipeFds[0]);
  if (result.timedOut || result.tooLarge) kill(pid, SIGKILL);
  // After a normal end of output the child exits on its own; after a kill it is gone at once.
  const auto reapDeadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t w = waitpid(pid, &result.status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > reapDeadline) {
      // Closed its output but does not end: treat as a hang.
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      result.timedOut = true;
      break;
    }
    usleep(1000);
  }
  return result;
}

// Parses "<len>:<bytes>\n" lines up to "OK <rows>\n". False when the answer is not complete.
bool ParseValues(const std::string& out, std::vector<std::string>& values) {
  std::size_t p = 0;
  const std::string end = std::string(mdbreader::kEndMarker) + " ";
  while (p < out.size()) {
    if (out.compare(p, end.size(), end) == 0) {
      const auto nl = out.find('\n', p);
      if (nl == std::string::npos || nl + 1 != out.size()) return false;
      const std::string count = out.substr(p + end.size(), nl - p - end.size());
      return !count.empty() && count.find_first_not_of("0123456789") == std::string::npos &&
             std::to_string(values.size()) == count;
    }
    const auto colon = out.find(':', p);
    if (colon == std::string::npos || colon == p || colon - p > 12) return false;
    const std::string len = out.substr(p, colon - p);
    if (len.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::size_t n = std::stoull(len);
    if (colon + 1 + n >= out.size() || out[colon + 1 + n] != '\n') return false;
    values.push_back(out.substr(colon + 1, n));
    p = colon + 2 + n;
  }
  return false;
}

}  // namespace

std::string ReadLicenceNumbers(const std::string& databaseFolder) {
  std::string folder = IncludeTrailingPathDelimiter(databaseFolder);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    // "Data/Database" may be spelled "Data/DATABASE" on disk.
    const std::filesystem::path p(databaseFolder);
    const auto parent = p.has_filename() ? p.parent_path() : p.parent_path().parent_path();
    const auto leaf = p.has_filename() ? p.filename() : p.parent_path().filename();
    if (const auto found = platform::FindNameIgnoringCase(parent.string(), leaf.string()))
      folder = IncludeTrailingPathDelimiter((parent / *found).string());
  }
  const auto name = platform::FindNameIgnoringCase(folder, "hypdatabase.mdb");
  if (!name) return {};
  std::string path = folder + *name;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};

  ScopedHourglass hourglass;
  // An absolute name, so that libmdb never looks the file up along MDBPATH.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (!ec) path = absolute.lexically_normal().string();

  // A file we may not read is not a damaged one; say so before libmdb reports it as no
  // database at all. (Non-blocking, so that a pipe of that name cannot stall the search.)
  if (S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      Fail("De database " + path + " kan niet worden geopend: " +
           (err == EACCES || err == EPERM ? std::string("u hebt geen toegang tot het bestand")
                                          : std::string(std::strerror(err))) +
           ".");
    }
    close(fd);
  }

  const std::string helper = HelperPath();
  if (!IsExecutable(helper))
    Fail("De database " + path + " kan niet worden gelezen: het hulpprogramma " + kHelperName +
         " is niet gevonden.");

  const ChildResult r = RunHelper(helper, path);
  if (r.timedOut)
    Fail("Het lezen van de database " + path +
         " duurde te lang en is afgebroken; het bestand is waarschijnlijk beschadigd.");
  if (r.tooLarge || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == mdbreader::kExitTooLarge))
    Fail("De database " + path + " is beschadigd: de tabel " + kTable + " is te groot.");
  if (WIFSIGNALED(r.status))
    Fail("De database " + path + " is beschadigd en kan niet worden gelezen.");
  if (!WIFEXITED(r.status)) Fail("De database " + path + " kan niet worden gelezen.");

  using namespace mdbreader;
  switch (WEXITSTATUS(r.status)) {
    case kExitOk:
      break;
    case kExitOpen:
      Fail("De database " + path + " kan niet worden geopend: het is geen Access-database.");
    case kExitNotJet:
      Fail("Het bestand " + path +
           " is geen Access-database in een bekend formaat (Jet 3 of Jet 4) of is beschadigd.");
    case kExitDamaged:
      Fail("De database " + path + " is beschadigd of onvolledig (de bestandsgrootte klopt niet).");
    case kExitCatalog:
      Fail("De database " + path +
           " is beschadigd: de lijst met tabellen kan niet worden gelezen.");
    case kExitDamagedTable:
      Fail("De database " + path + " is beschadigd: de tabel " + kTable +
           " kan niet volledig worden gelezen.");
    case kExitNoTable:
      Fail("De database " + path + " bevat geen tabel " + kTable + ".");
    case kExitNoColumn:
      Fail("De tabel " + std::string(kTable) + " in de database " + path + " heeft geen veld " +
           kColumn + ".");
    default:
      // Any other end of the reader is a failure inside libmdb (a sanitizer, for one, turns a
      // crash into an exit code).
      Fail("De database " + path + " is beschadigd en kan niet worden gelezen (foutcode " +
           std::to_string(WEXITSTATUS(r.status)) + ").");
  }

  std::vector<std::string> values;
  if (!ParseValues(r.output, values))
    Fail("De database " + path + " kan niet worden gelezen: onvolledig antwoord van " +
         kHelperName + ".");
  std::string result;
  for (const auto& v : values) result += v + ", ";
  if (!result.empty()) result.resize(result.size() - 2);
  return result;
}

}  // namespace drak
