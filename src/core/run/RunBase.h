// What the backup and the restore run share: the start, end and FOUT lines around the run, the
// private run folder, and the progress count of the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/run/RunSink.h"

namespace drak {

// The name of the manifest in a run folder and in an archive.
inline constexpr const char* kManifestName = "DRAK.ini";

// A new run folder below the temporary folder, private to the user (see
// CreatePrivateRunFolder); the folder and the manifest in it are removed when the object goes,
// whatever happened meanwhile.
class TRunFolder {
 public:
  // Throws EInOutError when the folder cannot be made.
  explicit TRunFolder(const std::string& tempFolder);
  ~TRunFolder();
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  // The folder, with a trailing delimiter.
  const std::string& Path() const { return FPath; }
  std::string Manifest() const { return FPath + kManifestName; }

 private:
  std::string FPath;
};

class TRunBase {
 protected:
  // lastPumpTick is the module-wide "last log pump" of the run kind (0: never).
  TRunBase(IRunSink& sink, RunContext context, std::uint32_t& lastPumpTick);
  ~TRunBase() = default;

  // Logs startLine, runs body and logs doneLine. When body throws, logs what failureLines logs
  // and then one "FOUT: [class] message" line. Returns true when body succeeded.
  bool Execute(const std::string& startLine, const std::string& doneLine,
               const std::function<void()>& body,
               const std::function<void()>& failureLines = nullptr);
  // One part of a run started by hand with Log(startLine): runs body and logs doneLine unless
  // it is empty; on failure as Execute. Returns true when body succeeded.
  bool Attempt(const std::string& doneLine, const std::function<void()>& body,
               const std::function<void()>& failureLines = nullptr);

  void Log(const std::string& message) { FLog.Log(message); }
  void LogFmt(const std::string& format, std::initializer_list<std::string> args) {
    FLog.LogFmt(format, args);
  }

  // Starts the entries' count at 0; with forgetItem, the next entry reported is a new one even
  // when it has the name of the last entry of an earlier run.
  void ResetProgress(bool forgetItem);
  // The points the progress reports from now on count up to.
  void SetProgressMax(double max) { FProgressMax = max; }
  // done of the points set by SetProgressMax.
  void ReportProgress(double done) { FSink.Progress(done, FProgressMax); }
  // One report of an entry being processed: the first one of an entry logs lineFormat with its
  // name and size, and every change of its percentage moves the count by that change.
  void ItemProgress(const char* lineFormat, const std::string& name, std::int64_t size,
                    int percent);
  std::int32_t ProgressTotal() const { return FProgressTotal; }

  IRunSink& FSink;
  RunContext FContext;

 private:
  TRunLog FLog;
  double FProgressMax = 0;
  std::int32_t FProgressTotal = 0;
  std::string FLastItemName;
  // The last percentage counted for the current entry; 0 means none yet.
  std::int32_t FLastItemProgress = 0;
};

}  // namespace drak
