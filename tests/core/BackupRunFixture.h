// The backup-run tests' fixture: an installation, a destination, the private temporary folder
// and the sink that records what the run shows.
#pragma once

#include "core/backup/BackupRun.h"
#include "core/zip/ZipCompressor.h"
#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include "ArchiveCheck.h"
#include "ZipFixtures.h"
#include "core/backup/Archive.h"
#include "core/files/TempNames.h"
#include "core/Tools.h"
#include "support/Fixtures.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace drak::test::backuprun {

namespace fs = std::filesystem;

// Runs a backup on folders under a temporary directory, with a fixed clock, tick counter and
// computer name so that results can be compared exactly. The Fixture constructor makes the folders
// and fills globals; Run builds the request from globals and stores the result there again, so a
// test changes settings before calling it. The functions at the end list folders for comparison.
// This text is the clock time of Context, followed by two spaces.
const char* const kStamp = "15-12-2014 10:19:05  ";

// A data folder, a destination, a temporary folder and the settings the pages would leave.
struct Fixture {
  // Must stay the first member: target, temp and program are built from it in declaration order.
  TempDir dir;
  std::string data;
  std::string target = dir / "doel";
  std::string temp = dir / "tmp";
  std::string program = dir / "bin/DRAK.exe";
  TGlobals globals;
  TRecordingSink sink;
  std::uint32_t ticks = 1000;

  explicit Fixture(const DataFolderSpec& shape = DataFolderSpec::Full()) {
    SetRegional(RegionalSettings{});
    data = MakeDataFolder(dir / "Data", shape);
    fs::create_directories(target);
    fs::create_directories(temp);
    WriteFile(program, "#!/bin/sh\necho DRAK\n");
    fs::permissions(program, fs::perms(0755));
    globals.SetStringItem("TargetFolder", target);
    globals.SetStringItem("TargetFilename", "Backup Quarn");
    globals.SetBooleanItem("TargetFilenameAddDate", true);
    globals.SetStringItem("TargetFilePassword", "geheim");
    globals.SetBooleanItem("CopyDRAK", false);
    globals.SetStringItem("SourceFolder", data);
    // Licence, size and count are plain texts, not measured from the folder in data.
    globals.SetStringItem("LicentieCode", "LIC-0001, LIC-0002");
    globals.SetStringItem("FilesOmvang", "1,3 MB");
    globals.SetStringItem("FilesAantal", "42");
  }

  // The callbacks hold this, so the fixture must outlive the context and stay where it is.
  RunContext Context() {
    RunContext c;
    c.now = [] { return FromLocal({2014, 12, 15, 10, 19, 5, 42}); };
    // Counts up before returning: the first call gives 1007, the second 1014.
    c.tick = [this] { return ticks += 7; };
    c.computerName = [] { return std::string("PC-JANSEN"); };
    c.tempFolder = [this] { return test::Native(temp + "/"); };
    c.programFile = program;
    return c;
  }

  std::string Destination() const { return target + "/Backup Quarn (15-12-14).zip"; }
  // Written out in full: a test that changes TargetFilePassword cannot use it.
  std::string Password() const { return "Wendakor#58!geheim"; }

  bool Run() {
    TBackupRun run(sink, Context());
    const bool ok = run.Execute(BackupRequestFrom(globals));
    // Also reached when Execute returns false, so a failed run leaves its result in globals too.
    StoreResult(globals, run.Result());
    return ok;
  }
};

inline std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

// Stored names of everything a backup of the folder must hold below "Uitvoer/".
inline std::vector<std::string> UitvoerNames(const std::string& uitvoer) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(uitvoer);
       it != fs::recursive_directory_iterator(); ++it)
    names.push_back("Uitvoer/" + fs::relative(it->path(), uitvoer).generic_string() +
                    (it->is_directory() ? "/" : ""));
  // Unsorted, so sort before comparing with another list.
  return names;
}

// "Uitvoer/a/b" gives "Uitvoer/a/", "Uitvoer/a/" gives "Uitvoer/", and a name without a slash
// gives "". The name must not be empty.
inline std::string ParentOf(std::string name) {
  if (name.back() == '/') name.pop_back();
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  return fs::exists(folder) ? ReadTree(folder) : std::map<std::string, std::string>{};
}

}  // namespace drak::test::backuprun
