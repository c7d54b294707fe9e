// Paths on Windows.
//
// Names are UTF-8 in the interface and UTF-16 towards the system. Every path handed to the
// system is made absolute first and given the long-path prefix ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), so that neither MAX_PATH nor the Win32 name rewriting (trailing
// dots and spaces, device names) applies to names DRAK creates.
#include "platform/File.h"
#include "platform/Names.h"
#include "platform/Win32Internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

namespace drak::platform {

namespace win32 {

// ---- Text and paths ------------------------------------------------------------------------

bool ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string::npos || text.size() > INT_MAX) return false;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return true;
}

std::string ToUtf8(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ToUtf8(const std::wstring& text) { return ToUtf8(text.data(), text.size()); }

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasPrefix(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The full path of `path` as GetFullPathNameW makes it (relative to the current folder,
// "/" read as "\", "." and ".." taken out).
bool FullPath(const std::wstring& path, std::wstring& full) {
  std::wstring buffer(std::max<std::size_t>(path.size() + 64, MAX_PATH), L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      full = std::move(buffer);
      return true;
    }
    buffer.resize(n);
  }
}

namespace {

// Characters no name on a Windows file system holds: a colon would name a hidden stream of a
// file, the others are kept by the system for patterns and devices.
bool ReservedCharacter(wchar_t c) { return c < 32 || std::wcschr(L"<>:\"|?*", c); }

bool HasReservedCharacter(const std::wstring& text) {
  return std::any_of(text.begin(), text.end(), ReservedCharacter);
}

}  // namespace

// True when Windows programs can open a file of this name: no device name (CON, NUL, COM1,
// ...), no name ending in a dot or a space, none of the characters Windows keeps for itself.
// Without the long-path prefix Windows would quietly write "naam." to "naam" and "NUL" to
// nowhere; with it such names would be made, and no other program could open them. Names that
// exist already (made from WSL or over a share) are opened as they are; only new names are
// held to this.
bool CreatableName(const std::wstring& name) { return IsWindowsName(ToUtf8(name)); }

DWORD CreatableLeaf(const std::wstring& path) {
  if (HasPrefix(path, L"\\\\.\\")) return 0;  // a device
  const std::size_t cut = path.find_last_of(L'\\');
  const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  return CreatableName(name) ? 0 : ERROR_INVALID_NAME;
}

// The path in the form given to the system: absolute, with the long-path prefix, every name on
// it as written (only "." and ".." are resolved, by the text). The system's own path rules
// would cut a trailing dot or space off a name, so they are applied only to the part the text
// does not give: the current folder, or the current folder of a drive. Paths that already
// carry a prefix ("\\?\", "\\.\" for devices) are taken as they are, with "/" read as "\".
// Fails with the system's error code for text that is no path.
DWORD SystemPath(const std::string& path, std::wstring& out) {
  std::wstring wide;
  if (!ToWide(path.empty() ? std::string(".") : path, wide)) return ERROR_INVALID_NAME;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (HasPrefix(wide, L"\\\\?\\") || HasPrefix(wide, L"\\\\.\\")) {
    out = std::move(wide);
    return 0;
  }
  // The anchor the rest of the path is read from.
  std::wstring anchor, rest;
  const bool drive = wide.size() > 1 && wide[1] == L':';
  if (drive) {
    const std::size_t at = wide.size() > 2 && wide[2] == L'\\' ? 3 : 2;  // "X:\" or "X:"
    anchor = wide.substr(0, at);
    rest = wide.substr(at);
  } else if (HasPrefix(wide, L"\\\\")) {  // "\\server\share\..."
    std::size_t at = wide.find(L'\\', 2);
    if (at != std::wstring::npos) at = wide.find(L'\\', at + 1);
    if (at == std::wstring::npos) at = wide.size();
    anchor = wide.substr(0, at) + L'\\';
    rest = at < wide.size() ? wide.substr(at + 1) : std::wstring();
  } else if (wide[0] == L'\\') {  // the root of the current drive
    anchor = L"\\";
    rest = wide.substr(1);
  } else {
    anchor = L".";
    rest = wide;
  }
  if (HasReservedCharacter(rest) || HasReservedCharacter(drive ? anchor.substr(2) : anchor))
    return ERROR_INVALID_NAME;
  std::wstring full;
  if (!FullPath(anchor, full)) return ::GetLastError() ? ::GetLastError() : ERROR_INVALID_NAME;
  std::wstring base;
  if (HasPrefix(full, L"\\\\.\\") || HasPrefix(full, L"\\\\?\\"))
    base = std::move(full);
  else if (HasPrefix(full, L"\\\\"))
    base = L"\\\\?\\UNC\\" + full.substr(2);
  else
    base = L"\\\\?\\" + full;
  return JoinWide(base, rest, out);
}

// The path as users write it: the long-path prefix taken off again.
std::string UserPath(const std::wstring& path) {
  if (HasPrefix(path, L"\\\\?\\UNC\\")) return ToUtf8(L"\\\\" + path.substr(8));
  if (HasPrefix(path, L"\\\\?\\")) return ToUtf8(path.substr(4));
  return ToUtf8(path);
}

// The path of the file a handle has open, links resolved ("\\?\C:\...").
bool FinalPath(HANDLE h, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      path = std::move(buffer);
      return true;
    }
    buffer.resize(n + 1);
  }
  return false;
}

// A name (or a relative path) inside a folder, joined to the folder's full path. A long-path
// name is taken by the system as it is, so "." and ".." parts are resolved here, by the text,
// as the system resolves them in other paths; ".." never climbs above the volume's root. Other
// names are kept as they are: a name the listing gave is found again under the same name.
DWORD JoinName(const std::wstring& folder, const std::string& name, std::wstring& out) {
  std::wstring wide;
  if (name.empty() || !ToWide(name, wide)) return ERROR_INVALID_NAME;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (HasReservedCharacter(wide)) return ERROR_INVALID_NAME;
  return JoinWide(folder, wide, out);
}

DWORD JoinWide(const std::wstring& folder, const std::wstring& wide, std::wstring& out) {
  out = folder;
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  // Where the root ends: "\\?\C:" or "\\?\UNC\server\share".
  std::size_t root = out.find(L'\\', HasPrefix(out, L"\\\\?\\UNC\\") ? 8 : 4);
  if (root != std::wstring::npos && HasPrefix(out, L"\\\\?\\UNC\\"))
    root = out.find(L'\\', root + 1);
  root = std::min(root, out.size());
  std::size_t start = 0;
  while (start <= wide.size()) {
    std::size_t end = wide.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = wide.size();
    const std::wstring part = wide.substr(start, end - start);
    if (part == L"..") {
      const std::size_t cut = out.find_last_of(L'\\');
      if (cut != std::wstring::npos && cut >= root) out.resize(cut);
    } else if (!part.empty() && part != L".") {
      out += L'\\';
      out += part;
    }
    start = end + 1;
  }
  if (out.size() == root) out += L'\\';  // the root folder itself
  return 0;
}

DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsFolderAttr(DWORD a) {
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the system names its failure vaguely, the cause in the path's own terms: a file where
// a folder must be (NotFolder), or a name longer than the file system allows (NameTooLong).
DWORD Refine(DWORD e, const std::wstring& path) {
  if (e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY) {
    // The nearest part of the path that exists: a file there means "not a folder".
    std::wstring part = path;
    for (;;) {
      const std::size_t cut = part.find_last_of(L'\\');
      if (cut == std::wstring::npos || cut < 7) break;
      part.resize(cut);
      const DWORD a = Attributes(part);
      if (a == INVALID_FILE_ATTRIBUTES) continue;
      return (a & FILE_ATTRIBUTE_DIRECTORY) ? e : ERROR_DIRECTORY;
    }
  }
  if (e == ERROR_INVALID_NAME || e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i == path.size() || path[i] == L'\\') {
        if (i - start > 255) return ERROR_FILENAME_EXCED_RANGE;
        start = i + 1;
      }
    }
  }
  return e;
}

Status RefinedError(const std::wstring& path) {
  return Status(static_cast<int>(Refine(static_cast<DWORD>(LastError().Code()), path)));
}

// A file operation that met a folder says so (IsFolder) instead of "access denied".
Status FileOnlyError(const std::wstring& path) {
  const DWORD e = ::GetLastError();
  if (e == ERROR_ACCESS_DENIED && IsFolderAttr(Attributes(path))) return Status(kErrorIsFolder);
  ::SetLastError(e);
  return RefinedError(path);
}

}  // namespace win32

using namespace win32;

Status ResolvePath(const std::string& path, std::string& resolved) {
  return WithPath(path, [&](const std::wstring& p) {
    HANDLE h = OpenForQuery(p, Links::Followed);
    if (h == INVALID_HANDLE_VALUE) return RefinedError(p);
    std::wstring final;
    const Status s = FinalPath(h, final) ? Status() : LastError();
    ::CloseHandle(h);
    if (s) {
      resolved = UserPath(final);
      return s;
    }
    // Some systems (Wine) give no final path beyond MAX_PATH, and a volume outside the mount
    // manager (ImDisk, some WinFsp volumes) has no drive-letter path to give at all. Without a
    // link on the way the full path is the resolved one.
    for (std::size_t at = p.find(L'\\', 7); at != std::wstring::npos; at = p.find(L'\\', at + 1))
      if (Attributes(p.substr(0, at)) & FILE_ATTRIBUTE_REPARSE_POINT) return s;
    if (Attributes(p) & FILE_ATTRIBUTE_REPARSE_POINT) return s;
    resolved = UserPath(p);
    return Status();
  });
}

namespace {

// The longest name the volume of an existing folder allows, in UTF-16 units.
long ComponentLimit(const std::string& folder) {
  std::wstring p;
  if (SystemPath(folder, p)) return 255;
  std::wstring root(p.size() + 2, L'\0');
  if (!::GetVolumePathNameW(p.c_str(), root.data(), static_cast<DWORD>(root.size()))) return 255;
  root.resize(std::wcslen(root.c_str()));
  if (root.empty() || root.back() != L'\\') root += L'\\';
  DWORD maxComponent = 0;
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &maxComponent, nullptr, nullptr,
                               0) ||
      maxComponent == 0)
    return 255;
  return static_cast<long>(maxComponent);
}

}  // namespace

long NameLimit(const std::string& folder) { return ComponentLimit(folder); }

// With the long-path prefix a path may have 32767 UTF-16 units on every Windows file system.
long PathLimit(const std::string&) { return 32767; }

long NameLength(const std::string& name) {
  std::wstring wide;
  return ToWide(name, wide) ? static_cast<long>(wide.size()) : static_cast<long>(name.size());
}

// GetFullPathNameW takes "." and ".." out by the text, as Windows always reads them.
std::string AbsolutePath(const std::string& path) {
  std::wstring wide, full;
  if (!ToWide(path, wide) || wide.empty() || !FullPath(wide, full)) return path;
  return ToUtf8(full);
}

std::string NormalPath(const std::string& path) {
  const std::u8string in(path.begin(), path.end());
  const std::u8string out = std::filesystem::path(in).lexically_normal().u8string();
  return std::string(out.begin(), out.end());
}

bool IsCreatableName(const std::string& name) {
  std::wstring wide;
  return ToWide(name, wide) && CreatableName(wide);
}

}  // namespace drak::platform
