// The compression of the ZIP writer: libdeflate for whole small files and for the blocks of
// large ones, on a pool of workers; the blocks are joined into one deflate stream.
#include "core/zip/ZipCompressor.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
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

// One level for all data. The benchmark's large set (databases, documents, photos) comes out at
// 143,676,020 bytes with level 7 on 2 MiB blocks, against 143,679,449 with level 8 and
// 143,672,745 with level 9 on 1 MiB blocks, and 143,703,618 with zlib's 9; level 7 takes 60 %
// of the CPU time of level 8 there. On documents it gives within a thousandth what 9 gives.
constexpr int kLibdeflateLevel = 7;
// Data whose bytes look random as a whole (photos, archives, encrypted files) is deflated at
// the full level only when deflate can gain at least 1/kGainDivisor of its bytes there; else a
// whole file is stored, and a block of a large file goes into the file's deflate stream as
// stored blocks (level 0). On such bytes deflate gains in two ways only: byte values that are
// skewed within a part of the data (its codes are chosen per block of the stream), and repeats
// within its window. Both are measured over all of the data, at a fraction of the cost of
// deflating it: a sample would miss a repeat or a skewed stretch elsewhere.
constexpr std::size_t kGainDivisor = 200;
constexpr int kStoredLevel = 0;
// Bits per byte of the order-0 entropy above which bytes look random. Photos and archives come
// out above 7.99 from a few tens of KiB on; compressed documents (of deflated parts and their
// headers) at 7.9 to 7.99 still save a few hundredths, and are deflated at once.
constexpr double kRandomEntropy = 7.99;
// The stretches whose byte values are counted apart, and what the codes of a deflate block
// that would fit one of them cost at most.
constexpr std::size_t kSkewStretch = 64 * 1024;
constexpr double kBlockCodesBytes = 200;
// The farthest back a deflate match reaches, and its longest length.
constexpr std::size_t kDeflateWindow = 32768;
constexpr std::size_t kLongestMatch = 258;
// The pieces ahead of the writer hold at most this many bytes: a finished piece its data, one
// that is planned or being made what it may come to (the bytes of the file it covers). Counting
// a finished piece by its compressed size lets the workers go on further ahead of a writer that
// is busy with a large file's blocks, whose data is a fraction of what the file has.
constexpr std::int64_t kPlannedBytesLimit = 48 << 20;
// A file listed as small that has grown meanwhile is still taken whole up to this size.
constexpr std::int64_t kWholeFileMaximum = 4 * kWholeFileLimit;

[[noreturn]] void ThrowUnreadable(const std::string& path, int err) {
  throw EInOutError("Het bestand " + path + " kan niet worden gelezen (" + DescribeErrno(err) +
                    ")");
}

// libdeflate's CRC-32 (the same as zlib's) is several times faster than zlib's on this data.
std::uint32_t Crc(const unsigned char* data, std::size_t n) { return libdeflate_crc32(0, data, n); }

// The share of the bytes that one byte value can have while their entropy can still be above
// kRandomEntropy: with that value at share p and the others evenly spread over the rest, the
// entropy is as high as it can be, and it falls as p grows.
double LargestRandomShare() {
  const auto entropy = [](double p) {
    return -p * std::log2(p) - (1 - p) * std::log2((1 - p) / 255);
  };
  double low = 1.0 / 256, high = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (low + high) / 2;
    (entropy(mid) > kRandomEntropy ? low : high) = mid;
  }
  return high;
}

// The bits that codes fitted to these counts of byte values take for the m bytes they count:
// m times their order-0 entropy.
double EntropyBits(const std::uint32_t* counts, double m) {
  double sum = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (counts[b] > 0) sum += counts[b] * std::log2(static_cast<double>(counts[b]));
  return m * std::log2(m) - sum;
}

struct TRandomness {
  bool random = false;  // the order-0 entropy of all the bytes is above kRandomEntropy
  // Bytes that codes fitted to each kSkewStretch on its own would save, beyond the cost of
  // their codes; counted for random bytes only.
  double skewGain = 0;
};

// How random the n bytes look. Counting stops early when one byte value already has too large
// a share of the n bytes for them to look random, as in text and databases, whose common
// values (spaces, zeros) reach it within a fraction of the bytes.
TRandomness MeasureRandomness(const unsigned char* data, std::size_t n) {
  TRandomness r;
  if (n == 0) return r;
  static const double kShare = LargestRandomShare();
  const auto limit = static_cast<std::uint32_t>(std::min(kShare * static_cast<double>(n), 4e9));
  // Four tables, so that runs of equal bytes do not wait on one counter.
  std::uint32_t counts[4][256] = {};
  std::uint32_t total[256] = {}, stretch[256];
  for (std::size_t at = 0; at < n;) {
    const std::size_t begin = at, end = std::min(n, at + kSkewStretch);
    for (; at + 4 <= end; at += 4) {
      ++counts[0][data[at]];
      ++counts[1][data[at + 1]];
      ++counts[2][data[at + 2]];
      ++counts[3][data[at + 3]];
    }
    for (; at < end; ++at) ++counts[0][data[at]];
    bool skewed = false;
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint32_t t = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
      stretch[b] = t - total[b];
      total[b] = t;
      skewed = skewed || t >= limit;
    }
    if (skewed && at < n) return r;
    const auto m = static_cast<double>(end - begin);
    r.skewGain += std::max(0.0, m - EntropyBits(stretch, m) / 8 - kBlockCodesBytes);
  }
  const auto all = static_cast<double>(n);
  r.random = EntropyBits(total, all) / all > kRandomEntropy;
  if (!r.random) r.skewGain = 0;
  return r;
}

// What deflate's matches could save of the n bytes: each stretch that repeats bytes at most
// kDeflateWindow back counts with its length less 3 (what a match costs about, beside the
// literals it replaces). Every position is entered in a table by a hash of its 4 bytes, but
// only every kLookEvery-th is looked up there, so that every repeat of kLookEvery + 3 bytes or
// more meets a look-up (a shorter one saves little on bytes that look random), at a third of
// the cost of looking up each. The table keeps the last position of each hash, and the search
// stops once the saving reaches `enough`.
std::size_t RepeatGain(const unsigned char* data, std::size_t n, std::size_t enough,
                       std::vector<std::uint32_t>& table) {
  constexpr unsigned kHashBits = 15;
  constexpr std::size_t kLookEvery = 8;
  // The position last entered with each hash; 0 at first, which is a position too.
  table.assign(std::size_t{1} << kHashBits, 0);
  const auto hash = [data](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, data + at, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  std::size_t gain = 0, counted = 0;  // bytes before `counted` are in a repeat counted already
  for (std::size_t i = 0; i + kLookEvery + 3 <= n && gain < enough;) {
    const std::size_t seen = table[hash(i)];
    std::uint32_t v, w;
    std::memcpy(&v, data + i, 4);
    std::memcpy(&w, data + seen, 4);
    // One branch, which random bytes almost never take.
    std::size_t length = 0;
    if ((w == v) & (i - seen - 1 < kDeflateWindow)) {
      std::size_t back = 0;
      while (back < seen && i - back > counted && data[seen - back - 1] == data[i - back - 1])
        ++back;
      length = 4;
      const std::size_t longest = std::min(kLongestMatch, n - i);
      while (length < longest && data[seen + length] == data[i + length]) ++length;
      gain += back + length - 3;
      counted = i + length;
    }
    const std::size_t next = i + std::max(length, kLookEvery);
    for (; i < next && i + 4 <= n; ++i) table[hash(i)] = static_cast<std::uint32_t>(i);
    i = next;
  }
  return gain;
}
}  // namespace

namespace {

// Reads a raw deflate stream bit by bit, least significant bit first, as deflate packs them.
// Past the end it gives zero bits; Overrun() tells that this happened.
class TBitScanner {
 public:
  TBitScanner(const unsigned char* data, std::size_t size) : FData(data), FSize(size) {}

  // Bits taken so far.
  std::uint64_t Position() const { return FNext * 8 - FCount; }
  bool Overrun() const { return Position() > static_cast<std::uint64_t>(FSize) * 8; }

  std::uint32_t Peek(unsigned n) {
    if (FCount < n) Refill();
    return static_cast<std::uint32_t>(FBits & ((std::uint64_t{1} << n) - 1));
  }
  void Skip(unsigned n) {
    if (FCount < n) Refill();
    FBits >>= n;
    FCount -= n;
  }
  std::uint32_t Take(unsigned n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // To the next byte boundary, then `bytes` whole bytes on.
  void SkipBytes(std::uint64_t bytes) {
    Skip(FCount % 8);
    const std::uint64_t at = Position() / 8 + bytes;
    FBits = 0;
    FCount = 0;
    FNext = static_cast<std::size_t>(std::min<std::uint64_t>(at, FSize + 1));
  }
  void AlignToByte() { Skip(FCount % 8); }

 private:
  void Refill() {
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes at once, of which those that fit are counted. The bits above them hold the
      // next bytes, which the next refill puts in the same place again.
      if (FNext + 8 <= FSize) {
        std::uint64_t word;
        std::memcpy(&word, FData + FNext, 8);
        FBits |= word << FCount;
        const unsigned bytes = (63 - FCount) / 8;
        FNext += bytes;
        FCount += bytes * 8;
        return;
      }
    }
    while (FCount <= 56) {
      const std::uint64_t byte = FNext < FSize ? FData[FNext] : 0;
      ++FNext;
      FBits |= byte << FCount;
      FCount += 8;
    }
  }

  const unsigned char* FData;
  std::size_t FSize;
  std::size_t FNext = 0;  // bytes taken into FBits, zero bytes past the end included
  std::uint64_t FBits = 0;
  unsigned FCount = 0;
};

// A canonical Huffman code as one table indexed by the next `bits` bits of the stream: each
// entry holds a symbol and its code length (0: no code there).
struct THuffman {
  std::vector<std::uint16_t> table;  // symbol << 4 | length
  unsigned bits = 0;

  // False for an over-subscribed set of lengths; an incomplete one is accepted (deflate
  // allows a single distance code), its holes fail when they are met.
  bool Build(const std::uint8_t* lengths, unsigned count) {
    unsigned perLength[16] = {};
    bits = 0;
    for (unsigned s = 0; s < count; ++s) {
      ++perLength[lengths[s]];
      bits = std::max<unsigned>(bits, lengths[s]);
    }
    perLength[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      left = left * 2 - static_cast<int>(perLength[len]);
      if (left < 0) return false;
    }
    table.assign(std::size_t{1} << bits, 0);
    unsigned code = 0, next[16] = {};
    for (unsigned len = 1; len <= 15; ++len) {
      code = (code + perLength[len - 1]) << 1;
      next[len] = code;
    }
    for (unsigned s = 0; s < count; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      unsigned c = next[len]++, reversed = 0;
      for (unsigned i = 0; i < len; ++i, c >>= 1) reversed = reversed << 1 | (c & 1);
      for (std::size_t i = reversed; i < table.size(); i += std::size_t{1} << len)
        table[i] = static_cast<std::uint16_t>(s << 4 | len);
    }
    return true;
  }

  // The next symbol, or -1 where the code has no entry.
  int Decode(TBitScanner& in) const {
    if (bits == 0) return -1;
    const std::uint16_t e = table[in.Peek(bits)];
    if ((e & 15) == 0) return -1;
    in.Skip(e & 15);
    return e >> 4;
  }
};

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

const THuffman& FixedCode(bool distances) {
  static const auto make = [](bool d) {
    std::uint8_t lengths[288];
    unsigned count = 30;
    if (d) {
      std::fill(lengths, lengths + 30, 5);
    } else {
      count = 288;
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
    }
    THuffman h;
    h.Build(lengths, count);
    return h;
  };
  static const THuffman literals = make(false), distances_ = make(true);
  return distances ? distances_ : literals;
}

// The dynamic codes of a block, after its three header bits.
bool ReadDynamicCodes(TBitScanner& in, THuffman& literals, THuffman& distances) {
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  const unsigned nLiterals = in.Take(5) + 257, nDistances = in.Take(5) + 1,
                 nCodeLengths = in.Take(4) + 4;
  if (nLiterals > 286 || nDistances > 30) return false;
  std::uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < nCodeLengths; ++i)
    codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.Take(3));
  THuffman lengthCode;
  if (!lengthCode.Build(codeLengths, 19)) return false;
  std::uint8_t lengths[286 + 30] = {};
  for (unsigned i = 0; i < nLiterals + nDistances;) {
    const int sym = lengthCode.Decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.Take(2);
    } else if (sym == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (i + repeat > nLiterals + nDistances) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return literals.Build(lengths, nLiterals) && distances.Build(lengths + nLiterals, nDistances);
}

// The bit positions of the last block's header and of the end of the stream.
bool ScanDeflateStream(const unsigned char* data, std::size_t size, std::uint64_t& lastHeader,
                       std::uint64_t& end) {
  TBitScanner in(data, size);
  THuffman dynamicLiterals, dynamicDistances;
  for (;;) {
    lastHeader = in.Position();
    const bool final = in.Take(1) != 0;
    const unsigned type = in.Take(2);
    if (type == 0) {
      in.AlignToByte();
      const std::uint32_t length = in.Take(16), check = in.Take(16);
      if ((length ^ 0xFFFFu) != check) return false;
      in.SkipBytes(length);
    } else if (type == 1 || type == 2) {
      if (type == 2 && !ReadDynamicCodes(in, dynamicLiterals, dynamicDistances)) return false;
      const THuffman& literals = type == 1 ? FixedCode(false) : dynamicLiterals;
      const THuffman& distances = type == 1 ? FixedCode(true) : dynamicDistances;
      for (;;) {
        const int sym = literals.Decode(in);
        if (sym < 256) {
          if (sym < 0 || in.Overrun()) return false;
          continue;
        }
        if (sym == 256) break;
        if (sym > 285) return false;
        in.Skip(kLengthExtra[sym - 257]);
        const int distance = distances.Decode(in);
        if (distance < 0 || distance > 29) return false;
        in.Skip(kDistanceExtra[distance]);
        if (in.Overrun()) return false;
      }
    } else {
      return false;
    }
    if (in.Overrun()) return false;
    if (final) break;
  }
  end = in.Position();
  return true;
}

}  // namespace

bool MakeDeflateJoinable(std::vector<unsigned char>& stream, std::size_t size) {
  std::uint64_t lastHeader = 0, end = 0;
  if (size > stream.size() || !ScanDeflateStream(stream.data(), size, lastHeader, end))
    return false;
  stream.resize(static_cast<std::size_t>((end + 7) / 8));
  stream[static_cast<std::size_t>(lastHeader / 8)] &=
      static_cast<unsigned char>(~(1u << (lastHeader % 8)));
  // The unused bits of the last byte are zero; the empty stored block's three header bits
  // (not final, type 0) are zero too and take the next byte when they do not fit.
  if (end % 8 != 0) stream.back() &= static_cast<unsigned char>((1u << (end % 8)) - 1);
  if (end % 8 == 0 || end % 8 > 5) stream.push_back(0);
  for (unsigned char b : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(b);
  return true;
}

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
  throw EInOutError("Het bestand " + path +
                    " is tijdens de backup gewijzigd; sluit Quarn af en probeer het opnieuw");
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
  if (platform::Status s = platform::QueryStamp(f->file, f->stamp); !s)
    ThrowUnreadable(path, s.Code());
  return f;
}

bool StillAsStamped(const TOpenFile& f, platform::FileStamp& now) {
  if (platform::Status s = platform::QueryStamp(f.file, now); !s) ThrowUnreadable(f.path, s.Code());
  return now == f.stamp;
}

namespace {

// What one thread needs to make pieces; made once per thread.
struct TWorkerContext {
  libdeflate_compressor* deflater = nullptr;
  libdeflate_compressor* storer = nullptr;  // made when a block is first stored
  std::vector<unsigned char> input, output;
  std::vector<std::uint32_t> repeats;  // RepeatGain's table
  std::mt19937_64 random{std::random_device{}()};

  TWorkerContext() {
    deflater = libdeflate_alloc_compressor(kLibdeflateLevel);
    if (!deflater) throw EZipError("De compressie kan niet worden gestart");
  }
  ~TWorkerContext() {
    libdeflate_free_compressor(storer);
    libdeflate_free_compressor(deflater);
  }
  TWorkerContext(const TWorkerContext&) = delete;
  TWorkerContext& operator=(const TWorkerContext&) = delete;

  // Deflates n bytes into out, at most room bytes; 0 when they do not fit. Bytes that look
  // random and in which deflate can gain less than 1/kGainDivisor come out as stored blocks
  // (0 when room is less than n: they cannot fit then).
  std::size_t Deflate(const unsigned char* in, std::size_t n, unsigned char* out,
                      std::size_t room) {
    const TRandomness r = MeasureRandomness(in, n);
    if (r.random) {
      const double enough = static_cast<double>(n / kGainDivisor);
      if (r.skewGain < enough && RepeatGain(in, n, static_cast<std::size_t>(enough - r.skewGain),
                                            repeats) < enough - r.skewGain) {
        if (room < n) return 0;
        if (!storer) storer = libdeflate_alloc_compressor(kStoredLevel);
        if (!storer) throw EZipError("De compressie kan niet worden gestart");
        return libdeflate_deflate_compress(storer, in, n, out, room);
      }
    }
    return libdeflate_deflate_compress(deflater, in, n, out, room);
  }
};

// Sizes a worker's buffer for n bytes. A buffer that a large file's blocks left behind is given
// back before a small file uses it: every worker would otherwise keep its megabytes for the
// rest of the run, beside a list of 100,000 documents.
void SizeBuffer(std::vector<unsigned char>& buffer, std::size_t n) {
  constexpr std::size_t kKeptCapacity = 256 * 1024;
  if (buffer.capacity() > kKeptCapacity && n < buffer.capacity() / 4)
    std::vector<unsigned char>().swap(buffer);
  buffer.resize(n);
}

// A whole file: read, CRC, deflate or store, encrypt. A file that changes while it is read
// (its size or change times differ afterwards) is read once more; when it changes again, the
// backup cannot hold a version of it that existed.
void MakeWhole(TZipPiece& p, const std::string& path, const TPkwareEncrypter* encrypter,
               TWorkerContext& ctx) {
  const auto file = OpenSourceFile(path);
  auto& in = ctx.input;
  std::size_t n = 0;
  for (int attempt = 0;; ++attempt) {
    p.mtime = file->mtime;
    p.mode = file->mode;
    n = 0;
    SizeBuffer(in, static_cast<std::size_t>(
                       std::clamp<std::int64_t>(file->stamp.size + 1, 1, kWholeFileMaximum)));
    for (;;) {
      if (n == in.size()) {
        if (in.size() >= static_cast<std::size_t>(kWholeFileMaximum))
          ThrowChangedDuringBackup(path);
        in.resize(std::min<std::size_t>(2 * in.size(), kWholeFileMaximum));
      }
      std::size_t got = 0;
      if (platform::Status s = file->file.ReadAt(reinterpret_cast<char*>(in.data() + n),
                                                 in.size() - n, static_cast<std::int64_t>(n), got);
          !s)
        ThrowUnreadable(path, s.Code());
      if (got == 0) break;
      n += got;
    }
    platform::FileStamp now;
    if (StillAsStamped(*file, now) && now.size == static_cast<std::int64_t>(n)) break;
    if (attempt > 0) ThrowChangedDuringBackup(path);
    file->stamp = now;
    platform::EntryInfo info;
    if (platform::Status s = file->file.Query(info); !s) ThrowUnreadable(path, s.Code());
    file->mtime = TimeOf(info);
    file->mode = info.permissions & 0777u;
  }
  p.size = static_cast<std::int64_t>(n);
  p.crc = Crc(in.data(), n);

  // Deflated only when it comes out smaller: an output one byte short of the input must do.
  std::size_t packed = 0;
  if (n > 1) {
    SizeBuffer(ctx.output, n - 1);
    packed = ctx.Deflate(in.data(), n, ctx.output.data(), n - 1);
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

// One block of a large file: its part of the deflate stream and its CRC. The block is deflated
// on its own; all but the last are made joinable, so that the next block can follow.
void MakeBlock(TZipPiece& p, TWorkerContext& ctx, const std::function<void()>* between) {
  TOpenFile& f = *p.source;
  const auto length = static_cast<std::size_t>(p.length);
  auto& in = ctx.input;
  in.resize(length);
  if (!ReadSourceAt(f, in.data(), length, p.offset)) {
    p.shortened = true;  // the writer reads the file once more
    return;
  }
  p.size = p.length;
  p.crc = Crc(in.data(), length);
  if (between) (*between)();

  auto& out = ctx.output;
  // Room for the joining's empty stored block too.
  out.resize(libdeflate_deflate_compress_bound(ctx.deflater, length) + 8);
  const std::size_t packed = ctx.Deflate(in.data(), length, out.data(), out.size());
  if (packed == 0 || (!p.last && !MakeDeflateJoinable(out, packed)))
    throw EZipError("De compressie van " + f.path + " is mislukt");
  if (p.last) out.resize(packed);
  p.data.assign(out.begin(), out.end());
  if (between) (*between)();
}

}  // namespace

struct TZipCompressor::Impl {
  struct Slot {
    std::unique_ptr<TZipPiece> piece;
    bool done = false;
    std::int64_t counted = 0;  // what it adds to plannedBytes
  };

  std::vector<TZipCompressorFile> files;
  const TPkwareEncrypter* encrypter;
  unsigned threads;
  std::size_t window;

  std::mutex mutex;
  std::condition_variable workCv, doneCv;
  std::deque<std::unique_ptr<Slot>> slots;  // planned and not yet taken, in file order
  std::size_t started = 0;                  // slots (from the front) handed to a worker
  std::int64_t plannedBytes = 0;            // what the slots hold or may come to hold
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
          open = OpenSourceFile(*f.path);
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
        MakeWhole(p, *files[p.file].path, encrypter, ctx);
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
          slots.back()->counted = PlannedBytes(*slots.back()->piece);
          plannedBytes += slots.back()->counted;
        }
        slot = slots[started++].get();
      }
      if (ctx) {
        Make(*slot->piece, *ctx, nullptr);
      } else if (!slot->piece->error) {
        slot->piece->error =
            std::make_exception_ptr(EZipError("De compressie kan niet worden gestart"));
      }
      bool front, room;
      {
        std::lock_guard lock(mutex);
        slot->done = true;
        front = slots.front().get() == slot;
        const bool full = plannedBytes >= kPlannedBytesLimit;
        const auto held = static_cast<std::int64_t>(slot->piece->data.size());
        plannedBytes += held - slot->counted;
        slot->counted = held;
        room = full && plannedBytes < kPlannedBytesLimit;
      }
      if (front) doneCv.notify_one();  // only the writer waits, and only for the oldest piece
      if (room) workCv.notify_all();   // the finished piece made room for more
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
  // the oldest one (whose worker the system may have put aside for a while), or while it
  // encrypts a large file's blocks, which only it can do, and small files follow; few enough
  // that memory stays bounded (their bytes are bounded by kPlannedBytesLimit besides).
  m.window = 64 * static_cast<std::size_t>(threads) + 8;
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
    m.plannedBytes -= m.slots.front()->counted;
    m.slots.pop_front();
    --m.started;
    lock.unlock();
    m.workCv.notify_one();  // room for one more piece: one worker is enough to plan it
  }
  if (piece->error) std::rethrow_exception(piece->error);
  return piece;
}

}  // namespace drak::zip
