// The file layer tests' small helpers, shared by the tests that run everywhere and those that
// need Linux.
#pragma once

#include "platform/File.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <thread>
#include "core/Errors.h"
#include "support/TempDir.h"

namespace drak::platform::filetest {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Helpers that make file layer results easy to check: folder entries are put in name order, so a
// listing compares equal whatever order it came in, and a child process runs under an output and a
// time limit.
inline std::vector<FolderEntry> Sorted(std::vector<FolderEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

// By default the output limit is 1,048,576 and the time limit 20 seconds.
inline ChildResult RunLimited(std::vector<std::string> argv, std::size_t outputLimit = 1 << 20,
                              std::chrono::milliseconds timeLimit = std::chrono::seconds(20)) {
  ChildRequest request;
  request.argv = std::move(argv);
  request.withoutVariables = {"DRAK_WEG"};
  request.outputLimit = outputLimit;
  request.timeLimit = timeLimit;
  ChildResult result;
  const Status s = RunChild(request, result);
  // EXPECT marks the test as failed but goes on, so the caller still gets result.
  EXPECT_TRUE(s) << SystemErrorText(s.Code());
  return result;
}

}  // namespace drak::platform::filetest
