// drak-cli, run as a program: round trips with its own and with Info-ZIP archives, the password
// kept out of the arguments, exit codes, the origin question without a terminal, Ctrl+C.
// Linux only: the program is started with fork() and exec() on pipes and a pseudo-terminal and
// stopped with signals, and the archives are checked with Info-ZIP. drak-cli.exe is tried under
// Wine by scripts/test-windows.sh (a backup read by unzip and 7z, a Linux backup restored).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ctime>

#include "core/backup/Archive.h"
#include "core/DateTime.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

// The program's path, given by the build; without the program the tests are skipped.
#ifndef DRAK_CLI_PROGRAM
#define DRAK_CLI_PROGRAM ""
#endif

namespace drak::test {
namespace {

namespace fs = std::filesystem;

// SetUp() writes this to drak.ini, and ArchivePassword() puts it straight in front of
// kUserPassword. Archives made with Info-ZIP here must use that joined form, or the program cannot
// open them.
const char* const kPrefix = "Test#Prefix";
const char* const kUserPassword = "geheim";
// Looked for in standard error to tell whether a restore asked about the archive's origin. The
// search is for this exact text, so a change of wording in the program has to be followed here.
const char* const kQuestion = "Deze backup komt oorspronkelijk niet van deze computer!";

// One run of drak-cli with standard input from /dev/null (so no terminal), its output read
// through pipes and, when asked, a pipe on descriptor 3 whose writing end the test holds.
class TCliProcess {
 public:
  // Starts the program at once and returns while it runs. The output is read later by Finish() or
  // ReadErrLine(), and ExitCode() has a meaning only after Finish().
  explicit TCliProcess(const std::vector<std::string>& args, bool passwordPipe = false) {
    int out[2], err[2], pw[2] = {-1, -1};
    // With O_CLOEXEC the original descriptors disappear at exec, while the copies that dup2()
    // makes on 0 to 3 stay open. Without it the child would keep the writing end of its own
    // password pipe and never see that pipe's end.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        (passwordPipe && pipe2(pw, O_CLOEXEC) != 0))
      throw std::runtime_error("pipe");
    FPid = fork();
    if (FPid == 0) {
      // As from an interactive shell: a test started in the background inherits an ignored
      // SIGINT, which the program would keep ignoring.
      for (int signo : {SIGINT, SIGTERM, SIGHUP}) signal(signo, SIG_DFL);
      // Since standard input is no terminal, a restore cannot get an answer to its question and a
      // missing password cannot be typed. Several tests below rely on both.
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // The number 3 has to agree with the "--password-fd 3" that the test passes. dup2() clears
      // close-on-exec on the copy, so it survives execv().
      if (passwordPipe) dup2(pw[0], 3);
      std::vector<char*> argv;
      std::string program = DRAK_CLI_PROGRAM;
      argv.push_back(program.data());
      // execv() takes an array of char* closed by a null pointer. The pointers lead into this
      // copy, so it must not be changed or resized between filling argv and the call.
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached when execv() failed. _exit() leaves without running the test program's exit
      // handlers or flushing the output buffers inherited from it, and 127 is what a shell reports
      // for a command it cannot run.
      _exit(127);
    }
    // The parent must give up its writing ends. While one is open the pipe does not reach its end,
    // and Finish() would wait for ever after the program had gone.
    close(out[1]);
    close(err[1]);
    FOut = out[0];
    FErr = err[0];
    if (passwordPipe) {
      close(pw[0]);
      FPassword = pw[1];
    }
  }
  // A test that leaves through a failed ASSERT may not have called Finish(). The program is then
  // killed and waited for, so that neither a running process nor a zombie outlives the test.
  ~TCliProcess() {
    if (FPassword >= 0) close(FPassword);
    // The check on FPid matters: after a failed fork() it is -1, and kill(-1) would signal every
    // process the user may signal.
    if (FPid > 0 && !FWaited) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    close(FOut);
    close(FErr);
  }

  pid_t Pid() const { return FPid; }

  // For use once, on a process started with passwordPipe. Closing the pipe gives the reader its
  // end of file, and setting FPassword to -1 keeps the destructor from closing the same number
  // again.
  void WritePasswordAndClose(const std::string& bytes) {
    EXPECT_EQ(write(FPassword, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(FPassword);
    FPassword = -1;
  }

  // The next line of standard error, where the log goes (without its line break); nullopt at
  // its end.
  std::optional<std::string> ReadErrLine() {
    // Hands out a line already received, and otherwise reads more and looks again, since one read
    // may end in the middle of a line. A last piece without a line break is not returned, but it
    // remains in Err().
    for (;;) {
      if (const auto nl = FErrText.find('\n', FErrRead); nl != std::string::npos) {
        std::string line = FErrText.substr(FErrRead, nl - FErrRead);
        // Only the position moves and the text stays whole, so Err() still holds the lines that
        // were handed out here.
        FErrRead = nl + 1;
        return line;
      }
      if (!Pump(-1)) return std::nullopt;
    }
  }

  // Reads both pipes to their end and waits for the process; returns the wait status.
  int Finish() {
    // The pipes are emptied before waitpid(). In the other order a program with more output than a
    // pipe holds would block in its write while the test blocked waiting for its end.
    while (Pump(-1)) {
    }
    waitpid(FPid, &FStatus, 0);
    FWaited = true;
    return FStatus;
  }

  // Gives -1 when a signal ended the program, and also before Finish(): the initial FStatus of -1
  // has its low seven bits set, which WIFEXITED does not take for a normal exit.
  int ExitCode() const { return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1; }
  const std::string& Out() const { return FOutText; }
  const std::string& Err() const { return FErrText; }

 private:
  // Reads what either pipe has; false once both are at their end.
  bool Pump(int timeoutMs) {
    // poll() ignores an entry whose descriptor is -1 and sets its revents to 0. A pipe that has
    // reached its end is left out this way, while index 0 stays standard output and index 1
    // standard error.
    pollfd p[2] = {{FOutOpen ? FOut : -1, POLLIN, 0}, {FErrOpen ? FErr : -1, POLLIN, 0}};
    if (!FOutOpen && !FErrOpen) return false;
    // A timeout or an interruption by a signal is not the end of the output, so the answer is true
    // and the caller tries again.
    if (poll(p, 2, timeoutMs) <= 0) return true;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      // When the writer has closed an empty pipe, poll() reports POLLHUP without POLLIN. Testing
      // for POLLIN alone would miss that end and make Finish() loop without pause.
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      // A read of 0 bytes is the end of the pipe. An error is treated the same way, so that the
      // loops in Finish() and ReadErrLine() come to an end.
      if (n > 0) {
        (i == 0 ? FOutText : FErrText).append(buf, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? FOutOpen : FErrOpen) = false;
      }
    }
    return true;
  }

  pid_t FPid = -1;
  int FOut = -1, FErr = -1, FPassword = -1;
  // FOutOpen and FErrOpen tell whether more output can come, not whether the descriptors are open;
  // those are closed in the destructor. FWaited keeps the destructor from killing a process number
  // that was already given back.
  bool FOutOpen = true, FErrOpen = true, FWaited = false;
  int FStatus = -1;
  std::string FOutText, FErrText;
  // Offset in FErrText of the first character that ReadErrLine() has not yet handed out.
  std::size_t FErrRead = 0;
};

// The log messages of an output, without their time stamps ("dd-MM-yyyy HH:mm:ss" and two
// blanks).
std::vector<std::string> Messages(const std::string& output) {
  // The time stamp takes 19 characters, the two blanks stand at 19 and 20, and the message starts
  // at 21. Lines without blanks there, such as the summary, are dropped, and so is a stamp with an
  // empty message. A message that itself begins with a blank keeps it.
  std::vector<std::string> messages;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 21 && line.substr(19, 2) == "  ") messages.push_back(line.substr(21));
  return messages;
}

// Compares whole messages, not parts of them, so a text that has a number or path added does not
// match.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every file below root, relative, with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
  // Two trees compare equal when they have the same file names and the same bytes. Empty folders
  // do not show up, because only regular files are entered.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
  return files;
}

// A temporary folder with the configuration (a prefix of its own), the temporary folder and a
// password file of the program, and an empty Wine prefix and ODBC configuration.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP() returns from SetUp(), and GoogleTest then leaves out the body of the test, so
    // no test tries to start an empty path.
    if (std::string(DRAK_CLI_PROGRAM).empty()) GTEST_SKIP() << "drak-cli is not built";
    WriteFile(Dir / "cfg/drak/drak.ini",
              std::string("[DRAK]\nWachtwoordPrefix=") + kPrefix +
                  "\nFaqAdres=https://example.org/faq\nInstallerAdres=https://example.org/i\n");
    // Must exist before the program starts, as TMPDIR points to it. The Ctrl+C test looks here for
    // a run folder left behind.
    fs::create_directories(Dir / "tmp");
    // The line break is there on purpose: ArchivePassword() has none, so archives open with it
    // only if the program strips it from the file.
    WriteFile(PasswordFile(), std::string(kUserPassword) + "\n");
    chmod(PasswordFile().c_str(), 0600);
    WriteOdbcIni(Dir / "odbc", {});
  }

  std::string PasswordFile() const { return Dir / "wachtwoord"; }
  std::string ArchivePassword() const { return std::string(kPrefix) + kUserPassword; }

  // Runs drak-cli to its end.
  TCliProcess Run(const std::vector<std::string>& args) {
    // Finish() has to come first: the output and exit code that the caller reads from the returned
    // object are complete only after it.
    TCliProcess p(args);
    p.Finish();
    return p;
  }

  // A restore target: the four folders, with old versions of some files.
  std::string MakeTarget(const std::string& name) {
    const std::string target = MakeDataFolder(Dir / name, DataFolderSpec::FoldersOnly());
    // HypDatabase.mdb is in the test archives and shows whether a file was replaced. Blijft.txt is
    // in none of them and shows that a restore leaves other files alone.
    WriteFixtureFiles(target, {{"Database/HypDatabase.mdb", "oude database"},
                               {"Rapport/Uitvoer/Blijft.txt", "niet in de backup"}});
    return target;
  }

  // Must stay the first member. The environment settings below are built from it, and as members
  // are destroyed in reverse order they end before the folder does. The program receives them
  // through fork() and execv(), which pass on the test's environment.
  TempDir Dir;
  ScopedEnv Config{"XDG_CONFIG_HOME", Dir / "cfg"};
  ScopedEnv Temp{"TMPDIR", Dir / "tmp"};
  ScopedEnv Wine{"WINEPREFIX", Dir / "wine"};
  ScopedEnv Odbc{"ODBCSYSINI", Dir / "odbc"};
};

// Makes a backup, reads it with unzip to check the password and the manifest independently,
// restores it into a folder with older files and compares the two trees.
TEST_F(CliTest, BackupAndRestoreRoundTripWithTheWizardsLogLines) {
  const std::string source = MakeDataFolder(Dir / "bron", DataFolderSpec::Full());
  fs::create_directories(Dir / "uit");

  TCliProcess backup = Run({"backup", "--source", Dir / "bron", "--target", Dir / "uit", "--name",
                            "Nacht", "--password-file", PasswordFile()});
  ASSERT_EQ(backup.ExitCode(), 0) << backup.Out() << backup.Err();
  const std::string archive = Dir / "uit/Nacht.zip";
  // Standard output carries the summary alone, the log goes to standard error.
  EXPECT_EQ(backup.Out().rfind("backup ok=true archive=\"" + archive + "\" bytes=" +
                                   std::to_string(fs::file_size(archive)) + " entries=",
                               0),
            0u)
      << backup.Out();
  // A single line break means that the summary is one line and nothing follows it.
  EXPECT_EQ(std::count(backup.Out().begin(), backup.Out().end(), '\n'), 1) << backup.Out();
  const std::vector<std::string> log = Messages(backup.Err());
  // Adding standard output to the text must not add messages. If a log line had gone there, the
  // second count would be higher.
  EXPECT_EQ(log.size(), Messages(backup.Err() + backup.Out()).size()) << "log lines on stdout";
  // Also guards the fixed indexes below, which would otherwise read past the end of a short log.
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log.front(), "Starten van de backup");
  EXPECT_EQ(log[1], "Backup bestand: " + archive);
  EXPECT_EQ(log[2], "Voorbereiden...");
  // The first four messages have fixed places. Here only the beginning is compared, because what
  // follows depends on the files; the later messages are searched for, since lines for the files
  // stand between them.
  EXPECT_EQ(log[3].rfind("Comprimeren van ", 0), 0u) << log[3];
  EXPECT_TRUE(Contains(log, "Controleren van de backup..."));
  EXPECT_TRUE(Contains(log, "Verplaatsen naar bestemming..."));
  EXPECT_TRUE(Contains(log, "Kopieren van de Backup & Migratie Tool naar de bestemming..."));
  EXPECT_EQ(log.back(), "Backup voltooid!");
  EXPECT_TRUE(fs::exists(Dir / "uit/drak-cli"));

  // The configured prefix and the password file without its line break make the password.
  EXPECT_EQ(RunCommand("unzip -qq -t -P " + ShellQuote(ArchivePassword()) + " " +
                       ShellQuote(archive) + " >/dev/null 2>&1"),
            0);
  // unzip -p writes the content of the one named entry to standard output, so this is DRAK.ini
  // exactly as stored.
  std::string manifest;
  ASSERT_EQ(RunCommand("unzip -p -P " + ShellQuote(ArchivePassword()) + " " + ShellQuote(archive) +
                           " DRAK.ini",
                       &manifest),
            0);
  // The line break belongs to the search: it fixes where the value ends, so a longer path that
  // merely starts with the source folder would not pass.
  EXPECT_NE(manifest.find("BronMap=" + source + "\r\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("Licentiecode=LIC-0001\r\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("ComputerNaam=" + GetLocalComputerName() + "\r\n"), std::string::npos);

  const std::string target = MakeTarget("doel");
  TCliProcess restore = Run({"restore", "--archive", archive, "--target", Dir / "doel",
                             "--password-file", PasswordFile()});
  ASSERT_EQ(restore.ExitCode(), 0) << restore.Out() << restore.Err();
  const std::vector<std::string> restoreLog = Messages(restore.Err());
  EXPECT_EQ(restoreLog.front(), "Starten gegevensherstel...");
  EXPECT_EQ(restoreLog.back(), "Herstel voltooid!");

  const auto before = Tree(source);
  const auto after = Tree(target);
  int compared = 0;
  for (const auto& [relative, bytes] : before) {
    // The part of the source that a backup is expected to hold: databases and updates.ini from
    // Database, and everything in Rapport/Uitvoer. rfind(x, 0) == 0 means "starts with x". Other
    // source files are not required in the target.
    const bool backedUp = (relative.rfind("Database/", 0) == 0 &&
                           (relative.ends_with(".mdb") || relative == "Database/updates.ini")) ||
                          relative.rfind("Rapport/Uitvoer/", 0) == 0;
    if (!backedUp) continue;
    ++compared;
    // An ASSERT, because at() on the next line would throw for a missing file.
    ASSERT_TRUE(after.count(relative)) << relative;
    EXPECT_EQ(after.at(relative), bytes) << relative;
  }
  // Keeps the loop from passing without having compared anything, for example if the fixture's
  // folder names changed and no path matched the condition.
  EXPECT_GT(compared, 6);
  EXPECT_EQ(after.at("Rapport/Uitvoer/Blijft.txt"), "niet in de backup");
}

TEST_F(CliTest, BackupNameOptions) {
  MakeDataFolder(Dir / "bron");
  fs::create_directories(Dir / "uit");
  // Taken before the run. The archive may carry this date or the one after the run, so a run
  // across midnight does not fail.
  const auto now = std::chrono::system_clock::now();
  TCliProcess dated = Run({"backup", "--source", Dir / "bron", "--target", Dir / "uit", "--date",
                           "--no-tool-copy", "--password-file", PasswordFile()});
  ASSERT_EQ(dated.ExitCode(), 0) << dated.Err();
  // The wizard's default name with the date; no copy of the program when asked not to.
  EXPECT_TRUE(fs::exists(Dir / ("uit/Backup Quarn" + ArchiveDateSuffix(now) + ".zip")) ||
              fs::exists(Dir / ("uit/Backup Quarn" +
                                ArchiveDateSuffix(std::chrono::system_clock::now()) + ".zip")));
  EXPECT_FALSE(fs::exists(Dir / "uit/drak-cli"));
  EXPECT_FALSE(Contains(Messages(dated.Err()),
                        "Kopieren van de Backup & Migratie Tool naar de bestemming..."));

  // Each PC's archive carries its computer name.
  TCliProcess named =
      Run({"backup", "--source", Dir / "bron", "--target", Dir / "uit", "--name",
           "{computer} nacht", "--no-tool-copy", "--password-file", PasswordFile()});
  ASSERT_EQ(named.ExitCode(), 0) << named.Err();
  // With an empty computer name the check below would accept a file called " nacht.zip" and prove
  // nothing about the replacement of {computer}.
  ASSERT_FALSE(GetLocalComputerName().empty());
  EXPECT_TRUE(fs::exists(Dir / ("uit/" + GetLocalComputerName() + " nacht.zip")));
}

// On a terminal the bar is drawn while the entries are written and checked, and is gone
// before the run's last lines.
TEST_F(CliTest, ProgressBarOnATerminalIsGoneBeforeTheLastLines) {
  MakeDataFolder(Dir / "bron", DataFolderSpec::Full());
  fs::create_directories(Dir / "uit");
  // The paths are quoted here for the shell that script starts, and the whole command is quoted
  // once more below for the shell of RunCommand().
  const std::string command = ShellQuote(DRAK_CLI_PROGRAM) + " backup --source " +
                              ShellQuote(Dir / "bron") + " --target " + ShellQuote(Dir / "uit") +
                              " --no-tool-copy --password-file " + ShellQuote(PasswordFile());
  std::string screen;
  // script runs the command on a pseudo-terminal. -e passes on the command's exit code, -q leaves
  // out script's own messages, and /dev/null takes the recording, so what the terminal showed
  // arrives in screen.
  ASSERT_EQ(RunCommand("script -qec " + ShellQuote(command) + " /dev/null", &screen), 0) << screen;
  // A drawing of the bar starts with a carriage return and "[". rfind() finds the last one, which
  // must lie before the message about moving the archive.
  const std::size_t drawn = screen.rfind("\r[");
  const std::size_t moving = screen.find("Verplaatsen naar bestemming...");
  ASSERT_NE(drawn, std::string::npos) << "no bar on the terminal";
  ASSERT_NE(moving, std::string::npos) << screen;
  EXPECT_NE(screen.find("] 100%"), std::string::npos);
  EXPECT_LT(drawn, moving) << "the bar is drawn again after the progress ended";
  // "\r\033[K" goes to the start of the line and erases it. The search starts at the last bar; if
  // no erasure follows, the result is npos, which is larger than any position, and the check
  // fails.
  EXPECT_LT(screen.find("\r\033[K", drawn), moving) << "the last bar is not erased";
}

TEST_F(CliTest, BackupGoesOnWithoutTheLicenceOfADamagedDatabase) {
  const std::string source = MakeDataFolder(Dir / "bron");
  // 8192 times the same letter under the name of the database: the file is there and can be
  // copied, but no licence can be read from it.
  WriteFile(source + "Database/HypDatabase.mdb", std::string(8192, 'x'));
  fs::create_directories(Dir / "uit");
  TCliProcess p = Run({"backup", "--source", Dir / "bron", "--target", Dir / "uit",
                       "--no-tool-copy", "--password-file", PasswordFile()});
  EXPECT_EQ(p.ExitCode(), 0) << p.Out() << p.Err();
  EXPECT_NE(p.Err().find("De backup wordt zonder licentienummers gemaakt"), std::string::npos)
      << p.Err();
  std::string manifest;
  ASSERT_EQ(RunCommand("unzip -p -P " + ShellQuote(ArchivePassword()) + " " +
                           ShellQuote(Dir / "uit/Backup Quarn.zip") + " DRAK.ini",
                       &manifest),
            0);
  // The key is still written, with nothing between "=" and the line break. Without --name and
  // --date the archive is called "Backup Quarn.zip".
  EXPECT_NE(manifest.find("Licentiecode=\r\n"), std::string::npos) << manifest;
}

// An archive made by Info-ZIP's zip -e on another computer, with the prefix and the password.
std::string MakeForeignArchive(const TempDir& dir, const std::string& password) {
  // The other computer's name in DRAK.ini is what leads to the origin question. Against
  // MakeTarget() the database replaces a file and Brief.txt is new; Uitvoer in the archive becomes
  // Rapport/Uitvoer in the target.
  WriteFixtureFiles(dir / "stage", {{"DRAK.ini", "[Main]\r\nComputerNaam=ANDERE-PC\r\n"},
                                    {"Database/HypDatabase.mdb", "nieuwe database"},
                                    {"Uitvoer/2024/Brief.txt", "nieuwe brief"}});
  const std::string archive = dir / "ander.zip";
  // zip runs inside the stage folder so that the entry names are relative. This is an EXPECT
  // because GoogleTest's ASSERT needs a function that returns void.
  EXPECT_EQ(
      RunCommand("cd " + ShellQuote(dir / "stage") + " && zip -q -r -e -P " + ShellQuote(password) +
                 " " + ShellQuote(archive) + " DRAK.ini Database Uitvoer </dev/null"),
      0);
  return archive;
}

TEST_F(CliTest, InfoZipArchiveFromAnotherComputer) {
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  // The same archive is restored once per set of flags. "asked" stands apart from "restored"
  // because with --yes the question is still written and then answered.
  struct Case {
    std::vector<std::string> flags;
    int exitCode;
    bool restored;
    bool asked;
  };
  const Case cases[] = {
      {{}, 1, false, true},            // no terminal: the answer is No
      {{"--yes"}, 0, true, true},      // the question is answered Yes
      {{"--migrate"}, 0, true, false}  // a migration does not ask
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh target for each case: otherwise the files restored in one case would be taken for
    // the result of the next.
    const std::string name = "doel" + std::to_string(n++);
    const std::string target = MakeTarget(name);
    std::vector<std::string> args = {"restore",  "--archive",       archive,       "--target",
                                     Dir / name, "--password-file", PasswordFile()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    TCliProcess p = Run(args);
    SCOPED_TRACE(c.flags.empty() ? "no flags" : c.flags.front());
    EXPECT_EQ(p.ExitCode(), c.exitCode) << p.Out() << p.Err();
    EXPECT_EQ(p.Err().find(kQuestion) != std::string::npos, c.asked) << p.Err();
    const auto files = Tree(target);
    if (c.restored) {
      EXPECT_EQ(files.at("Database/HypDatabase.mdb"), "nieuwe database");
      EXPECT_EQ(files.at("Rapport/Uitvoer/2024/Brief.txt"), "nieuwe brief");
      EXPECT_EQ(Messages(p.Err()).back(), "Herstel voltooid!");
    } else {
      // A refused question must leave the target as it was: the old database is still there, and
      // the new document was not created.
      EXPECT_EQ(files.at("Database/HypDatabase.mdb"), "oude database");
      EXPECT_FALSE(files.count("Rapport/Uitvoer/2024/Brief.txt"));
      EXPECT_TRUE(Contains(Messages(p.Err()), "FOUT: [EAbort] Operation aborted")) << p.Err();
    }
  }
}

// The table fixes the split between the codes: 2 for a call refused because of its arguments or
// folders, 1 for a run that began and failed, such as a wrong password or a missing archive, and 0
// for success.
TEST_F(CliTest, ExitCodes) {
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  MakeTarget("doel");
  MakeDataFolder(Dir / "bron");
  WriteFile(Dir / "fout", "verkeerd\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error
  };
  // Has the four folders but not the files of a full data folder. It therefore serves as a restore
  // target, while the same path as a backup source must be refused.
  const std::string t = Dir / "doel";
  const Case cases[] = {
      {{}, 2, "geef een opdracht"},
      {{"zip"}, 2, "onbekende opdracht"},
      {{"list", "--all"}, 2, "onbekende optie --all"},
      {{"backup", "--source", Dir / "bron"}, 2, "--target ontbreekt"},
      // An empty value is refused, not taken for the default (the newest point here).
      {{"undo", "--target", t, "--point", ""}, 2, "--point vraagt een waarde"},
      {{"undo", "--target=" + t, "--point="}, 2, "--point vraagt een waarde"},
      {{"backup", "--source", Dir / "bron", "--target", Dir / "nergens", "--password-file",
        PasswordFile()},
       2,
       "bestaat niet"},
      {{"backup", "--source", t, "--target", t, "--password-file", PasswordFile()},
       2,
       kInvalidDataFolderMessage},
      {{"backup", "--source", Dir / "bron", "--target", t, "--name", "a+b", "--password-file",
        PasswordFile()},
       2,
       "a+b"},
      {{"backup", "--source", Dir / "bron", "--target", t, "--keep", "3", "--password-file",
        PasswordFile()},
       2,
       "--keep gaat samen met --date"},
      {{"backup", "--source", Dir / "bron", "--target", t, "--date", "--keep", "0",
        "--password-file", PasswordFile()},
       2,
       "--keep vraagt een aantal van ten minste 1"},
      {{"restore", "--archive", archive, "--target", t, "--password", kUserPassword},
       2,
       "nooit als argument"},
      {{"restore", "--archive", archive, "--target", t}, 2, "geen terminal"},
      {{"restore", "--archive", archive, "--target", t, "--yes", "--password-file", Dir / "fout"},
       1,
       "FOUT: [EZipPasswordError]"},
      {{"restore", "--archive", Dir / "geen.zip", "--target", t, "--yes", "--password-file",
        PasswordFile()},
       1,
       "FOUT: [EZip"},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    TCliProcess p = Run(c.args);
    std::string all;
    for (const auto& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    EXPECT_EQ(p.ExitCode(), c.exitCode) << p.Out() << p.Err();
    // For an empty err this always holds, as an empty text is found at position 0. That is why the
    // successful cases are checked separately for silence on standard error.
    EXPECT_NE(p.Err().find(c.err), std::string::npos) << p.Err();
    if (c.exitCode == 0) {
      EXPECT_EQ(p.Err(), "");
    }
  }
  EXPECT_NE(Run({"--version"}).Out().find(DRAK_VERSION_STRING), std::string::npos);
  EXPECT_NE(Run({"--help"}).Out().find("--password-file"), std::string::npos);
  // Nothing of a refused or failed run stays in the target.
  EXPECT_EQ(Tree(t).at("Database/HypDatabase.mdb"), "oude database");
}

TEST_F(CliTest, VerifyReadsEveryEntryBack) {
  // One large entry fills most of the archive, so a byte changed in its middle lies in it.
  std::string large;
  // Gives 200000 bytes in a fixed pattern with values 0 to 250, starting 0, 138, 25. The largest
  // product, 199999 * 7919 = 1583792081, still fits in a 32-bit int.
  for (int i = 0; i < 200000; ++i) large += static_cast<char>((i * 7919) % 251);
  WriteFixtureFiles(Dir / "stage", {{"DRAK.ini", "[Main]\r\nComputerNaam=ANDERE-PC\r\n"},
                                    {"Database/HypDatabase.mdb", large},
                                    {"Uitvoer/Brief.txt", "brief"}});
  const std::string good = Dir / "goed.zip";
  // -0 stores the data uncompressed. The pattern repeats every 251 bytes and would otherwise
  // shrink to very little, so that the middle of the archive need not lie in the large entry any
  // more.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "stage") + " && zip -q -0 -r -e -P " +
                       ShellQuote(ArchivePassword()) + " " + ShellQuote(good) +
                       " DRAK.ini Database Uitvoer </dev/null"),
            0);
  std::string listing;
  ASSERT_EQ(RunCommand("zipinfo -1 " + ShellQuote(good), &listing), 0);
  // zipinfo -1 prints one name per line. Counting them avoids a fixed number, since zip -r also
  // stores entries for the folders, and the program's own count has to agree with this one.
  const auto entries = std::count(listing.begin(), listing.end(), '\n');

  std::string bytes = ReadFile(good);
  // Flips a single bit, so the byte is certain to change while the length and the positions of all
  // entries stay the same. The structure can still be read, and the error has to come from the
  // entry's data.
  bytes[bytes.size() / 2] ^= 0x40;
  const std::string damaged = Dir / "beschadigd.zip";
  WriteFile(damaged, bytes);
  WriteFile(Dir / "fout", "verkeerd");

  struct Case {
    std::string archive, passwordFile;
    int exitCode;
    std::string line;  // the last log line begins with it
  };
  const Case cases[] = {
      {good, PasswordFile(), 0,
       "Backup gecontroleerd: " + std::to_string(entries) + " bestanden in orde"},
      {damaged, PasswordFile(), 1,
       "FOUT: [EZipDataError] Het bestand \"Database/HypDatabase.mdb\""},
      {good, Dir / "fout", 1, "FOUT: [EZip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.passwordFile);
    TCliProcess p = Run({"verify", "--archive", c.archive, "--password-file", c.passwordFile});
    EXPECT_EQ(p.ExitCode(), c.exitCode) << p.Out() << p.Err();
    const std::vector<std::string> log = Messages(p.Err());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Controleren van de backup...");
    // Only the beginning is compared, so the table can leave out the end of a message or, for the
    // wrong password, the exact error class.
    EXPECT_EQ(log.back().rfind(c.line, 0), 0u) << log.back();
  }
}

TEST_F(CliTest, UndoGivesBackWhatARestoreReplacedAndRemovesWhatItCreated) {
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  const std::string target = MakeTarget("doel");
  // Taken before the restore, as the state to which the undo must return.
  const auto before = Tree(target);
  TCliProcess restore = Run({"restore", "--archive", archive, "--target", Dir / "doel", "--yes",
                             "--password-file", PasswordFile()});
  ASSERT_EQ(restore.ExitCode(), 0) << restore.Out() << restore.Err();
  // Makes sure that the restore changed something; otherwise an undo that does nothing would pass
  // as well.
  ASSERT_EQ(Tree(target).at("Database/HypDatabase.mdb"), "nieuwe database");

  TCliProcess list = Run({"undo", "--target", Dir / "doel", "--list"});
  ASSERT_EQ(list.ExitCode(), 0) << list.Err();
  // The list has one line per restore point, and the single restore above made a single point.
  ASSERT_EQ(std::count(list.Out().begin(), list.Out().end(), '\n'), 1) << list.Out();

  // A well-formed point that does not exist is a failed run with code 1, not a wrong call. Nothing
  // may be undone by it, as the undo that follows still needs the real point.
  TCliProcess wrong = Run({"undo", "--target", Dir / "doel", "--point", "1999-01-01 00.00.00"});
  EXPECT_EQ(wrong.ExitCode(), 1);
  EXPECT_NE(wrong.Err().find("FOUT: [EInOutError]"), std::string::npos) << wrong.Err();

  TCliProcess undo = Run({"undo", "--target", Dir / "doel"});
  ASSERT_EQ(undo.ExitCode(), 0) << undo.Out() << undo.Err();
  EXPECT_FALSE(Messages(undo.Err()).empty());
  // Everything outside the restore points is as before the restore.
  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : Tree(target))
    if (name.rfind("DRAK-herstelpunt/", 0) != 0) after[name] = bytes;
  // Equality covers both directions: the replaced database has its old bytes again, and Brief.txt,
  // which the restore created, is gone.
  EXPECT_EQ(after, before);
}

TEST_F(CliTest, PasswordFromDescriptorNeverInTheProcessArguments) {
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  const std::string target = MakeTarget("doel");
  // Started directly instead of through Run(), which would wait for the end while the program
  // waits for its password. --migrate keeps the origin question out of it.
  TCliProcess p({"restore", "--archive", archive, "--target", Dir / "doel", "--migrate",
                 "--password-fd", "3"},
                /*passwordPipe=*/true);
  // The program waits for the password: what others can read of it meanwhile.
  const std::string proc = "/proc/" + std::to_string(p.Pid());
  std::string cmdline;
  // Between fork() and execv() the child still shows the arguments of the test itself, so the loop
  // waits until the option appears. It gives up after 500 tries of 10 ms, about five seconds.
  for (int i = 0; i < 500 && cmdline.find("--password-fd") == std::string::npos; ++i) {
    cmdline = ReadFile(proc + "/cmdline");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(cmdline.find("--password-fd"), std::string::npos);
  p.WritePasswordAndClose(std::string(kUserPassword) + "\n");
  // While it runs and after the password was read.
  const std::string running = ReadFile(proc + "/cmdline");
  // Waits for the process and so removes its /proc entry; the second reading of cmdline has to
  // come before this.
  p.Finish();
  EXPECT_EQ(p.ExitCode(), 0) << p.Out() << p.Err();
  EXPECT_EQ(cmdline.find(kUserPassword), std::string::npos);
  EXPECT_EQ(running.find(kUserPassword), std::string::npos);
  EXPECT_EQ(Tree(target).at("Database/HypDatabase.mdb"), "nieuwe database");
}

TEST_F(CliTest, CtrlCDuringRestoreLeavesEveryFileOldOrNew) {
  // Many documents, so that the run is still busy when the signal arrives: the log it writes
  // fills the pipe and waits for the test to read it.
  const int kDocuments = 3000;
  std::vector<FixtureFile> stage = {{"DRAK.ini", "[Main]\r\nComputerNaam=ANDERE-PC\r\n"}};
  std::vector<FixtureFile> old;
  // Both lists are built side by side. For i = 1234 the archive holds "Uitvoer/4/Document
  // 1234.txt" and the target already has "Rapport/Uitvoer/4/Document 1234.txt", with contents that
  // start with "nieuw 1234" and "oud 1234".
  for (int i = 0; i < kDocuments; ++i) {
    const std::string name =
        "Uitvoer/" + std::to_string(i % 10) + "/Document " + std::to_string(i) + ".txt";
    stage.push_back({name, "nieuw " + std::to_string(i) + std::string(2000, 'n')});
    old.push_back({"Rapport/" + name, "oud " + std::to_string(i)});
  }
  WriteFixtureFiles(Dir / "stage", stage);
  const std::string archive = Dir / "groot.zip";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "stage") + " && zip -q -r -e -P " +
                       ShellQuote(ArchivePassword()) + " " + ShellQuote(archive) +
                       " DRAK.ini Uitvoer </dev/null"),
            0);
  // MakeTarget() would not do here: the comparison below expects names that end in a number, and
  // its files have none.
  const std::string target = MakeDataFolder(Dir / "doel", DataFolderSpec::FoldersOnly());
  WriteFixtureFiles(target, old);
  const auto before = Tree(target);

  // Started directly, so that the log can be read line by line while the restore is running.
  TCliProcess p({"restore", "--archive", archive, "--target", Dir / "doel", "--migrate",
                 "--password-file", PasswordFile()});
  int entries = 0;
  // After 20 logged entries the restore is certain to be under way, with most of the 3000 still to
  // come. If the log ends earlier, ReadErrLine() gives nullopt and the test stops with the output
  // so far.
  while (entries < 20) {
    const std::optional<std::string> line = p.ReadErrLine();
    ASSERT_TRUE(line) << p.Err();
    if (line->find(" Decomprimeren van ") != std::string::npos) ++entries;
  }
  kill(p.Pid(), SIGINT);
  // Reading on is needed for the program to end at all: it may be blocked on the full pipe, and
  // goes on only when there is room again.
  const int status = p.Finish();

  // Ended by the signal, as a shell expects, after logging the run's end as a failure.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(Contains(Messages(p.Err()), "FOUT: [EAbort] Operation aborted")) << p.Err();
  EXPECT_FALSE(Contains(Messages(p.Err()), "Herstel voltooid!"));

  // The restore point that keeps what was replaced is no part of the comparison.
  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : Tree(target))
    if (name.rfind("DRAK-herstelpunt/", 0) != 0) after[name] = bytes;
  std::set<std::string> names, expected;
  for (const auto& [name, bytes] : after) names.insert(name);
  for (const auto& [name, bytes] : before) expected.insert(name);
  // The sets must be equal, so a document that disappeared is noticed as well as a file left over
  // from an unfinished write.
  EXPECT_EQ(names, expected) << "no temporary or half-written file is left";
  int renewed = 0, kept = 0;
  for (const auto& [name, bytes] : before) {
    const std::string& now = after.at(name);
    // Takes the number out of the name. In "Rapport/Uitvoer/4/Document 1234.txt" the last blank is
    // at 26 and the length is 35, so 35 - 26 - 5 = 4 characters are taken from 27: "1234". The 5
    // stands for the blank and ".txt".
    const std::string number = name.substr(name.rfind(' ') + 1, name.size() - name.rfind(' ') - 5);
    if (now == bytes) {
      ++kept;
    } else {
      ++renewed;
      // A file that is not the old one must be the complete new one, down to its last byte. A
      // mixed or cut-off content fails here.
      EXPECT_EQ(now, "nieuw " + number + std::string(2000, 'n')) << name;
    }
  }
  // Shows that the signal stopped the run before its end. The number renewed may be 0, and then
  // there is nothing to undo.
  EXPECT_GT(kept, 0);
  // A default-constructed directory_iterator is the end iterator, so equality means that the
  // temporary folder is empty.
  EXPECT_EQ(fs::directory_iterator(Dir / "tmp"), fs::directory_iterator()) << "run folder left";

  // What the stopped restore did replace, it kept: undoing it gives back the old state.
  if (renewed > 0) {
    TCliProcess undo = Run({"undo", "--target", Dir / "doel"});
    ASSERT_EQ(undo.ExitCode(), 0) << undo.Out() << undo.Err();
    std::map<std::string, std::string> undone;
    for (const auto& [name, bytes] : Tree(target))
      if (name.rfind("DRAK-herstelpunt/", 0) != 0) undone[name] = bytes;
    EXPECT_EQ(undone, before);
  }
}

TEST_F(CliTest, ListsInstallationsOfBothSearchVariants) {
  // Placed where WINEPREFIX points, so the program searches this prefix instead of one belonging
  // to the user.
  WinePrefixFixture prefix(Dir / "wine");
  const std::string complete = prefix.AddInstallation("Kantoor");
  // Without files this is no source for a backup, but it is a possible target for a restore. It
  // must appear with --restore and be absent from the plain list.
  const std::string foldersOnly = prefix.AddInstallation("Leeg", DataFolderSpec::FoldersOnly());

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> folders;
    std::size_t columns;
  };
  const Case cases[] = {
      {{"list"}, {complete}, 5},
      {{"list", "--restore"}, {complete, foldersOnly}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TCliProcess p = Run(c.args);
    ASSERT_EQ(p.ExitCode(), 0) << p.Err();
    ASSERT_FALSE(p.Out().empty());
    std::istringstream lines(p.Out());
    std::string line;
    // A set, because the order of the lines is not part of what is checked.
    std::set<std::string> folders;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream cols(line);
      for (std::string f; std::getline(cols, f, '\t');) fields.push_back(f);
      // The tab-separated fields are counted first, since the indexes below depend on it: field 0
      // is the licence, 1 the folder and, in the five-column form, 3 the number of entries.
      ASSERT_EQ(fields.size(), c.columns) << line;
      if (fields[1] == complete) {
        EXPECT_EQ(fields[0], "LIC-0001");
        if (c.columns == 5) {
          EXPECT_EQ(fields[3], std::to_string(MeasureFolder(complete).entryCount));
        }
      }
      folders.insert(fields[1]);
    }
    EXPECT_EQ(folders, std::set<std::string>(c.folders.begin(), c.folders.end()));
  }

  // The JSON form read by an independent parser, in a zone with an offset: numbers as numbers,
  // licences as a list, the newest time in ISO 8601 with its offset and the same moment as on
  // the disk, the wizard's texts beside them.
  std::optional<ScopedEnv> zone;
  zone.emplace("TZ", "Europe/Amsterdam");
  // Makes the C library take over the new TZ in the test itself, which works out the expected
  // texts. The program reads it from its environment when it starts.
  tzset();
  TCliProcess json = Run({"list", "--json"});
  ASSERT_EQ(json.ExitCode(), 0) << json.Err();
  WriteFile(Dir / "list.json", json.Out());
  const FolderMeasure measure = MeasureFolder(complete);
  // Whole seconds since 1970, the same quantity that the Python script prints from the parsed
  // time. The two agree only if the offset in the JSON is right.
  const auto newest =
      std::chrono::duration_cast<std::chrono::seconds>(measure.newest.time_since_epoch()).count();
  std::string parsed;
  // A failed assert in the script gives an exit code other than 0. Otherwise it prints one line,
  // in which the last six characters of "newest" are the offset, such as "+02:00".
  ASSERT_EQ(RunCommand("python3 -c '\n"
                       "import json, sys, datetime\n"
                       "d = json.load(open(sys.argv[1]))\n"
                       "r = d[0]\n"
                       "t = datetime.datetime.fromisoformat(r[\"newest\"])\n"
                       "assert t.utcoffset() is not None\n"
                       "assert type(r[\"bytes\"]) is int and type(r[\"entries\"]) is int\n"
                       "print(len(d), r[\"licences\"], r[\"licence_text\"], r[\"bytes\"], "
                       "r[\"size_text\"], r[\"entries\"], int(t.timestamp()), "
                       "r[\"newest\"][-6:], r[\"newest_text\"], r[\"folder\"])' " +
                           ShellQuote(Dir / "list.json"),
                       &parsed),
            0)
      << json.Out();
  SetRegional({});
  // Amsterdam is two hours ahead of UTC in summer and one in winter, and the file times depend on
  // the day of the test. This and the next line must run before the zone is reset.
  const std::string offset = ToLocal(measure.newest).zone == "CEST" ? "+02:00" : "+01:00";
  const std::string newestText = DateTimeToText(measure.newest);
  zone.reset();
  tzset();
  // The leading 1 is the number of installations: the plain list leaves out the one that has only
  // folders.
  EXPECT_EQ(parsed, "1 ['LIC-0001'] LIC-0001 " + std::to_string(measure.totalSize) + " " +
                        SizeToText(measure.totalSize) + " " + std::to_string(measure.entryCount) +
                        " " + std::to_string(newest) + " " + offset + " " + newestText + " " +
                        complete + "\n");
}

// --keep: among archives of several days made by hand, the oldest by the date in their names go
// (not by their file times, not in the order of the text); every name that only looks alike
// stays, and so does the new backup.
TEST_F(CliTest, KeepRemovesTheOldestDatedBackupsOfTheSameName) {
  MakeDataFolder(Dir / "bron");
  const fs::path out = Dir / "uit";
  fs::create_directories(out);
  // Oldest first by date; the file times run the other way.
  const std::vector<std::string> dated = {"Nacht (31-12-19).zip", "Nacht (02-01-20).zip",
                                          "Nacht (01-02-20).zip", "Nacht (15-03-20).zip"};
  // Each differs from the pattern in one point: a day of one digit, other capitals, an added
  // ending, the impossible days 32-12 and 29-02 in 2019, another name, a second blank, a missing
  // dot, no date or letters in it.
  const std::vector<std::string> alike = {"Nacht (1-12-20).zip",      "nacht (01-12-20).zip",
                                          "Nacht (01-12-20).zip.bak", "Nacht (32-12-20).zip",
                                          "Nacht (29-02-19).zip",     "Nacht (01-12-20).ZIP",
                                          "Nacht2 (01-12-20).zip",    "Nacht  (01-12-20).zip",
                                          "Nacht (01-12-20)zip",      "Nacht.zip",
                                          "Nacht (aa-12-20).zip"};
  const auto now = fs::file_time_type::clock::now();
  // The first name has the oldest date but the newest file time: i = 0 is 24 hours ago and i = 3
  // is 96 hours ago. Sorting by file time would remove the wrong files, and so would sorting the
  // names as text, which puts 31-12-19 last.
  for (std::size_t i = 0; i < dated.size(); ++i) {
    WriteFile(out / dated[i], "oud " + std::to_string(i));
    fs::last_write_time(out / dated[i], now - std::chrono::hours(24 * (i + 1)));
  }
  for (const std::string& name : alike) WriteFile(out / name, "lijkt erop");
  fs::create_directories(out / "Nacht (01-01-19).zip");                 // a folder
  fs::create_symlink(out / "Nacht.zip", out / "Nacht (02-01-19).zip");  // a link

  // With --keep 3 the new backup counts too. Four dated archives and the new one make five, so two
  // go: 31-12-19 and 02-01-20.
  TCliProcess p =
      Run({"backup", "--source", Dir / "bron", "--target", out, "--name", "Nacht", "--date",
           "--keep", "3", "--no-tool-copy", "--json", "--password-file", PasswordFile()});
  ASSERT_EQ(p.ExitCode(), 0) << p.Out() << p.Err();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.insert(e.path().filename().string());
  std::set<std::string> expected(alike.begin(), alike.end());
  expected.insert({"Nacht (01-02-20).zip", "Nacht (15-03-20).zip", "Nacht (01-01-19).zip",
                   "Nacht (02-01-19).zip"});
  // The one name that was not expected is taken for the new archive, so the test need not know
  // today's date. If there are more, or none, the comparison of the sets fails.
  std::string newName;
  for (const std::string& name : left)
    if (!expected.count(name)) newName = name;
  expected.insert(newName);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(newName.rfind("Nacht (", 0), 0u) << newName;

  const std::vector<std::string> log = Messages(p.Err());
  for (const std::string& gone : {dated[0], dated[1]})
    EXPECT_TRUE(Contains(log, "Oudere backup verwijderd: " + (out / gone).string())) << p.Err();
  WriteFile(Dir / "backup.json", p.Out());
  std::string parsed;
  // The script compares the removed archives with the paths given as arguments, both sorted, so
  // their order in the JSON does not matter.
  ASSERT_EQ(RunCommand("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                       "print(d[\"ok\"], d[\"removed\"], sorted(d[\"removed_archives\"]) == "
                       "sorted(sys.argv[2:]), d[\"archive\"])' " +
                           ShellQuote(Dir / "backup.json") + " " + ShellQuote(out / dated[0]) +
                           " " + ShellQuote(out / dated[1]),
                       &parsed),
            0)
      << p.Out();
  EXPECT_EQ(parsed, "True 2 True " + (out / newName).string() + "\n");

  // A second run on the same day replaces its own archive and removes nothing more.
  TCliProcess again =
      Run({"backup", "--source", Dir / "bron", "--target", out, "--name", "Nacht", "--date",
           "--keep", "3", "--no-tool-copy", "--password-file", PasswordFile()});
  ASSERT_EQ(again.ExitCode(), 0) << again.Err();
  // Three dated archives are left, and the new run overwrites one of them. The number stays at
  // three, so nothing is over the limit.
  EXPECT_NE(again.Out().find(" removed=0"), std::string::npos) << again.Out();
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(out)) after.insert(e.path().filename().string());
  EXPECT_EQ(after, expected);
}

// The summary of each command as JSON, read by a parser: texts escaped whatever they hold
// (quotes, backslashes, control characters, UTF-8, a byte that is no UTF-8), numbers as numbers.
TEST_F(CliTest, JsonSummaryOfEveryRunCommand) {
  MakeDataFolder(Dir / "bron");
  // A legal folder name on Linux, where a name may hold any byte except "/" and zero. It gets into
  // the summary through the path of the archive.
  const std::string odd = "uit \"q\" \\ \t\x01 \xc3\xa9 \xff";
  const fs::path out = Dir / odd;
  fs::create_directories(out);
  const std::string target = MakeTarget("doel");
  // Two files without a DRAK.ini: verify must read the archive in full and still report that it is
  // no backup of this program.
  WriteFixtureFiles(Dir / "plain", {{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string plain = Dir / "plain.zip";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "plain") + " && zip -q -e -P " +
                       ShellQuote(ArchivePassword()) + " " + ShellQuote(plain) +
                       " a.txt b.txt </dev/null"),
            0);

  const std::string archive = (out / "Nacht.zip").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string expected;  // what the parser prints
  };
  const std::string pw = PasswordFile();
  // The order matters: the backup makes the archive that restore and verify read, and the undo
  // takes back the restore. In the first expected text the byte \xff has become U+FFFD, written as
  // \xef\xbf\xbd.
  const Case cases[] = {
      {{"backup", "--source", Dir / "bron", "--target", out, "--name", "Nacht", "--no-tool-copy"},
       0,
       "backup True uit \"q\" \\ \t\x01 \xc3\xa9 \xef\xbf\xbd/Nacht.zip int int 0"},
      {{"restore", "--archive", archive, "--target", target, "--migrate"},
       0,
       "restore True int int"},
      {{"verify", "--archive", archive}, 0, "verify True True int"},
      {{"verify", "--archive", plain}, 0, "verify True False 2"},
      {{"undo", "--target", target}, 0, "undo True str"},
      {{"verify", "--archive", Dir / "geen.zip"}, 1, "verify False EZipError"},
  };
  // Prints the command, ok and a few values. For values that vary between runs it prints the type
  // instead, so that "int" proves a number and not a text. The bytes go to stdout.buffer so that
  // the locale does not change them.
  const std::string script =
      "import json, sys\n"
      "d = json.loads(open(sys.argv[1], encoding=\"utf-8\").read())\n"
      "c = d[\"command\"]\n"
      "t = lambda v: type(v).__name__\n"
      "if not d[\"ok\"]: r = [d[\"error_class\"]]\n"
      "elif c == \"backup\": r = [d[\"archive\"].split(\"/\")[-2] + \"/\" + "
      "d[\"archive\"].split(\"/\")[-1], t(d[\"bytes\"]), t(d[\"entries\"]), d[\"removed\"]]\n"
      "elif c == \"restore\": r = [t(d[\"restored\"]), t(d[\"replaced\"])]\n"
      "elif c == \"verify\": r = [d[\"drak_backup\"], d[\"entries\"] if not d[\"drak_backup\"] "
      "else t(d[\"entries\"])]\n"
      "else: r = [t(d[\"point\"])]\n"
      "sys.stdout.buffer.write(\" \".join([c, str(d[\"ok\"])] + [str(x) for x in "
      "r]).encode(\"utf-8\"))\n";
  WriteFile(Dir / "check.py", script);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--password-file", pw});
    // Drops the last two arguments, --password-file and its value, because undo is run without a
    // password. --json stays.
    if (args[0] == "undo") args.resize(args.size() - 2);
    TCliProcess p = Run(args);
    SCOPED_TRACE(args[0] + " " + args[2]);
    EXPECT_EQ(p.ExitCode(), c.exitCode) << p.Out() << p.Err();
    // The summary has to remain one line, even with control characters in the path.
    EXPECT_EQ(std::count(p.Out().begin(), p.Out().end(), '\n'), 1) << p.Out();
    WriteFile(Dir / "out.json", p.Out());
    std::string parsed;
    EXPECT_EQ(
        RunCommand("python3 " + ShellQuote(Dir / "check.py") + " " + ShellQuote(Dir / "out.json"),
                   &parsed),
        0)
        << p.Out();
    EXPECT_EQ(parsed, c.expected) << p.Out();
  }

  // A failure before the run began (no password to read) ends with the summary too.
  TCliProcess early =
      Run({"verify", "--archive", archive, "--json", "--password-file", Dir / "geen-wachtwoord"});
  EXPECT_EQ(early.ExitCode(), 1);
  WriteFile(Dir / "out.json", early.Out());
  std::string parsed;
  EXPECT_EQ(
      RunCommand("python3 " + ShellQuote(Dir / "check.py") + " " + ShellQuote(Dir / "out.json"),
                 &parsed),
      0)
      << early.Out();
  // The error class is printed only when "ok" is false, so this shows that the command, the
  // failure and its class are all in the JSON.
  EXPECT_EQ(parsed, "verify False EInOutError") << early.Out();
}

// --quiet: only errors and the summary; the default writes one log line per file.
TEST_F(CliTest, QuietWritesOnlyErrorsAndTheSummary) {
  MakeDataFolder(Dir / "bron", DataFolderSpec::Full());
  fs::create_directories(Dir / "uit");
  const std::vector<std::string> backup = {"backup",          "--source",    Dir / "bron",
                                           "--target",        Dir / "uit",   "--no-tool-copy",
                                           "--password-file", PasswordFile()};
  TCliProcess loud = Run(backup);
  ASSERT_EQ(loud.ExitCode(), 0) << loud.Err();
  const std::vector<std::string> log = Messages(loud.Err());
  // The leading blank separates the lines per file from the heading "Comprimeren van ...
  // bestanden....", which starts without one.
  EXPECT_GT(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& l) { return l.rfind(" Comprimeren van ", 0) == 0; }),
      5);

  std::vector<std::string> quiet = backup;
  quiet.push_back("--quiet");
  TCliProcess q = Run(quiet);
  ASSERT_EQ(q.ExitCode(), 0) << q.Err();
  EXPECT_EQ(q.Err(), "");
  EXPECT_EQ(q.Out().rfind("backup ok=true ", 0), 0u) << q.Out();

  WriteFile(Dir / "fout", "verkeerd");
  // The second backup had the same default name as the first, so this is the one archive in the
  // folder.
  TCliProcess failed = Run({"verify", "--archive", Dir / "uit/Backup Quarn.zip", "--quiet",
                            "--password-file", Dir / "fout"});
  EXPECT_EQ(failed.ExitCode(), 1);
  const std::vector<std::string> err = Messages(failed.Err());
  // Without --quiet, verify also logs its opening message. Here the error must stand alone, while
  // the summary still goes to standard output.
  ASSERT_EQ(err.size(), 1u) << failed.Err();
  EXPECT_EQ(err[0].rfind("FOUT: [EZipPasswordError]", 0), 0u) << err[0];
  EXPECT_EQ(failed.Out().rfind("verify ok=false error_class=\"EZipPasswordError\"", 0), 0u)
      << failed.Out();
}

// A restore says how many files it restored; an archive no route takes restores nothing and is
// a failure, with the target untouched.
TEST_F(CliTest, RestoreCountsItsFilesAndAnArchiveWithNothingToRestoreFails) {
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  const std::string target = MakeTarget("doel");
  TCliProcess ok = Run({"restore", "--archive", archive, "--target", target, "--migrate",
                        "--password-file", PasswordFile()});
  ASSERT_EQ(ok.ExitCode(), 0) << ok.Err();
  // Two files because DRAK.ini is not counted: the database, which replaced an old one, and the
  // letter, which is new.
  EXPECT_TRUE(Contains(Messages(ok.Err()), "2 bestanden hersteld, waarvan 1 vervangen"))
      << ok.Err();
  EXPECT_EQ(
      ok.Out().rfind("restore ok=true archive=\"" + archive + "\" target=\"" + target +
                         "\" restored=2 replaced=1 restore_point=\"" + target + "DRAK-herstelpunt/",
                     0),
      0u)
      << ok.Out();

  // Neither file has a place to go: Overig is not a folder that is restored, and a text file in
  // Database is not a database.
  WriteFixtureFiles(Dir / "leeg", {{"DRAK.ini", "[Main]\r\nComputerNaam=ANDERE-PC\r\n"},
                                   {"Overig/Notitie.txt", "geen route"},
                                   {"Database/Lees mij.txt", "geen database"}});
  const std::string nothing = Dir / "niets.zip";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "leeg") + " && zip -q -r -e -P " +
                       ShellQuote(ArchivePassword()) + " " + ShellQuote(nothing) +
                       " DRAK.ini Overig Database </dev/null"),
            0);
  const std::string other = MakeTarget("ander");
  const auto before = Tree(other);
  // --migrate leaves out the origin question, so the failure can only come from the empty content
  // and not from an unanswered question.
  TCliProcess empty = Run({"restore", "--archive", nothing, "--target", other, "--migrate",
                           "--password-file", PasswordFile()});
  EXPECT_EQ(empty.ExitCode(), 1) << empty.Out() << empty.Err();
  const std::vector<std::string> log = Messages(empty.Err());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            "FOUT: [EZipError] In de backup staat niets om te herstellen: geen databases in "
            "Database en geen documenten in Uitvoer. Er is niets hersteld.");
  EXPECT_FALSE(Contains(log, "Herstel voltooid!"));
  EXPECT_EQ(Tree(other), before);
}

// Errors that are found before anything is written, and said in Dutch: no text of the C
// library, a missing file told from a missing folder, a file where a folder is asked for.
TEST_F(CliTest, ErrorsFoundEarlyAndSaidInDutch) {
  MakeDataFolder(Dir / "bron");
  fs::create_directories(Dir / "uit");
  const std::string target = MakeTarget("doel");
  const std::string archive = MakeForeignArchive(Dir, ArchivePassword());
  WriteFile(Dir / "bestand", "geen map");
  const std::string pw = PasswordFile();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error
  };
  // Some limits can be traced here: 300 letters and ".zip" make 304, above the 255 allowed.
  // /dev/zero has no end, so the password reader must stop at its 4096 bytes. For "nergens/geen"
  // the message names the missing folder, not the file.
  const Case cases[] = {
      {{"backup", "--source", Dir / "bron", "--target", Dir / "uit", "--name",
        std::string(300, 'n'), "--password-file", pw},
       1,
       "is te lang voor het bestandssysteem van de doelmap (304, ten hoogste 255)"},
      {{"backup", "--source", Dir / "bron", "--target", Dir / "bestand", "--password-file", pw},
       2,
       "de doelmap " + (Dir / "bestand") + " is een bestand, geen map"},
      {{"restore", "--archive", archive, "--target", Dir / "bestand", "--password-file", pw},
       2,
       (Dir / "bestand") + " is een bestand, geen map"},
      {{"restore", "--archive", archive, "--target", Dir / "nergens", "--password-file", pw},
       2,
       "de map " + (Dir / "nergens") + " bestaat niet"},
      {{"verify", "--archive", archive, "--password-file", Dir / "geen"},
       1,
       "Het wachtwoordbestand " + (Dir / "geen") +
           " kan niet worden geopend (het bestand bestaat niet)"},
      {{"verify", "--archive", archive, "--password-file", Dir / "nergens/geen"},
       1,
       "(de map " + (Dir / "nergens") + " bestaat niet)"},
      {{"verify", "--archive", archive, "--password-fd", "9"},
       1,
       "uit bestandsdescriptor 9 (het bestand is niet (meer) geopend)"},
      {{"verify", "--archive", archive, "--password-file", "/dev/zero"},
       1,
       "In het bestand /dev/zero staat geen wachtwoord: het is langer dan 4096 bytes."},
  };
  for (const Case& c : cases) {
    TCliProcess p = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(p.ExitCode(), c.exitCode) << p.Out() << p.Err();
    EXPECT_NE(p.Err().find(c.err), std::string::npos) << p.Err();
    // Fragments of the C library's usual messages, such as "No such file or directory", "File name
    // too long", "Bad file descriptor" and "Permission denied".
    for (const char* english : {"No such", "too long", "Bad file", "directory", "denied"})
      EXPECT_EQ(p.Err().find(english), std::string::npos) << p.Err();
    // Found before the first byte was compressed: nothing in the destination.
    EXPECT_FALSE(Contains(Messages(p.Err()), "Comprimeren van 1 bestanden...."));
  }
  EXPECT_TRUE(fs::is_empty(Dir / "uit"));
}

// A password that the archive's code page cannot hold is refused when the backup is made; a
// restore still converts it as before, so an archive made with it earlier opens.
TEST_F(CliTest, PasswordOutsideTheCodePage) {
  MakeDataFolder(Dir / "bron");
  fs::create_directories(Dir / "uit");
  // Six Cyrillic letters and the digit 1. The error must list the six letters and leave out the
  // digit, which the code page can hold.
  WriteFile(Dir / "russisch", "пароль1\n");
  TCliProcess p = Run({"backup", "--source", Dir / "bron", "--target", Dir / "uit",
                       "--password-file", Dir / "russisch"});
  EXPECT_EQ(p.ExitCode(), 1) << p.Out() << p.Err();
  const std::vector<std::string> log = Messages(p.Err());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("FOUT: [EPasswordError] Het wachtwoord bevat tekens die een backup "
                             "niet kan bewaren: п а р о л ь.",
                             0),
            0u)
      << log.back();
  // The refusal must come before anything is written to the destination.
  EXPECT_TRUE(fs::is_empty(Dir / "uit"));

  // An archive whose password was made the old way: each of those characters became '?'.
  WriteFixtureFiles(Dir / "stage", {{"DRAK.ini", "[Main]\r\n"}, {"Database/Hyp.mdb", "nieuw"}});
  const std::string old = Dir / "oud.zip";
  // Six question marks and the 1: one "?" per letter, not per UTF-8 byte, of which there would be
  // twelve.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "stage") + " && zip -q -r -e -P " +
                       ShellQuote(std::string(kPrefix) + "??????1") + " " + ShellQuote(old) +
                       " DRAK.ini Database </dev/null"),
            0);
  const std::string target = MakeTarget("doel");
  TCliProcess restore = Run({"restore", "--archive", old, "--target", target, "--migrate",
                             "--password-file", Dir / "russisch"});
  EXPECT_EQ(restore.ExitCode(), 0) << restore.Err();
  // The target had no file of this name, so finding it with the new content proves that the
  // archive was opened with the converted password.
  EXPECT_EQ(Tree(target).at("Database/Hyp.mdb"), "nieuw");
}

}  // namespace
}  // namespace drak::test
