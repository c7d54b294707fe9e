// The restore-run tests' fixture: a target installation, archives written for the test, and
// the sink that records what the run shows.
#pragma once

#include "core/restore/RestoreRun.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "core/backup/BackupRun.h"
#include "core/Password.h"
#include "core/files/ReplacementFile.h"
#include "core/files/TempNames.h"
#include "core/zip/ZipReader.h"
#include "core/ZipFixtures.h"
#include "support/Fixtures.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace drak::test::restorerun {

namespace fs = std::filesystem;

const char* const kQuestion =
    "Deze backup komt oorspronkelijk niet van deze computer!\r\n\r\n"
    "Doorgaan met herstellen van de gegevens?";
const char* const kUserPassword = "geheim";

inline std::string Manifest(const std::string& computer) {
  return "[Main]\r\nComputerNaam=" + computer + "\r\nAangemaakt=15-12-2014 10:19:05.042\r\n";
}

// A temporary folder with a target data folder, a folder for the backups and a private temp
// folder for the run; "outside" is everything of the temporary folder but the target.
class RestoreTest : public ::testing::Test {
 public:
  RestoreTest() {
    target = MakeDataFolder(dir / "Quarn/Data");
    fs::create_directories(dir / "backups");
    fs::create_directories(dir / "temp");
    context.computerName = [] { return std::string("PC-TEST"); };
    context.tempFolder = [this] { return dir / "temp/"; };
    static std::uint32_t tick = 1000;
    context.tick = [] { return tick += 30; };
    globals.SetIntegerItem("Functie", 2);
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("RestoreOrigin", dir / "backups");
    globals.SetStringItem("RestoreOriginFile", "Backup Quarn.zip");
    globals.SetStringItem("RestoreFilePassword", kUserPassword);
  }

  std::string ArchivePath() { return dir / "backups/Backup Quarn.zip"; }
  std::string Password() { return MakeArchivePassword(context.passwordPrefix, kUserPassword); }

  void WriteArchive(const std::vector<ZipFixtureEntry>& entries) {
    WriteZip(ArchivePath(), entries, Password());
  }

  bool Run() {
    TRestoreRun run(sink, context);
    const bool ok = run.Execute(RestoreRequestFrom(globals), std::ref(ask));
    StoreResult(globals, run.Result());
    return ok;
  }

  std::string ErrorLine() { return OnlyErrorLine(sink.lines); }

  // The log's lines for the entries, in the order they came.
  std::vector<std::string> EntryLines() const {
    std::vector<std::string> lines;
    for (const auto& l : sink.lines)
      if (l.rfind(" Decomprimeren van ", 0) == 0) lines.push_back(l);
    return lines;
  }

  // Backs up the data folder `source` with our backup run into backups/<name>.zip.
  void BackUp(const std::string& source, const std::string& name, const std::string& licences) {
    TGlobals g;
    g.SetIntegerItem("Functie", 1);
    g.SetStringItem("SourceFolder", source);
    g.SetStringItem("LicentieCode", licences);
    g.SetStringItem("FilesOmvang", "1,0 MB");
    g.SetStringItem("FilesAantal", "20");
    g.SetStringItem("TargetFolder", dir / "backups/");
    g.SetStringItem("TargetFilename", name);
    g.SetStringItem("TargetFilePassword", kUserPassword);
    g.SetBooleanItem("TargetFilenameAddDate", false);
    g.SetBooleanItem("CopyDRAK", false);
    TRecordingSink backupSink;
    TBackupRun backup(backupSink, context);
    ASSERT_TRUE(backup.Execute(BackupRequestFrom(g))) << backupSink.lines.back();
  }

  // The whole temporary folder but the run's temp folder, which must be empty after a run.
  std::map<std::string, std::string> Snapshot() {
    EXPECT_TRUE(fs::is_empty(dir / "temp")) << "run folder left behind";
    auto tree = TreeOf(dir.path());
    tree.erase("temp/");
    return tree;
  }

  TempDir dir;
  std::string target;
  TGlobals globals;
  TRecordingSink sink;
  TFixedAnswer ask;  // the origin question's answer
  RunContext context;
};

// The names whose content differs between two trees (large trees print badly whole).
inline std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                            const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

// The files below root whose names are our temporary names.
inline std::vector<std::string> TemporaryFilesBelow(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (IsOwnTemporaryName(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

}  // namespace drak::test::restorerun
