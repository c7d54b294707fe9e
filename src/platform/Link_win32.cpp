// Symbolic and hard links on Windows.
#include "platform/File.h"
#include "platform/Win32Internal.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace drak::platform {

namespace win32 {

Status MakeLinkAt(const std::string& target, const std::wstring& link) {
  if (const DWORD e = CreatableLeaf(link)) return Status(static_cast<int>(e));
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

}  // namespace win32

using namespace win32;

Status HardLink(const std::string& existing, const std::string& newPath) {
  std::wstring a, b;
  if (const DWORD e = SystemPath(existing, a)) return Status(static_cast<int>(e));
  if (const DWORD e = SystemPath(newPath, b)) return Status(static_cast<int>(e));
  if (const DWORD e = CreatableLeaf(b)) return Status(static_cast<int>(e));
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

}  // namespace drak::platform
