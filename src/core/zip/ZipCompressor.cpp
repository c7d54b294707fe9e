// The compression of the ZIP writer: zlib for the blocks of large files, libdeflate for whole
// small files, on a pool of workers.
#include "core/zip/ZipCompressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "core/Errors.h"
#include "core/zip/ZipContainer.h"
#include "core/zip/ZipEncryption.h"

namespace drak::zip {

namespace {

constexpr int kZlibLevel = 9;
constexpr int kLibdeflateLevel =
    9;  // see the benchmark: as small as zlib's 9, several times faster
constexpr std::size_t kDictionary = 32 * 1024;
// On the calling thread alone a block is fed to zlib in parts, with the caller called between.
constexpr std::size_t kPart = 128 * 1024;
// The pieces ahead of the writer cover at most this many bytes of the files (each holds at most
// its compressed form, so this bounds the memory they take).
constexpr std::int64_t kPlannedBytesLimit = 48 << 20;
// A file listed as small that has grown meanwhile is still taken whole up to this size.
constexpr std::int64_t kWholeFileMaximum = 4 * kWholeFileLimit;

[[noreturn]] void ThrowUnreadable(const std::string& path, int err) {
  throw EInOutError("Het bestand " + path + " kan niet worden gelezen (" + DescribeErrno(err) +
                    ")");
}

std::uint32_t Crc(const unsigned char* data, std::size_t n) {
  return static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), data, n));
}

}  // namespace

bool ReadSourceAt(TOpenFile& f, unsigned char* to, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    std::size_t got = 0;
    if (platform::Status s = f.file.ReadAt(reinterpret_cast<char*>(to), n, offset, got); !s)
      ThrowUnreadable(f.path, s.Code());
    if (got == 0) return false;
    to += got;
    n -= got;
    offset += static_cast<std::int64_t>(got);
  }
  return true;
}

void ThrowChangedDuringBackup(const std::string& path) {
  throw EInOutError("Het bestand " + path + " is tijdens de backup gewijzigd");
}

std::shared_ptr<TOpenFile> OpenSourceFile(const std::string& path) {
  auto f = std::make_shared<TOpenFile>();
  f->path = path;
  // The open does not wait for a pipe's writer; only regular files are read.
  if (platform::Status s = f->file.Open(path, platform::FileMode::Read); !s)
    ThrowUnreadable(path, s.Code());
  platform::EntryInfo info;
  if (platform::Status s = f->file.Query(info); !s) ThrowUnreadable(path, s.Code());
  if (info.kind != platform::EntryKind::File)
    ThrowUnreadable(path, platform::SystemErrorCode(platform::ErrorKind::Other));
  f->size = info.size;
  f->mtime = TimeOf(info);
  f->mode = info.permissions & 0777u;
  return f;
}

namespace {

// What one thread needs to make pieces; made once per thread.
struct TWorkerContext {
  z_stream zs{};
  libdeflate_compressor* whole = nullptr;
  std::vector<unsigned char> input, output;
  std::mt19937_64 random{std::random_device{}()};

  TWorkerContext() {
    if (deflateInit2(&zs, kZlibLevel, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EZipError("De compressie kan niet worden gestart");
    whole = libdeflate_alloc_compressor(kLibdeflateLevel);
    if (!whole) {
      deflateEnd(&zs);
      throw EZipError("De compressie kan niet worden gestart");
    }
  }
  ~TWorkerContext() {
    deflateEnd(&zs);
    libdeflate_free_compressor(whole);
  }
  TWorkerContext(const TWorkerContext&) = delete;
  TWorkerContext& operator=(const TWorkerContext&) = delete;
};

// A whole file: read, CRC, deflate or store, encrypt.
void MakeWhole(TZipPiece& p, const std::string& path, const TPkwareEncrypter* encrypter,
               TWorkerContext& ctx) {
  const auto file = OpenSourceFile(path);
  p.mtime = file->mtime;
  p.mode = file->mode;
  auto& in = ctx.input;
  std::size_t n = 0;
  in.resize(
      static_cast<std::size_t>(std::clamp<std::int64_t>(file->size + 1, 1, kWholeFileMaximum)));
  for (;;) {
    if (n == in.size()) {
      if (in.size() >= static_cast<std::size_t>(kWholeFileMaximum)) ThrowChangedDuringBackup(path);
      in.resize(std::min<std::size_t>(2 * in.size(), kWholeFileMaximum));
    }
    std::size_t got = 0;
    if (platform::Status s =
            file->file.Read(reinterpret_cast<char*>(in.data() + n), in.size() - n, got);
        !s)
      ThrowUnreadable(path, s.Code());
    if (got == 0) break;
    n += got;
  }
  p.size = static_cast<std::int64_t>(n);
  p.crc = Crc(in.data(), n);

  // Deflated only when it comes out smaller: an output one byte short of the input must do.
  std::size_t packed = 0;
  if (n > 1) {
    if (ctx.output.size() < n - 1) ctx.output.resize(n - 1);
    packed = libdeflate_deflate_compress(ctx.whole, in.data(), n, ctx.output.data(), n - 1);
  }
  p.deflated = packed > 0;
  const std::size_t header = encrypter ? kEncryptionHeaderSize : 0;
  const unsigned char* payload = p.deflated ? ctx.output.data() : in.data();
  const std::size_t length = p.deflated ? packed : n;
  p.data.resize(header + length);
  if (length > 0) std::memcpy(p.data.data() + header, payload, length);
  if (encrypter) {
    TPkwareEncrypter cipher = *encrypter;
    cipher.Header(p.data.data(), static_cast<unsigned char>(p.crc >> 24), ctx.random);
    cipher.Encrypt(p.data.data() + header, length);
  }
}

// One block of a large file: its part of the deflate stream and its CRC.
void MakeBlock(TZipPiece& p, TWorkerContext& ctx, const std::function<void()>* between) {
  TOpenFile& f = *p.source;
  const std::size_t dict = static_cast<std::size_t>(std::min<std::int64_t>(kDictionary, p.offset));
  const auto length = static_cast<std::size_t>(p.length);
  auto& in = ctx.input;
  in.resize(dict + length);
  if (!ReadSourceAt(f, in.data(), dict + length, p.offset - static_cast<std::int64_t>(dict)))
    ThrowChangedDuringBackup(f.path);  // shorter than when it was opened
  p.size = p.length;
  p.crc = Crc(in.data() + dict, length);

  z_stream& zs = ctx.zs;
  deflateReset(&zs);
  if (dict > 0 && deflateSetDictionary(&zs, in.data(), static_cast<uInt>(dict)) != Z_OK)
    throw EZipError("De compressie van " + f.path + " is mislukt");
  auto& out = ctx.output;
  out.resize(deflateBound(&zs, static_cast<uLong>(length)) + 64);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  std::size_t fed = 0;
  for (;;) {
    const std::size_t part = between ? std::min(kPart, length - fed) : length - fed;
    zs.next_in = in.data() + dict + fed;
    zs.avail_in = static_cast<uInt>(part);
    fed += part;
    const bool end = fed == length;
    // Every block but the last ends byte-aligned on an empty stored block, so that the next
    // one can follow it in the same stream.
    const int flush = !end ? Z_NO_FLUSH : p.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) throw EZipError("De compressie van " + f.path + " is mislukt");
      if (zs.avail_out == 0) {
        const std::size_t used = out.size();
        out.resize(used + (1 << 16));
        zs.next_out = out.data() + used;
        zs.avail_out = 1 << 16;
        continue;
      }
      if (flush != Z_FINISH || rc == Z_STREAM_END) break;
    }
    if (end) break;
    (*between)();
  }
  p.data.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() - zs.avail_out));
}

}  // namespace

struct TZipCompressor::Impl {
  struct Slot {
    std::unique_ptr<TZipPiece> piece;
    bool done = false;
  };

  std::vector<TZipCompressorFile> files;
  const TPkwareEncrypter* encrypter;
  unsigned threads;
  std::size_t window;

  std::mutex mutex;
  std::condition_variable workCv, doneCv;
  std::deque<std::unique_ptr<Slot>> slots;  // planned and not yet taken, in file order
  std::size_t started = 0;                  // slots (from the front) handed to a worker
  std::int64_t plannedBytes = 0;            // bytes of the files the slots cover
  bool stop = false;
  // The plan: the next file, and of a file in blocks its open file and next offset.
  std::size_t nextFile = 0;
  std::shared_ptr<TOpenFile> open;
  std::int64_t nextOffset = 0;

  std::vector<std::thread> workers;
  std::unique_ptr<TWorkerContext> callerContext;

  bool CanPlan() const {
    return nextFile < files.size() && slots.size() < window &&
           (plannedBytes < kPlannedBytesLimit || slots.empty());
  }

  // The next piece of the plan. For a file in blocks, its first block opens it.
  std::unique_ptr<TZipPiece> Plan() {
    auto p = std::make_unique<TZipPiece>();
    p->file = nextFile;
    const TZipCompressorFile& f = files[nextFile];
    if (!open) {
      if (f.listedSize > kWholeFileLimit) {
        try {
          open = OpenSourceFile(f.path);
        } catch (...) {
          p->error = std::current_exception();
          ++nextFile;
          return p;
        }
        if (open->size <= kWholeFileLimit) open.reset();
        nextOffset = 0;
      }
      if (!open) {
        ++nextFile;
        return p;  // whole
      }
    }
    p->whole = false;
    p->source = open;
    p->offset = nextOffset;
    p->length = std::min(kBlockSize, open->size - nextOffset);
    nextOffset += p->length;
    p->last = nextOffset == open->size;
    if (p->last) {
      open.reset();
      ++nextFile;
    }
    return p;
  }

  std::int64_t PlannedBytes(const TZipPiece& p) const {
    // A whole piece reads at most what its file has now (a failed one nothing), whatever the
    // listing said.
    return p.whole ? std::min(files[p.file].listedSize, kWholeFileLimit) : p.length;
  }

  void Make(TZipPiece& p, TWorkerContext& ctx, const std::function<void()>* between) {
    if (p.error) return;
    try {
      if (p.whole)
        MakeWhole(p, files[p.file].path, encrypter, ctx);
      else
        MakeBlock(p, ctx, between);
    } catch (...) {
      p.error = std::current_exception();
      p.data = {};
    }
  }

  void Work() {
    std::unique_ptr<TWorkerContext> ctx;
    try {
      ctx = std::make_unique<TWorkerContext>();
    } catch (...) {
      // Without a context of its own this worker only fails the pieces it takes.
    }
    for (;;) {
      Slot* slot;
      {
        std::unique_lock lock(mutex);
        workCv.wait(lock, [&] { return stop || started < slots.size() || CanPlan(); });
        if (stop) return;
        if (started == slots.size()) {
          slots.push_back(std::make_unique<Slot>());
          slots.back()->piece = Plan();
          plannedBytes += PlannedBytes(*slots.back()->piece);
        }
        slot = slots[started++].get();
      }
      if (ctx) {
        Make(*slot->piece, *ctx, nullptr);
      } else if (!slot->piece->error) {
        slot->piece->error =
            std::make_exception_ptr(EZipError("De compressie kan niet worden gestart"));
      }
      bool front;
      {
        std::lock_guard lock(mutex);
        slot->done = true;
        front = slots.front().get() == slot;
      }
      if (front) doneCv.notify_one();  // only the writer waits, and only for the oldest piece
    }
  }
};

TZipCompressor::TZipCompressor(std::vector<TZipCompressorFile> files,
                               const TPkwareEncrypter* encrypter, unsigned threads)
    : FImpl(std::make_unique<Impl>()) {
  Impl& m = *FImpl;
  m.files = std::move(files);
  m.encrypter = encrypter;
  m.threads = threads;
  // Pieces ahead of the writer: enough to keep every worker busy while the writer waits for
  // the oldest one (whose worker the system may have put aside for a while), few enough that
  // memory stays bounded.
  m.window = 8 * static_cast<std::size_t>(threads) + 8;
  if (threads == 0) {
    m.callerContext = std::make_unique<TWorkerContext>();
    return;
  }
  for (unsigned t = 0; t < threads; ++t) m.workers.emplace_back([&m] { m.Work(); });
}

TZipCompressor::~TZipCompressor() {
  {
    std::lock_guard lock(FImpl->mutex);
    FImpl->stop = true;
  }
  FImpl->workCv.notify_all();
  for (auto& w : FImpl->workers) w.join();
}

std::unique_ptr<TZipPiece> TZipCompressor::Next(const std::function<void()>& whileWaiting) {
  Impl& m = *FImpl;
  std::unique_ptr<TZipPiece> piece;
  if (m.workers.empty()) {
    if (m.nextFile >= m.files.size()) throw EZipError("De compressie is al voltooid");
    piece = m.Plan();
    m.Make(*piece, *m.callerContext, whileWaiting ? &whileWaiting : nullptr);
  } else {
    std::unique_lock lock(m.mutex);
    auto ready = [&] { return !m.slots.empty() && m.slots.front()->done; };
    while (!ready()) {
      if (m.slots.empty() && m.nextFile >= m.files.size())
        throw EZipError("De compressie is al voltooid");
      if (!m.doneCv.wait_for(lock, std::chrono::milliseconds(20), ready) && whileWaiting) {
        lock.unlock();
        whileWaiting();
        lock.lock();
      }
    }
    piece = std::move(m.slots.front()->piece);
    m.slots.pop_front();
    m.plannedBytes -= m.PlannedBytes(*piece);
    --m.started;
    lock.unlock();
    m.workCv.notify_one();  // room for one more piece: one worker is enough to plan it
  }
  if (piece->error) std::rethrow_exception(piece->error);
  return piece;
}

}  // namespace drak::zip
