// What a backup or restore run tells the one who started it: log lines, how far it is, and a
// chance to handle pending messages.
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

// Where a run reports. Whoever shows the progress decides how: the run only says how much of
// how much is done; a report with done short of total means the work is under way, one that
// reaches total means that part of the work is over.
class IRunSink {
 public:
  virtual ~IRunSink() = default;
  // One complete log line, time stamp included.
  virtual void LogLine(const std::string& line) = 0;
  // done of total points; total stays the same while one part of the run lasts.
  virtual void Progress(double done, double total) = 0;
  // Lets the window (or terminal) handle its pending input once; may throw to end the run.
  virtual void Pump() = 0;
  // For a display that counts bytes, from the run's own list of entries (a sink that counts
  // none ignores both): the uncompressed bytes of all the files it is about to work on, once
  // they are listed; and the stored name and uncompressed size of each entry as it starts on
  // it, before the entry's log line.
  virtual void EntriesListed(std::int64_t /*totalBytes*/) {}
  virtual void EntryStarted(const std::string& /*name*/, std::int64_t /*size*/) {}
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
  TRunLog(IRunSink& sink, const RunContext& context, std::uint32_t& lastPumpTick)
      : FSink(sink), FContext(context), FLastPumpTick(lastPumpTick) {}

  void Log(const std::string& message);
  // Replaces each %s or %d of the format, in order, by the next argument.
  void LogFmt(const std::string& format, std::initializer_list<std::string> args);

  static std::string Format(const std::string& format, std::initializer_list<std::string> args);

 private:
  IRunSink& FSink;
  const RunContext& FContext;
  std::uint32_t& FLastPumpTick;
};

}  // namespace drak
