// Replacement files: the old file stays until the commit, the temporary file has our shape and
// nothing is left behind.
#include "ReplacementFileFixture.h"
#include "platform/File.h"

namespace drak::test {
namespace {

using namespace drak::test::replacementfile;

TEST_P(ReplacementFileTest, ReplacesOnlyOnCommit) {
  WriteFile(dir / "a.mdb", "oud");
  WriteFile(dir / "b.mdb", "ander");
  {
    TReplacementFile file(dir.path(), "a.mdb");
    file.Write("nieuw", 5);
    EXPECT_EQ(ReadFile(dir / "a.mdb"), "oud");  // not in place before Commit
  }                                             // dropped without Commit
  EXPECT_EQ(TreeOf(dir.path()),
            (std::map<std::string, std::string>{{"a.mdb", "oud"}, {"b.mdb", "ander"}}));

  const auto when = std::chrono::system_clock::from_time_t(FixtureTime());
  TReplacementFile file(dir.path(), "a.mdb");
  file.Write("nieuw", 5);
  file.SetModified(when);
  file.Commit();
  EXPECT_EQ(TreeOf(dir.path()),
            (std::map<std::string, std::string>{{"a.mdb", "nieuw"}, {"b.mdb", "ander"}}));
  EXPECT_EQ(MTimeOf(dir / "a.mdb"), when);
}

// Until it is put in place, the new content has no name (unnamed files) or one that marks it as
// a temporary file of this process, which a later run removes once the process is gone.
TEST_P(ReplacementFileTest, TemporaryFileIsRecognisable) {
  WriteFile(dir / "a.mdb", "oud");
  static std::vector<std::string>* seen;
  std::vector<std::string> names;
  seen = &names;
  TReplacementFile::SetBeforePlaceHook([](const std::string& path) {
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
      seen->push_back(e.path().filename().string());
  });
  TReplacementFile file(dir.path(), "a.mdb");
  file.Write("nieuw", 5);
  file.Commit();
  TReplacementFile::SetBeforePlaceHook(nullptr);

  std::sort(names.begin(), names.end());
  if (GetParam()) {
    EXPECT_EQ(names, std::vector<std::string>{"a.mdb"});
  } else {
    ASSERT_EQ(names.size(), 2u);
    long pid = 0;
    EXPECT_TRUE(IsOwnTemporaryName(names[0], &pid)) << names[0];
    EXPECT_EQ(pid, platform::ProcessId());
  }
  EXPECT_EQ(TreeOf(dir.path()), (std::map<std::string, std::string>{{"a.mdb", "nieuw"}}));
}

INSTANTIATE_TEST_SUITE_P(TempKinds, ReplacementFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace drak::test
