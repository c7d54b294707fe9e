// Open files on Windows: handles, reading and writing, flushing.
//
// Sharing: DRAK's own handles let others read, write, rename and delete the file (the data
// files may be open in Quarn at the same time, and a backup must never make Quarn fail with
// "in use"); a file DRAK writes is shared for reading and deleting only. A folder DRAK works
// in is opened without FILE_SHARE_DELETE, so it cannot be renamed or removed under it.
// A file another program holds open without FILE_SHARE_DELETE cannot be replaced or removed:
// that fails with NoAccess, as Windows users expect of a file in use.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <random>
#include <utility>

namespace drak::platform {

namespace win32 {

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
  // A new name must be one other programs can open; an existing file is opened by its name.
  if (mode == FileMode::CreateNew ||
      (mode == FileMode::CreateOrReplace && Attributes(path) == INVALID_FILE_ATTRIBUTES))
    if (const DWORD e = CreatableLeaf(path)) return Status(static_cast<int>(e));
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

}  // namespace win32

using namespace win32;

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

namespace win32 {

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

}  // namespace win32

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

}  // namespace drak::platform
