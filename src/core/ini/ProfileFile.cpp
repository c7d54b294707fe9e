// Profile (INI) file reader and writer: Windows-1252 bytes, CRLF lines, keys replaced in place.
#include "core/ini/ProfileFile.h"

#include <vector>

#include "core/Errors.h"
#include "core/Tools.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak::ini {

namespace {

// Strips blanks and tabs only, at both ends; text made of nothing else gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Splits file bytes into lines without their CR/LF.
std::vector<std::string> SplitLines(const std::string& bytes) {
  // A CR, an LF or a CRLF pair each end one line, and empty lines are kept: "a\r\n\r\nb" gives
  // "a", "" and "b".
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Keeps a last line that has no line end; a file that does end in a line break gets no extra
  // empty line here.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Text behind the first ']' is ignored, so " [ Main ] x" is section "Main". name may be null when
// only the yes or no matters.
bool IsSection(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  if (name) *name = Trim(t.substr(1, close - 1));
  return true;
}

// Compares the trimmed text before the first '='. key must already be in Windows-1252, like the
// bytes of the line.
bool IsKey(const std::string& line, const std::string& key) {
  const auto eq = line.find('=');
  return eq != std::string::npos && SameTextAscii(Trim(line.substr(0, eq)), key);
}

bool ReadAll(const std::string& path, std::string& out) {
  return platform::ReadWholeFile(path, out).Ok();
}

// A line break inside a value (a licence text comes from the product database) would end the
// line early and turn the rest into a line of its own, possibly a section or a key; it is
// written as a blank.
std::string OneLine(std::string text) {
  // Each character is replaced singly, so a CRLF becomes two blanks.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

[[noreturn]] void Fail(const std::string& path, platform::Status status) {
  throw EIniFileError("Kan de waarde niet schrijven in het bestand " + path + " (" +
                      DescribePathError(status.Code(), path) + ")");
}

}  // namespace

void WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  // Converted before the search, because the lines it is compared with hold the file's raw bytes.
  const std::string sec = platform::Utf8ToWindows1252(OneLine(section));
  const std::string k = platform::Utf8ToWindows1252(OneLine(key));
  const std::string line = k + "=" + platform::Utf8ToWindows1252(OneLine(value));

  std::string bytes;
  const bool existed = ReadAll(path, bytes);
  std::vector<std::string> lines = existed ? SplitLines(bytes) : std::vector<std::string>{};

  // Find the section, then the key inside it, or the place after the section's last line.
  std::size_t secAt = lines.size();
  // The first section of this name is the one written to. ReadProfileString also goes from the
  // top, so it meets the line written here before a same-named key in a later section of that
  // name.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (IsSection(lines[i], &name) && SameTextAscii(name, sec)) {
      secAt = i;
      break;
    }
  }
  if (secAt == lines.size()) {
    lines.push_back("[" + sec + "]");
    lines.push_back(line);
  } else {
    // insertAt stays just behind the last non-blank line of the section. With "[A]", "x=1", "",
    // "[B]" it ends at 2, so a new key lands before the blank line that separates the sections.
    std::size_t insertAt = secAt + 1;
    bool replaced = false;
    for (std::size_t i = secAt + 1; i < lines.size(); ++i) {
      if (IsSection(lines[i], nullptr)) break;
      if (IsKey(lines[i], k)) {
        lines[i] = line;
        replaced = true;
        break;
      }
      if (!Trim(lines[i]).empty()) insertAt = i + 1;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
  }

  std::string out;
  // Every line gets CRLF, the last one too, whatever line ends the file had before.
  for (const auto& l : lines) out += l + "\r\n";
  if (const auto s = platform::WriteWholeFile(path, out, 0600); !s) Fail(path, s);
}

void FlushProfileFile(const std::string& path) {
  platform::File file;
  if (const auto s = file.Open(path, platform::FileMode::Read); !s) Fail(path, s);
  if (const auto s = file.Flush(); !s) Fail(path, s);
}

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback) {
  std::string bytes;
  if (!ReadAll(path, bytes)) return fallback;
  const std::string sec = platform::Utf8ToWindows1252(section);
  const std::string k = platform::Utf8ToWindows1252(key);
  bool inSection = false;
  for (const auto& line : SplitLines(bytes)) {
    std::string name;
    if (IsSection(line, &name)) {
      inSection = SameTextAscii(name, sec);
      continue;
    }
    if (!inSection || !IsKey(line, k)) continue;
    // Only the first '=' separates: "a=b=c" gives "b=c".
    std::string v = Trim(line.substr(line.find('=') + 1));
    // The length test keeps a lone quote character from counting as both ends of a pair. Blanks
    // inside the quotes survive, as trimming came first.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return platform::Windows1252ToUtf8(v);
  }
  return fallback;
}

}  // namespace drak::ini
