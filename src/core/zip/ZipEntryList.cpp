// The entry listing of the ZIP writer.
#include "core/zip/ZipEntryList.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/Errors.h"
#include "core/files/TempNames.h"
#include "core/Tools.h"
#include "platform/File.h"
#include "platform/Platform.h"
#include "platform/Threads.h"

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
FolderId IdOf(const TListedNode& node) { return {node.device, node.fileId}; }

std::int64_t Seconds(std::chrono::system_clock::time_point t) {
  return static_cast<std::int64_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

struct DirItem {
  std::string name;
  bool folder = false;
  FolderId id{};  // of a folder, the folder a link leads to
  std::int64_t size = 0;
  bool hasTime = false;
  std::int64_t mtime = 0;
  unsigned mode = 0;
  const TListedNode* node = nullptr;  // where it came from a listing
};

DirItem ItemOf(std::string name, const platform::EntryInfo& info) {
  DirItem item;
  item.name = std::move(name);
  item.folder = info.kind == platform::EntryKind::Folder;
  item.id = IdOf(info);
  item.size = item.folder ? 0 : info.size;
  item.hasTime = info.kind != platform::EntryKind::None;
  item.mtime = Seconds(info.modified);
  item.mode = info.permissions & 0777u;
  return item;
}

std::vector<DirItem> ReadFolder(const std::string& folder) {
  std::vector<DirItem> items;
  platform::Folder dir;
  if (platform::Status s = dir.Open(folder); !s)
    throw EInOutError("De map " + folder + " kan niet worden gelezen (" + DescribeErrno(s.Code()) +
                      ")");
  platform::FolderEntry e;
  while (dir.Next(e)) {
    platform::EntryInfo info;
    if (!dir.Query(e.name, info)) info = {};
    if (info.kind == platform::EntryKind::Link &&
        !dir.Query(e.name, info, platform::Links::Followed))
      info = {};  // dangling: listed as a file, fails on read
    items.push_back(ItemOf(e.name, info));
  }
  return items;
}

// The same items, as a listing read them.
std::vector<DirItem> ItemsOf(const TListedNode& folder) {
  std::vector<DirItem> items;
  items.reserve(folder.children.size());
  for (const TListedNode& c : folder.children) {
    if (c.dot) continue;
    platform::EntryInfo info;
    // A dangling link is listed as a file of no size, as the disk walk lists it.
    if (c.target != platform::EntryKind::None) {
      info.kind = c.target;
      info.size = c.size;
      info.modified = c.modified;
      info.permissions = c.permissions;
      info.device = c.device;
      info.fileId = c.fileId;
    }
    items.push_back(ItemOf(c.name, info));
    items.back().node = &c;
  }
  return items;
}

// Reads the entries of one folder into node; the hook, when given, after each of them. A
// folder that cannot be read stays not entered.
void ReadEntries(const std::string& path, TListedNode& node, const std::function<void()>* hook) {
  platform::Folder dir;
  if (!dir.Open(path)) return;
  platform::EntryInfo self;
  if (!dir.Query(".", self)) return;
  node.entered = true;
  node.device = self.device;
  node.fileId = self.fileId;
  platform::FolderEntry e;
  while (dir.Next(e, true)) {
    TListedNode child;
    child.name = e.name;
    child.kind = e.kind;
    child.dot = e.name == "." || e.name == "..";
    platform::EntryInfo info;
    if (!child.dot && dir.Query(e.name, info)) {
      child.kind = info.kind;
      child.target = info.kind;
      if (info.kind == platform::EntryKind::Link) {
        platform::EntryInfo target;
        if (dir.Query(e.name, target, platform::Links::Followed)) {
          info = target;
          child.target = target.kind;
        } else {
          child.target = platform::EntryKind::None;  // dangling: the link's own time
          info.size = 0;
        }
      }
      child.size = info.size;
      child.modified = info.modified;
      child.permissions = info.permissions & 0777u;
      child.device = info.device;
      child.fileId = info.fileId;
    }
    node.children.push_back(std::move(child));
    if (hook && *hook) (*hook)();
  }
  // Kept for the whole run: without the room its growth left over.
  node.children.shrink_to_fit();
}

// Reads a tree on a few threads: each folder is read by one of them, and the folders found in
// it are then read by any, every folder that is not on its own path from the root already (a
// link back up is listed but not entered). The calling thread reads too, and alone calls the
// hook: after each entry it reads, and every few milliseconds while it waits for the others.
// Most of the time goes to the system's look-ups of the entries, which run side by side.
class TTreeReader {
 public:
  TTreeReader(const std::function<void()>& hook) : FHook(hook) {}

  void Read(const std::string& path, TListedNode& root) {
    FTasks.push_back({path, &root, {}});
    // The root first, on this thread alone: its folders are the others' first work.
    Work(true, true);
    const std::thread::id caller = std::this_thread::get_id();
    platform::RunOnThreads(std::min(platform::AvailableCores(), kMostThreads) - 1,
                           [&] { Work(std::this_thread::get_id() == caller, false); });
    if (FError) std::rethrow_exception(FError);
  }

 private:
  static constexpr unsigned kMostThreads = 8;
  static constexpr auto kHookInterval = std::chrono::milliseconds(10);

  struct Task {
    std::string path;
    TListedNode* node;
    std::vector<FolderId> above;  // the folders on its path from the root
  };

  // Reads folders until none are left (or only one, with once).
  void Work(bool caller, bool once) {
    for (bool done = false; !(once && done); done = true) {
      Task task;
      {
        std::unique_lock lock(FMutex);
        for (;;) {
          if (FStop || (FTasks.empty() && FBusy == 0)) return;
          if (!FTasks.empty()) break;
          if (!caller) {
            FWake.wait(lock);
            continue;
          }
          if (FWake.wait_for(lock, kHookInterval) == std::cv_status::timeout && FHook) {
            lock.unlock();
            if (!Guard([&] { FHook(); })) return;
            lock.lock();
          }
        }
        task = std::move(FTasks.back());
        FTasks.pop_back();
        ++FBusy;
      }
      if (!Guard([&] { ReadEntries(task.path, *task.node, caller ? &FHook : nullptr); })) return;
      std::vector<Task> found;
      if (task.node->entered) {
        task.above.push_back(IdOf(*task.node));
        for (TListedNode& c : task.node->children) {
          if (c.dot || c.target != platform::EntryKind::Folder) continue;
          if (std::find(task.above.begin(), task.above.end(), IdOf(c)) != task.above.end())
            continue;
          found.push_back({task.path + platform::PathDelim + c.name, &c, task.above});
        }
      }
      {
        std::lock_guard lock(FMutex);
        --FBusy;
        for (Task& t : found) FTasks.push_back(std::move(t));
      }
      FWake.notify_all();
    }
  }

  // Runs f; what it throws stops every thread and is thrown by Read.
  template <class F>
  bool Guard(F&& f) {
    try {
      f();
      return true;
    } catch (...) {
      {
        std::lock_guard lock(FMutex);
        if (!FError) FError = std::current_exception();
        FStop = true;
      }
      FWake.notify_all();
      return false;
    }
  }

  const std::function<void()>& FHook;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::vector<Task> FTasks;  // folders to read
  std::size_t FBusy = 0;     // folders being read
  bool FStop = false;
  std::exception_ptr FError;
};

// A child folder of a listed folder by name: the exact spelling, else ignoring ASCII case (as
// FindNameIgnoringCase finds it). nullptr when there is none or it is no folder.
const TListedNode* ChildFolder(const TListedNode& folder, const std::string& name) {
  const TListedNode* found = nullptr;
  for (const TListedNode& c : folder.children)
    if (!c.dot && c.name == name) found = &c;
  if (!found) {
    const std::string upper = UpperAscii(name);
    for (const TListedNode& c : folder.children)
      if (!c.dot && UpperAscii(c.name) == upper) {
        found = &c;
        break;
      }
  }
  return found && found->target == platform::EntryKind::Folder ? found : nullptr;
}

std::string StripDelimiters(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == platform::PathDelim))
    path.pop_back();
  return path;
}

// Names as Windows compares them: ASCII letters and the accented Latin letters of Windows-1252
// (as UTF-8) in upper case.
std::string FoldedName(const std::string& utf8) {
  std::string s = UpperAscii(utf8);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (lead == 0xC3 && next >= 0xA0 && next <= 0xBE && next != 0xB7)
      s[i + 1] = static_cast<char>(next - 0x20);
  }
  return s;
}

}  // namespace

std::shared_ptr<const TFolderListing> TFolderListing::Read(const std::string& folder,
                                                           const std::function<void()>& hook) {
  auto listing = std::make_shared<TFolderListing>();
  listing->FFolder = StripDelimiters(folder);
  TTreeReader(hook).Read(listing->FFolder, listing->FRoot);
  return listing;
}

const TListedNode* TFolderListing::FolderAt(const std::string& path) const {
  std::string p = StripDelimiters(path);
  if (p.compare(0, FFolder.size(), FFolder) != 0) return nullptr;
  std::string rest = p.substr(FFolder.size());
  if (!rest.empty() && rest[0] != '/' && rest[0] != platform::PathDelim) return nullptr;
  const TListedNode* node = &FRoot;
  for (std::size_t i = 0; i < rest.size();) {
    const std::size_t j =
        std::min(rest.find_first_of(std::string("/") + platform::PathDelim, i), rest.size());
    const std::string part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || !node->entered) return nullptr;
    node = ChildFolder(*node, part);
    if (!node) return nullptr;
  }
  return node;
}

bool MatchesMask(const std::string& mask, const std::string& name) {
  if (MatchFrom(mask, 0, name, 0)) return true;
  // "*.*" and "x.*" also take names without an extension, as on Windows.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return MatchFrom(mask.substr(0, mask.size() - 2), 0, name, 0);
  return false;
}

void ListEntries(const std::string& baseDirectory, const std::string& pattern, unsigned attributes,
                 bool recurse, std::vector<TZipListedEntry>& entries,
                 std::vector<TZipNameClash>* clashes, const TFolderListing* listing) {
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
  FolderId start;
  const TListedNode* node = listing ? listing->FolderAt(baseDirectory) : nullptr;
  if (node && node->entered) {
    // The pattern's folder parts as the listing has them.
    for (const auto& part : parts) {
      node = node->entered ? ChildFolder(*node, part) : nullptr;
      if (!node) return;
      folder += platform::PathDelim + node->name;
      prefix += part + "/";
    }
    start = IdOf(*node);
  } else {
    node = nullptr;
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
    start = IdOf(info);
  }

  auto skipped = [&](const DirItem& item) {
    return (item.name[0] == '.' && !(attributes & faHidden)) || IsOwnTemporaryName(item.name) ||
           IsOwnLockName(item.name);
  };
  // The folders from the pattern's folder down to the one being read.
  std::vector<FolderId> path{start};
  auto walk = [&](auto& self, const std::string& dir, const TListedNode* listed,
                  const std::string& stored) -> void {
    // A folder the listing did not read (one on its path from its own root) comes from the disk.
    const auto items = listed && listed->entered ? ItemsOf(*listed) : ReadFolder(dir);
    const std::size_t first = entries.size();
    for (const auto& item : items) {
      if (skipped(item) || (item.folder && !(attributes & faDirectory))) continue;
      if (!MatchesMask(mask, item.name)) continue;
      TZipListedEntry e;
      e.diskPath = dir + platform::PathDelim + item.name;
      e.storedName = stored + StoredPart(item.name) + (item.folder ? "/" : "");
      e.folder = item.folder;
      e.listedSize = item.size;
      e.hasTime = item.folder && item.hasTime;
      e.mtime = item.mtime;
      e.mode = item.mode;
      entries.push_back(std::move(e));
    }
    if (clashes && entries.size() - first > 1) {
      std::unordered_map<std::string, std::size_t> seen;
      for (std::size_t i = first; i < entries.size(); ++i) {
        const auto [at, added] = seen.emplace(FoldedName(entries[i].storedName), i);
        if (added) continue;
        const TZipListedEntry& other = entries[at->second];
        clashes->push_back(
            {other.storedName, entries[i].storedName, other.storedName == entries[i].storedName});
      }
    }
    if (!recurse) return;
    for (const auto& item : items) {
      if (!item.folder || skipped(item)) continue;
      if (item.id.fileId != 0 && std::find(path.begin(), path.end(), item.id) != path.end())
        continue;  // a folder already on the way down (0: the file system does not say)
      path.push_back(item.id);
      self(self, dir + platform::PathDelim + item.name, item.node,
           stored + StoredPart(item.name) + "/");
      path.pop_back();
    }
  };
  walk(walk, folder, node, prefix);
}

}  // namespace drak::zip
