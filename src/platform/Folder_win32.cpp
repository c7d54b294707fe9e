// Folders on Windows: listing, names inside an open folder, making and removing folders.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <random>
#include <utility>
#include <vector>

namespace drak::platform {

using namespace win32;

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
  return win32::KindOf(d.dwFileAttributes, d.dwReserved0);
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

namespace {

// True when `final` names the folder that `opened` names, whose identity is `bi`.
bool SameFolder(const std::wstring& final, const std::wstring& opened,
                const BY_HANDLE_FILE_INFORMATION& bi) {
  if (::CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), opened.c_str(),
                             static_cast<int>(opened.size()), TRUE) == CSTR_EQUAL)
    return true;
  HANDLE h = OpenForQuery(final, Links::Followed);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION other{};
  const bool same = ::GetFileInformationByHandle(h, &other) &&
                    other.dwVolumeSerialNumber == bi.dwVolumeSerialNumber &&
                    other.nFileIndexHigh == bi.nFileIndexHigh &&
                    other.nFileIndexLow == bi.nFileIndexLow &&
                    (bi.nFileIndexHigh | bi.nFileIndexLow) != 0;  // 0: not known
  ::CloseHandle(h);
  return same;
}

}  // namespace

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
    // Names inside are found below the folder that was opened, links on its path resolved. A
    // final path that leads elsewhere (some systems drop a trailing dot from its names) or none
    // at all (a volume outside the mount manager) leaves the path as it was opened.
    std::wstring final;
    FPath = FinalPath(h, final) && SameFolder(final, p, bi) ? final : p;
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
    entry.hidden =
        (l->data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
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

Status Folder::Rename(const std::string& from, const std::string& to, File* held) const {
  std::wstring a, b;
  if (const DWORD e = JoinName(FPath, from, a)) return Status(static_cast<int>(e));
  if (const DWORD e = JoinName(FPath, to, b)) return Status(static_cast<int>(e));
  return RenamePath(a, b, held);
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
  const BOOL posix = RenameHandle(h, p, kPosixReplace);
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

Status MakeFolder(const std::string& path) {
  return WithPath(path, [](const std::wstring& p) {
    if (const DWORD e = CreatableLeaf(p)) return Status(static_cast<int>(e));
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
        if (const DWORD e = CreatableLeaf(part)) return Status(static_cast<int>(e));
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

}  // namespace drak::platform
