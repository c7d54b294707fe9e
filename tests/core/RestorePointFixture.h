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
    return UndoRestorePoint(target, name, [this](const std::string& l) { undoLog.push_back(l); });
  }
  bool Logged(const std::string& line) {
    return std::find(undoLog.begin(), undoLog.end(), line) != undoLog.end();
  }

  FileTime now = LocalTime(2024, 5, 1, 12, 30, 45);
};

}  // namespace drak::test::restorepoint
