// The file layer on Windows: long and non-ASCII paths, names inside an open folder, the
// read-only attribute, files and folders in use by others, and child processes that get
// exactly their arguments. Runs on Windows only (Win32 calls stand beside the layer's own).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#undef CreateFile

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core/zip/ZipEntryList.h"
#include "platform/File.h"
#include "support/TempDir.h"

namespace drak::platform {
namespace {

using test::TempDir;

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(n, 0)));
  return wide;
}

std::string Read(const std::string& path) {
  std::string bytes;
  const Status s = ReadWholeFile(path, bytes);
  return s ? bytes : "<" + SystemErrorText(s.Code()) + ">";
}

// A path far beyond MAX_PATH, with names no code page has, is written, read, listed, and
// removed with everything in it.
TEST(PlatformFileWindows, LongAndNonAsciiPathsWork) {
  TempDir dir;
  std::string deep = dir.path();
  for (int i = 0; i < 12; ++i)
    deep += "/map-\xc3\xa9\xc3\xa9n-\xe2\x82\xac-" + std::string(20, 'a' + i);
  ASSERT_GT(deep.size(), 400u);
  ASSERT_TRUE(MakeFolders(deep));
  const std::string file = deep + "/\xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x93\x81.txt";
  ASSERT_TRUE(WriteWholeFile(file, "diep"));
  EXPECT_EQ(Read(file), "diep");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(deep, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "\xce\xb1\xce\xb2\xce\xb3 \xf0\x9f\x93\x81.txt");
  std::string resolved;
  ASSERT_TRUE(ResolvePath(file, resolved));
  EXPECT_EQ(resolved.rfind("\\\\?\\", 0), std::string::npos) << resolved;
  EXPECT_TRUE(SameEntry(resolved, file));

  ASSERT_TRUE(RemoveTree(dir / "map-\xc3\xa9\xc3\xa9n-\xe2\x82\xac-" + std::string(20, 'a')));
  EntryInfo info;
  EXPECT_EQ(QueryEntry(file, info).Kind(), ErrorKind::NotFound);
  // Text that is no UTF-8 names no file: it is refused, not read as another name.
  File f;
  const Status bad = f.Open(dir / "\xff\xfe", FileMode::CreateNew);
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.Kind(), ErrorKind::NotFound);
}

// Names inside an open folder go by the folder that was opened; "." is the folder itself and
// ".." parts are resolved as Windows resolves them in any other path.
TEST(PlatformFileWindows, NamesInsideAFolderAreResolvedAsPaths) {
  TempDir dir;
  test::WriteFile(dir / "sub/a.txt", "a");
  Folder folder;
  ASSERT_TRUE(folder.Open(dir / "sub"));
  EntryInfo self, info;
  ASSERT_TRUE(folder.Query(".", self));
  EXPECT_EQ(self.kind, EntryKind::Folder);
  ASSERT_TRUE(QueryEntry(dir / "sub", info));
  EXPECT_EQ(self.fileId, info.fileId);
  ASSERT_TRUE(folder.Query("./x/../a.txt", info));
  EXPECT_EQ(info.kind, EntryKind::File);
  File f;
  ASSERT_TRUE(folder.CreateFile("../b.txt", f));
  ASSERT_TRUE(f.WriteAll("b", 1));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Read(dir / "b.txt"), "b");

  // The folder in use cannot be renamed or removed under it.
  EXPECT_EQ(RenameOver(dir / "sub", dir / "ander").Kind(), ErrorKind::NoAccess);
  EXPECT_TRUE(IsFolder(dir / "sub"));
}

// Without the owner's write bit a file is read-only; it is still replaced by a rename and
// removed, as a file without write permission is elsewhere, and a copy keeps the attribute.
TEST(PlatformFileWindows, TheReadOnlyAttributeStandsForTheWriteBit) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "alleen", "oud", 0444));
  EntryInfo info;
  ASSERT_TRUE(QueryEntry(dir / "alleen", info));
  EXPECT_EQ(info.permissions, 0444u);
  EXPECT_TRUE(::GetFileAttributesW(Wide(dir / "alleen").c_str()) & FILE_ATTRIBUTE_READONLY);

  ASSERT_TRUE(CopyEntry(dir / "alleen", dir / "kopie"));
  ASSERT_TRUE(QueryEntry(dir / "kopie", info));
  EXPECT_EQ(info.permissions, 0444u);
  EXPECT_EQ(Read(dir / "kopie"), "oud");

  ASSERT_TRUE(WriteWholeFile(dir / "nieuw", "nieuw"));
  ASSERT_TRUE(RenameOver(dir / "nieuw", dir / "alleen"));
  EXPECT_EQ(Read(dir / "alleen"), "nieuw");
  ASSERT_TRUE(RemoveFile(dir / "kopie"));
  EXPECT_EQ(QueryEntry(dir / "kopie", info).Kind(), ErrorKind::NotFound);

  File f;
  ASSERT_TRUE(f.Open(dir / "los", FileMode::CreateNew));
  ASSERT_TRUE(f.SetPermissions(0444));
  ASSERT_TRUE(f.SetPermissions(0644));
  ASSERT_TRUE(f.Close());
  ASSERT_TRUE(QueryEntry(dir / "los", info));
  EXPECT_EQ(info.permissions, 0644u);
}

// DRAK reading a file never stands in the way of the program that writes it; a file that
// another program holds open without sharing its deletion is not replaced or removed, and
// stays as it was.
TEST(PlatformFileWindows, FilesInUseByOthersAreLeftAlone) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "data.mdb", "inhoud"));
  File reader;
  ASSERT_TRUE(reader.Open(dir / "data.mdb", FileMode::Read));
  HANDLE writer =
      ::CreateFileW(Wide(dir / "data.mdb").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();

  ASSERT_TRUE(WriteWholeFile(dir / "nieuw", "nieuw"));
  EXPECT_EQ(RenameOver(dir / "nieuw", dir / "data.mdb").Kind(), ErrorKind::NoAccess);
  EXPECT_EQ(RemoveFile(dir / "data.mdb").Kind(), ErrorKind::NoAccess);
  File replace;
  EXPECT_EQ(replace.Open(dir / "data.mdb", FileMode::CreateOrReplace).Kind(), ErrorKind::NoAccess);
  ::CloseHandle(writer);
  EXPECT_EQ(Read(dir / "data.mdb"), "inhoud");
  EXPECT_EQ(Read(dir / "nieuw"), "nieuw");
}

// A replaced file may be held where the system can replace an open file; where it cannot, the
// hold is refused, so that holding never makes the replacement itself fail.
TEST(PlatformFileWindows, HoldingNeverBlocksTheReplacement) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "oud", "oude inhoud"));
  ASSERT_TRUE(WriteWholeFile(dir / "nieuw", "nieuw"));
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  File held;
  const Status hold = folder.Hold("oud", held);
  if (!hold) {
    EXPECT_EQ(hold.Kind(), ErrorKind::NotSupported) << SystemErrorText(hold.Code());
  }
  ASSERT_TRUE(folder.Rename("nieuw", "oud"));
  EXPECT_EQ(Read(dir / "oud"), "nieuw");
  if (hold) {
    EntryInfo info;
    ASSERT_TRUE(held.Query(info));
    EXPECT_EQ(info.size, 11);
  }

  // Flushing the file system covers the files open for writing, with or without the right to
  // flush the whole volume.
  File a, b;
  ASSERT_TRUE(folder.CreateFile("a", a));
  ASSERT_TRUE(folder.CreateFile("b", b));
  ASSERT_TRUE(a.WriteAll("a", 1));
  ASSERT_TRUE(b.WriteAll("b", 1));
  EXPECT_TRUE(a.FlushFileSystem());
  EXPECT_TRUE(folder.FlushFileSystem());
  EXPECT_TRUE(folder.Flush());
}

// A hold of the replaced file is closed before the older rename (MoveFileExW, which cannot
// replace an open file) is tried; where the system replaces open files, the hold stays open and
// still reads the old content.
TEST(PlatformFileWindows, AHoldIsClosedBeforeTheOlderRename) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "oud", "oude inhoud"));
  ASSERT_TRUE(WriteWholeFile(dir / "nieuw", "nieuw"));
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  File held;
  ASSERT_TRUE(held.Open(dir / "oud", FileMode::Read));
  const Status renamed = folder.Rename("nieuw", "oud", &held);
  ASSERT_TRUE(renamed) << SystemErrorText(renamed.Code());
  EXPECT_EQ(Read(dir / "oud"), "nieuw");
  if (held.IsOpen()) {
    char old[16];
    std::size_t got = 0;
    ASSERT_TRUE(held.ReadAt(old, sizeof old, 0, got));
    EXPECT_EQ(std::string(old, got), "oude inhoud");
  }
}

// Another program that holds DRAK's new file for a moment (a virus scanner opens it without
// sharing) makes a rename or a removal fail once; retried, it succeeds as soon as the file is
// let go, and a file that stays held still fails as in use.
TEST(PlatformFileWindows, FilesHeldForAMomentAreRenamedAndRemovedOnRetry) {
  TempDir dir;
  auto holdFor = [](const std::string& path, int ms) {
    HANDLE h =
        ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    return std::thread([h, ms] {
      ::Sleep(static_cast<DWORD>(ms));
      ::CloseHandle(h);
    });
  };
  ASSERT_TRUE(WriteWholeFile(dir / "archief.tmp", "nieuw"));
  ASSERT_TRUE(WriteWholeFile(dir / "archief.zip", "oud"));
  std::thread scanner = holdFor(dir / "archief.tmp", 300);
  EXPECT_EQ(RenameOver(dir / "archief.tmp", dir / "archief.zip").Kind(), ErrorKind::NoAccess);
  const Status renamed =
      RetryWhileHeld([&] { return RenameOver(dir / "archief.tmp", dir / "archief.zip"); });
  scanner.join();
  EXPECT_TRUE(renamed) << SystemErrorText(renamed.Code());
  EXPECT_EQ(Read(dir / "archief.zip"), "nieuw");

  scanner = holdFor(dir / "archief.zip", 300);
  EXPECT_EQ(RemoveFile(dir / "archief.zip").Kind(), ErrorKind::NoAccess);
  const Status removed = RetryWhileHeld([&] { return RemoveFile(dir / "archief.zip"); });
  scanner.join();
  EXPECT_TRUE(removed) << SystemErrorText(removed.Code());
  EntryInfo info;
  EXPECT_EQ(QueryEntry(dir / "archief.zip", info).Kind(), ErrorKind::NotFound);

  ASSERT_TRUE(WriteWholeFile(dir / "vast", "x"));
  HANDLE kept = ::CreateFileW(Wide(dir / "vast").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RetryWhileHeld([&] { return RemoveFile(dir / "vast"); }).Kind(), ErrorKind::NoAccess);
  ::CloseHandle(kept);
  // Other failures are not retried.
  int calls = 0;
  EXPECT_EQ(RetryWhileHeld([&] {
              ++calls;
              return RemoveFile(dir / "weg");
            }).Kind(),
            ErrorKind::NotFound);
  EXPECT_EQ(calls, 1);
}

// Names that exist on the disk are found again as they are, even where no Windows program
// could have made them (a trailing dot, from WSL or over a share): a folder "Jansen B.V." is a
// folder, its files are read and listed for a backup. Only new names are held to the rules.
TEST(PlatformFileWindows, NamesFoundOnTheDiskAreOpenedAsTheyAre) {
  TempDir dir;
  ASSERT_TRUE(MakeFolder(dir / "Uitvoer"));
  std::wstring full(4096, L'\0');
  full.resize(::GetFullPathNameW(Wide(dir / "Uitvoer").c_str(), 4096, full.data(), nullptr));
  const std::wstring odd = L"\\\\?\\" + full + L"\\Jansen B.V.";
  ASSERT_TRUE(::CreateDirectoryW(odd.c_str(), nullptr)) << ::GetLastError();
  // Removed through the long-path form whatever the test finds, so that the temporary folder
  // can go (a file layer that cannot reach the name could not remove it either).
  struct Cleanup {
    std::wstring folder;
    ~Cleanup() {
      ::DeleteFileW((folder + L"\\offerte.txt").c_str());
      ::RemoveDirectoryW((folder + L"\\2026").c_str());
      ::RemoveDirectoryW(folder.c_str());
    }
  } cleanup{odd};
  const std::string folder = dir / "Uitvoer/Jansen B.V.";
  EXPECT_FALSE(MakeFolder(dir / "Uitvoer/Nieuw B.V."));
  ASSERT_TRUE(WriteWholeFile(folder + "/offerte.txt", "offerte"));

  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(Read(folder + "\\offerte.txt"), "offerte");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir / "Uitvoer", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Jansen B.V.");
  EXPECT_EQ(entries[0].kind, EntryKind::Folder);
  Folder uitvoer;
  ASSERT_TRUE(uitvoer.Open(dir / "Uitvoer"));
  EntryInfo info;
  ASSERT_TRUE(uitvoer.Query("Jansen B.V.", info));
  EXPECT_EQ(info.kind, EntryKind::Folder);
  ASSERT_TRUE(MakeFolders(folder + "/2026"));  // below it, new names as usual

  std::vector<zip::TZipListedEntry> listed;
  zip::ListEntries(dir.path(), "Uitvoer\\*.*", zip::faAnyFile, true, listed);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e.storedName);
  EXPECT_NE(std::find(names.begin(), names.end(), "Uitvoer/Jansen B.V./offerte.txt"), names.end())
      << ::testing::PrintToString(names);

  ASSERT_TRUE(RemoveTree(folder));
  EXPECT_EQ(QueryEntry(folder, info).Kind(), ErrorKind::NotFound);
}

// The one answer to "can a file or folder of this name be made here", for every name the
// restore plan holds.
TEST(PlatformFileWindows, CreatableNamesAreThoseWindowsProgramsCanOpen) {
  const struct {
    const char* name;
    bool creatable;
  } cases[] = {
      {"offerte.txt", true}, {"Jansen B.V", true},
      {".verborgen", true},  {"auxiliary.txt", true},
      {"com10", true},       {"con.d\xc3\xa9", false},
      {"aux.txt", false},    {"AUX", false},
      {"nul .txt", false},   {"COM1", false},
      {"lpt9.log", false},   {"COM\xc2\xb9", false},
      {"conout$", false},    {"Jansen B.V.", false},
      {"brief ", false},     {"brief?.doc", false},
      {"a:b", false},        {"a/b", false},
      {"a\\b", false},       {"", false},
      {".", false},          {"..", false},
      {"tab\there", false},  {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCreatableName(c.name), c.creatable) << c.name;
}

// A link is made, or the failure says why; it is never reported made when it is not there.
TEST(PlatformFileWindows, LinksAreMadeOrRefusedHonestly) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "doel", "d"));
  const Status made = MakeLink("doel", dir / "koppeling");
  EntryInfo info;
  if (!made) {
    EXPECT_TRUE(made.Kind() == ErrorKind::NotSupported || made.Kind() == ErrorKind::NoAccess)
        << SystemErrorText(made.Code());
    EXPECT_EQ(QueryEntry(dir / "koppeling", info).Kind(), ErrorKind::NotFound);
    GTEST_SKIP() << "no symbolic links here: " << SystemErrorText(made.Code());
  }
  ASSERT_TRUE(QueryEntry(dir / "koppeling", info));
  EXPECT_EQ(info.kind, EntryKind::Link);
  std::string target;
  ASSERT_TRUE(ReadLink(dir / "koppeling", target));
  EXPECT_EQ(target, "doel");
  File f;
  EXPECT_EQ(f.Open(dir / "koppeling", FileMode::ReadNotLink).Kind(), ErrorKind::LinkLoop);
  ASSERT_TRUE(RemoveTree(dir / "koppeling"));
  EXPECT_EQ(Read(dir / "doel"), "d");
}

TEST(PlatformFileWindows, FailuresComeBackAsTheirKind) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / "bestand", "x"));
  ASSERT_TRUE(MakeFolder(dir / "map"));
  File f;
  std::string bytes;
  const struct {
    const char* what;
    Status status;
    ErrorKind kind;
  } cases[] = {
      {"name too long", f.Open(dir / std::string(300, 'n'), FileMode::CreateNew),
       ErrorKind::NameTooLong},
      {"file as folder", f.Open(dir / "bestand/x", FileMode::Read), ErrorKind::NotFolder},
      {"folders through a file", MakeFolders(dir / "bestand/a/b"), ErrorKind::NotFolder},
      {"folder as file", f.Open(dir / "map", FileMode::CreateOrReplace), ErrorKind::IsFolder},
      {"folder read as file", ReadWholeFile(dir / "map", bytes), ErrorKind::IsFolder},
      {"folder removed as file", RemoveFile(dir / "map"), ErrorKind::IsFolder},
      {"folder not empty", RemoveFolder(dir.path()), ErrorKind::Exists},
      // Names no Windows program could open are refused, not written elsewhere or to nowhere.
      {"device name", f.Open(dir / "NUL", FileMode::CreateNew), ErrorKind::Other},
      {"device name with extension", f.Open(dir / "com1.txt", FileMode::CreateOrReplace),
       ErrorKind::Other},
      {"trailing dot", f.Open(dir / "bestand.", FileMode::CreateOrReplace), ErrorKind::Other},
      {"stream of a file", f.Open(dir / "bestand:verborgen", FileMode::CreateOrReplace),
       ErrorKind::Other},
      {"device folder", MakeFolders(dir / "aux/map"), ErrorKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status.Kind(), c.kind) << SystemErrorText(c.status.Code());
  }
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(Read(dir / "bestand"), "x");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir.path(), entries));
  EXPECT_EQ(entries.size(), 2u);
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  EXPECT_EQ(folder.CreateFile("prn", f).Kind(), ErrorKind::Other);
  EXPECT_EQ(folder.CreateFile("C:\\elders", f).Kind(), ErrorKind::Other);
  EXPECT_FALSE(SystemErrorText(SystemErrorCode(ErrorKind::DiskFull)).empty());
}

// ---- Child processes: this test program started again as the child -------------------------

constexpr const char* kChildMode = "DRAK_TEST_CHILD";

std::string Utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 1)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// As the child: prints the arguments it got (after the test filter) as the C runtime and
// CommandLineToArgvW read them, what it sees of the environment and of its input.
TEST(PlatformFileWindowsChild, Child) {
  const char* mode = std::getenv(kChildMode);
  if (!mode) GTEST_SKIP() << "runs only as a child";
  if (std::string(mode) == "flood")
    for (;;) std::fputs("xxxxxxxxxxxxxxx\n", stdout);
  if (std::string(mode) == "sleep") {
    std::fputs("begin|", stdout);
    std::fflush(stdout);
    ::Sleep(60000);
  }
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::string out;
  for (int i = 2; i < argc; ++i) out += "[" + Utf8(argv[i]) + "]";
  const char* gone = std::getenv("DRAK_WEG");
  const char* kept = std::getenv("DRAK_BLIJFT");
  out += std::string("|") + (gone ? gone : "weg") + "|" + (kept ? kept : "weg") + "|";
  char c;
  DWORD n = 1;
  const BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr);
  out += read && n == 0 ? "leeg" : "invoer";
  std::fputs(("<<" + out + ">>").c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(3);
}

std::string ThisProgram() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return Utf8(std::wstring(path, n).c_str());
}

ChildResult RunSelf(const char* mode, std::vector<std::string> args,
                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                    std::size_t outputLimit = 1 << 20) {
  ::SetEnvironmentVariableA(kChildMode, mode);
  ChildRequest request;
  request.argv = {ThisProgram(), "--gtest_filter=PlatformFileWindowsChild.Child"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.withoutVariables = {"drak_weg"};
  request.timeLimit = limit;
  request.outputLimit = outputLimit;
  ChildResult result;
  const Status s = RunChild(request, result);
  ::SetEnvironmentVariableA(kChildMode, nullptr);
  EXPECT_TRUE(s) << SystemErrorText(s.Code());
  return result;
}

// Every argument arrives as it was given, whatever quotes, backslashes and shell characters it
// holds; the listed variables are left out whatever their case; there is no input.
TEST(PlatformFileWindows, AChildGetsExactlyItsArguments) {
  ::SetEnvironmentVariableA("DRAK_WEG", "gezien");
  ::SetEnvironmentVariableA("DRAK_BLIJFT", "gezien");
  const std::vector<std::string> args = {"twee woorden; $x",
                                         "a\\\"b",
                                         "eind\\",
                                         "",
                                         "a\\\\b c\\\\",
                                         "\"&| %PATH% ^",
                                         "tab\there",
                                         "\\\\server\\share\\",
                                         "\xc3\xa9\xc3\xa9n \xe2\x82\xac"};
  ChildResult r = RunSelf("echo", args);
  std::string expected = "<<";
  for (const auto& a : args) expected += "[" + a + "]";
  expected += "|weg|gezien|leeg>>";
  const auto at = r.output.find("<<");
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(at), expected);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut || r.tooLarge || r.crashed);
  ::SetEnvironmentVariableA("DRAK_WEG", nullptr);
  ::SetEnvironmentVariableA("DRAK_BLIJFT", nullptr);

  // A program name with a quote cannot be passed unchanged: it is refused, not run.
  ChildRequest quoted;
  quoted.argv = {"C:\\a\"b.exe"};
  ChildResult result;
  EXPECT_FALSE(RunChild(quoted, result));
  ChildRequest missing;
  missing.argv = {"C:\\nergens\\programma.exe"};
  EXPECT_EQ(RunChild(missing, result).Kind(), ErrorKind::NotFound);
}

TEST(PlatformFileWindows, AChildIsEndedAtItsLimits) {
  ChildResult r = RunSelf("sleep", {}, std::chrono::milliseconds(2000));
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.exited);
  EXPECT_NE(r.output.find("begin|"), std::string::npos) << r.output;

  r = RunSelf("flood", {}, std::chrono::seconds(60), 100000);
  EXPECT_TRUE(r.tooLarge);
  EXPECT_FALSE(r.exited || r.timedOut);
  EXPECT_EQ(r.output.size(), 100000u);
}

}  // namespace
}  // namespace drak::platform
