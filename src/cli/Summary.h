// What a command prints on standard output at its end, for a script: one summary line of the
// form `backup archive="..." bytes=98412 entries=42 ...`, or with --json one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace drak::cli {

// text as a JSON string, quotes included: quotes, backslashes and control characters escaped,
// UTF-8 kept; a byte that is no part of well-formed UTF-8 becomes U+FFFD, so that the result is
// always valid JSON.
std::string JsonString(const std::string& text);

class TSummary {
 public:
  explicit TSummary(std::string command) : FCommand(std::move(command)) {}

  void Text(const std::string& key, const std::string& value);
  void Number(const std::string& key, std::int64_t value);
  void Seconds(const std::string& key, double value);
  void Boolean(const std::string& key, bool value);
  void Null(const std::string& key);
  // In the JSON object only; the line leaves lists out.
  void TextList(const std::string& key, const std::vector<std::string>& values);

  // One line, without its line break: the command, then key=value with texts as JSON strings.
  std::string Line() const;
  // One JSON object on one line: "command" first, then the values in the order given.
  std::string Json() const;

 private:
  struct Field {
    std::string key, json;
    bool inLine;
  };
  std::string FCommand;
  std::vector<Field> FFields;
};

// Writes the summary on standard output, as JSON or as the line.
void PrintSummary(const TSummary& summary, bool json);

}  // namespace drak::cli
