// The file layer where it meets what only Linux has or lets a test set up: symbolic links,
// pipes, mode bits, resource limits (open files, file size), fork() and signals, /bin programs
// as children. Linux only: Windows gives links to administrators only, has no pipes in the file
// system, no mode bits and no such limits, and its processes are not forked.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "PlatformFileFixture.h"
#include "platform/BackgroundFlush.h"
#include "platform/FileCache.h"

namespace drak::platform {
namespace {

using namespace drak::platform::filetest;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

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

// Pages of the file that are in the cache, and of how many.
std::pair<std::size_t, std::size_t> CachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return {0, 0};
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return {0, 0};
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  std::size_t cached = 0;
  if (::mincore(map, size, resident.data()) == 0)
    for (unsigned char r : resident) cached += r & 1;
  ::munmap(map, size);
  return {cached, resident.size()};
}

// Every page of a large file that was written and flushed leaves the cache, not just most of
// them (the file is dropped in slices at once, and a run of cached pages may cross a slice's end).
TEST(PlatformFile, DroppingTheCacheOfALargeFileLeavesNoPage) {
  TempDir dir;
  const std::string path = dir / "groot.bin";
  {
    std::string content((53 << 20) + 12345, '\0');
    std::uint32_t x = 1;
    for (char& c : content) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    WriteFile(path, content);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
  const auto [before, pages] = CachedPages(path);
  if (before == 0) GTEST_SKIP() << "the file system kept no page of the file in the cache";
  ASSERT_TRUE(DropFileCache(path).Ok());
  const std::size_t after = CachedPages(path).first;
  // A file system that keeps its files in memory (tmpfs) drops nothing at all.
  if (after == before) GTEST_SKIP() << "the file system does not drop cached pages";
  EXPECT_EQ(after, 0u) << "of " << pages << " pages, " << before << " cached before";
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

// A file that may not grow further fails its write with the right error, both from WriteAll
// and from WriteWholeFile; the limit is set in a child so this process keeps its own.
// Here every name but the path's own parts can be made; the Windows rules do not apply.
TEST(PlatformFile, CreatableNamesAreAllButPathParts) {
  for (const char* name : {"aux.txt", "Jansen B.V.", "brief?.doc", "brief ", "a:b", "a\\b"})
    EXPECT_TRUE(IsCreatableName(name)) << name;
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                  std::string("a/b"), std::string("a\0b", 3)})
    EXPECT_FALSE(IsCreatableName(name)) << name;
}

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

TEST(PlatformFile, ABackgroundFlushGivesItsFailureToFinish) {
  // Every flush asked for is made before Finish returns, and a failure among them is Finish's:
  // the system reports a write error to one flush only. A file that is not open cannot be
  // flushed.
  File notOpen;
  BackgroundFlush failing(notOpen);
  failing.Request();
  const Status failed = failing.Finish();
  EXPECT_EQ(failed.Code(), EBADF);

  TempDir dir;
  File f;
  ASSERT_TRUE(f.Open(dir / "archief.zip", FileMode::CreateNew));
  BackgroundFlush flush(f);
  const std::string bytes(100000, 'a');
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(f.WriteAll(bytes.data(), bytes.size()));
    flush.Request();
  }
  EXPECT_TRUE(flush.Finish().Ok());
  EXPECT_TRUE(f.Close().Ok());
  EXPECT_EQ(ReadFile(dir / "archief.zip").size(), 20 * bytes.size());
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

TEST(PlatformFile, PrivateFoldersAreOnlyForTheUserAndLinksResolve) {
  TempDir dir;
  std::string a = dir / "run-XXXXXX";
  ASSERT_TRUE(MakePrivateFolder(a));
  EntryInfo info;
  ASSERT_TRUE(QueryEntry(a, info));
  EXPECT_EQ(info.permissions, 0700u);

  // NormalPath goes by the text alone: through a link, ".." is not the link's parent.
  ASSERT_TRUE(MakeFolders(dir / "a/b/c"));
  std::string resolved, expected;
  ASSERT_TRUE(ResolvePath(dir / "a/b/c", expected));
  ASSERT_EQ(::symlink((dir / "a/b/c").c_str(), (dir / "koppeling").c_str()), 0);
  EXPECT_EQ(NormalPath(dir / "koppeling/../a/./b"), dir / "a/b");
  EXPECT_TRUE(ResolvePath(dir / "koppeling/../c", resolved));
  EXPECT_EQ(resolved, expected);
}

TEST(PlatformFile, ProcessesOfOthersAndTheSystemCall) {
  EXPECT_EQ(ProcessId(), static_cast<long>(::getpid()));
  EXPECT_TRUE(ProcessExists(1));  // not ours to signal, but there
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
