// Writing side of the ZIP component over libzip; entries are deflated here with zlib.
#include "core/zip/ZipWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Errors.h"
#include "core/Tools.h"
#include "platform/Platform.h"

namespace drak::zip {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

[[noreturn]] void ThrowUnreadable(const std::string& path, int err) {
  throw EInOutError("Het bestand " + path + " kan niet worden gelezen (" + DescribeErrno(err) + ")");
}

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }
  void reset(int fd) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

// An anonymous file in folder: created and unlinked at once, so it disappears with its fd.
int OpenSpillFile(const std::string& folder) {
  std::string templ = IncludeTrailingPathDelimiter(folder) + "drak-spill-XXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) {
    throw EInOutError("Er kan geen tijdelijk bestand worden gemaakt in " + folder + " (" +
                      DescribeErrno(errno) + ")");
  }
  ::unlink(templ.c_str());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void WriteAll(int fd, const char* data, std::size_t len, const std::string& what) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Er kan niet worden geschreven naar " + what + " (" + DescribeErrno(errno) +
                        ")");
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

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

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char b = *p++;
    if (b < 0x80) continue;
    int more;
    char32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
      more = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    for (; more > 0; --more, ++p) {
      if (p == end || (*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

// A name as it is stored: names are written as UTF-8, so a name on disk that is not UTF-8 (a
// document copied from an old Windows share or archive) is taken as Windows-1252, the code page
// of the product, instead of making the whole backup impossible.
std::string StoredPart(const std::string& name) {
  return IsUtf8(name) ? name : platform::Windows1252ToUtf8(name);
}

struct DirItem {
  std::string name;
  bool folder = false;
  bool link = false;
  std::int64_t size = 0;
};

std::vector<DirItem> ReadFolder(const std::string& folder) {
  std::vector<DirItem> items;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    throw EInOutError("De map " + folder + " kan niet worden gelezen (" + DescribeErrno(errno) + ")");
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirItem item;
    item.name = name;
    const std::string full = folder + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      item.link = true;
      if (::stat(full.c_str(), &st) != 0) st = {};  // dangling: listed as a file, fails on read
    }
    item.folder = S_ISDIR(st.st_mode);
    item.size = item.folder ? 0 : static_cast<std::int64_t>(st.st_size);
    items.push_back(std::move(item));
  }
  ::closedir(dir);
  return items;
}

// Last-write time and permission bits of a folder; the time of now when it cannot be read.
std::pair<std::time_t, unsigned> FolderTimeAndMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {std::time(nullptr), 0755u};
  return {st.st_mtime, static_cast<unsigned>(st.st_mode) & 0777u};
}

// External attributes of an entry: the Unix file type and the permission bits of what was
// read. Readers on Unix restore these bits as they are, so a file that only its owner could
// read stays that way after extraction.
zip_uint32_t UnixAttributes(unsigned type, unsigned mode) {
  return static_cast<zip_uint32_t>(type | (mode & 0777u)) << 16;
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

// ---- TCompressedEntry ----------------------------------------------------------------------

TCompressedEntry::TCompressedEntry(TCompressedEntry&& o) noexcept
    : size(o.size),
      crc(o.crc),
      mtime(o.mtime),
      mode(o.mode),
      deflated(o.deflated),
      compressedSize(o.compressedSize),
      memory(std::move(o.memory)),
      spillFd(std::exchange(o.spillFd, -1)) {}

TCompressedEntry& TCompressedEntry::operator=(TCompressedEntry&& o) noexcept {
  if (this != &o) {
    if (spillFd >= 0) ::close(spillFd);
    size = o.size;
    crc = o.crc;
    mtime = o.mtime;
    mode = o.mode;
    deflated = o.deflated;
    compressedSize = o.compressedSize;
    memory = std::move(o.memory);
    spillFd = std::exchange(o.spillFd, -1);
  }
  return *this;
}

TCompressedEntry::~TCompressedEntry() {
  if (spillFd >= 0) ::close(spillFd);
}

TCompressedEntry CompressFile(const std::string& path, const std::string& spillFolder,
                              std::size_t memoryLimit, std::atomic<std::int64_t>* bytesDone,
                              const std::atomic<bool>* cancel) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowUnreadable(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowUnreadable(path, errno);
  if (!S_ISREG(st.st_mode)) ThrowUnreadable(path, EINVAL);
  ::fcntl(fd.get(), F_SETFL, 0);

  TCompressedEntry out;
  out.mtime = st.st_mtime;
  out.mode = static_cast<unsigned>(st.st_mode) & 0777u;
  out.crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));

  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EZipError("De compressie kan niet worden gestart voor " + path);
  struct ZGuard {
    z_stream* z;
    ~ZGuard() { deflateEnd(z); }
  } guard{&zs};

  std::vector<unsigned char> in(kChunk), buf(kChunk);
  std::int64_t spilled = 0;
  auto emit = [&](std::size_t n) {
    out.compressedSize += static_cast<std::int64_t>(n);
    if (out.spillFd < 0 && out.memory.size() + n <= memoryLimit) {
      out.memory.append(reinterpret_cast<const char*>(buf.data()), n);
      return;
    }
    if (out.spillFd < 0) {
      out.spillFd = OpenSpillFile(spillFolder);
      WriteAll(out.spillFd, out.memory.data(), out.memory.size(), "een tijdelijk bestand");
      spilled += static_cast<std::int64_t>(out.memory.size());
      std::string().swap(out.memory);
    }
    WriteAll(out.spillFd, reinterpret_cast<const char*>(buf.data()), n, "een tijdelijk bestand");
    spilled += static_cast<std::int64_t>(n);
  };

  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) throw EAbort();
    const ssize_t n = ::read(fd.get(), in.data(), in.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowUnreadable(path, errno);
    }
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    if (n > 0) {
      out.crc = static_cast<std::uint32_t>(::crc32(out.crc, in.data(), static_cast<uInt>(n)));
      out.size += n;
      if (bytesDone) bytesDone->store(out.size, std::memory_order_relaxed);
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) throw EZipError("De compressie van " + path + " is mislukt");
      emit(buf.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }

  out.deflated = out.compressedSize < out.size;
  if (!out.deflated) {
    // Stored entries are read again from the file when they are written.
    std::string().swap(out.memory);
    if (out.spillFd >= 0) ::close(std::exchange(out.spillFd, -1));
    out.compressedSize = out.size;
  }
  return out;
}

// ---- The compression queue -----------------------------------------------------------------

namespace {

// Compresses the listed files on worker threads, at most `window` entries ahead of the one the
// writer waits for, so memory and spill space stay bounded while the cores are kept busy.
class TCompressionQueue {
 public:
  TCompressionQueue(std::vector<const TZipListedEntry*> files, std::string spillFolder,
                    unsigned threads, std::size_t window)
      : FFiles(std::move(files)), FSpill(std::move(spillFolder)), FWindow(window) {
    FSlots.reserve(FFiles.size());
    for (std::size_t i = 0; i < FFiles.size(); ++i) FSlots.push_back(std::make_unique<Slot>());
    FLimit = std::min(FFiles.size(), FWindow);
    for (unsigned t = 0; t < threads; ++t) FWorkers.emplace_back([this] { Work(); });
  }

  ~TCompressionQueue() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FCancel = true;  // entries still being compressed are no longer wanted
    FWorkCv.notify_all();
    for (auto& w : FWorkers) w.join();
  }

  std::int64_t BytesDone(std::size_t i) const {
    return FSlots[i]->bytes.load(std::memory_order_relaxed);
  }

  // Waits for file i, calling whileWaiting about every 20 ms; rethrows its error.
  TCompressedEntry Take(std::size_t i, const std::function<void()>& whileWaiting) {
    if (FWorkers.empty()) {
      Slot& s = *FSlots[i];
      return CompressFile(FFiles[i]->diskPath, FSpill, kMemoryLimit, &s.bytes);
    }
    std::unique_lock lock(FMutex);
    FLimit = std::max(FLimit, std::min(FFiles.size(), i + 1 + FWindow));
    FWorkCv.notify_all();
    Slot& s = *FSlots[i];
    while (!s.done) {
      if (!FDoneCv.wait_for(lock, std::chrono::milliseconds(20), [&] { return s.done; }) &&
          whileWaiting) {
        lock.unlock();
        whileWaiting();
        lock.lock();
      }
    }
    if (s.error) std::rethrow_exception(s.error);
    return std::move(s.result);
  }

  // Deflated data kept in memory per entry before it goes to a spill file.
  static constexpr std::size_t kMemoryLimit = 1u << 20;

 private:
  struct Slot {
    std::atomic<std::int64_t> bytes{0};
    bool done = false;
    TCompressedEntry result;
    std::exception_ptr error;
  };

  void Work() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(FMutex);
        FWorkCv.wait(lock, [&] { return FStop || FNext < FLimit; });
        if (FStop) return;
        i = FNext++;
      }
      Slot& s = *FSlots[i];
      TCompressedEntry r;
      std::exception_ptr err;
      try {
        r = CompressFile(FFiles[i]->diskPath, FSpill, kMemoryLimit, &s.bytes, &FCancel);
      } catch (...) {
        err = std::current_exception();
      }
      {
        std::lock_guard lock(FMutex);
        s.result = std::move(r);
        s.error = err;
        s.done = true;
      }
      FDoneCv.notify_all();
    }
  }

  std::vector<const TZipListedEntry*> FFiles;
  std::string FSpill;
  std::size_t FWindow;
  std::vector<std::unique_ptr<Slot>> FSlots;
  std::vector<std::thread> FWorkers;
  std::mutex FMutex;
  std::condition_variable FWorkCv, FDoneCv;
  std::size_t FNext = 0, FLimit = 0;
  bool FStop = false;
  std::atomic<bool> FCancel{false};
};

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};

}  // namespace

// ---- TZipWriter ----------------------------------------------------------------------------

// The libzip source of one file entry: serves its deflated bytes, or the file itself when it
// is stored (checking that it still has the CRC it had when it was compressed).
struct TZipWriter::EntrySource {
  const TZipListedEntry* entry = nullptr;
  std::exception_ptr* failure = nullptr;
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  std::time_t mtime = 0;
  bool deflated = false;
  int dataFd = -1;  // deflated data (shared spill file or the entry's own)
  bool ownsDataFd = false;
  std::int64_t dataOffset = 0;
  std::int64_t dataLength = 0;
  int fileFd = -1;  // stored: the file, read again
  std::uint32_t runningCrc = 0;
  std::int64_t pos = 0;
  const IdleFn* onIdle = nullptr;  // called after every kIdleBytes served
  std::int64_t sinceIdle = 0;
  zip_error_t error{};

  ~EntrySource() {
    if (ownsDataFd && dataFd >= 0) ::close(dataFd);
    if (fileFd >= 0) ::close(fileFd);
    zip_error_fini(&error);
  }

  std::int64_t Fail(std::exception_ptr e, int zerr, int sys) {
    if (failure && !*failure) *failure = std::move(e);
    zip_error_set(&error, zerr, sys);
    return -1;
  }

  // libzip reports the write's progress only between entries; a large entry is encrypted and
  // written in one go, so its reads call the idle hook. False: the hook threw (kept in failure).
  bool Served(ssize_t n) {
    sinceIdle += n;
    if (!onIdle || !*onIdle || sinceIdle < kIdleBytes) return true;
    sinceIdle = 0;
    try {
      (*onIdle)();
    } catch (...) {
      Fail(std::current_exception(), ZIP_ER_CANCELLED, 0);
      return false;
    }
    return true;
  }
  static constexpr std::int64_t kIdleBytes = 256 * 1024;
};

std::int64_t TZipWriter::SourceCallback(void* state, void* data, std::uint64_t len, int command) {
  const auto cmd = static_cast<zip_source_cmd_t>(command);
  auto* s = static_cast<EntrySource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // Deflate options bits 1-2: "maximum", as the stream was made at level 9.
      if (len < sizeof(zip_file_attributes_t)) {
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* a = static_cast<zip_file_attributes_t*>(data);
      if (s->deflated) {
        a->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        a->general_purpose_bit_flags = 0x0002;
        a->general_purpose_bit_mask = 0x0006;
      }
      return 0;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                  ZIP_STAT_ENCRYPTION_METHOD;
      st->size = static_cast<zip_uint64_t>(s->size);
      st->crc = s->crc;
      st->mtime = s->mtime;
      st->comp_method = s->deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
      s->pos = 0;
      s->runningCrc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
      if (!s->deflated && s->size > 0) {
        s->fileFd = ::open(s->entry->diskPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (s->fileFd < 0) {
          const int err = errno;
          try {
            ThrowUnreadable(s->entry->diskPath, err);
          } catch (...) {
            return s->Fail(std::current_exception(), ZIP_ER_OPEN, err);
          }
        }
      }
      return 0;
    case ZIP_SOURCE_READ: {
      if (s->deflated) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(len, static_cast<std::uint64_t>(s->dataLength - s->pos)));
        if (want == 0) return 0;
        if (s->dataFd < 0) {  // a deflated stream that never left memory is not kept here
          return s->Fail(nullptr, ZIP_ER_INTERNAL, 0);
        }
        ssize_t n;
        do n = ::pread(s->dataFd, data, want, s->dataOffset + s->pos);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
          const int err = n < 0 ? errno : EIO;
          try {
            throw EInOutError("Een tijdelijk bestand kan niet worden gelezen (" + DescribeErrno(err) +
                              ")");
          } catch (...) {
            return s->Fail(std::current_exception(), ZIP_ER_READ, err);
          }
        }
        s->pos += n;
        if (!s->Served(n)) return -1;
        return n;
      }
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(len, static_cast<std::uint64_t>(s->size - s->pos)));
      ssize_t n = 0;
      if (want > 0) {
        do n = ::read(s->fileFd, data, want);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
          const int err = errno;
          try {
            ThrowUnreadable(s->entry->diskPath, err);
          } catch (...) {
            return s->Fail(std::current_exception(), ZIP_ER_READ, err);
          }
        }
        s->runningCrc = static_cast<std::uint32_t>(
            ::crc32(s->runningCrc, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
        s->pos += n;
        if (!s->Served(n)) return -1;
      }
      if ((n == 0 && s->pos < s->size) || (s->pos == s->size && s->runningCrc != s->crc)) {
        try {
          throw EInOutError("Het bestand " + s->entry->diskPath +
                            " is tijdens de backup gewijzigd");
        } catch (...) {
          return s->Fail(std::current_exception(), ZIP_ER_READ, 0);
        }
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (s->fileFd >= 0) ::close(std::exchange(s->fileFd, -1));
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

TZipWriter::TZipWriter()
    : FSpillFolder(GetTempFolder()), FThreads(std::max(1u, std::thread::hardware_concurrency())) {}

TZipWriter::~TZipWriter() = default;

void TZipWriter::SetFileName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) throw EZipError("Het archief " + path + " bestaat al");
  FFileName = path;
}

void TZipWriter::SetPassword(const std::string& bytes) {
  FPassword = bytes;
  FHasPassword = true;
}

void TZipWriter::SetBaseDirectory(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EInOutError("De map " + folder + " bestaat niet");
  FBaseDirectory = folder;
  while (FBaseDirectory.size() > 1 && FBaseDirectory.back() == '/') FBaseDirectory.pop_back();
}

void TZipWriter::AddFiles(const std::string& pattern, unsigned attributes) {
  if (FBaseDirectory.empty()) throw EZipError("Er is geen basismap opgegeven");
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

  std::string folder = FBaseDirectory;
  std::string prefix;
  for (const auto& part : parts) {
    struct stat st {};
    std::string next = folder + "/" + part;
    if (::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      const auto found = platform::FindNameIgnoringCase(folder, part);
      if (!found) return;
      next = folder + "/" + *found;
      if (::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    }
    folder = next;
    prefix += part + "/";
  }

  // The matches of one folder first, then each sub-folder's content, depth first.
  std::function<void(const std::string&, const std::string&)> walk =
      [&](const std::string& dir, const std::string& stored) {
        const auto items = ReadFolder(dir);
        for (const auto& item : items) {
          if (item.name[0] == '.' && !(attributes & faHidden)) continue;
          if (item.folder && !(attributes & faDirectory)) continue;
          if (!MatchesMask(mask, item.name)) continue;
          TZipListedEntry e;
          e.diskPath = dir + "/" + item.name;
          e.storedName = stored + StoredPart(item.name) + (item.folder ? "/" : "");
          e.folder = item.folder;
          e.listedSize = item.size;
          FEntries.push_back(std::move(e));
        }
        if (!FRecurse) return;
        for (const auto& item : items) {
          // Links to folders are listed but not followed, so a link upwards cannot loop.
          if (!item.folder || item.link) continue;
          if (item.name[0] == '.' && !(attributes & faHidden)) continue;
          walk(dir + "/" + item.name, stored + StoredPart(item.name) + "/");
        }
      };
  walk(folder, prefix);
}

void TZipWriter::Save() {
  if (FFileName.empty()) throw EZipError("Er is geen archiefnaam opgegeven");
  // The sources and the spill file must outlive the archive handle, which frees the sources.
  std::exception_ptr failure;
  std::vector<std::unique_ptr<EntrySource>> sources;
  TFd sharedSpill;
  std::int64_t sharedSize = 0;
  int zerr = 0;
  std::unique_ptr<zip_t, ZipDiscard> za(zip_open(FFileName.c_str(), ZIP_CREATE | ZIP_EXCL, &zerr));
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    const std::string msg = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw EZipError("Het archief " + FFileName + " kan niet worden gemaakt (" + msg + ")");
  }
  auto zipFailure = [&](const std::string& what) {
    return EZipError(what + " (" + zip_strerror(za.get()) + ")");
  };

  std::vector<const TZipListedEntry*> files;
  for (const auto& e : FEntries)
    if (!e.folder) files.push_back(&e);
  const unsigned threads = FThreads;
  TCompressionQueue queue(files, FSpillFolder, threads, std::max<std::size_t>(2, 2 * threads));

  const char* password = FPassword.c_str();

  auto report = [&](const TZipListedEntry& e, std::int64_t size, int percent) {
    if (FOnItemProgress) FOnItemProgress(e.storedName, size, percent);
  };
  auto setEntryOptions = [&](zip_int64_t idx, bool deflated, std::time_t mtime,
                             const std::string& name) {
    const auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za.get(), i, deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) < 0 ||
        zip_file_set_mtime(za.get(), i, mtime, 0) < 0 ||
        (FHasPassword && zip_file_set_encryption(za.get(), i, ZIP_EM_TRAD_PKWARE, password) < 0))
      throw zipFailure("Het item " + name + " kan niet aan het archief worden toegevoegd");
  };

  auto makeSource = [&](EntrySource* state) {
    return zip_source_function(
        za.get(),
        [](void* st, void* d, zip_uint64_t l, zip_source_cmd_t c) -> zip_int64_t {
          return SourceCallback(st, d, l, static_cast<int>(c));
        },
        state);
  };

  std::size_t fileIndex = 0;
  for (const auto& e : FEntries) {
    if (e.folder) {
      // A folder goes through a source of our own as well: libzip takes the check byte of the
      // encryption header from the source's time, and zip_dir_add's buffer source would give
      // the time of writing while the entry carries the folder's time.
      report(e, 0, 0);
      auto src = std::make_unique<EntrySource>();
      zip_error_init(&src->error);
      src->entry = &e;
      src->failure = &failure;
      const auto [folderTime, folderMode] = FolderTimeAndMode(e.diskPath);
      src->mtime = folderTime;
      zip_source_t* zs = makeSource(src.get());
      if (!zs) throw zipFailure("De map " + e.storedName + " kan niet worden toegevoegd");
      const zip_int64_t idx = zip_file_add(za.get(), e.storedName.c_str(), zs, ZIP_FL_ENC_UTF_8);
      if (idx < 0) {
        zip_source_free(zs);
        throw zipFailure("De map " + e.storedName + " kan niet aan het archief worden toegevoegd");
      }
      sources.push_back(std::move(src));
      if (zip_file_set_external_attributes(za.get(), static_cast<zip_uint64_t>(idx), 0,
                                           ZIP_OPSYS_UNIX, UnixAttributes(S_IFDIR, folderMode)) < 0)
        throw zipFailure("De map " + e.storedName + " kan niet aan het archief worden toegevoegd");
      setEntryOptions(idx, false, sources.back()->mtime, e.storedName);
      report(e, 0, 100);
      continue;
    }
    const std::size_t fi = fileIndex++;
    report(e, e.listedSize, 0);
    int last = 0;
    TCompressedEntry c = queue.Take(fi, [&] {
      // A large entry can take seconds per percent: the caller hears from us meanwhile too.
      if (FOnIdle) FOnIdle();
      if (e.listedSize <= 0) return;
      const int pct =
          static_cast<int>(std::min<std::int64_t>(99, queue.BytesDone(fi) * 100 / e.listedSize));
      if (pct != last) {
        last = pct;
        report(e, e.listedSize, pct);
      }
    });

    auto src = std::make_unique<EntrySource>();
    zip_error_init(&src->error);
    src->entry = &e;
    src->failure = &failure;
    src->onIdle = &FOnIdle;
    src->size = c.size;
    src->crc = c.crc;
    src->mtime = c.mtime;
    src->deflated = c.deflated;
    if (c.deflated) {
      src->dataLength = c.compressedSize;
      if (c.spillFd >= 0) {
        src->dataFd = std::exchange(c.spillFd, -1);
        src->ownsDataFd = true;
      } else {
        // Small deflated entries wait in one shared anonymous file, not in memory.
        if (sharedSpill.get() < 0) sharedSpill.reset(OpenSpillFile(FSpillFolder));
        WriteAll(sharedSpill.get(), c.memory.data(), c.memory.size(), "een tijdelijk bestand");
        src->dataFd = sharedSpill.get();
        src->dataOffset = sharedSize;
        sharedSize += static_cast<std::int64_t>(c.memory.size());
      }
    }
    zip_source_t* zs = makeSource(src.get());
    if (!zs) throw zipFailure("Het bestand " + e.diskPath + " kan niet worden toegevoegd");
    const zip_int64_t idx = zip_file_add(za.get(), e.storedName.c_str(), zs, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(zs);
      throw zipFailure("Het bestand " + e.diskPath + " kan niet worden toegevoegd");
    }
    sources.push_back(std::move(src));
    if (zip_file_set_external_attributes(za.get(), static_cast<zip_uint64_t>(idx), 0,
                                         ZIP_OPSYS_UNIX, UnixAttributes(S_IFREG, c.mode)) < 0)
      throw zipFailure("Het bestand " + e.diskPath + " kan niet worden toegevoegd");
    setEntryOptions(idx, c.deflated, c.mtime, e.storedName);
    report(e, c.size, 100);
  }

  // The write-progress callback runs inside libzip: an error it raises is kept and ends the
  // write through libzip's cancel callback instead of unwinding through C frames.
  struct WriteState {
    TZipWriter* writer;
    std::exception_ptr* failure;
  } writeState{this, &failure};
  if (FOnWriteProgress) {
    zip_register_progress_callback_with_state(
        za.get(), 0.01,
        [](zip_t*, double fraction, void* ud) {
          auto* ws = static_cast<WriteState*>(ud);
          if (*ws->failure) return;
          try {
            ws->writer->FOnWriteProgress(fraction);
          } catch (...) {
            *ws->failure = std::current_exception();
          }
        },
        nullptr, &writeState);
    zip_register_cancel_callback_with_state(
        za.get(),
        [](zip_t*, void* ud) -> int { return *static_cast<WriteState*>(ud)->failure ? 1 : 0; },
        nullptr, &writeState);
  }
  if (zip_close(za.get()) < 0) {
    if (failure) std::rethrow_exception(failure);
    throw zipFailure("Het archief " + FFileName + " kan niet worden geschreven");
  }
  za.release();
}

}  // namespace drak::zip
