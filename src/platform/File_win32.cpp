// Files, folders and child processes on Windows.
//
// Names are UTF-8 in the interface and UTF-16 towards the system. Every path handed to the
// system is made absolute first and given the long-path prefix ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), so that neither MAX_PATH nor the Win32 name rewriting (trailing
// dots and spaces, device names) applies to names DRAK creates.
//
// Sharing: DRAK's own handles let others read, write, rename and delete the file (the data
// files may be open in Quarn at the same time, and a backup must never make Quarn fail with
// "in use"); a file DRAK writes is shared for reading and deleting only. A folder DRAK works
// in is opened without FILE_SHARE_DELETE, so it cannot be renamed or removed under it.
// A file another program holds open without FILE_SHARE_DELETE cannot be replaced or removed:
// that fails with NoAccess, as Windows users expect of a file in use.
#include "platform/File.h"

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>
// <windows.h> renames CreateFile to CreateFileW, the Folder member of that name included.
#undef CreateFile

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cwctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>

namespace drak::platform {

namespace {

// Names some headers leave out for older Windows versions; the values are the system's.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnly = 0x40;
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kErrorIsFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD kErrorStoppedOnSymlink = 681;
constexpr DWORD kErrorQuotaExceeded = 1295;
constexpr DWORD kSymbolicLinkDirectory = 0x1;
constexpr DWORD kSymbolicLinkUnprivileged = 0x2;
constexpr DWORD kReparseSymlink = 0xA000000C;
constexpr DWORD kReparseMountPoint = 0xA0000003;
// What the system answers for a request it does not know (an older Windows, another file
// system): the caller then takes the older way.
bool Unknown(DWORD e) {
  return e == ERROR_INVALID_PARAMETER || e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;

Status LastError() {
  const DWORD e = ::GetLastError();
  return Status(static_cast<int>(e ? e : ERROR_GEN_FAILURE));
}

Status Check(BOOL ok) { return ok ? Status() : LastError(); }

HANDLE Native(void* h) { return h ? static_cast<HANDLE>(h) : INVALID_HANDLE_VALUE; }

void CloseNative(void*& h) noexcept {
  if (!h) return;
  const DWORD saved = ::GetLastError();
  ::CloseHandle(static_cast<HANDLE>(h));
  ::SetLastError(saved);
  h = nullptr;
}

// The files open for writing, with the serial number of their volume: a flush of the file
// system covers these where the volume itself may not be flushed (that needs administrator
// rights on Windows).
struct Writers {
  std::mutex mutex;
  std::vector<std::pair<HANDLE, DWORD>> open;
};

Writers& OpenWriters() {
  static Writers writers;
  return writers;
}

void AddWriter(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return;
  Writers& w = OpenWriters();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.open.emplace_back(h, bi.dwVolumeSerialNumber);
}

void DropWriter(void* h) {
  Writers& w = OpenWriters();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::erase_if(w.open, [h](const auto& e) { return e.first == h; });
}

void CloseFileHandle(void*& h) noexcept {
  if (!h) return;
  DropWriter(h);
  CloseNative(h);
}

// Flushes every file open for writing on the volume with this serial number.
Status FlushWriters(DWORD serial) {
  Writers& w = OpenWriters();
  std::lock_guard<std::mutex> lock(w.mutex);
  Status result;
  for (const auto& [h, volume] : w.open)
    if (volume == serial && !::FlushFileBuffers(h) && result) result = LastError();
  return result;
}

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

// True when every name on the path (after a drive "X:") is one Windows programs can open: no
// device name (CON, NUL, COM1, ...), no name ending in a dot or a space, none of the characters
// Windows keeps for itself. Without the long-path prefix Windows would quietly write "naam." to
// "naam" and "NUL" to nowhere; with it such names would be made, and no other program could
// open them; a colon would name a hidden stream of a file.
bool ValidNames(const std::wstring& path) {
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  std::size_t start = path.size() > 1 && path[1] == L':' ? 2 : 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == L"." || part == L"..") continue;
    if (part.back() == L'.' || part.back() == L' ') return false;
    for (const wchar_t c : part)
      if (c < 32 || std::wcschr(L"<>:\"|?*", c)) return false;
    std::wstring base = part.substr(0, part.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* device : kDevices)
      if (base == device) return false;
    if (base.size() == 4 && (HasPrefix(base, L"COM") || HasPrefix(base, L"LPT")) &&
        base[3] >= L'1' && base[3] <= L'9')
      return false;
  }
  return true;
}

// The path in the form given to the system: absolute, with the long-path prefix. Paths that
// already carry a prefix ("\\?\", "\\.\" for devices) are taken as they are, with "/" read as
// "\". Fails with the system's error code for text that is no path.
DWORD SystemPath(const std::string& path, std::wstring& out) {
  std::wstring wide;
  if (!ToWide(path.empty() ? std::string(".") : path, wide)) return ERROR_INVALID_NAME;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (HasPrefix(wide, L"\\\\?\\") || HasPrefix(wide, L"\\\\.\\")) {
    out = std::move(wide);
    return 0;
  }
  if (!ValidNames(wide)) return ERROR_INVALID_NAME;
  std::wstring full;
  if (!FullPath(wide, full)) return ::GetLastError() ? ::GetLastError() : ERROR_INVALID_NAME;
  if (HasPrefix(full, L"\\\\.\\") || HasPrefix(full, L"\\\\?\\"))
    out = std::move(full);  // a device such as NUL
  else if (HasPrefix(full, L"\\\\"))
    out = L"\\\\?\\UNC\\" + full.substr(2);
  else
    out = L"\\\\?\\" + full;
  return 0;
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
// as the system resolves them in other paths; ".." never climbs above the volume's root.
DWORD JoinName(const std::wstring& folder, const std::string& name, std::wstring& out) {
  std::wstring wide;
  if (name.empty() || !ToWide(name, wide)) return ERROR_INVALID_NAME;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if ((wide.size() > 1 && wide[1] == L':') || !ValidNames(wide)) return ERROR_INVALID_NAME;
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

// Runs `call` on the system form of path, or fails for text that is no path.
template <typename Call>
Status WithPath(const std::string& path, Call call) {
  std::wstring p;
  if (const DWORD e = SystemPath(path, p)) return Status(static_cast<int>(e));
  return call(p);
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

// ---- Entries -------------------------------------------------------------------------------

std::chrono::system_clock::time_point FromFileTime(const FILETIME& ft) {
  using namespace std::chrono;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime) -
      116444736000000000LL;  // 100 ns steps from 1601 to 1970
  return system_clock::time_point(duration_cast<system_clock::duration>(
      duration<std::int64_t, std::ratio<1, 10000000>>(ticks)));
}

FILETIME ToFileTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ticks =
      duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
          .count() +
      116444736000000000LL;
  const auto u = static_cast<std::uint64_t>(std::max<std::int64_t>(ticks, 0));
  return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

bool IsLinkTag(DWORD tag) { return tag == kReparseSymlink || tag == kReparseMountPoint; }

EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(reparseTag)) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

// Windows has no mode bits: a file is 0644, or 0444 with the read-only attribute; a folder
// 0755 (the attribute means nothing for folders there).
unsigned PermissionsOf(DWORD attributes, EntryKind kind) {
  if (kind == EntryKind::Folder) return 0755;
  if (kind == EntryKind::Link) return 0777;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

// The SID of the user this process runs as; empty when it cannot be had.
const std::vector<unsigned char>& UserSid() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> out;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      out.resize(::GetLengthSid(user));
      ::CopySid(static_cast<DWORD>(out.size()), out.data(), user);
    }
    ::CloseHandle(token);
    return out;
  }();
  return sid;
}

// True when the owner of the handle's file is this user or a group the user acts as (files an
// administrator creates belong to the Administrators group).
bool OwnedByUser(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
    return false;
  const auto& user = UserSid();
  BOOL member = FALSE;
  const bool owned =
      owner && ((!user.empty() && ::EqualSid(owner, const_cast<unsigned char*>(user.data()))) ||
                (::CheckTokenMembership(nullptr, owner, &member) && member));
  ::LocalFree(sd);
  return owned;
}

Status QueryHandle(HANDLE h, EntryInfo& info) {
  info = EntryInfo{};
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN) {
    info.kind = EntryKind::Other;
    info.permissions = 0666;
    info.ownedByUser = true;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return LastError();
  DWORD tag = 0;
  if (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO ti{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti))
      tag = ti.ReparseTag;
  }
  info.kind = KindOf(bi.dwFileAttributes, tag);
  info.size = info.kind == EntryKind::Folder
                  ? 0
                  : static_cast<std::int64_t>((static_cast<std::uint64_t>(bi.nFileSizeHigh) << 32) |
                                              bi.nFileSizeLow);
  info.modified = FromFileTime(bi.ftLastWriteTime);
  info.permissions = PermissionsOf(bi.dwFileAttributes, info.kind);
  info.ownedByUser = OwnedByUser(h);
  info.device = bi.dwVolumeSerialNumber;
  info.fileId = (static_cast<std::uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
  return {};
}

// A handle that only describes the entry (no data access, so no sharing conflict with any
// other program); links are followed or not as asked.
HANDLE OpenForQuery(const std::wstring& path, Links links, DWORD extraAccess = 0) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | extraAccess,
                           kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | extraAccess, kShareAll, nullptr,
                      OPEN_EXISTING, flags, nullptr);
  return h;
}

Status QueryPath(const std::wstring& path, EntryInfo& info, Links links) {
  HANDLE h = OpenForQuery(path, links);
  if (h == INVALID_HANDLE_VALUE) return RefinedError(path);
  const Status s = QueryHandle(h, info);
  ::CloseHandle(h);
  return s;
}

// ---- Opening files -------------------------------------------------------------------------

DWORD CreationAttributes(unsigned permissions) {
  return (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

Status SetEndOfFileAt(HANDLE h, std::int64_t size) {
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = size;
  return Check(::SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof));
}

Status OpenFile(const std::wstring& path, FileMode mode, unsigned permissions, HANDLE& out) {
  out = INVALID_HANDLE_VALUE;
  DWORD access = GENERIC_READ, share = kShareAll, disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case FileMode::Read:
      break;
    case FileMode::ReadNotLink:
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case FileMode::CreateNew:
      access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      share = kShareWriting;
      disposition = CREATE_NEW;
      flags = CreationAttributes(permissions) | FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case FileMode::CreateOrReplace:
      // Opened and emptied rather than created anew, so that the file keeps its attributes and
      // its security settings, as a truncation does elsewhere.
      access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      share = kShareWriting;
      disposition = OPEN_ALWAYS;
      flags = CreationAttributes(permissions);
      break;
  }
  HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileOnlyError(path);
  if (mode == FileMode::ReadNotLink) {
    FILE_ATTRIBUTE_TAG_INFO ti{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti) &&
        (ti.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      if (IsLinkTag(ti.ReparseTag)) return Status(ERROR_CANT_RESOLVE_FILENAME);
      // Another kind of reparse point (a cloud or deduplicated file): its data is read as usual.
      h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
      if (h == INVALID_HANDLE_VALUE) return FileOnlyError(path);
    }
  }
  if (mode == FileMode::Read || mode == FileMode::ReadNotLink) {
    BY_HANDLE_FILE_INFORMATION bi{};
    if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &bi) &&
        (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::CloseHandle(h);
      return Status(kErrorIsFolder);
    }
  }
  if (mode == FileMode::CreateOrReplace && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (Status s = SetEndOfFileAt(h, 0); !s) {
      ::CloseHandle(h);
      return s;
    }
  }
  out = h;
  return {};
}

// A unique name of DRAK's temporary form (".~drak-<pid>-<16 hex>.tmp"), so that a file left
// by a power cut is recognised and removed later.
std::wstring TemporaryName() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random() ^ ++counter;
  wchar_t text[64];
  std::swprintf(text, 64, L".~drak-%lu-%016llx.tmp", ::GetCurrentProcessId(),
                static_cast<unsigned long long>(bits));
  return text;
}

// ---- Renaming ------------------------------------------------------------------------------

// Renames the file of a handle (opened with DELETE access) to the full path `to`.
BOOL RenameHandle(HANDLE h, const std::wstring& to, DWORD flags) {
  struct RenameInfo {  // FILE_RENAME_INFO with the flags of its newer form
    DWORD flags;
    HANDLE root;
    DWORD nameLength;
    WCHAR name[1];
  };
  std::vector<unsigned char> buffer(sizeof(RenameInfo) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
  info->flags = flags;
  info->root = nullptr;
  info->nameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->name, to.data(), to.size() * sizeof(wchar_t));
  return ::SetFileInformationByHandle(h, kFileRenameInfoEx, info,
                                      static_cast<DWORD>(buffer.size()));
}

// Replaces `to` by `from` in one step. Where the system offers it (Windows 10 on NTFS), the
// rename has POSIX semantics: a replaced file that is still open (held, or being read by DRAK)
// is replaced all the same and lives on until its last handle goes. Elsewhere MoveFileExW,
// which cannot replace a file that is open.
Status RenamePath(const std::wstring& from, const std::wstring& to) {
  HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RefinedError(from);
  const BOOL ok =
      RenameHandle(h, to, kRenameReplaceIfExists | kRenamePosixSemantics | kRenameIgnoreReadOnly);
  const DWORD e = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (ok) return {};
  if (!Unknown(e)) return Status(static_cast<int>(Refine(e, to)));

  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(from.c_str(), to.c_str(), moveFlags)) return {};
  // A read-only file is replaced as well, as a rename replaces it elsewhere.
  const DWORD failure = ::GetLastError();
  const DWORD a = Attributes(to);
  if (failure == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
      (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
      ::SetFileAttributesW(to.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
    if (::MoveFileExW(from.c_str(), to.c_str(), moveFlags)) return {};
    const Status s = LastError();
    ::SetFileAttributesW(to.c_str(), a);
    return s;
  }
  return Status(static_cast<int>(Refine(failure, to)));
}

// Removes a file or a link (to a file or a folder); a read-only file as well.
Status RemovePath(const std::wstring& path) {
  if (::DeleteFileW(path.c_str())) return {};
  const DWORD e = ::GetLastError();
  const DWORD a = Attributes(path);
  if (e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES) {
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_REPARSE_POINT))
      return Check(::RemoveDirectoryW(path.c_str()));  // a link to a folder
    if (a & FILE_ATTRIBUTE_DIRECTORY) return Status(kErrorIsFolder);
    if ((a & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
      if (::DeleteFileW(path.c_str())) return {};
      const Status s = LastError();
      ::SetFileAttributesW(path.c_str(), a);
      return s;
    }
  }
  return Status(static_cast<int>(Refine(e, path)));
}

Status MakeLinkAt(const std::string& target, const std::wstring& link) {
  std::wstring text;
  if (!ToWide(target, text) || text.empty()) return Status(ERROR_INVALID_NAME);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  // A link to a folder must say so when it is made; a relative target counts from the link's
  // folder.
  std::wstring resolved = text;
  const bool absolute = text.size() > 1 && (text[1] == L':' || IsSep(text[0]));
  if (!absolute) resolved = link.substr(0, link.find_last_of(L'\\') + 1) + text;
  DWORD flags = IsFolderAttr(Attributes(resolved)) ? kSymbolicLinkDirectory : 0;
  if (!::CreateSymbolicLinkW(link.c_str(), text.c_str(), flags | kSymbolicLinkUnprivileged) &&
      (::GetLastError() != ERROR_INVALID_PARAMETER ||  // a Windows without the unprivileged flag
       !::CreateSymbolicLinkW(link.c_str(), text.c_str(), flags)))
    return RefinedError(link);
  // Some systems (Wine) answer success without making anything: the link must be there.
  EntryInfo made;
  if (!QueryPath(link, made, Links::NotFollowed) || made.kind != EntryKind::Link)
    return Status(ERROR_NOT_SUPPORTED);
  return {};
}

}  // namespace

// ---- Errors --------------------------------------------------------------------------------

ErrorKind ClassifyError(int code) {
  switch (static_cast<DWORD>(code)) {
    case 0:
      return ErrorKind::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::NotFound;
    case ERROR_DIRECTORY:
      return ErrorKind::NotFolder;
    case kErrorIsFolder:
      return ErrorKind::IsFolder;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return ErrorKind::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
    case ERROR_NETWORK_ACCESS_DENIED:
      return ErrorKind::NoAccess;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorQuotaExceeded:
      return ErrorKind::DiskFull;
    case ERROR_FILE_TOO_LARGE:
      return ErrorKind::FileTooLarge;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ErrorKind::NameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
    case kErrorStoppedOnSymlink:
      return ErrorKind::LinkLoop;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return ErrorKind::Io;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ErrorKind::NotSupported;
    default:
      return ErrorKind::Other;
  }
}

int SystemErrorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return 0;
    case ErrorKind::NotFound:
      return ERROR_FILE_NOT_FOUND;
    case ErrorKind::NotFolder:
      return ERROR_DIRECTORY;
    case ErrorKind::IsFolder:
      return kErrorIsFolder;
    case ErrorKind::Exists:
      return ERROR_ALREADY_EXISTS;
    case ErrorKind::NoAccess:
      return ERROR_ACCESS_DENIED;
    case ErrorKind::ReadOnly:
      return ERROR_WRITE_PROTECT;
    case ErrorKind::DiskFull:
      return ERROR_DISK_FULL;
    case ErrorKind::FileTooLarge:
      return ERROR_FILE_TOO_LARGE;
    case ErrorKind::NameTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
    case ErrorKind::LinkLoop:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ErrorKind::Io:
      return ERROR_IO_DEVICE;
    case ErrorKind::NotSupported:
      return ERROR_NOT_SUPPORTED;
    case ErrorKind::Other:
      break;
  }
  return ERROR_INVALID_PARAMETER;
}

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? ToUtf8(text, n) : std::string();
  if (text) ::LocalFree(text);
  // The system ends its sentences; the callers put the text inside one of their own.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "Windows-fout " + std::to_string(static_cast<DWORD>(code)) : message;
}

// ---- Entries -------------------------------------------------------------------------------

Status QueryEntry(const std::string& path, EntryInfo& info, Links links) {
  return WithPath(path, [&](const std::wstring& p) { return QueryPath(p, info, links); });
}

bool IsExecutableFile(const std::string& path) {
  EntryInfo info;
  if (path.size() < 5 || !QueryEntry(path, info, Links::Followed) || info.kind != EntryKind::File)
    return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".exe" || ext == ".com";
}

// ---- File ----------------------------------------------------------------------------------

File::~File() { CloseFileHandle(FFd); }

File::File(File&& other) noexcept
    : FFd(std::exchange(other.FFd, nullptr)), FPos(std::exchange(other.FPos, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    CloseFileHandle(FFd);
    FFd = std::exchange(other.FFd, nullptr);
    FPos = std::exchange(other.FPos, 0);
  }
  return *this;
}

bool File::IsOpen() const { return FFd != nullptr; }

Status File::Open(const std::string& path, FileMode mode, unsigned permissions) {
  CloseFileHandle(FFd);
  FPos = 0;
  return WithPath(path, [&](const std::wstring& p) {
    HANDLE h;
    Status s = OpenFile(p, mode, permissions, h);
    if (s) FFd = h;
    if (s && (mode == FileMode::CreateNew || mode == FileMode::CreateOrReplace)) AddWriter(h);
    return s;
  });
}

// Windows has no file without a name: this one has a temporary name, is deleted when its last
// handle is closed (also when the process is killed), and loses its name at once where the
// system can do that (Windows 10 on NTFS).
Status File::OpenUnnamed(const std::string& folder) {
  CloseFileHandle(FFd);
  FPos = 0;
  Folder dir;
  if (Status s = dir.Open(folder); !s) return s;
  if (Status s = dir.CreateUnnamed(*this); s || s.Kind() != ErrorKind::NotSupported) return s;
  for (int tries = 0; tries < 100; ++tries) {
    const std::wstring path = dir.FPath + L"\\" + TemporaryName();
    HANDLE h = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)
        continue;
      return LastError();
    }
    FILE_DISPOSITION_INFO_EX gone{kDispositionDelete | kDispositionPosixSemantics};
    (void)::SetFileInformationByHandle(h, kFileDispositionInfoEx, &gone, sizeof gone);
    FFd = h;
    return {};
  }
  return Status(ERROR_FILE_EXISTS);
}

namespace {

// One ReadFile or WriteFile call at an offset moves at most this much.
constexpr std::size_t kMaxTransfer = 1u << 30;

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

Status ReadNative(HANDLE h, char* data, std::size_t size, std::int64_t offset, std::size_t& got) {
  got = 0;
  OVERLAPPED o = At(offset);
  DWORD n = 0;
  if (!::ReadFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, &o)) {
    const DWORD e = ::GetLastError();
    // The end of a file, or of a pipe whose writer is gone.
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return {};
    return Status(static_cast<int>(e));
  }
  got = n;
  return {};
}

Status WriteNative(HANDLE h, const char* data, std::size_t size, std::int64_t& offset) {
  while (size > 0) {
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    if (!::WriteFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, &o))
      return LastError();
    if (n == 0) return Status(ERROR_WRITE_FAULT);
    data += n;
    size -= n;
    offset += n;
  }
  return {};
}

}  // namespace

Status File::Read(char* data, std::size_t size, std::size_t& got) {
  const Status s = ReadNative(Native(FFd), data, size, FPos, got);
  if (s) FPos += static_cast<std::int64_t>(got);
  return s;
}

Status File::ReadAt(char* data, std::size_t size, std::int64_t offset, std::size_t& got) {
  return ReadNative(Native(FFd), data, size, offset, got);
}

Status File::WriteAll(const char* data, std::size_t size) {
  return WriteNative(Native(FFd), data, size, FPos);
}

Status File::WriteAllAt(const char* data, std::size_t size, std::int64_t offset) {
  return WriteNative(Native(FFd), data, size, offset);
}

Status File::SetSize(std::int64_t size) { return SetEndOfFileAt(Native(FFd), size); }

namespace {

// Windows flushes only through a handle that may write; a file opened for reading is flushed
// through a second handle of the same file that may (as a flush of any descriptor does
// elsewhere).
Status FlushHandle(HANDLE h) {
  if (::FlushFileBuffers(h)) return {};
  const Status failure = LastError();
  if (failure.Code() != ERROR_ACCESS_DENIED) return failure;
  HANDLE writer = ::ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) return failure;
  const Status s = Check(::FlushFileBuffers(writer));
  ::CloseHandle(writer);
  return s;
}

}  // namespace

Status File::Flush() { return FlushHandle(Native(FFd)); }

Status File::FlushData() { return FlushHandle(Native(FFd)); }

// Windows writes back on its own and offers no call to start it early.
void File::StartWriteBack(std::int64_t, std::int64_t) noexcept {}

namespace {

// Flushes the volume a handle's file lies on: all of it where this process may (an
// administrator's), else every file DRAK has open for writing there, which also puts the file
// system's journal, with the names made and renamed before, on the disk.
Status FlushVolume(HANDLE h) {
  std::wstring path;
  if (!FinalPath(h, path)) return LastError();
  std::wstring root(path.size() + 1, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return LastError();
  root.resize(std::wcslen(root.c_str()));
  // "\\?\C:\" is the volume "\\.\C:"; a share or a volume mounted in a folder is not opened.
  std::wstring device = HasPrefix(root, L"\\\\?\\") ? root.substr(4) : root;
  while (!device.empty() && device.back() == L'\\') device.pop_back();
  if (device.size() != 2 || device[1] != L':') return Status(ERROR_NOT_SUPPORTED);
  HANDLE v = ::CreateFileW((L"\\\\.\\" + device).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (v == INVALID_HANDLE_VALUE) return LastError();
  const Status s = Check(::FlushFileBuffers(v));
  ::CloseHandle(v);
  return s;
}

Status FlushFileSystemOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return LastError();
  if (FlushVolume(h)) return {};
  return FlushWriters(bi.dwVolumeSerialNumber);
}

}  // namespace

Status File::FlushFileSystem() { return FlushFileSystemOf(Native(FFd)); }

Status File::Query(EntryInfo& info) const { return QueryHandle(Native(FFd), info); }

// The one permission Windows keeps beside the security settings: without the owner's write bit
// (0200) the file is read-only. The other bits have no counterpart and are left alone.
Status File::SetPermissions(unsigned permissions) {
  FILE_BASIC_INFO basic{};
  HANDLE h = Native(FFd);
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  DWORD a = basic.FileAttributes;
  a = (permissions & 0200) ? (a & ~FILE_ATTRIBUTE_READONLY) : (a | FILE_ATTRIBUTE_READONLY);
  if (a == basic.FileAttributes) return {};
  FILE_BASIC_INFO change{};  // zero times: leave them as they are
  change.FileAttributes = a ? a : FILE_ATTRIBUTE_NORMAL;
  return Check(::SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change));
}

Status File::SetModified(std::chrono::system_clock::time_point time) {
  const FILETIME ft = ToFileTime(time);
  return Check(::SetFileTime(Native(FFd), nullptr, nullptr, &ft));
}

Status File::Close() {
  if (!FFd) return {};
  FPos = 0;
  DropWriter(FFd);
  return Check(::CloseHandle(static_cast<HANDLE>(std::exchange(FFd, nullptr))));
}

// ---- Folder --------------------------------------------------------------------------------

namespace {

struct Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // data holds an entry not yet given out
  bool done = false;
};

EntryKind KindOf(const WIN32_FIND_DATAW& d) {
  // For a reparse point the listing carries its tag in dwReserved0.
  return KindOf(d.dwFileAttributes, d.dwReserved0);
}

}  // namespace

Folder::~Folder() {
  CloseListing();
  CloseNative(FFd);
}

Folder::Folder(Folder&& other) noexcept
    : FFd(std::exchange(other.FFd, nullptr)),
      FPath(std::move(other.FPath)),
      FListing(std::exchange(other.FListing, nullptr)) {
  other.FPath.clear();
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    CloseListing();
    CloseNative(FFd);
    FFd = std::exchange(other.FFd, nullptr);
    FPath = std::move(other.FPath);
    other.FPath.clear();
    FListing = std::exchange(other.FListing, nullptr);
  }
  return *this;
}

void Folder::CloseListing() {
  if (auto* l = static_cast<Listing*>(FListing)) {
    if (l->find != INVALID_HANDLE_VALUE) ::FindClose(l->find);
    delete l;
  }
  FListing = nullptr;
}

Status Folder::Open(const std::string& path) {
  CloseListing();
  CloseNative(FFd);
  FPath.clear();
  return WithPath(path, [&](const std::wstring& p) {
    // Without FILE_SHARE_DELETE: nobody renames or removes the folder while it is open.
    HANDLE h = ::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return RefinedError(p);
    BY_HANDLE_FILE_INFORMATION bi{};
    if (!::GetFileInformationByHandle(h, &bi) ||
        !(bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::CloseHandle(h);
      return Status(ERROR_DIRECTORY);
    }
    // Names inside are found below the folder that was opened, links on its path resolved.
    std::wstring final;
    FPath = FinalPath(h, final) ? final : p;
    while (FPath.size() > 7 && FPath.back() == L'\\') FPath.pop_back();
    FFd = h;
    return Status();
  });
}

bool Folder::IsOpen() const { return FFd != nullptr; }

bool Folder::Next(FolderEntry& entry, bool withDotEntries) {
  if (!FFd) return false;
  if (!FListing) {
    auto* l = new Listing;
    FListing = l;
    const std::wstring pattern = FPath + L"\\*";
    l->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &l->data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
    l->pending = l->find != INVALID_HANDLE_VALUE;
    l->done = !l->pending;
  }
  auto* l = static_cast<Listing*>(FListing);
  while (!l->done) {
    if (!l->pending && !::FindNextFileW(l->find, &l->data)) {
      l->done = true;
      break;
    }
    l->pending = false;
    const wchar_t* n = l->data.cFileName;
    const bool dot = n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'));
    if (dot && !withDotEntries) continue;
    entry.name = ToUtf8(n, std::wcslen(n));
    entry.kind = KindOf(l->data);
    return true;
  }
  return false;
}

Status Folder::Query(const std::string& name, EntryInfo& info, Links links) const {
  std::wstring p;
  if (const DWORD e = JoinName(FPath, name, p)) return Status(static_cast<int>(e));
  return QueryPath(p, info, links);
}

Status Folder::CreateFile(const std::string& name, File& file, unsigned permissions) const {
  CloseFileHandle(file.FFd);
  file.FPos = 0;
  std::wstring p;
  if (const DWORD e = JoinName(FPath, name, p)) return Status(static_cast<int>(e));
  HANDLE h;
  Status s = OpenFile(p, FileMode::CreateNew, permissions, h);
  if (s) {
    file.FFd = h;
    AddWriter(h);
  }
  return s;
}

// A file can be deleted on close and renamed while open, but the delete-on-close request
// cannot be taken back on every Windows: there are no unnamed files to name later.
Status Folder::CreateUnnamed(File& file) const {
  CloseFileHandle(file.FFd);
  return Status(ERROR_NOT_SUPPORTED);
}

Status Folder::Name(const File&, const std::string&) const { return Status(ERROR_NOT_SUPPORTED); }

Status Folder::Rename(const std::string& from, const std::string& to) const {
  std::wstring a, b;
  if (const DWORD e = JoinName(FPath, from, a)) return Status(static_cast<int>(e));
  if (const DWORD e = JoinName(FPath, to, b)) return Status(static_cast<int>(e));
  return RenamePath(a, b);
}

Status Folder::RemoveFile(const std::string& name) const {
  std::wstring p;
  if (const DWORD e = JoinName(FPath, name, p)) return Status(static_cast<int>(e));
  return RemovePath(p);
}

// Only where a rename replaces a file that is still open (POSIX semantics) can a replaced file
// be held; elsewhere holding it would make the replacement fail, so there is no hold
// (NotSupported) and the old file's space is freed by the rename itself.
Status Folder::Hold(const std::string& name, File& handle) const {
  CloseFileHandle(handle.FFd);
  handle.FPos = 0;
  std::wstring p;
  if (const DWORD e = JoinName(FPath, name, p)) return Status(static_cast<int>(e));
  HANDLE h = OpenForQuery(p, Links::NotFollowed, DELETE | SYNCHRONIZE);
  if (h == INVALID_HANDLE_VALUE) return RefinedError(p);
  // Renaming the file to its own name tells whether the system has such renames, and
  // changes nothing.
  const BOOL posix = RenameHandle(h, p, kRenameReplaceIfExists | kRenamePosixSemantics);
  const DWORD e = posix ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!posix) return Status(static_cast<int>(Unknown(e) ? ERROR_NOT_SUPPORTED : e));
  // The hold itself has neither data nor delete access, so it stands in nobody's way.
  h = OpenForQuery(p, Links::NotFollowed);
  if (h == INVALID_HANDLE_VALUE) return RefinedError(p);
  handle.FFd = h;
  return {};
}

// NTFS keeps its folders in its journal; a folder handle cannot be flushed without write
// access, which the folder is not opened with. A handle that may write is asked for here, and
// where even that is refused there is nothing more to do.
Status Folder::Flush() const {
  HANDLE h = ::CreateFileW(FPath.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e == ERROR_ACCESS_DENIED || Unknown(e) ? Status() : Status(static_cast<int>(e));
  }
  const BOOL ok = ::FlushFileBuffers(h);
  const DWORD e = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  return ok || e == ERROR_ACCESS_DENIED || Unknown(e) ? Status() : Status(static_cast<int>(e));
}

Status Folder::FlushFileSystem() const { return FlushFileSystemOf(Native(FFd)); }

// ---- Paths ---------------------------------------------------------------------------------

Status RenameOver(const std::string& from, const std::string& to) {
  std::wstring a, b;
  if (const DWORD e = SystemPath(from, a)) return Status(static_cast<int>(e));
  if (const DWORD e = SystemPath(to, b)) return Status(static_cast<int>(e));
  return RenamePath(a, b);
}

Status RemoveFile(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) { return RemovePath(p); });
}

Status RemoveFolder(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) {
    return ::RemoveDirectoryW(p.c_str()) ? Status() : RefinedError(p);
  });
}

namespace {

Status RemoveTreeAt(const std::wstring& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Status()
                                                                  : Status(static_cast<int>(e));
  }
  // A link (to a folder or not) is removed itself; only a real folder is entered.
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW d{};
    HANDLE f =
        ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    const bool link = f != INVALID_HANDLE_VALUE && KindOf(d) == EntryKind::Link;
    if (f != INVALID_HANDLE_VALUE) ::FindClose(f);
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      // Another kind of reparse point on a folder (a cloud folder): a folder like any other.
    } else {
      return RemovePath(path);
    }
  }
  std::vector<std::wstring> names;
  {
    WIN32_FIND_DATAW d{};
    HANDLE f = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &d,
                                  FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (f == INVALID_HANDLE_VALUE) return LastError();
    do {
      const std::wstring n = d.cFileName;
      if (n != L"." && n != L"..") names.push_back(n);
    } while (::FindNextFileW(f, &d));
    ::FindClose(f);
  }
  for (const auto& n : names)
    if (Status s = RemoveTreeAt(path + L"\\" + n); !s) return s;
  if (!::RemoveDirectoryW(path.c_str())) {
    if (::GetLastError() == ERROR_ACCESS_DENIED && (a & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY) &&
        ::RemoveDirectoryW(path.c_str()))
      return {};
    return LastError();
  }
  return {};
}

}  // namespace

Status RemoveTree(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) { return RemoveTreeAt(p); });
}

Status HardLink(const std::string& existing, const std::string& newPath) {
  std::wstring a, b;
  if (const DWORD e = SystemPath(existing, a)) return Status(static_cast<int>(e));
  if (const DWORD e = SystemPath(newPath, b)) return Status(static_cast<int>(e));
  return ::CreateHardLinkW(b.c_str(), a.c_str(), nullptr) ? Status() : RefinedError(b);
}

Status LinkOrCopy(const std::string& from, const std::string& to,
                  const std::function<void()>& afterChunk) {
  const Status s = HardLink(from, to);
  switch (static_cast<DWORD>(s.Code())) {
    case ERROR_NOT_SAME_DEVICE:   // another volume
    case ERROR_INVALID_FUNCTION:  // a file system without hard links (FAT)
    case ERROR_NOT_SUPPORTED:
    case ERROR_TOO_MANY_LINKS:
      return CopyEntry(from, to, afterChunk);
    default:
      return s;
  }
}

Status ReadLink(const std::string& path, std::string& target) {
  return WithPath(path, [&](const std::wstring& p) {
    HANDLE h = ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return RefinedError(p);
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const BOOL ok = ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), &got, nullptr);
    const Status failure = ok ? Status() : LastError();
    ::CloseHandle(h);
    if (!ok) return failure;
    // The reparse data: tag, length, reserved, then the names' offsets and lengths (bytes)
    // and, for a symbolic link only, its flags before the names.
    struct Header {
      DWORD tag;
      WORD length;
      WORD reserved;
      WORD substituteOffset, substituteLength, printOffset, printLength;
    };
    if (got < sizeof(Header)) return Status(ERROR_NOT_A_REPARSE_POINT);
    Header head;
    std::memcpy(&head, buffer.data(), sizeof head);
    if (!IsLinkTag(head.tag)) return Status(ERROR_NOT_A_REPARSE_POINT);
    const std::size_t names = sizeof(Header) + (head.tag == kReparseSymlink ? sizeof(ULONG) : 0);
    auto text = [&](WORD offset, WORD length) {
      if (names + offset + length > got) return std::wstring();
      std::wstring s(length / sizeof(wchar_t), L'\0');
      std::memcpy(s.data(), buffer.data() + names + offset, s.size() * sizeof(wchar_t));
      return s;
    };
    std::wstring link = text(head.printOffset, head.printLength);
    if (link.empty()) {
      link = text(head.substituteOffset, head.substituteLength);
      if (HasPrefix(link, L"\\??\\")) link = link.substr(4);
    }
    target = ToUtf8(link);
    return Status();
  });
}

Status MakeLink(const std::string& target, const std::string& path) {
  return WithPath(path, [&](const std::wstring& p) { return MakeLinkAt(target, p); });
}

Status MakeFolder(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) {
    return ::CreateDirectoryW(p.c_str(), nullptr) ? Status() : RefinedError(p);
  });
}

Status MakeFolders(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) {
    // Each part below the root ("\\?\C:\" or "\\?\UNC\server\share\") in turn.
    std::size_t start = 4;
    if (HasPrefix(p, L"\\\\?\\UNC\\")) {
      start = p.find(L'\\', 8);
      start = start == std::wstring::npos ? p.size() : p.find(L'\\', start + 1);
      if (start == std::wstring::npos) start = p.size();
    } else {
      start = p.find(L'\\', 4);
      start = start == std::wstring::npos ? p.size() : start;
    }
    for (std::size_t end = start; end < p.size();) {
      end = p.find(L'\\', end + 1);
      if (end == std::wstring::npos) end = p.size();
      const std::wstring part = p.substr(0, end);
      if (part.back() == L'\\') continue;
      DWORD a = Attributes(part);
      if (a == INVALID_FILE_ATTRIBUTES) {
        if (::CreateDirectoryW(part.c_str(), nullptr)) continue;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return RefinedError(part);
        a = Attributes(part);
      }
      if (!IsFolderAttr(a)) return Status(ERROR_DIRECTORY);
    }
    return IsFolderAttr(Attributes(p)) ? Status() : Status(ERROR_DIRECTORY);
  });
}

// The folder gets the security settings it inherits: below the user's own temporary folder,
// where DRAK makes its run folders, only the user (and the system and administrators) may enter.
Status MakePrivateFolder(std::string& pathTemplate) {
  constexpr std::size_t kMarks = 6;
  if (pathTemplate.size() < kMarks ||
      pathTemplate.compare(pathTemplate.size() - kMarks, kMarks, "XXXXXX") != 0)
    return Status(ERROR_INVALID_PARAMETER);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string candidate = pathTemplate;
  for (int tries = 0; tries < 100; ++tries) {
    for (std::size_t i = candidate.size() - kMarks; i < candidate.size(); ++i)
      candidate[i] = kLetters[random() % (sizeof kLetters - 1)];
    const Status s = MakeFolder(candidate);
    if (s) {
      pathTemplate = candidate;
      return s;
    }
    if (s.Kind() != ErrorKind::Exists) return s;
  }
  return Status(ERROR_ALREADY_EXISTS);
}

Status FlushFolder(const std::string& path) {
  Folder folder;
  if (Status s = folder.Open(path); !s) return s;
  return folder.Flush();
}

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
    // Some systems (Wine) give no final path beyond MAX_PATH. Without a link on the way the
    // full path is the resolved one.
    if (s.Code() != ERROR_MORE_DATA && s.Code() != ERROR_NOT_ENOUGH_MEMORY) return s;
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

// ---- Processes -----------------------------------------------------------------------------

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

unsigned AvailableCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process)
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
  return std::max<unsigned>(1, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// Windows sets no limit of its own to the handles a process may have open.
std::size_t OpenFileLimit() { return 0; }

bool ProcessExists(long pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                           static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to ask
  // A process that has ended lingers while someone holds a handle of it: it is gone all the same.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

namespace {

// One argument as the C runtime and CommandLineToArgvW read it back: quoted when it has a
// blank or a quote or is empty; backslashes doubled only before a quote (and the closing one).
void QuoteArgument(const std::wstring& arg, std::wstring& line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The command line of argv; false when an argument cannot be passed unchanged (the program
// name is read without escapes, so it may hold no quote).
bool CommandLine(const std::vector<std::string>& argv, std::wstring& line) {
  std::wstring arg;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (!ToWide(argv[i], arg)) return false;
    if (i == 0) {
      if (arg.empty() || arg.find(L'"') != std::wstring::npos) return false;
      line += L'"' + arg + L'"';
    } else {
      line += L' ';
      QuoteArgument(arg, line);
    }
  }
  return true;
}

// This process's environment without the named variables (Windows compares names without
// case), as a block for CreateProcessW.
std::wstring ChildEnvironment(const std::vector<std::string>& without) {
  std::vector<std::wstring> names;
  for (const auto& n : without) {
    std::wstring w;
    if (ToWide(n, w) && !w.empty()) names.push_back(w + L'=');
  }
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  for (const wchar_t* e = env; e && *e; e += std::wcslen(e) + 1) {
    const std::size_t len = std::wcslen(e);
    bool keep = true;
    for (const auto& n : names)
      if (len >= n.size() && ::CompareStringOrdinal(e, static_cast<int>(n.size()), n.c_str(),
                                                    static_cast<int>(n.size()), TRUE) == CSTR_EQUAL)
        keep = false;
    if (keep) block.append(e, len + 1);
  }
  if (env) ::FreeEnvironmentStringsW(env);
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

struct Handles {
  HANDLE h[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  ~Handles() {
    for (HANDLE x : h)
      if (x && x != INVALID_HANDLE_VALUE) ::CloseHandle(x);
  }
};

// Collects output until its end, the limit or the deadline. Anonymous pipes have no waiting
// with a time limit, so the pipe is looked at in short steps.
void Collect(HANDLE pipe, std::size_t limit, std::chrono::steady_clock::time_point deadline,
             ChildResult& result) {
  char buf[16384];
  DWORD pause = 1;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // its end
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timedOut = true;
        return;
      }
      ::Sleep(pause);
      pause = std::min<DWORD>(pause * 2, 20);
      continue;
    }
    pause = 1;
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0)
      return;
    result.output.append(buf, n);
    if (result.output.size() > limit) {
      result.output.resize(limit);
      result.tooLarge = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      return;
    }
  }
}

}  // namespace

Status RunChild(const ChildRequest& request, ChildResult& result) {
  result = ChildResult{};
  std::wstring line, program;
  if (request.argv.empty() || !CommandLine(request.argv, line) || !ToWide(request.argv[0], program))
    return Status(ERROR_INVALID_PARAMETER);
  std::wstring environment = ChildEnvironment(request.withoutVariables);

  Handles own;  // the pipe's two ends, the child's input and error output, the job
  HANDLE& readEnd = own.h[0];
  HANDLE& writeEnd = own.h[1];
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return LastError();
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE& input = own.h[2];
  HANDLE& errors = own.h[3];
  input = ::CreateFileW(L"NUL", GENERIC_READ, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr);
  errors = ::CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE) return LastError();

  // The child inherits these three handles and no other, even while another thread starts a
  // child of its own (its pipe must not stay open in ours).
  HANDLE inherited[3] = {input, writeEnd, errors};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  const bool limited = size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                       ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                   inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW start{};
  start.StartupInfo.cb = limited ? sizeof start : sizeof start.StartupInfo;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = input;
  start.StartupInfo.hStdOutput = writeEnd;
  start.StartupInfo.hStdError = errors;
  if (limited) start.lpAttributeList = list;

  // Started held, so that it is in the job (which ends its own children with it) before it runs.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                      (limited ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        environment.data(), nullptr, &start.StartupInfo, &pi);
  const Status startFailure = started ? Status() : LastError();
  if (limited) ::DeleteProcThreadAttributeList(list);
  if (!started) return startFailure;
  ::CloseHandle(writeEnd);
  writeEnd = nullptr;
  HANDLE& job = own.h[4];
  job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) ||
        !::AssignProcessToJobObject(job, pi.hProcess)) {
      ::CloseHandle(job);  // a system without nested jobs: the child alone is ended
      job = nullptr;
    }
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  auto end = [&] {
    if (job) ::TerminateJobObject(job, 1);
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  };

  Collect(readEnd, request.outputLimit, std::chrono::steady_clock::now() + request.timeLimit,
          result);
  if (result.timedOut || result.tooLarge) {
    end();
  } else {
    // After the end of its output the child exits on its own; if it does not, it hangs.
    const auto ms = std::max<long long>(0, request.timeLimit.count());
    if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(std::min<long long>(
                                               ms, INFINITE - 1))) != WAIT_OBJECT_0) {
      end();
      result.timedOut = true;
    }
  }
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  if (result.timedOut || result.tooLarge || !known) return {};
  // An exception the child did not handle ends it with its NTSTATUS code (0xC...).
  if ((code & 0xF0000000u) == 0xC0000000u) {
    result.crashed = true;
  } else {
    result.exited = true;
    result.exitCode = static_cast<int>(code);
  }
  return {};
}

}  // namespace drak::platform
