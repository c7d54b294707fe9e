// The platform layer on Windows: the shell folders are the computer's own, Windows paths are
// this system's paths.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace drak::platform
