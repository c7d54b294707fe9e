// The file layer on real files: what it writes reads back, links are never followed where it
// says so, and every failure comes back as the right kind of error instead of a crash or a hang.
#include "platform/File.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core/Errors.h"
#include "support/TempDir.h"

namespace drak::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<FolderEntry> Sorted(std::vector<FolderEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

TEST(PlatformFile, WrittenBytesReadBackWholeAndAtAnOffset) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  {
    File f;
    ASSERT_TRUE(f.Open(path, FileMode::CreateNew, 0640));
    ASSERT_TRUE(f.WriteAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(f.FlushData());
    ASSERT_TRUE(f.Flush());
    EntryInfo info;
    ASSERT_TRUE(f.Query(info));
    EXPECT_EQ(info.size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(info.kind, EntryKind::File);
    ASSERT_TRUE(f.Close());
  }
  std::string back;
  ASSERT_TRUE(ReadWholeFile(path, back));
  EXPECT_EQ(back, bytes);

  File f;
  ASSERT_TRUE(f.Open(path, FileMode::Read));
  char part[5];
  std::size_t got = 0;
  ASSERT_TRUE(f.ReadAt(part, sizeof part, 150001, got));
  ASSERT_EQ(got, sizeof part);
  EXPECT_EQ(std::string(part, got), bytes.substr(150001, 5));
  ASSERT_TRUE(f.ReadAt(part, sizeof part, static_cast<std::int64_t>(bytes.size()), got));
  EXPECT_EQ(got, 0u);

  // A shorter new content replaces all of the old one, not only its start.
  ASSERT_TRUE(WriteWholeFile(path, "kort"));
  EXPECT_EQ(ReadFile(path), "kort");
}

TEST(PlatformFile, WritesAtAnOffsetAndCutsLeaveTheRestInPlace) {
  TempDir dir;
  const std::string path = dir / "patched.bin";
  File f;
  ASSERT_TRUE(f.Open(path, FileMode::CreateNew));
  ASSERT_TRUE(f.WriteAll("0123456789", 10));
  // A patch inside the written part, then one beyond its end: the gap reads as zero bytes,
  // and the next plain write still goes on where the last one ended.
  ASSERT_TRUE(f.WriteAllAt("ab", 2, 3));
  ASSERT_TRUE(f.WriteAllAt("z", 1, 12));
  ASSERT_TRUE(f.WriteAll("X", 1));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFile(path), std::string("012ab56789X\0z", 13));

  ASSERT_TRUE(f.Open(path, FileMode::CreateOrReplace));
  ASSERT_TRUE(f.WriteAll("abcdef", 6));
  ASSERT_TRUE(f.SetSize(4));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFile(path), "abcd");

  ASSERT_TRUE(f.Open(path, FileMode::Read));
  EXPECT_FALSE(f.WriteAllAt("q", 1, 0));  // opened for reading only
  EXPECT_FALSE(f.SetSize(0));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFile(path), "abcd");
}

TEST(PlatformFile, AvailableCoresAreWithinTheMachine) {
  const unsigned cores = AvailableCores();
  EXPECT_GE(cores, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cores, std::thread::hardware_concurrency());
  }
}

TEST(PlatformFile, OpenFileLimitIsTheSoftLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::size_t limit = OpenFileLimit();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(limit, 200u);
}

// Starting the write-back early is only a hint: whatever range it is given, on whatever file,
// the content stays as written and nothing fails later because of it.
TEST(PlatformFile, StartingWriteBackLeavesTheContentAsWritten) {
  TempDir dir;
  const std::string path = dir / "groot.bin";
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 4096);
  File f;
  ASSERT_TRUE(f.Open(path, FileMode::CreateNew));
  ASSERT_TRUE(f.WriteAll(bytes.data(), 1 << 20));
  f.StartWriteBack(0, 1 << 20);
  ASSERT_TRUE(f.WriteAll(bytes.data() + (1 << 20), bytes.size() - (1 << 20)));
  f.StartWriteBack(1 << 20, 8 << 20);  // beyond the end
  f.StartWriteBack(0, 0);
  ASSERT_TRUE(f.FlushData());
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFile(path), bytes);

  File reader;  // a file open for reading only, and one that is not open at all
  ASSERT_TRUE(reader.Open(path, FileMode::Read));
  reader.StartWriteBack(0, 4096);
  File none;
  none.StartWriteBack(0, 4096);
  EXPECT_EQ(ReadFile(path), bytes);
}

// A held file outlives its name: replaced by a rename, it is still the old file through the
// handle. A link is held itself, not what it points to.
TEST(PlatformFile, AHeldFileOutlivesItsName) {
  TempDir dir;
  WriteFile(dir / "oud", "oude inhoud");
  WriteFile(dir / "nieuw", "nieuw");
  ASSERT_EQ(::symlink("oud", (dir / "link").c_str()), 0);
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  EntryInfo before;
  ASSERT_TRUE(folder.Query("oud", before));

  File held;
  ASSERT_TRUE(folder.Hold("oud", held));
  ASSERT_TRUE(folder.Rename("nieuw", "oud"));
  EntryInfo info;
  ASSERT_TRUE(held.Query(info));
  EXPECT_EQ(info.fileId, before.fileId);
  EXPECT_EQ(info.size, 11);
  EXPECT_EQ(ReadFile(dir / "oud"), "nieuw");

  File link;
  ASSERT_TRUE(folder.Hold("link", link));
  ASSERT_TRUE(link.Query(info));
  EXPECT_EQ(info.kind, EntryKind::Link);
  EXPECT_EQ(folder.Hold("weg", link).Kind(), ErrorKind::NotFound);
}

TEST(PlatformFile, FailuresComeBackAsTheirKind) {
  TempDir dir;
  WriteFile(dir / "bestand", "x");
  ASSERT_EQ(::mkdir((dir / "map").c_str(), 0755), 0);
  const std::string longName = dir / std::string(300, 'n');

  File f;
  const struct {
    const char* what;
    Status status;
    ErrorKind kind;
  } cases[] = {
      {"missing folder", f.Open(dir / "weg/bestand", FileMode::CreateOrReplace),
       ErrorKind::NotFound},
      {"missing file", f.Open(dir / "weg", FileMode::Read), ErrorKind::NotFound},
      {"name too long", f.Open(longName, FileMode::CreateNew), ErrorKind::NameTooLong},
      {"file as folder", f.Open(dir / "bestand/x", FileMode::Read), ErrorKind::NotFolder},
      {"folder as file", f.Open(dir / "map", FileMode::CreateOrReplace), ErrorKind::IsFolder},
      {"taken name", f.Open(dir / "bestand", FileMode::CreateNew), ErrorKind::Exists},
      {"existing folder", MakeFolder(dir / "map"), ErrorKind::Exists},
      {"folder of a file", Folder().Open(dir / "bestand"), ErrorKind::NotFolder},
      {"rename of nothing", RenameOver(dir / "weg", dir / "ook-weg"), ErrorKind::NotFound},
      {"folder not empty", RemoveFolder(dir.path()), ErrorKind::Exists},
      {"folders through a file", MakeFolders(dir / "bestand/a/b"), ErrorKind::NotFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.status.Ok());
    EXPECT_EQ(c.status.Kind(), c.kind) << SystemErrorText(c.status.Code());
  }
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadFile(dir / "bestand"), "x");

  std::string bytes;
  EXPECT_EQ(ReadWholeFile(dir / "map", bytes).Kind(), ErrorKind::IsFolder);
  EXPECT_EQ(DescribeErrno(SystemErrorCode(ErrorKind::DiskFull)), "de schijf is vol");
}

// A file that may not grow further fails its write with the right error, both from WriteAll
// and from WriteWholeFile; the limit is set in a child so this process keeps its own.
TEST(PlatformFile, AWriteBeyondTheAllowedSizeFails) {
  TempDir dir;
  const std::string path = dir / "groot.bin";
  WriteFile(dir / "bron.bin", std::string(10000, 'b'));
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string bytes(10000, 'a');
    File f;
    if (!f.Open(path, FileMode::CreateNew)) ::_exit(10);
    const Status s = f.WriteAll(bytes.data(), bytes.size());
    if (s.Ok()) ::_exit(11);
    if (DescribeErrno(s.Code()) != "het bestand is groter dan de schijf of de gebruiker toestaat")
      ::_exit(12);
    const Status whole = WriteWholeFile(dir / "ander.bin", bytes);
    if (s.Kind() != ErrorKind::FileTooLarge || whole.Kind() != ErrorKind::FileTooLarge) ::_exit(13);
    // A copy that fails half-way leaves nothing behind.
    EntryInfo info;
    if (CopyEntry(dir / "bron.bin", dir / "kopie.bin").Kind() != ErrorKind::FileTooLarge ||
        QueryEntry(dir / "kopie.bin", info).Kind() != ErrorKind::NotFound)
      ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path).size(), 4096u);
}

TEST(PlatformFile, APipeDoesNotStallTheOpen) {
  TempDir dir;
  const std::string fifo = dir / "pijp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  File f;
  ASSERT_TRUE(f.Open(fifo, FileMode::Read));
  char c;
  std::size_t got = 1;
  ASSERT_TRUE(f.Read(&c, 1, got));  // no writer: the end at once
  EXPECT_EQ(got, 0u);
  EntryInfo info;
  ASSERT_TRUE(f.Query(info));
  EXPECT_EQ(info.kind, EntryKind::Other);
}

// Links are described and listed as links, never as what they point to, unless asked; and
// creating, removing and listing never go through one.
TEST(PlatformFile, LinksAreNeverFollowedUnlessAsked) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside / "geheim", "blijft");
  WriteFile(dir / "tree/bestand", "123");
  ASSERT_EQ(::mkdir((dir / "tree/map").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "tree/naar-map").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "nieuw").c_str(), (dir / "tree/los").c_str()), 0);

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir / "tree", entries));
  entries = Sorted(entries);
  ASSERT_EQ(entries.size(), 4u);
  const std::pair<const char*, EntryKind> expected[] = {{"bestand", EntryKind::File},
                                                        {"los", EntryKind::Link},
                                                        {"map", EntryKind::Folder},
                                                        {"naar-map", EntryKind::Link}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].kind, expected[i].second) << entries[i].name;
  }

  Folder folder;
  ASSERT_TRUE(folder.Open(dir / "tree"));
  std::vector<std::string> withDots;
  FolderEntry e;
  while (folder.Next(e, true)) withDots.push_back(e.name);
  EXPECT_EQ(std::count(withDots.begin(), withDots.end(), "."), 1);
  EXPECT_EQ(std::count(withDots.begin(), withDots.end(), ".."), 1);

  EntryInfo info;
  ASSERT_TRUE(folder.Query("naar-map", info));
  EXPECT_EQ(info.kind, EntryKind::Link);
  ASSERT_TRUE(folder.Query("naar-map", info, Links::Followed));
  EXPECT_EQ(info.kind, EntryKind::Folder);
  EXPECT_TRUE(info.ownedByUser);
  EXPECT_EQ(folder.Query("los", info, Links::Followed).Kind(), ErrorKind::NotFound);
  EXPECT_TRUE(IsFolder(dir / "tree/naar-map"));
  EXPECT_TRUE(SameEntry(dir / "tree/naar-map", outside.path()));
  EXPECT_FALSE(SameEntry(dir / "tree/map", outside.path()));

  // A new file is never created through a dangling link.
  File f;
  EXPECT_EQ(f.Open(dir / "tree/los", FileMode::CreateNew).Kind(), ErrorKind::Exists);
  EXPECT_EQ(folder.CreateFile("los", f).Kind(), ErrorKind::Exists);
  EXPECT_FALSE(QueryEntry(outside / "nieuw", info));

  ASSERT_TRUE(RemoveTree(dir / "tree"));
  EXPECT_FALSE(QueryEntry(dir / "tree", info));
  EXPECT_EQ(ReadFile(outside / "geheim"), "blijft");
}

TEST(PlatformFile, RenameOverReplacesInOneStep) {
  TempDir dir;
  WriteFile(dir / "oud", "oude inhoud");
  WriteFile(dir / "nieuw", "nieuwe inhoud");
  ASSERT_TRUE(RenameOver(dir / "nieuw", dir / "oud"));
  EXPECT_EQ(ReadFile(dir / "oud"), "nieuwe inhoud");
  EntryInfo info;
  EXPECT_EQ(QueryEntry(dir / "nieuw", info).Kind(), ErrorKind::NotFound);
  EXPECT_TRUE(FlushFolder(dir.path()));

  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  WriteFile(dir / "b", "b");
  ASSERT_TRUE(folder.Rename("b", "oud"));
  EXPECT_EQ(ReadFile(dir / "oud"), "b");
  ASSERT_TRUE(folder.RemoveFile("oud"));
  EXPECT_EQ(folder.RemoveFile("oud").Kind(), ErrorKind::NotFound);
}

// Unnamed files leave nothing in their folder; a named one appears only when asked, and
// never over an existing name.
TEST(PlatformFile, UnnamedFilesLeaveNothingBehind) {
  TempDir dir;
  {
    File spill;
    ASSERT_TRUE(spill.OpenUnnamed(dir.path()));
    ASSERT_TRUE(spill.WriteAll("abcdef", 6));
    char buf[3];
    std::size_t got = 0;
    ASSERT_TRUE(spill.ReadAt(buf, 3, 2, got));
    EXPECT_EQ(std::string(buf, got), "cde");
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir.path(), entries));
    EXPECT_TRUE(entries.empty());
  }
  File f;
  EXPECT_EQ(f.OpenUnnamed(dir / "weg").Kind(), ErrorKind::NotFound);

  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  File unnamed;
  const Status created = folder.CreateUnnamed(unnamed);
  if (created.Kind() == ErrorKind::NotSupported) GTEST_SKIP() << "no unnamed files here";
  ASSERT_TRUE(created);
  ASSERT_TRUE(unnamed.WriteAll("klaar", 5));
  WriteFile(dir / "bezet", "blijft");
  EXPECT_EQ(folder.Name(unnamed, "bezet").Kind(), ErrorKind::Exists);
  ASSERT_TRUE(folder.Name(unnamed, "klaar"));
  EXPECT_EQ(ReadFile(dir / "klaar"), "klaar");
  EXPECT_EQ(ReadFile(dir / "bezet"), "blijft");
}

// A second name costs nothing where the file system allows one; elsewhere the copy carries
// the content, the permissions and the time, and a link stays a link.
TEST(PlatformFile, LinkOrCopyKeepsTheFileAsItWas) {
  TempDir dir;
  WriteFile(dir / "bron", "inhoud");
  ASSERT_EQ(::chmod((dir / "bron").c_str(), 0640), 0);
  const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "bron").c_str(), old, 0), 0);
  ASSERT_EQ(::symlink("ergens/anders", (dir / "koppeling").c_str()), 0);
  EntryInfo source, copy;
  ASSERT_TRUE(QueryEntry(dir / "bron", source));

  ASSERT_TRUE(LinkOrCopy(dir / "bron", dir / "tweede"));
  ASSERT_TRUE(QueryEntry(dir / "tweede", copy));
  EXPECT_EQ(copy.fileId, source.fileId);

  int chunks = 0;
  ASSERT_TRUE(CopyEntry(dir / "bron", dir / "kopie", [&] { ++chunks; }));
  EXPECT_EQ(chunks, 1);
  ASSERT_TRUE(QueryEntry(dir / "kopie", copy));
  EXPECT_NE(copy.fileId, source.fileId);
  EXPECT_EQ(ReadFile(dir / "kopie"), "inhoud");
  EXPECT_EQ(copy.permissions, 0640u);
  EXPECT_EQ(copy.modified, source.modified);

  ASSERT_TRUE(CopyEntry(dir / "koppeling", dir / "koppeling2"));
  std::string target;
  ASSERT_TRUE(ReadLink(dir / "koppeling2", target));
  EXPECT_EQ(target, "ergens/anders");
  File f;
  EXPECT_EQ(f.Open(dir / "koppeling", FileMode::ReadNotLink).Kind(), ErrorKind::LinkLoop);

  WriteFile(dir / "bezet", "blijft");
  EXPECT_EQ(CopyEntry(dir / "bron", dir / "bezet").Kind(), ErrorKind::Exists);
  EXPECT_EQ(ReadFile(dir / "bezet"), "blijft");
  EXPECT_FALSE(CopyEntry(dir.path(), dir / "map-kopie"));
  EXPECT_FALSE(QueryEntry(dir / "map-kopie", copy));

  // Onto another file system the link cannot be made, so the file is copied.
  EntryInfo shm, here;
  ASSERT_TRUE(QueryEntry(dir.path(), here));
  if (!QueryEntry("/dev/shm", shm) || shm.device == here.device)
    GTEST_SKIP() << "no second file system to copy to";
  const std::string elsewhere = "/dev/shm/drak-test-" + std::to_string(ProcessId());
  ASSERT_TRUE(LinkOrCopy(dir / "bron", elsewhere));
  EXPECT_EQ(ReadFile(elsewhere), "inhoud");
  ASSERT_TRUE(QueryEntry(elsewhere, copy));
  EXPECT_EQ(copy.modified, source.modified);
  EXPECT_TRUE(RemoveFile(elsewhere));
}

TEST(PlatformFile, PrivateFoldersAreUniqueAndOnlyForTheUser) {
  TempDir dir;
  std::string a = dir / "run-XXXXXX";
  std::string b = dir / "run-XXXXXX";
  ASSERT_TRUE(MakePrivateFolder(a));
  ASSERT_TRUE(MakePrivateFolder(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("XXXXXX"), std::string::npos);
  EntryInfo info;
  ASSERT_TRUE(QueryEntry(a, info));
  EXPECT_EQ(info.kind, EntryKind::Folder);
  EXPECT_EQ(info.permissions, 0700u);

  std::string missing = dir / "weg/run-XXXXXX";
  EXPECT_EQ(MakePrivateFolder(missing).Kind(), ErrorKind::NotFound);
  ASSERT_TRUE(MakeFolders(dir / "a/b/c"));
  ASSERT_TRUE(MakeFolders(dir / "a/b/c"));
  EXPECT_TRUE(IsFolder(dir / "a/b/c"));

  std::string resolved;
  ASSERT_TRUE(ResolvePath(dir / "a/b/../b/c", resolved));
  std::string expected;
  ASSERT_TRUE(ResolvePath(dir / "a/b/c", expected));
  EXPECT_EQ(resolved, expected);
  EXPECT_EQ(ResolvePath(dir / "a/weg", resolved).Kind(), ErrorKind::NotFound);

  // NormalPath goes by the text alone: through a link, ".." is not the link's parent.
  ASSERT_EQ(::symlink((dir / "a/b/c").c_str(), (dir / "koppeling").c_str()), 0);
  EXPECT_EQ(NormalPath(dir / "koppeling/../a/./b"), dir / "a/b");
  EXPECT_TRUE(ResolvePath(dir / "koppeling/../c", resolved));
  EXPECT_EQ(resolved, expected);
  EXPECT_EQ(NormalPath("x/y/../../z/"), "z/");
}

TEST(PlatformFile, ProcessesAreToldApartAliveAndGone) {
  EXPECT_EQ(ProcessId(), static_cast<long>(::getpid()));
  EXPECT_TRUE(ProcessExists(ProcessId()));
  EXPECT_TRUE(ProcessExists(1));  // not ours to signal, but there
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(ProcessExists(child));
  EXPECT_FALSE(ProcessExists(0));
  EXPECT_FALSE(ProcessExists(-5));
}

ChildResult RunLimited(std::vector<std::string> argv, std::size_t outputLimit = 1 << 20,
                       std::chrono::milliseconds timeLimit = std::chrono::seconds(20)) {
  ChildRequest request;
  request.argv = std::move(argv);
  request.withoutVariables = {"DRAK_WEG"};
  request.outputLimit = outputLimit;
  request.timeLimit = timeLimit;
  ChildResult result;
  const Status s = RunChild(request, result);
  EXPECT_TRUE(s) << SystemErrorText(s.Code());
  return result;
}

// A child gets only its arguments (no shell in between), no input, our environment without
// the named variables, and is ended at its limits.
TEST(PlatformFile, ChildProcessesRunWithinTheirLimits) {
  ::setenv("DRAK_WEG", "gezien", 1);
  ::setenv("DRAK_BLIJFT", "gezien", 1);
  const std::string script =
      "printf '%s|' \"$1\" \"${DRAK_WEG-weg}\" \"$DRAK_BLIJFT\"; cat; echo fout >&2; exit 3";
  ChildResult r = RunLimited({"/bin/sh", "-c", script, "sh", "twee woorden; $x"});
  EXPECT_EQ(r.output, "twee woorden; $x|weg|gezien|");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut || r.tooLarge || r.crashed);

  r = RunLimited({"/bin/sh", "-c", "kill -SEGV $$"});
  EXPECT_TRUE(r.crashed);
  EXPECT_FALSE(r.exited);

  r = RunLimited({"/bin/sh", "-c", "echo begin; exec sleep 60"}, 1 << 20,
                 std::chrono::milliseconds(300));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.output, "begin\n");
  EXPECT_FALSE(r.exited);

  // Output closed but the child goes on: a hang as well.
  r = RunLimited({"/bin/sh", "-c", "exec >&-; sleep 60"}, 1 << 20, std::chrono::milliseconds(300));
  EXPECT_TRUE(r.timedOut);

  r = RunLimited({"/bin/sh", "-c", "while :; do echo xxxxxxxxxxxxxxx; done"}, 100000);
  EXPECT_TRUE(r.tooLarge);
  EXPECT_EQ(r.output.size(), 100000u);

  ChildRequest missing;
  missing.argv = {"/nergens/programma"};
  ChildResult result;
  EXPECT_EQ(RunChild(missing, result).Kind(), ErrorKind::NotFound);
  ::unsetenv("DRAK_WEG");
  ::unsetenv("DRAK_BLIJFT");
}

}  // namespace
}  // namespace drak::platform
