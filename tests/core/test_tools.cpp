// Size texts, the file-name character set, folder names and date-time texts.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>

#include "support/TempDir.h"
#include "core/DateTime.h"
#include "core/backup/Archive.h"
#include "core/Tools.h"
#include "platform/Platform.h"

namespace drak {
namespace {

TEST(SizeToText, Table) {
  const RegionalSettings dutch;  // decimal comma
  RegionalSettings dot;
  dot.decimalSeparator = ".";
  struct Case {
    std::int64_t n;
    const char* dutch;
    const char* dot;
  } cases[] = {
      {0, "0 b", "0 b"},
      {-5, "-5 b", "-5 b"},
      {1024, "1024 b", "1024 b"},
      {1025, "1,0 KB", "1.0 KB"},
      {1280, "1,3 KB", "1.3 KB"},  // half away from zero
      {1536, "1,5 KB", "1.5 KB"},
      {1048576, "1024,0 KB", "1024.0 KB"},
      {1048577, "1,0 MB", "1.0 MB"},
      {1073741824, "1024,0 MB", "1024.0 MB"},
      {1073741825, "1,0 GB", "1.0 GB"},
      {2147483647, "2,0 GB", "2.0 GB"},
      {-2147483648LL, "-2147483648 b", "-2147483648 b"},
      // Beyond the 32-bit range the GB form goes on.
      {5LL * 1073741824, "5,0 GB", "5.0 GB"},
      {1073741824LL * 1024 * 3 + 1073741824LL / 20 + 1, "3072,1 GB", "3072.1 GB"},
      {1073741824LL * 1024 * 3 + 1073741824LL / 20, "3072,0 GB", "3072.0 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeToText(c.n, dutch), c.dutch) << c.n;
    EXPECT_EQ(SizeToText(c.n, dot), c.dot) << c.n;
  }
}

TEST(IsValidFileName, ExactlyTheEightyOneCharacters) {
  const std::string allowed =
      " !\"#$'(),-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_`abcdefghijklmnopqrstuvwxyz{}~";
  ASSERT_EQ(allowed.size(), 81u);
  for (int c = 1; c < 256; ++c) {
    const std::string text(1, static_cast<char>(c));
    const bool inSet = allowed.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(IsValidFileName("a" + text + "b"), inSet) << "code " << c;
  }
  EXPECT_TRUE(IsValidFileName(""));
  EXPECT_TRUE(IsValidFileName("backup 2014-05-01"));
  EXPECT_FALSE(IsValidFileName("caf\xC3\xA9"));  // é
}

TEST(ListSubfolderNames, LeavesOutHiddenAndDotEntriesKeepsFiles) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp / "A");
  std::filesystem::create_directories(tmp / "B");
  std::filesystem::create_directories(tmp / ".H");
  test::WriteFile(tmp / "f.txt", "x");
  std::vector<std::string> names{"bestaand"};
  ListSubfolderNames(names, tmp.path());  // without a trailing delimiter
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "bestaand");
  std::vector<std::string> found(names.begin() + 1, names.end());
  std::sort(found.begin(), found.end());
#ifdef _WIN32
  // Windows hides by the attributes (test_install_search_win32); Wine gives names with a dot in
  // front the hidden attribute, Windows itself does not.
  const bool dotHidden = (::GetFileAttributesW(platform::Utf8ToUtf16(tmp / ".H").c_str()) &
                          FILE_ATTRIBUTE_HIDDEN) != 0;
  const std::vector<std::string> expected = dotHidden
                                                ? std::vector<std::string>{"A", "B", "f.txt"}
                                                : std::vector<std::string>{".H", "A", "B", "f.txt"};
  EXPECT_EQ(found, expected);
#else
  EXPECT_EQ(found, (std::vector<std::string>{"A", "B", "f.txt"}));
#endif

  std::vector<std::string> none;
  ListSubfolderNames(none, tmp / "ontbreekt");
  EXPECT_TRUE(none.empty());
}

TEST(Tools, TrailingDelimiterAndAsciiCase) {
  using test::Native;
  EXPECT_EQ(IncludeTrailingPathDelimiter(Native("/a/b")), Native("/a/b/"));
  EXPECT_EQ(IncludeTrailingPathDelimiter(Native("/a/b/")), Native("/a/b/"));
  EXPECT_EQ(GetTempFolder().back(), platform::PathDelim);
  EXPECT_TRUE(SameTextAscii("D:\\Kantoor\\Data\\", "d:\\kantoor\\data\\"));
  // Only a..z are folded: é and É stay different.
  EXPECT_FALSE(SameTextAscii("\xC3\xA9", "\xC3\x89"));
  EXPECT_EQ(UpperAscii("m\xC3\xBCller"), "M\xC3\xBCLLER");
}

// A folder typed with '/' on Windows comes back in the system's own separators, in the log and
// in the manifest alike; elsewhere it stays as typed.
TEST(Tools, PathsAreShownWithTheSystemsOwnSeparators) {
#ifdef _WIN32
  EXPECT_EQ(ComposeArchivePath("C:/Backup", "Backup Quarn", false, {}),
            "C:\\Backup\\Backup Quarn.zip");
  EXPECT_EQ(ComposeArchivePath("C:/Backup/", "Backup Quarn", false, {}),
            "C:\\Backup\\Backup Quarn.zip");
  EXPECT_EQ(ToNativeSeparators("\\\\server/share\\map/x.zip"), "\\\\server\\share\\map\\x.zip");
#else
  EXPECT_EQ(ComposeArchivePath("/mnt/backup/", "Backup Quarn", false, {}),
            "/mnt/backup/Backup Quarn.zip");
  EXPECT_EQ(ToNativeSeparators("map\\x/y"), "map\\x/y");
#endif
}

TEST(FormatLocal, QLocaleFormats) {
  const LocalDateTime t{2014, 12, 15, 14, 5, 3, 7, "CET"};
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"dd-MM-yyyy", "15-12-2014"},   {"d-M-yy", "15-12-14"},
      {"HH:mm:ss", "14:05:03"},       {"h:mm:ss", "14:05:03"},  // no AM/PM: h counts to 23
      {"h:mm:ss AP", "2:05:03 PM"},   {"hh:mm ap", "02:05 pm"},
      {"HH:mm:ss t", "14:05:03 CET"}, {"HH:mm:ss.zzz", "14:05:03.007"},
      {"'om' HH 'uur'", "om 14 uur"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLocal(c.format, t), c.text) << c.format;
}

}  // namespace
}  // namespace drak
