// TExtractionEngine: extracts archive entries into replacement files on several threads and
// puts them in place one by one, in list order, on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/zip/ZipReader.h"

namespace drak {

namespace platform {
class Folder;
}

// One file to write: an archive entry and where it goes.
struct ExtractionTarget {
  zip::ZipEntryData entry;
  std::string folder;  // exists
  std::string name;    // the final name in folder
  std::optional<FileTime> modified;
  // folder, opened by the caller and shared between its files; null: each file opens it.
  std::shared_ptr<const platform::Folder> dir;
  // No file of that name exists: it is linked in place without a temporary name.
  bool isNew = false;
};

// Workers, each with its own decoder (file handle and inflater), extract entries into
// TReplacementFile objects and start their write-back; several flushing threads then flush
// each file (fdatasync / FlushFileBuffers) while the workers go on; the calling thread reports
// progress and renames each flushed file over the old one strictly in list order, so the later
// of two entries for one file wins and a file is never replaced before its new content is on
// the disk.
//
// When an entry fails (damaged data, wrong password, full disk) or `next` throws, the files
// before it in list order are still put in place, nothing after it is, no temporary file is
// left behind, and the error is rethrown on the calling thread.
class TExtractionEngine {
 public:
  struct Handlers {
    // Fills in the next target in list order; false when there is none. Called on the calling
    // thread, a bounded number of entries ahead of the one being reported; may throw.
    std::function<bool(ExtractionTarget& target)> next;
    // The progress of the entry being reported, 0 first and 100 last, entry by entry in list
    // order, on the calling thread.
    std::function<void(const zip::ZipEntryInfo& item, int percent)> progress;
    // Called on the calling thread at least every 20 ms while it runs (to pump the window).
    std::function<void()> idle;
    // Called on the calling thread after each file is put in place.
    std::function<void()> placed;
  };

  // workers 0: one per processor this process may run on.
  explicit TExtractionEngine(const zip::TZipReader& reader, unsigned workers = 0);
  ~TExtractionEngine();
  TExtractionEngine(const TExtractionEngine&) = delete;
  TExtractionEngine& operator=(const TExtractionEngine&) = delete;

  void Run(const Handlers& handlers);

  // Puts the lists of names of the folders on the disk, several at once (the file system's
  // journal then commits them together); throws EInOutError naming the first that fails.
  static void FlushFolders(const std::vector<std::string>& folders);
  // How many files and folders the engines of this process have flushed so far.
  static std::uint64_t FlushCount();

 private:
  struct Job;
  struct Shared;
  void Worker(zip::TZipEntryDecoder& decoder);
  void Flusher();
  void Releaser();
  void ExtractHere(Job& job, const Handlers& handlers, int& reported);
  void Stop() noexcept;

  const zip::TZipReader& FReader;
  unsigned FMaxWorkers;
  Shared* FShared = nullptr;
  std::unique_ptr<zip::TZipEntryDecoder> FOwnDecoder;  // for what only libzip decodes
};

}  // namespace drak
