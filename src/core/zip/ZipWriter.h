// Writing side of the ZIP component: lists entries by pattern, deflates them, writes the archive.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drak::zip {

// File attributes an add by pattern accepts (the Windows attribute bits). On POSIX a name that
// starts with '.' counts as hidden; read-only, system and archive have no meaning there and
// are always accepted.
inline constexpr unsigned faReadOnly = 0x01;
inline constexpr unsigned faHidden = 0x02;
inline constexpr unsigned faSysFile = 0x04;
inline constexpr unsigned faDirectory = 0x10;
inline constexpr unsigned faArchive = 0x20;
inline constexpr unsigned faAnyFile = 0x3F;

// One entry on the list of entries to write.
struct TZipListedEntry {
  std::string diskPath;    // the file or folder on disk
  std::string storedName;  // relative name with '/', a folder's ending in '/'
  bool folder = false;
  std::int64_t listedSize = 0;  // size when listed; the written size is what is read at save
};

// The compressed form of one file, produced independently of any archive, so that it can run
// on any thread. Deflated data lives in memory up to a limit and in an anonymous temporary
// file beyond it; a stored entry keeps no data (the writer reads the file again and checks
// its CRC).
struct TCompressedEntry {
  std::int64_t size = 0;  // uncompressed bytes read
  std::uint32_t crc = 0;  // CRC-32 of those bytes
  std::time_t mtime = 0;  // last-write time of the file
  unsigned mode = 0644;   // permission bits of the file (rwx of owner, group, others)
  bool deflated = false;  // false: store the file as it is
  std::int64_t compressedSize = 0;
  std::string memory;  // deflated bytes when they fit in memory
  int spillFd = -1;    // otherwise an unlinked file holding them

  TCompressedEntry() = default;
  TCompressedEntry(TCompressedEntry&& other) noexcept;
  TCompressedEntry& operator=(TCompressedEntry&& other) noexcept;
  TCompressedEntry(const TCompressedEntry&) = delete;
  TCompressedEntry& operator=(const TCompressedEntry&) = delete;
  ~TCompressedEntry();
};

// Reads the file once, computing its CRC-32 and its raw deflate stream at zlib's level 9, and
// decides deflate or store (store when deflating does not make it smaller; an empty file is
// stored). Deflated output beyond memoryLimit bytes goes to an unlinked file in spillFolder.
// `bytesDone` (optional) follows the bytes read; when `cancel` (optional) becomes true the work
// stops with EAbort. Throws EInOutError naming the file.
TCompressedEntry CompressFile(const std::string& path, const std::string& spillFolder,
                              std::size_t memoryLimit = 1u << 20,
                              std::atomic<std::int64_t>* bytesDone = nullptr,
                              const std::atomic<bool>* cancel = nullptr);

class TZipWriter {
 public:
  // storedName, uncompressed size, percentage 0..100 of the entry; reaches 100 for each entry,
  // always on the thread that called Save.
  using ItemProgressFn =
      std::function<void(const std::string& storedName, std::int64_t size, int percent)>;
  // Fraction 0..1 of the final write of the archive file, on the thread that called Save; an
  // error it throws ends the save with that error.
  using WriteProgressFn = std::function<void(double fraction)>;
  // Called on the thread that called Save during its long steps, whether or not a percentage
  // moved meanwhile: about every 20 ms while it waits for an entry's compression, and after
  // every 256 KiB of an entry's data handed to the archive file. An error it throws ends the
  // save with that error.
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

  // Puts every match of pattern ("Database\*.mdb", "Uitvoer/*.*") below the base directory on
  // the list. The last part is matched ignoring ASCII case, '*' any run, '?' one character, a
  // final ".*" also matches names without a dot; the folder parts are looked up ignoring case
  // when the exact spelling is absent, and are stored as the pattern spells them. Folders are
  // taken when attributes include faDirectory, hidden names when they include faHidden. A
  // missing folder part gives no entries. Stored names are UTF-8: a name on disk that is not
  // UTF-8 is read as Windows-1252. Nothing is read yet.
  void AddFiles(const std::string& pattern, unsigned attributes);

  std::size_t Count() const { return FEntries.size(); }
  const std::vector<TZipListedEntry>& Entries() const { return FEntries; }

  void SetOnItemProgress(ItemProgressFn fn) { FOnItemProgress = std::move(fn); }
  void SetOnWriteProgress(WriteProgressFn fn) { FOnWriteProgress = std::move(fn); }
  void SetOnIdle(IdleFn fn) { FOnIdle = std::move(fn); }
  // Where deflated data of large entries waits until it is written (default: the system's
  // temporary folder). Its files are unlinked at once, so nothing is left behind.
  void SetSpillFolder(const std::string& folder) { FSpillFolder = folder; }
  // Compression threads; 0 compresses on the calling thread. Default: one per core.
  void SetThreads(unsigned threads) { FThreads = threads; }

  // Compresses, encrypts and writes every listed entry in list order. On failure nothing is
  // left at the file name and the error names the file that could not be read or written.
  void Save();

 private:
  struct EntrySource;
  static std::int64_t SourceCallback(void* state, void* data, std::uint64_t len, int cmd);

  std::string FFileName;
  std::string FPassword;
  bool FHasPassword = false;
  std::string FBaseDirectory;
  bool FRecurse = false;
  std::vector<TZipListedEntry> FEntries;
  ItemProgressFn FOnItemProgress;
  WriteProgressFn FOnWriteProgress;
  IdleFn FOnIdle;
  std::string FSpillFolder;
  unsigned FThreads;
};

// True when name matches the mask as AddFiles matches a pattern's last part.
bool MatchesMask(const std::string& mask, const std::string& name);

}  // namespace drak::zip
