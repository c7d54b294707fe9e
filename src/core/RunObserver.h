// What a backup or restore run needs of its page: the log memo and the progress bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/DateTime.h"
#include "core/Tools.h"
#include "platform/Platform.h"

namespace drak {

class IRunObserver {
 public:
  virtual ~IRunObserver() = default;
  // Appends one complete line to the log and brings it into view.
  virtual void AppendLogLine(const std::string& line) = 0;
  // Lets the window handle its pending messages once.
  virtual void ProcessMessages() = 0;
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  virtual void SetProgressRange(double min, double max) = 0;
  virtual void SetProgressPosition(double value) = 0;
};

// What varies between runs and tests: the clock, the tick count, the machine.
struct RunContext {
  std::string passwordPrefix = "Wendakor#58!";
  std::function<FileTime()> now = [] { return std::chrono::system_clock::now(); };
  std::function<std::uint32_t()> tick = [] { return platform::TickCount(); };
  std::function<std::string()> computerName = [] { return GetLocalComputerName(); };
  std::function<std::string()> tempFolder = [] { return GetTempFolder(); };
  std::string programFile = platform::ModuleFileName();
};

// The run log: time-stamped lines, pumping the window at most once per 25 ms.
class TRunLog {
 public:
  // lastPumpTick is the module-wide "last log pump" of the run kind (0: never).
  TRunLog(IRunObserver& observer, const RunContext& context, std::uint32_t& lastPumpTick)
      : FObserver(observer), FContext(context), FLastPumpTick(lastPumpTick) {}

  void Log(const std::string& message);
  // Replaces each %s or %d of the format, in order, by the next argument.
  void LogFmt(const std::string& format, std::initializer_list<std::string> args);

  static std::string Format(const std::string& format, std::initializer_list<std::string> args);

 private:
  IRunObserver& FObserver;
  const RunContext& FContext;
  std::uint32_t& FLastPumpTick;
};

}  // namespace drak
