// The check reads local headers and data descriptors strictly; archives that other writers
// made, in each of the layouts they use, still pass it. Linux only: Info-ZIP and 7-Zip are run
// through the shell.
#include <gtest/gtest.h>

#include "ZipFixtures.h"
#include "core/backup/ArchiveVerify.h"
#include "support/TempDir.h"

namespace drak::test {
namespace {

TEST(ArchiveVerifyOtherWriters, ArchivesOfOtherWritersPass) {
  TempDir dir;
  const std::string src = dir / "bron";
  WriteFile(src + "/groot.bin", SampleBytes(3 << 20, 5));
  WriteFile(src + "/map/brief.txt", "Geachte heer Jansen,");
  WriteFile(src + "/map/leeg.txt", "");
  const std::string password = "Wendakor#58!geheim";
  const std::string pw = ShellQuote(password);
  struct Case {
    const char* what;
    std::string command;  // run in src, writes ../out.zip
    std::int64_t entries;
  };
  const Case cases[] = {
      {"Info-ZIP", "zip -q -r -P " + pw + " ../out.zip .", 4},
      {"Info-ZIP, ZIP64", "zip -q -r -fz -P " + pw + " ../out.zip .", 4},
      // From a pipe: sizes and CRC in a data descriptor after the data.
      {"Info-ZIP from a pipe", "cat groot.bin | zip -q -P " + pw + " ../out.zip -", 1},
      {"Info-ZIP from a pipe, ZIP64", "cat groot.bin | zip -q -fz -P " + pw + " ../out.zip -", 1},
      {"7-Zip", "7z a -bd -p" + pw + " -mem=ZipCrypto ../out.zip . >/dev/null", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "out.zip");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(src) + " && " + c.command), 0);
    try {
      EXPECT_EQ(VerifyArchive(dir / "out.zip", password, nullptr, {}), c.entries);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
}  // namespace drak::test
