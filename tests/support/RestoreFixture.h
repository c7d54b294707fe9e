// A restore run on real folders: a target data folder, a folder of backups, a private temp
// folder, and a sink that records what the run reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/Password.h"
#include "core/restore/RestoreRun.h"
#include "core/ZipFixtures.h"
#include "support/Fixtures.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace drak::test {

inline std::string ManifestOf(const std::string& computer) {
  return "[Main]\r\nComputerNaam=" + computer + "\r\n";
}

// The paths that differ between two trees, one per line; empty when they are equal. Shorter to
// read than the trees themselves, which hold whole databases.
inline std::string ChangedPaths(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [path, bytes] : before) {
    const auto it = after.find(path);
    if (it == after.end())
      changes += "removed " + path + "\n";
    else if (it->second != bytes)
      changes += "changed " + path + "\n";
  }
  for (const auto& [path, bytes] : after)
    if (!before.count(path)) changes += "added " + path + "\n";
  return changes;
}

class RestoreFixture : public ::testing::Test {
 public:
  RestoreFixture() {
    target = MakeDataFolder(dir / "Quarn/Data");
    std::filesystem::create_directories(dir / "backups");
    std::filesystem::create_directories(dir / "temp");
    context.computerName = [] { return std::string("PC-TEST"); };
    context.tempFolder = [this] { return dir / "temp/"; };
    context.tick = [this] { return tick += 30; };
    globals.SetIntegerItem("Functie", 2);
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("RestoreOrigin", dir / "backups");
    globals.SetStringItem("RestoreOriginFile", "Backup Quarn.zip");
    globals.SetStringItem("RestoreFilePassword", "geheim");
  }

  std::string ArchivePath() { return dir / "backups/Backup Quarn.zip"; }
  std::string Password() { return MakeArchivePassword(context.passwordPrefix, "geheim"); }
  // The archive, with the manifest of this computer in front of the entries.
  void WriteArchive(std::vector<ZipFixtureEntry> entries) {
    entries.insert(entries.begin(), {"DRAK.ini", ManifestOf("PC-TEST")});
    WriteZip(ArchivePath(), entries, Password());
  }

  bool Run() {
    sink.Clear();
    TRestoreRun run(sink, context);
    const bool ok = run.Execute(RestoreRequestFrom(globals), std::ref(ask));
    StoreResult(globals, run.Result());
    return ok;
  }

  std::string ErrorLine() { return OnlyErrorLine(sink.lines); }

  // Everything below the temporary folder but the run's temp folder, which a run leaves empty.
  std::map<std::string, std::string> Snapshot() {
    EXPECT_TRUE(std::filesystem::is_empty(dir / "temp")) << "run folder left behind";
    auto tree = TreeOf(dir.path());
    tree.erase("temp/");
    return tree;
  }

  TempDir dir;
  std::string target;  // ends in '/'
  TGlobals globals;
  TRecordingSink sink;
  TFixedAnswer ask;  // the origin question's answer
  RunContext context;
  std::uint32_t tick = 1000;
};

}  // namespace drak::test
