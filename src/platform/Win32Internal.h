// What the Windows sources of the file layer share: the system's constants that some headers
// leave out, the error helpers, the path forms handed to the system, and the handle helpers.
// Private to src/platform.
#pragma once

#include <windows.h>
// <windows.h> renames CreateFile to CreateFileW, the Folder member of that name included.
#undef CreateFile

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace drak::platform::win32 {

// Names some headers leave out for older Windows versions; the values are the system's.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnly = 0x40;
// The one request of a rename that replaces an open file: what Hold asks the system about is
// exactly what the rename then does (Windows 10 1607 to 1803 know POSIX semantics but not
// ignoring the read-only attribute).
constexpr DWORD kPosixReplace =
    kRenameReplaceIfExists | kRenamePosixSemantics | kRenameIgnoreReadOnly;
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kErrorIsFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
constexpr DWORD kErrorStoppedOnSymlink = 681;
constexpr DWORD kErrorQuotaExceeded = 1295;
constexpr DWORD kSymbolicLinkDirectory = 0x1;
constexpr DWORD kSymbolicLinkUnprivileged = 0x2;
constexpr DWORD kReparseSymlink = 0xA000000C;
constexpr DWORD kReparseMountPoint = 0xA0000003;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;

// ---- Errors (Error_win32.cpp) --------------------------------------------------------------

// What the system answers for a request it does not know (an older Windows, another file
// system): the caller then takes the older way.
bool Unknown(DWORD e);
Status LastError();
Status Check(BOOL ok);

// ---- Handles (File_win32.cpp) --------------------------------------------------------------

inline HANDLE Native(void* h) { return h ? static_cast<HANDLE>(h) : INVALID_HANDLE_VALUE; }

inline void CloseNative(void*& h) noexcept {
  if (!h) return;
  const DWORD saved = ::GetLastError();
  ::CloseHandle(static_cast<HANDLE>(h));
  ::SetLastError(saved);
  h = nullptr;
}

// A file open for writing is known to the flush of its file system until it is closed.
void AddWriter(HANDLE h);
void DropWriter(void* h);
void CloseFileHandle(void*& h) noexcept;
Status FlushFileSystemOf(HANDLE h);
DWORD CreationAttributes(unsigned permissions);
Status SetEndOfFileAt(HANDLE h, std::int64_t size);
Status OpenFile(const std::wstring& path, FileMode mode, unsigned permissions, HANDLE& out);

// ---- Text and paths (Path_win32.cpp) -------------------------------------------------------

bool ToWide(const std::string& text, std::wstring& wide);
std::string ToUtf8(const wchar_t* text, std::size_t size);
std::string ToUtf8(const std::wstring& text);
bool IsSep(wchar_t c);
bool HasPrefix(const std::wstring& s, const wchar_t* prefix);
bool FullPath(const std::wstring& path, std::wstring& full);
// True when a new file or folder may be given this name (see IsCreatableName).
bool CreatableName(const std::wstring& name);
// 0 when the last name on a system path may be given to a new file or folder, else
// ERROR_INVALID_NAME.
DWORD CreatableLeaf(const std::wstring& path);
DWORD SystemPath(const std::string& path, std::wstring& out);
std::string UserPath(const std::wstring& path);
bool FinalPath(HANDLE h, std::wstring& path);
DWORD JoinName(const std::wstring& folder, const std::string& name, std::wstring& out);
DWORD JoinWide(const std::wstring& folder, const std::wstring& relative, std::wstring& out);
DWORD Attributes(const std::wstring& path);
bool IsFolderAttr(DWORD a);
DWORD Refine(DWORD e, const std::wstring& path);
Status RefinedError(const std::wstring& path);
Status FileOnlyError(const std::wstring& path);

// Runs `call` on the system form of path, or fails for text that is no path.
template <typename Call>
Status WithPath(const std::string& path, Call call) {
  std::wstring p;
  if (const DWORD e = SystemPath(path, p)) return Status(static_cast<int>(e));
  return call(p);
}

// ---- Entries (Entry_win32.cpp) -------------------------------------------------------------

std::chrono::system_clock::time_point FromFileTime(const FILETIME& ft);
FILETIME ToFileTime(std::chrono::system_clock::time_point time);
bool IsLinkTag(DWORD tag);
EntryKind KindOf(DWORD attributes, DWORD reparseTag);
unsigned PermissionsOf(DWORD attributes, EntryKind kind);
Status QueryHandle(HANDLE h, EntryInfo& info);
// A handle that only describes the entry (no data access, so no sharing conflict with any
// other program); links are followed or not as asked.
HANDLE OpenForQuery(const std::wstring& path, Links links, DWORD extraAccess = 0);
Status QueryPath(const std::wstring& path, EntryInfo& info, Links links);

// ---- Owners (Security_win32.cpp) -----------------------------------------------------------

const std::vector<unsigned char>& UserSid();
bool OwnedByUser(HANDLE h);

// ---- Renaming (Rename_win32.cpp) -----------------------------------------------------------

BOOL RenameHandle(HANDLE h, const std::wstring& to, DWORD flags);
// `held` is a hold of `to` (Folder::Hold), closed before the older rename is tried, which
// cannot replace a file that is open.
Status RenamePath(const std::wstring& from, const std::wstring& to, File* held = nullptr);
Status RemovePath(const std::wstring& path);

}  // namespace drak::platform::win32
