// Looking up entries on Windows: kind, size, times, owner and identity of a file or folder.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <algorithm>

namespace drak::platform {

namespace win32 {

// ---- Entries -------------------------------------------------------------------------------

std::chrono::system_clock::time_point FromFileTime(const FILETIME& ft) {
  using namespace std::chrono;
  // The high half is widened before the shift, or its bits would be lost. The subtraction is
  // signed, so a time before 1970 becomes negative; a count of 116444736010000000 gives 10000000
  // ticks, one second after 1970.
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
  // A FILETIME counts up from 1601, so an earlier time is held at 0 instead of wrapping to a huge
  // value.
  const auto u = static_cast<std::uint64_t>(std::max<std::int64_t>(ticks, 0));
  return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

// Other reparse tags do not make an entry a link; KindOf then judges it by its attributes as a
// file or folder.
bool IsLinkTag(DWORD tag) { return tag == kReparseSymlink || tag == kReparseMountPoint; }

EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  // Must come before the folder test: a junction or a link to a folder carries the directory
  // attribute too.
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

Status QueryHandle(HANDLE h, EntryInfo& info) {
  info = EntryInfo{};
  const DWORD type = ::GetFileType(h);
  // Pipes and consoles have no file information to ask for, so they get fixed values here. A
  // handle of unknown type goes on, and the next call decides whether it fails.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN) {
    info.kind = EntryKind::Other;
    info.permissions = 0666;
    info.ownedByUser = true;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi)) return LastError();
  DWORD tag = 0;
  // If the tag cannot be read it stays 0, and the entry counts as an ordinary file or folder. A
  // link shows up here only when the handle was opened with FILE_FLAG_OPEN_REPARSE_POINT;
  // otherwise the handle is that of the target.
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

HANDLE OpenForQuery(const std::wstring& path, Links links, DWORD extraAccess) {
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW cannot open a folder.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | extraAccess,
                           kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  // READ_CONTROL is the right to read the owner and may be refused on its own. The second attempt
  // goes without it, so that kind, size and times can still be had. The caller closes the handle.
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

}  // namespace win32

using namespace win32;

// ---- Entries -------------------------------------------------------------------------------

Status QueryEntry(const std::string& path, EntryInfo& info, Links links) {
  return WithPath(path, [&](const std::wstring& p) { return QueryPath(p, info, links); });
}

bool IsExecutableFile(const std::string& path) {
  EntryInfo info;
  // Five bytes is the shortest name with something before the extension, such as "a.exe"; the
  // length test also keeps the substr below within range and avoids a disk lookup.
  if (path.size() < 5 || !QueryEntry(path, info, Links::Followed) || info.kind != EntryKind::File)
    return false;
  // There is no execute bit to ask for, so the last four bytes decide: "Setup.EXE" gives ".exe"
  // and passes, while a ".bat" or ".cmd" script does not.
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".exe" || ext == ".com";
}

}  // namespace drak::platform
