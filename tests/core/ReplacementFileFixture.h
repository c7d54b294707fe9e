// The replacement-file tests' fixture: a folder, with unnamed temporary files or without.
#pragma once

#include "platform/File.h"

#include "core/files/ReplacementFile.h"
#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>
#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "core/ZipFixtures.h"
#include "support/TempDir.h"

namespace drak::test::replacementfile {

namespace fs = std::filesystem;

// Whether folder's file system gives files without a name (Windows has none).
inline bool UnnamedFilesHere(const std::string& folder) {
  platform::Folder dir;
  platform::File file;
  return dir.Open(folder) && dir.CreateUnnamed(file).Kind() != platform::ErrorKind::NotSupported;
}

class ReplacementFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { TReplacementFile::SetUseUnnamedFiles(GetParam()); }
  void TearDown() override { TReplacementFile::SetUseUnnamedFiles(true); }
  TempDir dir;
};

}  // namespace drak::test::replacementfile
