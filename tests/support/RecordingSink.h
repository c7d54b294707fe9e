// A run's sink for tests: keeps every log line and progress report and counts the pumps; and a
// fixed answer to the questions a restore asks.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/run/RunSink.h"

namespace drak::test {

// The message of a log line: what follows "dd-MM-yyyy HH:mm:ss" and two blanks. A line without
// that stamp is kept whole, so that it fails any comparison with a message.
inline std::string MessageOf(const std::string& line) {
  static const char* const kShape = "00-00-0000 00:00:00  ";
  if (line.size() < 21) return line;
  for (std::size_t i = 0; i < 21; ++i) {
    const bool digit = kShape[i] == '0';
    if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != kShape[i])
      return line;
  }
  return line.substr(21);
}

class TRecordingSink : public IRunSink {
 public:
  struct Report {
    double done, total;
  };

  std::vector<std::string> stamped;  // the lines as the run wrote them
  std::vector<std::string> lines;    // their messages
  std::vector<Report> progress;
  int pumps = 0;
  // What the run said of its entries' sizes: the total (-1: nothing), and each entry it started
  // on with the number of the line that followed.
  struct Started {
    std::string name;
    std::int64_t size;
    std::size_t line;
  };
  std::int64_t listedBytes = -1;
  std::vector<Started> started;
  // Called after a line is kept, with its message.
  std::function<void(const std::string& message)> onLine;
  std::function<void(const Report&)> onProgress;
  std::function<void()> onPump;

  void LogLine(const std::string& line) override {
    stamped.push_back(line);
    lines.push_back(MessageOf(line));
    if (onLine) onLine(lines.back());
  }
  void Progress(double done, double total) override {
    progress.push_back({done, total});
    if (onProgress) onProgress(progress.back());
  }
  void Pump() override {
    ++pumps;
    if (onPump) onPump();
  }
  void EntriesListed(std::int64_t totalBytes) override { listedBytes = totalBytes; }
  void EntryStarted(const std::string& name, std::int64_t size) override {
    started.push_back({name, size, lines.size()});
  }

  void Clear() {
    stamped.clear();
    lines.clear();
    progress.clear();
    pumps = 0;
    listedBytes = -1;
    started.clear();
  }
  // How many messages begin with prefix.
  std::size_t Count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& m : lines) n += m.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<double> Positions() const {
    std::vector<double> done;
    for (const Report& r : progress) done.push_back(r.done);
    return done;
  }
};

// Answers every question of a run with `answer` and keeps the questions.
struct TFixedAnswer {
  bool answer = true;
  std::vector<std::string> questions;
  std::function<void()> onQuestion;

  bool operator()(const std::string& question) {
    questions.push_back(question);
    if (onQuestion) onQuestion();
    return answer;
  }
};

// The one error line of a failed run: the last line, and the only "FOUT:" line.
inline std::string OnlyErrorLine(const std::vector<std::string>& lines) {
  int errors = 0;
  for (const auto& l : lines) errors += l.rfind("FOUT: ", 0) == 0;
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(lines.empty());
  return lines.empty() ? std::string() : lines.back();
}

}  // namespace drak::test
