// The licence tests' small helpers.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include "core/Errors.h"
#include "core/install/Licence.h"
#include "support/Fixtures.h"
#include "support/Jet4Writer.h"
#include "support/TempDir.h"

namespace drak::test::licence {

namespace fs = std::filesystem;

// The message of the error, which must name the file.
inline std::string ErrorOf(const std::string& folder) {
  try {
    const std::string text = ReadLicenceNumbers(folder);
    ADD_FAILURE() << "no error, read: " << text;
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    return e.what();
  }
  return {};
}

}  // namespace drak::test::licence
