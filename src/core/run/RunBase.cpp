// The run skeleton shared by the backup and the restore run.
#include "core/run/RunBase.h"

#include "core/Errors.h"
#include "core/Tools.h"
#include "platform/File.h"

namespace drak {

// Runs a body between log lines, turns its exceptions into a logged failure and a false result,
// and counts progress across entries. TRunFolder holds the run folder for as long as the object
// lives. Execute logs the start line and leaves the rest to Attempt, while ItemProgress adds each
// entry's percentage steps to one total that ResetProgress sets back to zero.
TRunFolder::TRunFolder(const std::string& tempFolder) : FPath(CreatePrivateRunFolder(tempFolder)) {}

TRunFolder::~TRunFolder() {
  (void)platform::RemoveFile(Manifest());
  (void)platform::RemoveFolder(FPath);
}

TRunBase::TRunBase(IRunSink& sink, RunContext context, std::uint32_t& lastPumpTick)
    : FSink(sink), FContext(std::move(context)), FLog(FSink, FContext, lastPumpTick) {}

bool TRunBase::Execute(const std::string& startLine, const std::string& doneLine,
                       const std::function<void()>& body,
                       const std::function<void()>& failureLines) {
  Log(startLine);
  return Attempt(doneLine, body, failureLines);
}

bool TRunBase::Attempt(const std::string& doneLine, const std::function<void()>& body,
                       const std::function<void()>& failureLines) {
  try {
    body();
    // Still inside the try: an exception from logging this line makes the run a failure too.
    if (!doneLine.empty()) Log(doneLine);
    return true;
  } catch (const std::exception& e) {
    if (failureLines) failureLines();
    LogFmt("FOUT: [%s] %s", {ErrorClassName(e), e.what()});
    return false;
  }
}

void TRunBase::ResetProgress(bool forgetItem) {
  FProgressTotal = 0;
  if (forgetItem) FLastItemName.clear();
}

void TRunBase::ItemProgress(const char* lineFormat, const std::string& name, std::int64_t size,
                            int percent) {
  if (name != FLastItemName) {
    FSink.EntryStarted(name, size);
    LogFmt(lineFormat, {name, SizeToText(size)});
    FLastItemName = name;
    FLastItemProgress = 0;
  }
  // Reports of 0, 40, 40 and 100 add 0, 40, nothing and 60, so a finished entry counts for 100
  // points.
  if (FLastItemProgress == 0 || percent != FLastItemProgress) {
    FProgressTotal += percent - FLastItemProgress;
    ReportProgress(FProgressTotal);
    FLastItemProgress = percent;
  }
}

}  // namespace drak
