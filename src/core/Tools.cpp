// The utility functions of the tools unit (sizes, names, folders).
#include "core/Tools.h"

#include <dirent.h>

#include <cmath>
#include <cstdio>

namespace drak {

std::string IncludeTrailingPathDelimiter(const std::string& folder) {
  if (!folder.empty() && folder.back() == platform::PathDelim) return folder;
  return folder + platform::PathDelim;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string SizeToText(std::int64_t n, const RegionalSettings& rs) {
  constexpr std::int64_t KB = 1024, MB = 1048576, GB = 1073741824;
  const char* unit = nullptr;
  double value = 0;
  if (n > GB) {
    unit = "GB";
    value = static_cast<double>(n) / GB;
  } else if (n > MB) {
    unit = "MB";
    value = static_cast<double>(n) / MB;
  } else if (n > KB) {
    unit = "KB";
    value = static_cast<double>(n) / KB;
  }
  if (!unit) return std::to_string(n) + " b";
  // One decimal, rounded half away from zero (1280 bytes is 1,3 KB, not 1,2).
  const double rounded = std::round(value * 10.0) / 10.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", rounded);
  std::string text(buf);
  if (auto dot = text.find('.'); dot != std::string::npos)
    text.replace(dot, 1, rs.decimalSeparator);
  return text + " " + unit;
}

std::string GetLocalComputerName() { return platform::ComputerName(); }

std::string GetTempFolder() { return IncludeTrailingPathDelimiter(platform::TempPath()); }

std::string GetSpecialFolder(int csidl) {
  const auto path = platform::SpecialFolderPath(csidl);
  return path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
}

void ListSubfolderNames(std::vector<std::string>& list, const std::string& folder) {
  DIR* dir = opendir(IncludeTrailingPathDelimiter(folder).c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden entries
    list.push_back(name);
  }
  closedir(dir);
}

bool IsValidFileName(const std::string& text) {
  for (unsigned char c : text) {
    const bool ok = c == ' ' || c == '!' || c == '"' || c == '#' || c == '$' || c == '\'' ||
                    c == '(' || c == ')' || c == ',' || c == '-' || c == '.' ||
                    (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || c == '[' ||
                    c == ']' || c == '_' || c == '`' || (c >= 'a' && c <= 'z') || c == '{' ||
                    c == '}' || c == '~';
    if (!ok) return false;
  }
  return true;
}

}  // namespace drak
