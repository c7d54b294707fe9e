// The summary a command prints on standard output at its end.
#include "cli/Summary.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace drak::cli {

// Copies the text piece by piece: an ASCII byte is escaped or kept on its own, a longer UTF-8
// sequence is kept or replaced as a whole. The summary's text values, its list items and the JSON
// keys all pass through here.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    // Decode moves i past what it has read, so start to i is the sequence to copy. The loop relies
    // on i moving on for malformed input too.
    const std::size_t start = i;
    bool wellFormed = true;
    (void)platform::utf8::Decode(text, i, wellFormed);
    if (wellFormed)
      out.append(text, start, i - start);
    else
      out += "\\ufffd";
  }
  return out + "\"";
}

// Fields hold finished JSON, so Line and Json only join them and need not know a value's type.
void TSummary::Text(const std::string& key, const std::string& value) {
  FFields.push_back({key, JsonString(value), true});
}

void TSummary::Number(const std::string& key, std::int64_t value) {
  FFields.push_back({key, std::to_string(value), true});
}

void TSummary::Seconds(const std::string& key, double value) {
  char buf[32];
  // Three decimals, a negative time counting as zero: 2.5 gives 2.500 and -0.1 gives 0.000.
  std::snprintf(buf, sizeof buf, "%.3f", value < 0 ? 0.0 : value);
  FFields.push_back({key, buf, true});
}

void TSummary::Boolean(const std::string& key, bool value) {
  FFields.push_back({key, value ? "true" : "false", true});
}

void TSummary::Null(const std::string& key) { FFields.push_back({key, "null", true}); }

void TSummary::TextList(const std::string& key, const std::vector<std::string>& values) {
  std::string json = "[";
  // The separator goes before each item but the first, so an empty list gives "[]".
  for (std::size_t i = 0; i < values.size(); ++i) json += (i ? ", " : "") + JsonString(values[i]);
  FFields.push_back({key, json + "]", false});
}

// Keys are written here without quotes or escaping, so a key with a blank or '=' would make the
// line ambiguous.
std::string TSummary::Line() const {
  std::string line = FCommand;
  for (const Field& f : FFields)
    if (f.inLine) line += " " + f.key + "=" + f.json;
  return line;
}

std::string TSummary::Json() const {
  std::string json = "{\"command\": " + JsonString(FCommand);
  // Nothing merges equal keys: one added twice appears twice in the object.
  for (const Field& f : FFields) json += ", " + JsonString(f.key) + ": " + f.json;
  return json + "}";
}

void PrintSummary(const TSummary& summary, bool json) {
  const std::string text = (json ? summary.Json() : summary.Line()) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace drak::cli
