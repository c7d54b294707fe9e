// The utility functions of the tools unit (sizes, names, folders).
#include "core/Tools.h"

#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "platform/File.h"

namespace drak {

std::string IncludeTrailingPathDelimiter(const std::string& folder) {
  if (!folder.empty() && folder.back() == platform::PathDelim) return folder;
  return folder + platform::PathDelim;
}

std::string ToNativeSeparators(std::string path) {
  if constexpr (platform::PathDelim != '/')
    for (char& c : path)
      if (c == '/') c = platform::PathDelim;
  return path;
}

std::string ExtractFilePath(const std::string& path) {
  const auto delim = path.find_last_of(std::string("/") + platform::PathDelim);
  return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}

std::string ExtractFileName(const std::string& path) {
  return path.substr(ExtractFilePath(path).size());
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
  std::int64_t div = 1;
  if (n > GB) {
    unit = "GB";
    div = GB;
  } else if (n > MB) {
    unit = "MB";
    div = MB;
  } else if (n > KB) {
    unit = "KB";
    div = KB;
  }
  if (!unit) return std::to_string(n) + " b";
  // Tenths in integers, rounded half away from zero (1280 bytes is 1,3 KB, not 1,2). No
  // printf here: the program runs under the user's C locale, whose LC_NUMERIC would put its own
  // separator into "%.1f".
  const std::int64_t tenths = (n / div) * 10 + ((n % div) * 10 + div / 2) / div;
  return std::to_string(tenths / 10) + rs.decimalSeparator + std::to_string(tenths % 10) + " " +
         unit;
}

std::string GetLocalComputerName() { return platform::ComputerName(); }

std::string GetTempFolder() { return IncludeTrailingPathDelimiter(platform::TempPath()); }

std::string CreatePrivateRunFolder(const std::string& tempFolder) {
  const std::string root = IncludeTrailingPathDelimiter(tempFolder);
  (void)platform::MakeFolders(root);  // MakePrivateFolder below reports a failure
  // The process id in the name lets a later start remove the folder once this process is gone.
  std::string folder = root + RunFolderTemplate();
  if (const auto s = platform::MakePrivateFolder(folder); !s)
    throw EInOutError("De tijdelijke werkmap in " + root +
                      " kan niet worden gemaakt: " + DescribeErrno(s.Code()) + ".");
  return IncludeTrailingPathDelimiter(folder);
}

std::string GetSpecialFolder(int csidl) {
  const auto path = platform::SpecialFolderPath(csidl);
  return path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
}

void ListSubfolderNames(std::vector<std::string>& list, const std::string& folder) {
  platform::Folder dir;
  if (!dir.Open(IncludeTrailingPathDelimiter(folder))) return;
  platform::FolderEntry e;
  while (dir.Next(e))
    if (!e.hidden) list.push_back(e.name);  // hidden and system entries stay out
}

bool IsValidFileName(const std::string& text) {
  for (unsigned char c : text) {
    const bool ok = c == ' ' || c == '!' || c == '"' || c == '#' || c == '$' || c == '\'' ||
                    c == '(' || c == ')' || c == ',' || c == '-' || c == '.' ||
                    (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || c == '[' || c == ']' ||
                    c == '_' || c == '`' || (c >= 'a' && c <= 'z') || c == '{' || c == '}' ||
                    c == '~';
    if (!ok) return false;
  }
  return true;
}

}  // namespace drak
