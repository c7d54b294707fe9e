// The restore-safety tests' small helpers.
#pragma once

#include <gtest/gtest.h>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "core/restore/RestorePoint.h"
#include "support/RestoreFixture.h"

namespace drak::test::restoresafety {

namespace fs = std::filesystem;

struct ChildRun {
  bool ok = false;
  long peakGrowthKb = -1;  // how far the child's peak memory rose above its size at the start
  std::vector<std::string> lines;
};

}  // namespace drak::test::restoresafety
