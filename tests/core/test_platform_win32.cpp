// The platform layer on Windows: the shell folders are the computer's own, Windows paths are
// this system's paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/File.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace drak::platform {
namespace {

TEST(SpecialFolderPath, TheComputersOwnFolders) {
  for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    const std::string folder = SpecialFolderPath(csidl);
    ASSERT_GE(folder.size(), 3u) << csidl;
    EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(IsFolder(folder)) << folder;
  }
  EXPECT_EQ(SpecialFolderPath(0x05), "");
}

TEST(MapWindowsPath, WindowsPathsStayAsTheyAre) {
  EXPECT_EQ(MapWindowsPath("c:\\Program Files\\Corvante"), "c:\\Program Files\\Corvante");
  EXPECT_EQ(MapWindowsPath("D:\\Kantoor\\Data\\"), "D:\\Kantoor\\Data\\");
  EXPECT_EQ(MapWindowsPath("Kantoor/Data/x.mdb"), "Kantoor\\Data\\x.mdb");
}

TEST(FindNameIgnoringCase, OneFileWhateverTheLetterCase) {
  test::TempDir tmp;
  test::WriteFile(tmp / "HypDatabase.mdb", "a");
  test::WriteFile(tmp / "hypdatabase.mdb", "b");  // the same file on Windows
  EXPECT_EQ(test::ReadFile(tmp / "HYPDATABASE.MDB"), "b");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "hypdatabase.mdb"), "HypDatabase.mdb");
}

TEST(FindNameIgnoringCase, OnlyTheNameItselfMatches) {
  test::TempDir tmp;
  test::WriteFile(tmp / "HypDatabase.mdb", "a");
  // Wildcards would turn the look-up into a pattern that any file matches.
  for (const char* pattern : {"*.mdb", "HypDatabase.md?", "Hyp*", "<"})
    EXPECT_EQ(FindNameIgnoringCase(tmp.path(), pattern), std::nullopt) << pattern;
  // The system also finds a file by the short 8.3 name it made for a long one.
  wchar_t shortPath[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(SystemPath(tmp / "HypDatabase.mdb").c_str(), shortPath, MAX_PATH),
            0u);
  const std::string shortName =
      Utf16ToUtf8(shortPath).substr(Utf16ToUtf8(shortPath).rfind('\\') + 1);
  ASSERT_NE(shortName, "HypDatabase.mdb");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), shortName), std::nullopt) << shortName;
  // Letters beyond ASCII in another case are the same name to the file system.
  test::WriteFile(tmp / "\xC3\x89tude.txt", "b");
  EXPECT_EQ(FindNameIgnoringCase(tmp.path(), "\xC3\xA9TUDE.TXT"), "\xC3\x89tude.txt");
}

TEST(FileVersionValue, TheDutchBlockOfTheProgramsVersionResource) {
  const std::string self = ModuleFileName();
  ASSERT_GE(self.size(), 3u);
  EXPECT_EQ(self.substr(1, 2), ":\\") << self;  // a drive path, without the long-path prefix
  // drak-cli.exe of this build carries the resource; the test programs carry none.
  const std::string cli = self.substr(0, self.rfind('\\')) + "\\..\\src\\cli\\drak-cli.exe";
  ASSERT_TRUE(IsExecutableFile(cli)) << cli;
  EXPECT_EQ(FileVersionValue(cli, "FileVersion"), DRAK_VERSION_STRING);
  EXPECT_EQ(FileVersionValue(cli, "ProductName"), "Quarn Backup en Migratie Tool");
  EXPECT_EQ(FileVersionValue(cli, "Onbekend"), "");
  EXPECT_EQ(FileVersionValue(self, "FileVersion"), "");
  EXPECT_EQ(FileVersionValue(cli + ".ontbreekt", "FileVersion"), "");
}

}  // namespace
}  // namespace drak::platform
