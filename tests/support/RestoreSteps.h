// A restore as the restore page runs it: the archive is opened, the observer is asked the origin
// question when the backup comes from another computer, and the restore follows.
#pragma once

#include "core/RestoreRun.h"

namespace drak::test {

template <class Observer>
bool OpenAndRestore(TRestoreRun& run, const RestoreRequest& request, Observer& observer) {
  bool originDiffers = false;
  return run.Open(request, originDiffers) &&
         run.Restore(!originDiffers || observer.AskWarningYesNo(kOriginQuestion));
}

}  // namespace drak::test
