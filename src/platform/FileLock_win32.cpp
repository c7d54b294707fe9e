// File locks on Windows: share modes and byte-range locks.
//
// A lock file is held by a handle that shares only reading: a second taker, which asks for
// writing, meets a sharing violation, while anyone may still read who holds it. The handle is
// opened to be deleted when it closes, so the system removes the file when its holder ends in
// any way. SMB servers enforce share modes for every computer on the share.
#include <windows.h>

#include <utility>

#include "platform/FileLock.h"
#include "platform/Platform.h"

namespace drak::platform {

namespace {

bool InUseError(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

void CloseNative(void*& h) noexcept {
  if (!h) return;
  const DWORD saved = ::GetLastError();
  ::CloseHandle(static_cast<HANDLE>(h));
  ::SetLastError(saved);
  h = nullptr;
}

std::string ReadHolder(const std::wstring& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string text(4096, '\0');
  DWORD got = 0;
  if (!::ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) got = 0;
  ::CloseHandle(h);
  text.resize(got);
  return text;
}

}  // namespace

bool FileInUseByOtherProcess(const std::string& path) {
  // Asking for reading and writing while letting others only read fails with a sharing
  // violation when any other handle has the file open for writing or deleting (Quarn keeps its
  // databases open that way); a byte-range lock shows as a lock violation. A file that is not
  // there, or that this user may not write, answers false: the run reports that itself, in its
  // own words, when it gets there. The system does not tell this process's other handles from
  // another program's: a file this process has open for writing itself (a lock file of its own)
  // answers true as well.
  const HANDLE h =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return InUseError(::GetLastError());
  // Open for writing elsewhere is ruled out now; a program that reads the file may still hold
  // a byte-range lock on it (an exclusive one of ours over everything would be refused).
  OVERLAPPED at{};
  bool inUse = false;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &at)) {
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  } else {
    inUse = InUseError(::GetLastError());
  }
  ::CloseHandle(h);
  return inUse;
}

// ---- LockFile --------------------------------------------------------------------------------

LockFile::~LockFile() { Release(); }

LockFile::LockFile(LockFile&& other) noexcept
    : FPath(std::move(other.FPath)), FHandle(std::exchange(other.FHandle, nullptr)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    Release();
    FPath = std::move(other.FPath);
    FHandle = std::exchange(other.FHandle, nullptr);
  }
  return *this;
}

bool LockFile::IsTaken() const { return FHandle != nullptr; }

Status LockFile::Take(const std::string& path, const std::string& content, bool& held,
                      std::string& holderContent) {
  Release();
  held = false;
  holderContent.clear();
  const std::wstring name = SystemPath(path);
  for (int attempt = 0;; ++attempt) {
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // The text only names the holder in a message: a full disk does not make the lock less
      // held.
      DWORD written = 0;
      if (::SetEndOfFile(h))
        (void)::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
      FHandle = h;
      FPath = path;
      return {};
    }
    const DWORD e = ::GetLastError();
    if (InUseError(e)) {
      held = true;
      holderContent = ReadHolder(name);
      return {};
    }
    // A holder that just let go while someone read its text leaves the file waiting to be
    // deleted until the reader closes it; until then it cannot be opened.
    if (e == ERROR_ACCESS_DENIED && attempt < 40) {
      ::Sleep(25);
      continue;
    }
    return Status(static_cast<int>(e ? e : ERROR_GEN_FAILURE));
  }
}

void LockFile::Release() noexcept {
  // Deleted by the system as the handle closes.
  CloseNative(FHandle);
  FPath.clear();
}

// ---- FileHold --------------------------------------------------------------------------------

FileHold::~FileHold() { Release(); }

FileHold::FileHold(FileHold&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    Release();
    FHandle = std::exchange(other.FHandle, nullptr);
  }
  return *this;
}

bool FileHold::IsHeld() const { return FHandle != nullptr; }

Status FileHold::Hold(const std::string& path) {
  Release();
  // Sharing everything, so the writer renames and removes the file as before; the handle alone
  // makes the exclusive open of RemoveFileUnlessHeld fail.
  const HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status(static_cast<int>(::GetLastError()));
  FHandle = h;
  return {};
}

void FileHold::Release() noexcept { CloseNative(FHandle); }

// ---- Leftovers -------------------------------------------------------------------------------

Status RemoveFileUnlessHeld(const std::string& path, bool& removed) {
  removed = false;
  // Sharing nothing: any other handle on the file, of whatever kind, makes this fail.
  const HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (InUseError(e)) return {};
    return Status(static_cast<int>(e));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plainFile =
      ::GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  ::CloseHandle(h);
  if (!plainFile) return {};
  // Nobody had it open; a leftover gets no new holder, so the file layer may remove it now (it
  // knows the read-only attribute and the other ways Windows refuses).
  const Status s = RemoveFile(path);
  removed = s.Ok();
  return s;
}

}  // namespace drak::platform
