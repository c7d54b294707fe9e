// Small helpers of the data-folder tests: file times and sorted listings.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include "core/Cursor.h"
#include "core/install/DataFolder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace drak::datafoldertest {

namespace fs = std::filesystem;
using test::DataFolderSpec;
using test::MakeDataFolder;
using test::TempDir;
using test::WriteFile;

inline void SetTime(const std::string& path, std::time_t seconds) {
  test::SetModifiedTime(path, seconds);
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace drak::datafoldertest
