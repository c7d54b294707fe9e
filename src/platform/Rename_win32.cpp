// Renaming and removing files on Windows.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <cstring>
#include <vector>

namespace drak::platform {

namespace win32 {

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
Status RenamePath(const std::wstring& from, const std::wstring& to, File* held) {
  if (Attributes(to) == INVALID_FILE_ATTRIBUTES)
    if (const DWORD e = CreatableLeaf(to)) return Status(static_cast<int>(e));
  HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RefinedError(from);
  const BOOL ok = RenameHandle(h, to, kPosixReplace);
  const DWORD e = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (ok) return {};
  if (!Unknown(e)) return Status(static_cast<int>(Refine(e, to)));

  if (held) (void)held->Close();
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

}  // namespace win32

using namespace win32;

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

}  // namespace drak::platform
