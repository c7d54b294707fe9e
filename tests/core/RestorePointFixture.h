// The restore-point tests' fixture: a restore run on real folders with a fixed clock, and the
// undo with its log.
#pragma once

#include "core/restore/RestorePoint.h"
#include <stdlib.h>
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "core/Errors.h"
#include "core/Tools.h"
#include "core/files/ReplacementFile.h"
#include "platform/File.h"
#include "support/RestoreFixture.h"

namespace drak::test::restorepoint {

namespace fs = std::filesystem;

inline FileTime LocalTime(int year, int month, int day, int hour, int minute, int second) {
  return FromLocal(LocalDateTime{year, month, day, hour, minute, second});
}

class RestorePointTest : public RestoreFixture {
 public:
  RestorePointTest() {
    context.now = [this] { return now; };
    globals.SetStringItem("RestorePointFolder", "van een eerdere run");
  }
  std::string PointFolder(const std::string& name) {
    return target + kRestorePointsFolder + "/" + name + "/";
  }
  std::vector<std::string> undoLog;
  std::string Undo(const std::string& name = "") {
    return UndoRestorePoint(
        target, name, [this](const std::string& l) { undoLog.push_back(l); }, now);
  }
  bool Logged(const std::string& line) {
    return std::find(undoLog.begin(), undoLog.end(), line) != undoLog.end();
  }

  FileTime now = LocalTime(2024, 5, 1, 12, 30, 45);
};

// The data folder without its restore points, each file with its mode bits and last-write time:
// what "as it was" means for a data folder.
inline std::map<std::string, std::string> StatTree(const std::string& root) {
  auto tree = TreeOf(root);
  for (auto& [rel, bytes] : tree) {
    platform::EntryInfo info;
    EXPECT_TRUE(platform::QueryEntry(root + rel, info).Ok()) << rel;
    if (info.kind == platform::EntryKind::Folder) continue;
    bytes = std::to_string(info.permissions) + " " +
            std::to_string(info.modified.time_since_epoch().count()) + " " + bytes;
  }
  return tree;
}

// Writes new content over a file as a restore does: beside it, then renamed over it.
inline void Replace(const std::string& path, const std::string& bytes) {
  TReplacementFile file(ExtractFilePath(path), ExtractFileName(path));
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace drak::test::restorepoint
