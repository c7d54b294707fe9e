// The file layer on real files: what it writes reads back, every failure comes back as the
// right kind of error instead of a crash or a hang, private folders, processes.
#include "PlatformFileFixture.h"
#include "core/files/TempNames.h"

namespace drak::platform {
namespace {

using namespace drak::platform::filetest;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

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

TEST(PlatformFile, FailuresComeBackAsTheirKind) {
  TempDir dir;
  WriteFile(dir / "bestand", "x");
  ASSERT_TRUE(MakeFolder(dir / "map"));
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
    // Where the name of an open file cannot be taken away (Windows before 10, Wine), it keeps
    // one of DRAK's temporary names until it is closed.
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir.path(), entries));
    for (const auto& e : entries) EXPECT_TRUE(IsOwnTemporaryName(e.name)) << e.name;
  }
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir.path(), entries));
  EXPECT_TRUE(entries.empty());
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

TEST(PlatformFile, ProcessesAreToldApartAliveAndGone) {
  EXPECT_TRUE(ProcessExists(ProcessId()));
  EXPECT_FALSE(ProcessExists(test::GoneProcessId()));
  EXPECT_FALSE(ProcessExists(0));
  EXPECT_FALSE(ProcessExists(-5));
}

TEST(PlatformFile, PrivateFoldersAreUniqueAndPathsResolve) {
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

  EXPECT_EQ(NormalPath("x/y/../../z/"), test::Native("z/"));
}

}  // namespace
}  // namespace drak::platform
