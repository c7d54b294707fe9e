// The replacement-file tests' fixture: a folder, with unnamed temporary files or without.
#pragma once

#include "core/ReplacementFile.h"
#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>
#include "core/Errors.h"
#include "core/TempNames.h"
#include "core/ZipFixtures.h"
#include "support/TempDir.h"

namespace drak::test::replacementfile {

namespace fs = std::filesystem;

class ReplacementFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { TReplacementFile::SetUseUnnamedFiles(GetParam()); }
  void TearDown() override { TReplacementFile::SetUseUnnamedFiles(true); }
  TempDir dir;
};

}  // namespace drak::test::replacementfile
