// Writing side of the ZIP component: lists entries by pattern, compresses and encrypts them on
// a pool of workers, and writes the archive container.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/zip/ZipBlockLengths.h"
#include "core/zip/ZipEntryList.h"

namespace drak::zip {

class TZipWriter {
 public:
  // storedName, uncompressed size, percentage 0..100 of the entry; reaches 100 for each entry,
  // entry after entry in list order, always on the thread that called Save.
  using ItemProgressFn =
      std::function<void(const std::string& storedName, std::int64_t size, int percent)>;
  // Fraction 0..1 of the entries written into the archive file, after each entry, on the
  // thread that called Save. An error it throws ends the save with that error.
  using WriteProgressFn = std::function<void(double fraction)>;
  // Called on the thread that called Save during its long steps, whether or not a percentage
  // moved meanwhile: about every 20 ms while it waits for the compression, and while it writes
  // an entry. An error it throws ends the save with that error.
  using IdleFn = std::function<void()>;

  TZipWriter();
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // The archive to create; no file may exist at that path. Throws EZipError.
  void SetFileName(const std::string& path);
  // The password bytes; every entry is encrypted with the traditional PKWARE encryption.
  // Without a password entries are not encrypted.
  void SetPassword(const std::string& bytes);
  // Patterns are searched relative to this folder and stored names are relative to it. Throws
  // EInOutError when the folder does not exist.
  void SetBaseDirectory(const std::string& folder);
  // With recursion a pattern is also applied in every sub-folder of its folder, depth first.
  void SetRecurse(bool recurse) { FRecurse = recurse; }
  // A reading of a folder tree made just before: patterns below its folder are looked up in it
  // instead of on the disk.
  void SetListing(std::shared_ptr<const TFolderListing> listing) { FListing = std::move(listing); }

  // Puts every match of pattern below the base directory on the list, by the rules of
  // ListEntries. Nothing is read yet.
  void AddFiles(const std::string& pattern, unsigned attributes);

  std::size_t Count() const { return FEntries.size(); }
  const std::vector<TZipListedEntry>& Entries() const { return FEntries; }
  // Names of one folder listed so far that differ only in letter case or encoding.
  const std::vector<TZipNameClash>& NameClashes() const { return FClashes; }

  void SetOnItemProgress(ItemProgressFn fn) { FOnItemProgress = std::move(fn); }
  void SetOnWriteProgress(WriteProgressFn fn) { FOnWriteProgress = std::move(fn); }
  void SetOnIdle(IdleFn fn) { FOnIdle = std::move(fn); }
  // Accepted for callers that still name a folder for intermediate data; the compressed data
  // goes straight into the archive, so nothing is written there.
  void SetSpillFolder(const std::string&) {}
  // Compression threads; 0 compresses on the calling thread. Default: one per core this
  // process may use.
  void SetThreads(unsigned threads) { FThreads = threads; }

  // Compresses, encrypts and writes every listed entry in list order; the archive is on the
  // disk when it returns. On failure nothing is left at the file name and the error names the
  // file that could not be read or written.
  // Memory does not depend on the size of the files; a file is taken with the size it has
  // when its reading starts.
  void Save();

  // After Save: for each file written in blocks and deflated, how its deflate stream was cut
  // (entry order). The check after writing decodes such a file's blocks apart.
  const std::vector<TZipEntryBlocks>& BlockLengths() const { return FBlockLengths; }

 private:
  std::string FFileName;
  std::string FPassword;
  bool FHasPassword = false;
  std::string FBaseDirectory;
  bool FRecurse = false;
  std::vector<TZipListedEntry> FEntries;
  std::vector<TZipNameClash> FClashes;
  std::vector<TZipEntryBlocks> FBlockLengths;
  std::shared_ptr<const TFolderListing> FListing;
  ItemProgressFn FOnItemProgress;
  WriteProgressFn FOnWriteProgress;
  IdleFn FOnIdle;
  unsigned FThreads;
};

}  // namespace drak::zip
