// The platform layer on Windows: the shell's known folders, the registry's ODBC data sources
// (in the 32-bit view the product's own data sources live in), code page 1252 through the
// system's converters, version resources, and names compared the way the file system does.
#include "platform/Platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace drak::platform {

namespace {

constexpr wchar_t kOdbcIni[] = L"SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr wchar_t kDataSourceList[] = L"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr UINT kAnsiCodePage = 1252;

// Text of a code page (CP_UTF8, or 1252) as UTF-16, and back.
std::wstring Widen(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
  return wide;
}

// `defaultChar` stands for what the code page cannot hold (CP_UTF8 takes none).
std::string Narrow(UINT codePage, DWORD flags, const std::wstring& wide, const char* defaultChar) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), n, defaultChar, nullptr);
  return bytes;
}

// A registry key opened read-only, closed when the object goes.
class RegistryKey {
 public:
  // A key below HKEY_LOCAL_MACHINE in the 32-bit view, whatever Windows this runs on.
  explicit RegistryKey(const std::wstring& path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &FKey) !=
        ERROR_SUCCESS)
      FKey = nullptr;
  }
  ~RegistryKey() {
    if (FKey) RegCloseKey(FKey);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  explicit operator bool() const { return FKey != nullptr; }
  HKEY Handle() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

// The text of registry data: up to its first NUL, which the data need not hold; nullopt for
// data of another type than text.
std::optional<std::string> RegistryText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
  std::size_t n = 0;
  const std::size_t max = size / sizeof(wchar_t);
  while (n < max && chars[n] != L'\0') ++n;
  return Utf16ToUtf8(std::wstring(chars, n));
}

// A named value of an open key; the empty text when it is missing, nullopt when it is not text.
std::optional<std::string> ReadValueText(HKEY key, const std::wstring& name) {
  std::vector<BYTE> data(512);
  for (;;) {
    DWORD type = 0;
    auto size = static_cast<DWORD>(data.size());
    const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      data.resize(size + sizeof(wchar_t));
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::string();
    return RegistryText(type, data, size);
  }
}

// The text of a system call that fills a buffer and returns the length it needs when the
// buffer is too small; empty when the call fails.
template <typename Call>
std::wstring GrowingBuffer(DWORD initial, Call call) {
  std::wstring buf(initial, L'\0');
  for (;;) {
    const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = Utf16ToUtf8(path);
  CoTaskMemFree(path);
  return result;
}

// The path as a program should show it: without the long-path prefix.
std::string WithoutLongPathPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path.replace(0, 8, L"\\\\");
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path.erase(0, 4);
  return Utf16ToUtf8(path);
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring Utf8ToUtf16(const std::string& utf8) { return Widen(CP_UTF8, utf8); }

std::string Utf16ToUtf8(const std::wstring& utf16) { return Narrow(CP_UTF8, 0, utf16, nullptr); }

std::wstring SystemPath(const std::string& path) {
  if (path.empty()) return {};
  std::wstring wide = Utf8ToUtf16(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Already in the system's own form (long-path or device prefix): taken as it is.
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  // The prefix turns off the system's clean-up of the path, so "." and ".." go first.
  const std::wstring full = GrowingBuffer(MAX_PATH, [&](wchar_t* buf, DWORD size) {
    return GetFullPathNameW(wide.c_str(), size, buf, nullptr);
  });
  if (full.empty()) return wide;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string ComputerName() {
  wchar_t buf[256] = {};
  DWORD size = 256;
  if (!GetComputerNameW(buf, &size)) return {};
  return Utf16ToUtf8(std::wstring(buf, size));
}

std::string TempPath() {
  return Utf16ToUtf8(GrowingBuffer(
      MAX_PATH + 1, [](wchar_t* buf, DWORD size) { return GetTempPathW(size, buf); }));
}

std::string WinePrefix() { return {}; }

std::string SpecialFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_COMMON_APPDATA:
      return KnownFolder(FOLDERID_ProgramData);
    case CSIDL_PROGRAM_FILES:
      // A 32-bit program on 64-bit Windows is given "Program Files (x86)" here, as it is by
      // the older shell calls with this number.
      return KnownFolder(FOLDERID_ProgramFiles);
    case CSIDL_PROGRAM_FILESX86:
      return KnownFolder(FOLDERID_ProgramFilesX86);
    default:
      return {};
  }
}

std::string MapWindowsPath(const std::string& windowsPath) {
  std::string path = windowsPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::optional<std::vector<OdbcDataSource>> OdbcSystemDataSources() {
  RegistryKey key(kDataSourceList);
  if (!key) return std::nullopt;
  DWORD maxName = 0, maxData = 0;
  if (RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<OdbcDataSource> result;
  std::wstring name(maxName + 1, L'\0');
  std::vector<BYTE> data(maxData + sizeof(wchar_t));
  for (DWORD index = 0;;) {
    auto nameSize = static_cast<DWORD>(name.size());
    auto dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key.Handle(), index, name.data(), &nameSize, nullptr, &type,
                                  data.data(), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      // A value was added or grew since the key was measured.
      name.resize(name.size() * 2 + 256);
      data.resize(std::max<std::size_t>(data.size() * 2, dataSize + sizeof(wchar_t)));
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    const auto driver = RegistryText(type, data, dataSize);
    result.push_back({Utf16ToUtf8(std::wstring(name.data(), nameSize)), driver.value_or(""),
                      driver.has_value()});
    ++index;
  }
  return result;
}

std::optional<std::string> OdbcDataSourceValue(const std::string& dataSource,
                                               const std::string& key, bool* isText) {
  if (isText) *isText = true;
  RegistryKey source(kOdbcIni + Utf8ToUtf16(dataSource));
  if (!source) return std::nullopt;
  const auto text = ReadValueText(source.Handle(), Utf8ToUtf16(key));
  if (!text && isText) *isText = false;
  return text.value_or("");
}

std::string Utf8ToWindows1252(const std::string& utf8) {
  // The text is decoded here rather than by the system, so that a malformed sequence gives one
  // '?' per byte and a character beyond the 16-bit range one '?', exactly as on every system.
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    bool wellFormed = true;
    const char32_t cp = utf8::Decode(utf8, i, wellFormed);
    const bool single = cp < 0x10000 && !(cp >= 0xD800 && cp <= 0xDFFF);
    wide += single ? static_cast<wchar_t>(cp) : L'\xFFFD';
  }
  // No best fit: a character the code page lacks becomes '?', never a look-alike ('L' for
  // 'Ł'), so that a password gives the same bytes on every system.
  return Narrow(kAnsiCodePage, WC_NO_BEST_FIT_CHARS, wide, "?");
}

std::string Windows1252ToUtf8(const std::string& bytes) {
  return Utf16ToUtf8(Widen(kAnsiCodePage, bytes));
}

std::uint32_t TickCount() { return GetTickCount(); }

std::string ModuleFileName() {
  return WithoutLongPathPrefix(GrowingBuffer(MAX_PATH, [](wchar_t* buf, DWORD size) {
    const DWORD n = GetModuleFileNameW(nullptr, buf, size);
    // A cut-off name fills the whole buffer: ask for a larger one.
    return n >= size ? size : n;
  }));
}

std::string FileVersionValue(const std::string& fileName, const std::string& valueName) {
  const std::wstring path = SystemPath(fileName);
  if (path.empty()) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return {};
  const std::wstring query = L"\\StringFileInfo\\041304E4\\" + Utf8ToUtf16(valueName);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || !value || length == 0)
    return {};
  const auto* chars = static_cast<const wchar_t*>(value);
  std::size_t n = 0;
  while (n < length && chars[n] != L'\0') ++n;
  return Utf16ToUtf8(std::wstring(chars, n));
}

std::optional<std::string> FindNameIgnoringCase(const std::string& folder,
                                                const std::string& name) {
  // Wildcards would make the look-up a pattern, delimiters would leave the folder, and a
  // colon would name a stream of a file; none is in a file's name.
  if (name.empty() || name.find_first_of("*?<>\"|:\\/") != std::string::npos) return std::nullopt;
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileExW(SystemPath(path + name).c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  const std::wstring onDisk = found.cFileName;
  // The system also matches a name by its short 8.3 form ("HYPDAT~1.MDB"); only the name
  // itself counts here.
  if (!EqualIgnoringCase(onDisk, Utf8ToUtf16(name))) return std::nullopt;
  return Utf16ToUtf8(onDisk);
}

std::string ConfigFolder() {
  const std::string roaming = KnownFolder(FOLDERID_RoamingAppData);
  return roaming.empty() ? std::string() : roaming + "\\DRAK";
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf16ToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

void UseBinaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace drak::platform
