// A restore as the restore page runs it: the archive is opened, the observer is asked the origin
// question when the backup comes from another computer, and the restore follows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RestoreRun.h"

namespace drak::test {

template <class Observer>
bool OpenAndRestore(TRestoreRun& run, const RestoreRequest& request, Observer& observer) {
  bool originDiffers = false;
  return run.Open(request, originDiffers) &&
         run.Restore(!originDiffers || observer.AskWarningYesNo(kOriginQuestion));
}

// The one error line of a failed run: the last line, and the only "FOUT:" line.
inline std::string OnlyErrorLine(const std::vector<std::string>& lines) {
  int errors = 0;
  for (const auto& l : lines) errors += l.rfind("FOUT: ", 0) == 0;
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(lines.empty());
  return lines.empty() ? std::string() : lines.back();
}

}  // namespace drak::test
