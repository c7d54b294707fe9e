// The search for Quarn installations on this computer, filling a page's installation list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/DateTime.h"

namespace drak {

enum class TSearchVariant { Backup, Restore };

// The list view a page gives the search. Rows keep the order in which they were added.
class IInstallationList {
 public:
  virtual ~IInstallationList() = default;
  virtual int RowCount() const = 0;
  // Sub-item 0 of a row: its data folder, with a trailing delimiter.
  virtual std::string RowFolder(int row) const = 0;
  // Adds a row with its caption (licence text) and sub-item 0 (folder); returns its index.
  virtual int AddRow(const std::string& licence, const std::string& folder) = 0;
  // Appends the next sub-item (1: size text, 2: entry count, 3: date/time) to a row.
  virtual void AppendSubItem(int row, const std::string& text) = 0;
  // The measure behind a row's sub-items, for a list that shows it otherwise (the command
  // line's JSON); newest is null when the row shows "?".
  virtual void SetRowMeasure(int /*row*/, std::int64_t /*bytes*/, std::int64_t /*entries*/,
                             const FileTime* /*newest*/) {}
  virtual int SelectedRow() const = 0;  // -1 when none
  virtual void SelectRow(int row) = 0;
};

// What else of the page and the window the search uses.
class ISearchHost {
 public:
  virtual ~ISearchHost() = default;
  virtual void ShowPopup(const std::string& message, const std::string& title) = 0;
  virtual void HidePopup() = 0;
  // Lets the window handle its pending messages once.
  virtual void ProcessMessages() = 0;
  virtual bool Busy() const = 0;
  virtual void SetBusy(bool busy) = 0;
};

class TInstallationSearch {
 public:
  TInstallationSearch(IInstallationList& list, ISearchHost& host, TSearchVariant variant);

  // The whole search: popup, hourglass, busy flag, roots then ODBC, clean-up also on error.
  void FindInstallations();
  void ScanCandidateRoots();
  void ScanInstallRoot(const std::string& root);
  void ScanOdbcDataSources();
  void AddInstallation(const std::string& licence, const std::string& folder);

  // What varies, injectable by tests.
  std::function<std::uint32_t()> Tick;
  std::function<FileTime()> Now;

 private:
  IInstallationList& FList;
  ISearchHost& FHost;
  TSearchVariant FVariant;
};

}  // namespace drak
