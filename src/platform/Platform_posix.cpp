// The platform layer on Linux and other POSIX systems: Wine prefix, unixODBC, /proc, iconv-free
// code pages.
#include "platform/Platform.h"

#include "platform/Utf8.h"

#include <odbcinst.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace drak::platform {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string HomeFolder() { return EnvOr("HOME", "/"); }

std::string StripTrailingDelims(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The version information of our own program file. It is kept in the binary as one block,
// so any copy of the program file carries it, and a file without the block has none.
[[gnu::used]] const char kVersionBlock[] =
    "\x01"
    "DRAK-VERSIONINFO\\StringFileInfo\\041304E4\\"
    "\0FileVersion=" DRAK_VERSION_STRING "\0ProductVersion=1.0.0.0\0\0";

// Unicode code points of the bytes 0x80..0x9F in Windows-1252; 0 where the code page has none.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Lists the ODBC profile keys of a section (null-separated, as odbcinst returns them).
std::vector<std::string> ProfileKeys(const char* section) {
  std::vector<char> buf(64 * 1024, '\0');
  const int n = SQLGetPrivateProfileString(section, nullptr, "", buf.data(),
                                           static_cast<int>(buf.size()), "odbc.ini");
  std::vector<std::string> keys;
  if (n <= 0) return keys;
  const char* p = buf.data();
  const char* end = buf.data() + std::min<std::size_t>(static_cast<std::size_t>(n) + 1, buf.size());
  while (p < end && *p) {
    keys.emplace_back(p);
    p += keys.back().size() + 1;
  }
  return keys;
}

std::string ProfileValue(const char* section, const char* key) {
  std::vector<char> buf(4096, '\0');
  const int n = SQLGetPrivateProfileString(section, key, "", buf.data(),
                                           static_cast<int>(buf.size()), "odbc.ini");
  if (n <= 0) return {};
  return std::string(buf.data());
}

// Runs a read of the system odbc.ini with the system DSN mode selected, then puts back the mode.
template <typename F>
auto WithSystemDsnMode(F&& f) {
  UWORD previous = ODBC_BOTH_DSN;
  SQLGetConfigMode(&previous);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  struct Restore {
    UWORD mode;
    ~Restore() { SQLSetConfigMode(mode); }
  } restore{previous};
  return f();
}

}  // namespace

std::string ComputerName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof(buf) - 1) != 0) return {};
  std::string name(buf);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

std::string TempPath() { return EnvOr("TMPDIR", "/tmp"); }

std::string WinePrefix() {
  return StripTrailingDelims(EnvOr("WINEPREFIX", HomeFolder() + "/.wine"));
}

std::string SpecialFolderPath(int csidl) {
  const std::string driveC = WinePrefix() + "/drive_c";
  switch (csidl) {
    case CSIDL_COMMON_APPDATA:
      return driveC + "/ProgramData";
    case CSIDL_PROGRAM_FILES:
      return driveC + "/Program Files";
    case CSIDL_PROGRAM_FILESX86:
      return driveC + "/Program Files (x86)";
    default:
      return {};
  }
}

std::string MapWindowsPath(const std::string& windowsPath) {
  std::string rest = windowsPath;
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.size() < 2 || rest[1] != ':' || !std::isalpha(static_cast<unsigned char>(rest[0])))
    return rest;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
  rest.erase(0, 2);
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const std::string prefix = WinePrefix();
  std::string drive = prefix + "/dosdevices/" + letter + ":";
  std::error_code ec;
  if (!fs::exists(drive, ec) && letter == 'c') drive = prefix + "/drive_c";
  return rest.empty() ? drive : drive + "/" + rest;
}

std::optional<std::vector<OdbcDataSource>> OdbcSystemDataSources() {
  return WithSystemDsnMode([]() -> std::optional<std::vector<OdbcDataSource>> {
    const char* section = "ODBC Data Sources";
    auto names = ProfileKeys(section);
    if (names.empty()) {
      // An absent section and an empty one look alike through odbcinst; both add nothing.
      return std::nullopt;
    }
    std::vector<OdbcDataSource> result;
    for (const auto& name : names) result.push_back({name, ProfileValue(section, name.c_str())});
    return result;
  });
}

std::optional<std::string> OdbcDataSourceValue(const std::string& dataSource,
                                               const std::string& key, bool* isText) {
  if (isText) *isText = true;  // odbc.ini holds text only
  return WithSystemDsnMode([&]() -> std::optional<std::string> {
    if (ProfileKeys(dataSource.c_str()).empty()) return std::nullopt;
    return ProfileValue(dataSource.c_str(), key.c_str());
  });
}

std::string Utf8ToWindows1252(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    bool wellFormed = true;  // a malformed sequence becomes '?' all the same
    const char32_t cp = utf8::Decode(utf8, i, wellFormed);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
      // The five bytes the code page leaves undefined stand for the C1 controls of the same
      // number both ways (as Windows converts them), so every byte survives a round trip.
      if (kCp1252High[k] == cp || (kCp1252High[k] == 0 && cp == 0x80 + k)) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string Windows1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    char32_t cp = b;
    if (b >= 0x80 && b <= 0x9F) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : b;
    utf8::Append(out, cp);
  }
  return out;
}

std::uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<std::uint32_t>(ms);
}

std::string ModuleFileName() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string FileVersionValue(const std::string& fileName, const std::string& valueName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header(kVersionBlock);  // up to the first NUL: the block's name
  const auto at = content.find(header + '\0');
  if (at == std::string::npos) return {};
  std::size_t p = at + header.size() + 1;
  const std::string wanted = valueName + "=";
  while (p < content.size() && content[p] != '\0') {
    const auto end = content.find('\0', p);
    if (end == std::string::npos) break;
    const std::string entry = content.substr(p, end - p);
    if (entry.compare(0, wanted.size(), wanted) == 0) return entry.substr(wanted.size());
    p = end + 1;
  }
  return {};
}

std::optional<std::string> FindNameIgnoringCase(const std::string& folder,
                                                const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::path(folder) / name, ec)) return name;
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  const std::string wanted = upper(name);
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (upper(entry) == wanted) return entry;
  }
  return std::nullopt;
}

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string base = (xdg && *xdg) ? std::string(xdg) : HomeFolder() + "/.config";
  return StripTrailingDelims(base) + "/drak";
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseBinaryStandardOutput() {}

}  // namespace drak::platform
