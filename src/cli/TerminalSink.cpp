// The runs on a terminal or in a script.
#include "cli/TerminalSink.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Terminal.h"
#include "core/Errors.h"
#include "core/Tools.h"

namespace drak::cli {

namespace {

// The bar is redrawn at most this often; the runs report far more often.
constexpr auto kDrawInterval = std::chrono::milliseconds(100);

// The per-entry lines of the two runs; the entry's stored name follows, then " (size)".
const char* const kEntryPrefixes[] = {" Comprimeren van ", " Decomprimeren van "};

// The message of a log line: what follows the time stamp and its two blanks.
std::string MessageOf(const std::string& line) {
  const auto gap = line.find("  ");
  return gap == std::string::npos ? line : line.substr(gap + 2);
}

// Reads a size text of SizeToText back ("812 b", "1,3 KB"); -1 when it is none.
std::int64_t ParseSizeText(const std::string& text) {
  static const std::pair<const char*, double> kUnits[] = {
      {" GB", 1024.0 * 1024 * 1024}, {" MB", 1024.0 * 1024}, {" KB", 1024.0}, {" b", 1.0}};
  for (const auto& [unit, factor] : kUnits) {
    const std::string u = unit;
    if (text.size() <= u.size() || text.compare(text.size() - u.size(), u.size(), u) != 0) continue;
    std::string number = text.substr(0, text.size() - u.size());
    std::replace(number.begin(), number.end(), ',', '.');
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0' || v < 0) return -1;
    return static_cast<std::int64_t>(v * factor);
  }
  return -1;
}

std::string DurationText(double seconds) {
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

// The last `width` characters of a UTF-8 text, cut at a character boundary, with "..." in
// front when something was left out.
std::string TailToFit(const std::string& text, int width) {
  if (width <= 0) return {};
  std::size_t chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  if (static_cast<int>(chars) <= width) return text;
  if (width <= 3) return std::string(static_cast<std::size_t>(width), '.');
  std::size_t keep = static_cast<std::size_t>(width - 3), pos = text.size();
  while (pos > 0 && keep > 0) {
    --pos;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) --keep;
  }
  return "..." + text.substr(pos);
}

}  // namespace

TTerminalSink::TTerminalSink(bool progressBar, TAnswerPolicy answers)
    : FBarEnabled(progressBar), FAnswers(answers) {}

TTerminalSink::~TTerminalSink() { Erase(); }

void TTerminalSink::SetEntrySizes(std::unordered_map<std::string, std::int64_t> sizes,
                                  std::int64_t total) {
  FSizes = std::move(sizes);
  FTotalBytes = total;
}

void TTerminalSink::Arm(const std::string& finalLine) {
  FArmed = true;
  FFinalLine = finalLine;
}

void TTerminalSink::LogLine(const std::string& line) {
  const std::string message = MessageOf(line);
  const bool failure = message.compare(0, 6, "FOUT: ") == 0;
  if (failure || message == FFinalLine) FArmed = false;
  bool entry = false;
  for (const char* prefix : kEntryPrefixes) {
    const std::string p = prefix;
    if (message.compare(0, p.size(), p) != 0) continue;
    const auto open = message.rfind(" (");
    if (open == std::string::npos || open < p.size() || message.back() != ')') break;
    StartEntry(message.substr(p.size(), open - p.size()),
               ParseSizeText(message.substr(open + 2, message.size() - open - 3)));
    entry = true;
    break;
  }
  if (!entry && FShown && (FInEntry || FFinishedBytes > 0) && !failure) {
    // A step after the entries (the check of the written archive) has a bar of its own: the
    // rest of the range.
    if (FInEntry) FFinishedBytes += FEntrySize;
    FInEntry = false;
    FAfterEntries = true;
    FPhaseStart = Clock::now();
    FPhaseStartPosition = FPosition;
  }
  if (!entry) FLabel = message;
  if (failure) FLastFailure = message.substr(6);
  if (FQuiet && !failure) return;
  // The log goes to standard error; standard output carries the summary alone.
  Erase();
  WriteAll(STDERR_FILENO, line + "\n");
  Draw(true);
}

void TTerminalSink::StartEntry(const std::string& name, std::int64_t sizeFromText) {
  if (FInEntry) FFinishedBytes += FEntrySize;
  FInEntry = true;
  FAfterEntries = false;
  FLabel = name;
  if (name == FStartedName) {
    FEntrySize = FStartedSize;
  } else {
    const auto it = FSizes.find(name);
    FEntrySize = it != FSizes.end() ? it->second : std::max<std::int64_t>(0, sizeFromText);
  }
  FEntryStart = FPosition;
}

void TTerminalSink::CheckInterrupt() {
  if (!FArmed || !InterruptSignal()) return;
  // Once: the run's clean-up after the error logs and pumps too, and must run to its end.
  FArmed = false;
  throw EAbort();
}

void TTerminalSink::Pump() { CheckInterrupt(); }

void TTerminalSink::Progress(double done, double total) {
  if (done >= total) {
    if (FShown) FPosition = done;
    EndRun();
  } else {
    if (!FShown) ShowBar();
    if (total != FMax) {
      FMax = total;
      FPosition = 0;
      Draw(true);
    }
    FPosition = done;
    // The moment the entries' bytes are all done is shown, however soon after the last drawing
    // it comes: a short run would otherwise never show its bar full.
    const bool full =
        !FAfterEntries && FInEntry && FTotalBytes > 0 && !FDrawnFull && BytesDone() >= FTotalBytes;
    if (full) FDrawnFull = true;
    Draw(full);
  }
  CheckInterrupt();
}

void TTerminalSink::EndRun() { HideBar(); }

void TTerminalSink::ShowBar() {
  FShown = true;
  FDrawnFull = false;
  FPhaseStart = Clock::now();
  FFinishedBytes = 0;
  FEntrySize = 0;
  FInEntry = false;
  FAfterEntries = false;
  FMax = -1;
  Draw(true);
}

void TTerminalSink::HideBar() {
  FShown = false;
  Erase();
}

bool TTerminalSink::AskWarningYesNo(const std::string& text) {
  Erase();
  std::string question;
  for (char c : text)
    if (c != '\r') question += c;
  std::fflush(stdout);
  bool yes = false;
  switch (FAnswers) {
    case TAnswerPolicy::AlwaysYes:
      WriteAll(STDERR_FILENO, question + " Ja (--yes)\n");
      yes = true;
      break;
    case TAnswerPolicy::AlwaysNo:
      WriteAll(STDERR_FILENO,
               question + " Nee (er is geen terminal om het te vragen; --yes gaat toch door)\n");
      break;
    case TAnswerPolicy::Ask: {
      const std::optional<std::string> answer = ReadTerminalLine(question + " [j/N] ", false);
      const std::string a = answer ? UpperAscii(*answer) : std::string();
      yes = a == "J" || a == "JA" || a == "Y" || a == "YES";
      break;
    }
  }
  Draw(true);
  return yes;
}

std::int64_t TTerminalSink::BytesDone() const {
  if (!FInEntry) return FFinishedBytes;
  const double fraction = std::clamp((FPosition - FEntryStart) / 100.0, 0.0, 1.0);
  return FFinishedBytes + static_cast<std::int64_t>(fraction * static_cast<double>(FEntrySize));
}

double TTerminalSink::Fraction() const {
  if (FAfterEntries) {
    const double rest = FMax - FPhaseStartPosition;
    return rest > 0 ? std::clamp((FPosition - FPhaseStartPosition) / rest, 0.0, 1.0) : 1.0;
  }
  // The entries differ in size by far (a database against a letter): their bytes say how far
  // the work is, where they are known.
  if (!FPositionIsBytes && FTotalBytes > 0)
    return std::clamp(static_cast<double>(BytesDone()) / static_cast<double>(FTotalBytes), 0.0,
                      1.0);
  return FMax > 0 ? std::clamp(FPosition / FMax, 0.0, 1.0) : 0.0;
}

std::string TTerminalSink::BarText(int columns) const {
  const double fraction = Fraction();
  const double elapsed = std::chrono::duration<double>(Clock::now() - FPhaseStart).count();

  constexpr int kBarWidth = 20;
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
  text += pct;

  // Bytes of this step: the entries' bytes, or for the step after them the same bytes read
  // again in the share of the bar it has done.
  std::int64_t bytes = 0;
  if (FPositionIsBytes)
    bytes = static_cast<std::int64_t>(std::max(0.0, FPosition));
  else if (FAfterEntries)
    bytes = static_cast<std::int64_t>(fraction * static_cast<double>(FTotalBytes));
  else
    bytes = BytesDone();
  // Between the last entry and the next step the archive is still being written: no figures
  // that would only fall.
  if (elapsed >= 0.5 && fraction < 1) {
    if (bytes > 0) text += "  " + SizeToText(static_cast<std::int64_t>(bytes / elapsed)) + "/s";
    if (fraction > 0.01) text += "  nog " + DurationText(elapsed * (1 - fraction) / fraction);
  }
  const int room = columns - 1 - static_cast<int>(text.size()) - 2;
  if (room >= 8 && !FLabel.empty()) text += "  " + TailToFit(FLabel, room);
  return text;
}

void TTerminalSink::Draw(bool force) {
  if (!FBarEnabled || !FShown) return;
  const Clock::time_point now = Clock::now();
  if (!force && FDrawn && now - FLastDraw < kDrawInterval) return;
  FLastDraw = now;
  std::fflush(stdout);
  WriteAll(STDERR_FILENO, "\r" + BarText(TerminalColumns(STDERR_FILENO)) + "\033[K");
  FDrawn = true;
}

void TTerminalSink::Erase() {
  if (!FDrawn) return;
  WriteAll(STDERR_FILENO, "\r\033[K");
  FDrawn = false;
}

}  // namespace drak::cli
