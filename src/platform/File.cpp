// The parts of the file layer that are the same on every system: built on the calls of the
// per-system sources (*_posix.cpp, *_win32.cpp).
#include "platform/File.h"

#include <vector>

namespace drak::platform {

bool IsFolder(const std::string& path) {
  EntryInfo info;
  return QueryEntry(path, info, Links::Followed) && info.kind == EntryKind::Folder;
}

bool SameEntry(const std::string& a, const std::string& b) {
  EntryInfo x, y;
  if (!QueryEntry(a, x, Links::Followed) || !QueryEntry(b, y, Links::Followed) ||
      x.device != y.device || x.fileId != y.fileId)
    return false;
  // Device and number already match here, and a number other than 0 settles it. Two zeros match as
  // well but name no file, so that case goes on to the paths.
  if (x.fileId != 0) return true;
  // A file system that gives no file numbers: the same only where both paths lead to one place.
  std::string p, q;
  return ResolvePath(a, p) && ResolvePath(b, q) && p == q;
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
  File file;
  if (Status s = file.Open(path, FileMode::Read); !s) return s;
  // Cleared only once the file is open: a failed open leaves the caller's bytes alone, while a
  // failed read leaves the part read so far.
  bytes.clear();
  char buf[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (Status s = file.Read(buf, sizeof buf, got); !s) return s;
    if (got == 0) return {};
    bytes.append(buf, got);
  }
}

Status WriteWholeFile(const std::string& path, const std::string& bytes, unsigned permissions) {
  File file;
  if (Status s = file.Open(path, FileMode::CreateOrReplace, permissions); !s) return s;
  if (Status s = file.WriteAll(bytes.data(), bytes.size()); !s) return s;
  // Closed explicitly because the destructor cannot return a delayed write error.
  return file.Close();
}

// Adds to entries without clearing them, so what the caller already holds stays in front.
Status ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  Folder folder;
  if (Status s = folder.Open(path); !s) return s;
  FolderEntry entry;
  while (folder.Next(entry)) entries.push_back(entry);
  return {};
}

namespace {

Status CopyFileContent(const std::string& from, const std::string& to, const EntryInfo& info,
                       const std::function<void()>& afterChunk) {
  File in;
  if (Status s = in.Open(from, FileMode::ReadNotLink); !s) return s;
  File out;
  // Only the owner has access until the content is complete; the real permissions come at the end.
  // Returning here skips the removal below, so a file that already had this name survives.
  if (Status s = out.Open(to, FileMode::CreateNew, 0600); !s) return s;
  Status s;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (s = in.Read(buffer.data(), buffer.size(), got); !s || got == 0) break;
    if (s = out.WriteAll(buffer.data(), got); !s) break;
    if (afterChunk) afterChunk();
  }
  if (s) s = out.SetPermissions(info.permissions);
  // Set after the last write, since a later write would move the time again.
  if (s) s = out.SetModified(info.modified);
  if (s) s = out.Close();
  if (!s) {
    // Closes the new file before its removal, as some systems refuse to remove an open file.
    out = File();
    (void)RemoveFile(to);
  }
  return s;
}

}  // namespace

Status CopyEntry(const std::string& from, const std::string& to,
                 const std::function<void()>& afterChunk) {
  EntryInfo info;
  if (Status s = QueryEntry(from, info); !s) return s;
  if (info.kind == EntryKind::Link) {
    std::string target;
    if (Status s = ReadLink(from, target); !s) return s;
    return MakeLink(target, to);
  }
  // Only files and links are copied.
  if (info.kind != EntryKind::File) return Status(SystemErrorCode(ErrorKind::NotSupported));
  return CopyFileContent(from, to, info, afterChunk);
}

}  // namespace drak::platform
