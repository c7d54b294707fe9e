// The entry listing of the ZIP writer.
#include "core/zip/ZipEntryList.h"

#include <algorithm>
#include <utility>

#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "core/Tools.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak::zip {

namespace {

bool MatchFrom(const std::string& mask, std::size_t m, const std::string& name, std::size_t n) {
  while (m < mask.size()) {
    const char c = mask[m];
    if (c == '*') {
      while (m < mask.size() && mask[m] == '*') ++m;
      if (m == mask.size()) return true;
      for (std::size_t k = n; k <= name.size(); ++k)
        if (MatchFrom(mask, m, name, k)) return true;
      return false;
    }
    if (n == name.size()) return false;
    if (c != '?' && UpperAscii(std::string(1, c)) != UpperAscii(std::string(1, name[n])))
      return false;
    ++m;
    ++n;
  }
  return n == name.size();
}

// A name as it is stored: names are written as UTF-8, so a name on disk that is not UTF-8 (a
// document copied from an old Windows share or archive) is taken as Windows-1252, the code page
// of the product, instead of making the whole backup impossible.
std::string StoredPart(const std::string& name) {
  return platform::IsUtf8(name) ? name : platform::Windows1252ToUtf8(name);
}

// A folder's identity on the current path of the walk.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t fileId = 0;
  bool operator==(const FolderId&) const = default;
};

FolderId IdOf(const platform::EntryInfo& info) { return {info.device, info.fileId}; }

struct DirItem {
  std::string name;
  bool folder = false;
  FolderId id{};  // of a folder, the folder a link leads to
  std::int64_t size = 0;
};

std::vector<DirItem> ReadFolder(const std::string& folder) {
  std::vector<DirItem> items;
  platform::Folder dir;
  if (platform::Status s = dir.Open(folder); !s)
    throw EInOutError("De map " + folder + " kan niet worden gelezen (" + DescribeErrno(s.Code()) +
                      ")");
  platform::FolderEntry e;
  while (dir.Next(e)) {
    DirItem item;
    item.name = e.name;
    platform::EntryInfo info;
    if (!dir.Query(e.name, info)) info = {};
    if (info.kind == platform::EntryKind::Link &&
        !dir.Query(e.name, info, platform::Links::Followed))
      info = {};  // dangling: listed as a file, fails on read
    item.folder = info.kind == platform::EntryKind::Folder;
    item.id = IdOf(info);
    item.size = item.folder ? 0 : info.size;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

bool MatchesMask(const std::string& mask, const std::string& name) {
  if (MatchFrom(mask, 0, name, 0)) return true;
  // "*.*" and "x.*" also take names without an extension, as on Windows.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return MatchFrom(mask.substr(0, mask.size() - 2), 0, name, 0);
  return false;
}

void ListEntries(const std::string& baseDirectory, const std::string& pattern, unsigned attributes,
                 bool recurse, std::vector<TZipListedEntry>& entries) {
  std::string p = pattern;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);  // drive part
  std::vector<std::string> parts;
  for (std::size_t i = 0; i <= p.size();) {
    const std::size_t j = std::min(p.find('/', i), p.size());
    std::string part = p.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") parts.push_back(std::move(part));
    i = j + 1;
  }
  if (parts.empty()) return;
  const std::string mask = parts.back();
  parts.pop_back();

  std::string folder = baseDirectory;
  std::string prefix;
  platform::EntryInfo info;
  auto isFolder = [&](const std::string& path) {
    return platform::QueryEntry(path, info, platform::Links::Followed) &&
           info.kind == platform::EntryKind::Folder;
  };
  if (!platform::QueryEntry(folder, info, platform::Links::Followed)) return;
  for (const auto& part : parts) {
    std::string next = folder + platform::PathDelim + part;
    if (!isFolder(next)) {
      const auto found = platform::FindNameIgnoringCase(folder, part);
      if (!found) return;
      next = folder + platform::PathDelim + *found;
      if (!isFolder(next)) return;
    }
    folder = next;
    prefix += part + "/";
  }

  auto skipped = [&](const DirItem& item) {
    return (item.name[0] == '.' && !(attributes & faHidden)) || IsOwnTemporaryName(item.name) ||
           IsOwnLockName(item.name);
  };
  // The folders from the pattern's folder down to the one being read.
  std::vector<FolderId> path{IdOf(info)};
  auto walk = [&](auto& self, const std::string& dir, const std::string& stored) -> void {
    const auto items = ReadFolder(dir);
    for (const auto& item : items) {
      if (skipped(item) || (item.folder && !(attributes & faDirectory))) continue;
      if (!MatchesMask(mask, item.name)) continue;
      TZipListedEntry e;
      e.diskPath = dir + platform::PathDelim + item.name;
      e.storedName = stored + StoredPart(item.name) + (item.folder ? "/" : "");
      e.folder = item.folder;
      e.listedSize = item.size;
      entries.push_back(std::move(e));
    }
    if (!recurse) return;
    for (const auto& item : items) {
      if (!item.folder || skipped(item)) continue;
      if (item.id.fileId != 0 && std::find(path.begin(), path.end(), item.id) != path.end())
        continue;  // a folder already on the way down (0: the file system does not say)
      path.push_back(item.id);
      self(self, dir + platform::PathDelim + item.name, stored + StoredPart(item.name) + "/");
      path.pop_back();
    }
  };
  walk(walk, folder, prefix);
}

}  // namespace drak::zip
