// The installation search's test fixture: a plain in-memory list and host, the disk of the
// search (a Wine prefix on Linux, the computer's own on Windows), the system ODBC data sources,
// Dutch regional settings and recorded cursors.
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/install/InstallSearch.h"
#include "core/Tools.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace drak::searchtest {

namespace fs = std::filesystem;
using test::DataFolderSpec;
using test::Native;
using test::OdbcDsn;
using test::TempDir;

// Gives the installation search a list and a host that live in memory, next to a Wine prefix and
// ODBC data sources made under a temporary folder. The test class joins them: its cursor hooks
// write into the same Events list as the host's popup, busy and pump calls, so a test can check
// the order across all of these. SetOdbc replaces the data sources before a search, and Folders
// reads back what was added to the list.
struct Row {
  std::string licence, folder;
  std::vector<std::string> sub;
};

class MemoryList : public IInstallationList {
 public:
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string RowFolder(int row) const override { return Rows.at(row).folder; }
  // Returns the index of the new row, 0 for the first, which AppendSubItem and SelectRow take.
  int AddRow(const std::string& licence, const std::string& folder) override {
    Rows.push_back({licence, folder, {}});
    return RowCount() - 1;
  }
  void AppendSubItem(int row, const std::string& text) override {
    // at() throws std::out_of_range for a row that was never added.
    Rows.at(row).sub.push_back(text);
  }
  int SelectedRow() const override { return Selected; }
  void SelectRow(int row) override { Selected = row; }

  std::vector<Row> Rows;
  int Selected = -1;
};

class MemoryHost : public ISearchHost {
 public:
  void ShowPopup(const std::string& message, const std::string& title) override {
    Events.push_back("popup " + title + " " + message);
  }
  void HidePopup() override { Events.push_back("hide"); }
  void ProcessMessages() override {
    ++Pumps;
    Events.push_back("pump");
    // Runs in the middle of the search, after the pump is recorded, so a test can act there.
    if (OnPump) OnPump();
  }
  bool Busy() const override { return FBusy; }
  void SetBusy(bool busy) override {
    FBusy = busy;
    // Recorded on each call, even when the state does not change.
    Events.push_back(busy ? "busy" : "idle");
  }

  std::vector<std::string> Events;
  std::function<void()> OnPump;
  int Pumps = 0;
  bool FBusy = false;
};

// A Wine prefix, an empty system odbc.ini, Dutch regional settings and recorded cursors.
class InstallSearchTest : public ::testing::Test {
 protected:
  InstallSearchTest() : Prefix(Tmp / "wine"), Odbc(Tmp / "odbc", {}) {
    SetRegional({});
    SetCursorHooks({[this] { return Cursor; },
                    [this](TCursor c) {
                      Cursor = c;
                      // Any cursor other than the hourglass is recorded as "cursor".
                      Host.Events.push_back(c == TCursor::Hourglass ? "hourglass" : "cursor");
                    }});
  }
  // The hooks hold this and would outlive the test object if they were left in place.
  ~InstallSearchTest() override { SetCursorHooks({}); }

  void SetOdbc(const std::vector<OdbcDsn>& dsns) { Odbc.Set(dsns); }

  std::vector<std::string> Folders() const {
    std::vector<std::string> f;
    for (const auto& r : List.Rows) f.push_back(r.folder);
    return f;
  }

  // Declared before Prefix and Odbc, which are built from its path and are destroyed before it.
  TempDir Tmp;
  test::WinePrefixFixture Prefix;
  test::OdbcFixture Odbc;
  MemoryList List;
  MemoryHost Host;
  TCursor Cursor = TCursor::Default;
};

// Reaches everything below tree, but leaves the time of tree itself alone.
inline void SetTimes(const std::string& tree, std::time_t seconds) {
  for (const auto& e : fs::recursive_directory_iterator(test::U8(tree)))
    test::SetModifiedTime(test::Utf8(e.path()), seconds);
}

inline std::time_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  return std::chrono::system_clock::to_time_t(FromLocal({y, mo, d, h, mi, s, 0}));
}

}  // namespace drak::searchtest
