// The runs on a terminal or in a script: log lines on standard error, a one-line progress bar on
// a terminal, the origin question, and Ctrl+C.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/run/RunSink.h"

namespace drak::cli {

// How the question "Doorgaan ...?" is answered.
enum class TAnswerPolicy {
  Ask,       // typed on the terminal
  AlwaysNo,  // no terminal to ask on
  AlwaysYes  // --yes
};

class TTerminalSink : public IRunSink {
 public:
  TTerminalSink(bool progressBar, TAnswerPolicy answers);
  ~TTerminalSink() override;

  // The uncompressed size of every entry by its stored name, and their sum, so that the bar can
  // show bytes per second and the time left. Without them the time left comes from the bar.
  void SetEntrySizes(std::unordered_map<std::string, std::int64_t> sizes, std::int64_t total);
  // The progress position counts bytes (the check of an archive reports bytes done).
  void SetPositionIsBytes(bool bytes) { FPositionIsBytes = bytes; }
  // Only the "FOUT:" lines are written (--quiet).
  void SetQuiet(bool quiet) { FQuiet = quiet; }
  // The message of the last "FOUT:" line ("[class] text"); empty when there was none.
  const std::string& LastFailure() const { return FLastFailure; }

  // While armed, a Ctrl+C makes the next pump (Pump, Progress) raise
  // EAbort once, which ends the run the way any error does. The run's last line (a "FOUT:"
  // line, or finalLine on success) disarms it too, so that the run's own end is never turned
  // into an error.
  void Arm(const std::string& finalLine);
  void Disarm() { FArmed = false; }

  void LogLine(const std::string& line) override;
  // The bar is on show while a part of the run reports less than its total, and goes when the
  // total is reached.
  void Progress(double done, double total) override;
  void Pump() override;
  // The run's own sizes: the total, and each entry's as it starts (ahead of SetEntrySizes).
  void EntriesListed(std::int64_t totalBytes) override { FTotalBytes = totalBytes; }
  void EntryStarted(const std::string& name, std::int64_t size) override {
    FStartedName = name;
    FStartedSize = size;
  }
  // The run is over: a bar that it left on show (it failed halfway) goes.
  void EndRun();
  // The origin question, answered as the policy says.
  bool AskWarningYesNo(const std::string& text);

  // The bar's text for a line of `columns` characters (without the carriage return).
  std::string BarText(int columns) const;

 private:
  using Clock = std::chrono::steady_clock;
  void CheckInterrupt();
  void ShowBar();
  void HideBar();
  void Draw(bool force);
  void Erase();
  void StartEntry(const std::string& name, std::int64_t sizeFromText);
  // Bytes of the entries done so far, the current one in the share its points say.
  std::int64_t BytesDone() const;
  // How far the current step is, 0 to 1.
  double Fraction() const;

  bool FBarEnabled;
  TAnswerPolicy FAnswers;
  bool FArmed = false;
  bool FQuiet = false;
  std::string FLastFailure;
  std::string FFinalLine;
  bool FShown = false;             // between ShowBar and HideBar
  bool FDrawn = false;             // the bar is on the screen
  double FMax = 0, FPosition = 0;  // the bar's range is 0 to FMax
  Clock::time_point FPhaseStart{}, FLastDraw{};
  bool FPositionIsBytes = false;
  std::unordered_map<std::string, std::int64_t> FSizes;
  std::int64_t FTotalBytes = 0;
  std::string FStartedName;  // the entry the run said it starts on, with its size
  std::int64_t FStartedSize = 0;
  std::string FLabel;               // the entry being worked on, else the last message
  std::int64_t FFinishedBytes = 0;  // entries before the current one
  std::int64_t FEntrySize = 0;
  double FEntryStart = 0;  // the position when the current entry began
  bool FInEntry = false;
  bool FDrawnFull = false;         // the entries' bar was drawn at their total
  bool FAfterEntries = false;      // a step after the entries runs (the check)
  double FPhaseStartPosition = 0;  // the position when it began
};

}  // namespace drak::cli
